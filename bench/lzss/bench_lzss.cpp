// LZSS decode throughput beside a plain memcpy of the same output size, in one run.
//
//   bench_lzss [megabytes=16] [rounds=20]
//
// The input mixes what data files hold: script-like text, runs of one colour, and noise, so the
// coded stream has literals, short and long matches. The decoded bytes must equal the input; each
// figure is the best of its rounds, decode and memcpy interleaved round by round.
#include "bench/BenchTiming.h"
#include "files/Lzss.h"
#include "files/LzssEncoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> MakeInput(size_t bytes)
{
    std::mt19937 rng(1);
    std::vector<uint8_t> out;
    out.reserve(bytes + 4096);
    while (out.size() < bytes) {
        switch (rng() % 3) {
        case 0: {  // text lines that repeat with small changes
            const std::string line = "message " + std::to_string(rng() % 64) + " \x82\xA0\x82\xA2 voice\\v" +
                                     std::to_string(rng() % 16) + ".mp3\r\n";
            out.insert(out.end(), line.begin(), line.end());
            break;
        }
        case 1: {  // a run of one 32-bit pixel
            const uint32_t pixel = rng();
            for (int i = 0; i < 64 + int(rng() % 512); ++i)
                for (int k = 0; k < 4; ++k) out.push_back(uint8_t(pixel >> (8 * k)));
            break;
        }
        default:  // noise
            for (int i = 0; i < 16 + int(rng() % 128); ++i) out.push_back(uint8_t(rng()));
        }
    }
    out.resize(bytes);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const size_t megabytes = argc > 1 ? size_t(std::max(1, atoi(argv[1]))) : 16;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
    const std::vector<uint8_t> input = MakeInput(megabytes << 20);
    const std::vector<uint8_t> container = LZSS::Encode(input.data(), input.size());
    std::vector<uint8_t> out(input.size());
    std::vector<uint8_t> copy(input.size());

    if (!LZSS::Decode(container.data(), container.size(), out.data(), out.size()) || out != input) {
        fprintf(stderr, "bench_lzss: the decoded bytes differ from the input\n");
        return 1;
    }
    const BenchTiming::Best best = BenchTiming::Interleaved(
        rounds, 1, [&] { LZSS::Decode(container.data(), container.size(), out.data(), out.size()); },
        [&] {
            memcpy(copy.data(), input.data(), input.size());
            asm volatile("" : : "r"(copy.data()) : "memory");
        });
    const double decode = best.ours, memcpySeconds = best.peer;
    const double mb = double(input.size()) / (1024.0 * 1024.0);
    printf("LZSS decode: %zu MB out of %zu coded bytes (%.1f%%)\n", megabytes, container.size(),
           100.0 * double(container.size()) / double(input.size()));
    printf("lzss_decode  %10.1f MB/s\n", mb / decode);
    printf("memcpy       %10.1f MB/s\n", mb / memcpySeconds);
    printf("decode bandwidth over memcpy's, best of %d: ratio %.3f\n", rounds, memcpySeconds / decode);
    return 0;
}
