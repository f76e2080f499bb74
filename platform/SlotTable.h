// The fixed slot table that every manager handing out slot numbers stands on: the first free
// slot is handed out, -1 means none, and every number outside the table (-1 included) is ignored
// by every operation.
#pragma once

template <typename T, int N>
struct SlotTable {
    T items[N]{};
    bool used[N]{};

    static constexpr int Capacity() { return N; }

    static constexpr bool InRange(int slot) { return slot >= 0 && slot < N; }

    // The item of a used slot, else null.
    T* Get(int slot) { return InRange(slot) && used[slot] ? &items[slot] : nullptr; }
    const T* Get(int slot) const { return InRange(slot) && used[slot] ? &items[slot] : nullptr; }

    bool IsUsed(int slot) const { return InRange(slot) && used[slot]; }

    // Takes the first free slot at or after first, resetting its item; -1 when none is free.
    // A table whose low slots are kept for one kind of item hands the rest out with first > 0.
    int Alloc(int first = 0)
    {
        for (int i = first < 0 ? 0 : first; i < N; ++i) {
            if (!used[i]) {
                used[i] = true;
                items[i] = T{};
                return i;
            }
        }
        return -1;
    }

    // Frees a slot; out of range or already free does nothing.
    void Free(int slot)
    {
        if (!InRange(slot)) return;
        used[slot] = false;
        items[slot] = T{};
    }

    int CountUsed() const
    {
        int n = 0;
        for (bool u : used) n += u ? 1 : 0;
        return n;
    }

    void Clear()
    {
        for (int i = 0; i < N; ++i) Free(i);
    }
};
