// MixerSlots: the slot table of a service whose items play on a range of the mixer's channels
// (slot s on channel first + s), as the sound and media services' are. Items carry their gain
// and, when they are blocks of PCM in memory, their samples in the mix format.
#pragma once
#include "platform/KilnLog.h"
#include "platform/KilnMixer.h"
#include "platform/SlotTable.h"

#include <utility>

template <typename T, int N>
struct MixerSlots {
    SlotTable<T, N> table;
    int first;

    explicit MixerSlots(int firstChannel) : first(firstChannel) {}

    int ChannelOf(int slot) const { return first + slot; }
    T* Get(int slot) { return table.Get(slot); }

    // Takes the first free slot for item; -1 (logged) when none is free.
    int Add(T&& item, const char* service)
    {
        const int slot = table.Alloc();
        if (slot < 0) {
            KilnLog::Error("%s: no free slot", service);
            return -1;
        }
        *table.Get(slot) = std::move(item);
        return slot;
    }

    // The mixer lets go of the samples before they are freed.
    void Release(int slot)
    {
        if (!table.Get(slot)) return;
        KilnMixer::Stop(ChannelOf(slot));
        table.Free(slot);
    }

    void ReleaseAll()
    {
        for (int i = 0; i < N; ++i) Release(i);
    }

    void SetVolume(int slot, float volume)
    {
        T* item = table.Get(slot);
        if (!item) return;
        item->gain = KilnMixer::GainOfVolume(volume);
        KilnMixer::SetGain(ChannelOf(slot), item->gain);
    }

    bool IsPlaying(int slot) { return table.Get(slot) && KilnMixer::IsPlaying(ChannelOf(slot)); }

    // A block of PCM from its first frame.
    void PlayBlock(int slot, bool loop)
    {
        const T* item = table.Get(slot);
        if (!item) return;
        KilnMixer::StartBuffer(ChannelOf(slot), item->pcm.data(),
                               static_cast<uint32_t>(item->pcm.size() / KilnMixer::kOutChannels), loop, item->gain);
    }

    int CountUsed() const { return table.CountUsed(); }
};
