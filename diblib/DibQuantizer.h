// DibQuantizer: median-cut colour quantiser. Pixels are gathered into 4096 buckets by the high
// nibbles of their channels; boxes of colour space are split at the median of their longest
// channel until the wanted number of boxes exists; a split tree maps each colour to its box.
// Lives for one conversion.
#pragma once
#include "diblib/Dib.h"

#include <cstdint>

// 4096 growable arrays of colours (blue, green, red), one per (R >> 4, G >> 4, B >> 4).
class DibColorBuckets {
public:
    static constexpr int kBuckets = 4096;
    DibColorBuckets() = default;
    ~DibColorBuckets() { Release(); }
    DibColorBuckets(const DibColorBuckets&) = delete;
    DibColorBuckets& operator=(const DibColorBuckets&) = delete;

    // False when memory runs out.
    bool Add(uint8_t blue, uint8_t green, uint8_t red);
    // Counts the colours inside the bounds (per channel, index 0 blue, 1 green, 2 red) under
    // their value on the axis; returns the number of such colours.
    uint32_t Histogram(const int lo[3], const int hi[3], int axis, uint32_t counts[256]) const;
    // Shrinks the bounds to the smallest and largest value per channel of the colours inside.
    void Bounds(int lo[3], int hi[3]) const;
    void Release();

private:
    struct Bucket {
        uint8_t* colors = nullptr; // 3 bytes each
        uint32_t count = 0;
        uint32_t capacity = 0;
    };
    template <typename Fn> void ForEachInside(const int lo[3], const int hi[3], Fn fn) const;
    Bucket buckets_[kBuckets];
};

class DibQuantizer {
public:
    static constexpr int kMaxBoxes = 260;

    struct Box {
        int lo[3];      // smallest value, index 0 blue, 1 green, 2 red
        int extent[3];  // largest - smallest + 1
        uint32_t count; // pixels inside
        int node;       // its node in the split tree
    };
    struct Node {
        int axis;      // -1 leaf, 0 blue, 1 green, 2 red
        int threshold; // values below go to the lower child
        int lower;
        int upper;
        int palette; // leaves: the box's palette index
    };

    // Builds at most `colours` boxes (1 .. 256) from packed blue/green/red pixels.
    bool Build(const uint8_t* rgb, int width, int rows, int colours);
    // Palette index of a colour.
    int Map(uint8_t blue, uint8_t green, uint8_t red) const;
    // Entries 0 .. boxes-1 the box centres, the rest of `entries` black.
    void FillPalette(RgbQuad* palette, int entries) const;
    int BoxCount() const { return boxCount_; }
    const Box& BoxAt(int i) const { return boxes_[i]; }
    void FreeTree();

private:
    void AddBox(const int lo[3], const int hi[3], uint32_t count, int node);
    int ChooseBox() const;
    void SplitBox(int which, int axis, int split, uint32_t lowerCount, uint32_t upperCount);
    int NewLeaf();

    DibColorBuckets buckets_;
    Box boxes_[kMaxBoxes];
    int boxCount_ = 0;
    Node nodes_[2 * kMaxBoxes];
    int nodeCount_ = 0;
};
