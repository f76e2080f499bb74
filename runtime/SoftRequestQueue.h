// SoftRequestQueue: the fixed table of draw requests that the software path keeps for its
// sprites (quads) and font sprites (characters). A request is taken at the first free place and
// freed by owner; a full table drops the request, and its owner logs the first drop. An owner's
// requests are visited in table order.
//
// Each owner below Owners keeps a chain of its own requests in table order, so that drawing or
// resetting one sprite walks its own requests only, not the whole table (a frame of many
// sprites would otherwise scan every slot twice per sprite). Every other owner number (any at
// all for Owners 0) shares one more chain, filtered by owner as it is walked.
#pragma once

// T has `bool inUse` and `int owner`, and T{} is a free request.
template <typename T, int N, int Owners = 0>
struct SoftRequestQueue {
    static constexpr int kChains = Owners + 1;

    T items[N]{};
    int next[N];          // the next request of the same chain, in table order; -1 at its end
    int head[kChains];    // each chain's first request, -1 when it has none
    int tail[kChains];    // and its last
    int firstFree = 0;    // no free request below this index
    bool fullLogged = false;

    SoftRequestQueue() { Clear(); }

    static int ChainOf(int owner) { return owner >= 0 && owner < Owners ? owner : Owners; }

    // A free request, marked in use for owner, or null when all N are taken.
    T* Take(int owner)
    {
        int i = firstFree;
        while (i < N && items[i].inUse) ++i;
        firstFree = i;
        if (i >= N) return nullptr;
        items[i] = T{};
        items[i].inUse = true;
        items[i].owner = owner;
        firstFree = i + 1;
        Link(ChainOf(owner), i);
        return &items[i];
    }

    // True for the first request dropped since the table was cleared (the one to log).
    bool FirstDrop()
    {
        if (fullLogged) return false;
        fullLogged = true;
        return true;
    }

    void FreeOf(int owner)
    {
        const int c = ChainOf(owner);
        int kept = -1; // the last request left in the chain
        for (int i = head[c]; i >= 0;) {
            const int after = next[i];
            if (items[i].owner == owner) {
                items[i] = T{};
                if (i < firstFree) firstFree = i;
                if (kept < 0) head[c] = after;
                else next[kept] = after;
            } else {
                kept = i;
            }
            i = after;
        }
        tail[c] = kept;
    }

    int CountOf(int owner) const
    {
        int n = 0;
        ForEachOf(owner, [&n](const T&) { ++n; });
        return n;
    }

    // Calls f(request) for each request of owner, in table order.
    template <typename F>
    void ForEachOf(int owner, F f) const
    {
        for (int i = head[ChainOf(owner)]; i >= 0; i = next[i])
            if (items[i].owner == owner) f(items[i]);
    }

    void Clear()
    {
        for (T& r : items) r = T{};
        for (int& n : next) n = -1;
        for (int c = 0; c < kChains; ++c) head[c] = tail[c] = -1;
        firstFree = 0;
        fullLogged = false;
    }

private:
    // Puts request i into chain c at its place in table order: at the end, as nearly always
    // (the first free place lies past the chain's last request), else where it belongs.
    void Link(int c, int i)
    {
        if (tail[c] < i) {
            next[i] = -1;
            if (tail[c] < 0) head[c] = i;
            else next[tail[c]] = i;
            tail[c] = i;
            return;
        }
        int before = -1;
        int at = head[c];
        while (at >= 0 && at < i) {
            before = at;
            at = next[at];
        }
        next[i] = at;
        if (before < 0) head[c] = i;
        else next[before] = i;
    }
};
