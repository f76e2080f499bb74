// What every bench times with: each side run best of N, the sides interleaved round by round
// (so a slow spell of the machine falls on both), and the line that ends in "ratio R".
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

namespace BenchTiming {

inline double SecondsOf(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Seconds of one call of f.
template <typename F> double Once(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return SecondsOf(start);
}

// The best seconds of each side over rounds rounds, ours then the peer's in every round; each
// round times `repeat` calls of a side and counts a call's share. One untimed call of each first.
struct Best {
    double ours = 1e30;
    double peer = 1e30;
};

template <typename A, typename B> Best Interleaved(int rounds, int repeat, A&& ours, B&& peer)
{
    ours();
    peer();
    Best best;
    for (int r = 0; r < rounds; ++r) {
        best.ours = std::min(best.ours, Once([&] { for (int i = 0; i < repeat; ++i) ours(); }) / repeat);
        best.peer = std::min(best.peer, Once([&] { for (int i = 0; i < repeat; ++i) peer(); }) / repeat);
    }
    return best;
}

// For sides that hold global state (the picture stage): each round sets a side up (untimed),
// times its `frames` frames and tears it down, ours then the peer's. A side is start(),
// frame(i) for i = 0, 1, ... frames - 1 (the scene starts again each run) and stop(). The
// best seconds a frame.
struct Side {
    std::function<void()> start;
    std::function<void(int)> frame;
    std::function<void()> stop;
};

inline Best InterleavedRuns(int rounds, int frames, Side& ours, Side& peer)
{
    Best best;
    const auto run = [frames](Side& side) {
        side.start();
        const double s = Once([&] { for (int i = 0; i < frames; ++i) side.frame(i); });
        side.stop();
        return s / frames;
    };
    for (int r = 0; r < rounds; ++r) {
        best.ours = std::min(best.ours, run(ours));
        best.peer = std::min(best.peer, run(peer));
    }
    return best;
}

// "<case>  ours X ms  <peer> Y ms  ratio R" with R ours over the peer's time (below 1: ours faster).
inline void PrintTimes(const char* name, const char* peerName, const Best& b)
{
    std::printf("%-46s ours %9.3f ms  %s %9.3f ms  ratio %.2f\n", name, b.ours * 1e3, peerName, b.peer * 1e3,
                b.peer > 0 ? b.ours / b.peer : 0.0);
}

} // namespace BenchTiming
