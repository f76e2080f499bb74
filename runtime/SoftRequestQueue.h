// SoftRequestQueue: the fixed table of draw requests that the software path keeps for its
// sprites (quads) and font sprites (characters). A request is taken at the first free place
// (so requests of one owner stay in the order they were added) and freed by owner; a full
// table drops the request, and its owner logs the first drop.
#pragma once

// T has `bool inUse` and `int owner`, and T{} is a free request.
template <typename T, int N>
struct SoftRequestQueue {
    T items[N]{};
    int firstFree = 0; // no free request below this index
    bool fullLogged = false;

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
        for (int i = 0; i < N; ++i) {
            if (!items[i].inUse || items[i].owner != owner) continue;
            items[i] = T{};
            if (i < firstFree) firstFree = i;
        }
    }

    int CountOf(int owner) const
    {
        int n = 0;
        for (const T& r : items) n += r.inUse && r.owner == owner ? 1 : 0;
        return n;
    }

    // Calls f(request) for each request of owner, in table order.
    template <typename F>
    void ForEachOf(int owner, F f) const
    {
        for (const T& r : items)
            if (r.inUse && r.owner == owner) f(r);
    }

    void Clear()
    {
        for (T& r : items) r = T{};
        firstFree = 0;
        fullLogged = false;
    }
};
