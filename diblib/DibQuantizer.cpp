// DibQuantizer: median cut over bucketed colours. Histograms and bounds only visit the
// buckets whose nibbles overlap a box, never the whole picture again.
#include "diblib/DibQuantizer.h"

#include <cstdlib>
#include <cstring>

namespace {

// Cuts a picture's colours into boxes and then maps single colours to those boxes. Build fills the
// buckets, wraps all colours in one box tied to a root leaf, then repeatedly chooses a box, finds
// its median from a histogram and splits it, turning its leaf into an inner node with two new
// leaves. The buckets are dropped at the end. Map walks the nodes and FillPalette reads the boxes,
// so both need a finished Build; they agree because a leaf stores its box's array position.
int BucketOf(int blue, int green, int red) { return (red >> 4) * 256 + (green >> 4) * 16 + (blue >> 4); }

int BitLength(uint32_t n)
{
    int bits = 0;
    while (n) {
        ++bits;
        n >>= 1;
    }
    return bits;
}

} // namespace

// --- Buckets --------------------------------------------------------------------------------

bool DibColorBuckets::Add(uint8_t blue, uint8_t green, uint8_t red)
{
    Bucket& b = buckets_[BucketOf(blue, green, red)];
    if (b.count == b.capacity) {
        const uint64_t grown = 2ull * b.capacity + 128;
        if (grown > 0x7FFFFFFF / 3) return false;
        // The result goes to a temporary because a failed realloc leaves the old block allocated;
        // the bucket still owns it and Release can free it.
        auto* p = static_cast<uint8_t*>(realloc(b.colors, static_cast<size_t>(grown) * 3));
        if (!p) return false;
        b.colors = p;
        b.capacity = static_cast<uint32_t>(grown);
    }
    uint8_t* c = b.colors + 3 * b.count++;
    c[0] = blue;
    c[1] = green;
    c[2] = red;
    return true;
}

template <typename Fn> void DibColorBuckets::ForEachInside(const int lo[3], const int hi[3], Fn fn) const
{
    for (int r = lo[2] >> 4; r <= hi[2] >> 4; ++r)
        for (int g = lo[1] >> 4; g <= hi[1] >> 4; ++g)
            for (int b = lo[0] >> 4; b <= hi[0] >> 4; ++b) {
                const Bucket& bucket = buckets_[r * 256 + g * 16 + b];
                for (uint32_t i = 0; i < bucket.count; ++i) {
                    const uint8_t* c = bucket.colors + 3 * i;
                    // Buckets on a box's border also hold colours outside it. Bounds 20 to 40
                    // visit nibbles 1 and 2, which cover 16 to 47, so each colour is checked
                    // exactly.
                    if (c[0] >= lo[0] && c[0] <= hi[0] && c[1] >= lo[1] && c[1] <= hi[1] && c[2] >= lo[2] && c[2] <= hi[2])
                        fn(c);
                }
            }
}

uint32_t DibColorBuckets::Histogram(const int lo[3], const int hi[3], int axis, uint32_t counts[256]) const
{
    memset(counts, 0, 256 * sizeof(uint32_t));
    uint32_t total = 0;
    ForEachInside(lo, hi, [&](const uint8_t* c) {
        ++counts[c[axis]];
        ++total;
    });
    return total;
}

void DibColorBuckets::Bounds(int lo[3], int hi[3]) const
{
    // Gathered apart from lo and hi, which still steer the scan while it runs.
    int nlo[3] = {255, 255, 255}, nhi[3] = {0, 0, 0};
    bool any = false;
    ForEachInside(lo, hi, [&](const uint8_t* c) {
        any = true;
        for (int k = 0; k < 3; ++k) {
            if (c[k] < nlo[k]) nlo[k] = c[k];
            if (c[k] > nhi[k]) nhi[k] = c[k];
        }
    });
    // With no colour inside, the caller's bounds stay as they were.
    if (!any) return;
    for (int k = 0; k < 3; ++k) {
        lo[k] = nlo[k];
        hi[k] = nhi[k];
    }
}

void DibColorBuckets::Release()
{
    for (Bucket& b : buckets_) {
        free(b.colors);
        b = Bucket{};
    }
}

// --- Quantiser ------------------------------------------------------------------------------

int DibQuantizer::NewLeaf()
{
    Node& n = nodes_[nodeCount_];
    // Axis -1 marks a leaf, which is where Map stops.
    n = Node{-1, 0, -1, -1, 0};
    return nodeCount_++;
}

void DibQuantizer::AddBox(const int lo[3], const int hi[3], uint32_t count, int node)
{
    Box& b = boxes_[boxCount_++];
    for (int k = 0; k < 3; ++k) {
        b.lo[k] = lo[k];
        b.extent[k] = hi[k] - lo[k] + 1;
    }
    b.count = count;
    b.node = node;
}

static int LargestAxis(const DibQuantizer::Box& b)
{
    // Ties go to red over green over blue.
    int axis = 2;
    if (b.extent[1] > b.extent[axis]) axis = 1;
    if (b.extent[0] > b.extent[axis]) axis = 0;
    return axis;
}

int DibQuantizer::ChooseBox() const
{
    int best = 0;
    long long bestScore = -1;
    for (int i = 0; i < boxCount_; ++i) {
        const Box& b = boxes_[i];
        // Pixel count weighs in only by its bit length: extent 64 with 1000 pixels scores 64 * 10
        // = 640 and beats extent 200 with 4 pixels, 200 * 3 = 600.
        const long long score = static_cast<long long>(b.extent[LargestAxis(b)]) * BitLength(b.count);
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

void DibQuantizer::SplitBox(int which, int axis, int split, uint32_t lowerCount, uint32_t upperCount)
{
    // A copy, since the last box moves into this slot and AddBox then reuses the end of the array.
    const Box chosen = boxes_[which];
    boxes_[which] = boxes_[boxCount_ - 1];
    --boxCount_;

    int lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = chosen.lo[k];
        hi[k] = chosen.lo[k] + chosen.extent[k] - 1;
    }
    const int lowerNode = NewLeaf(), upperNode = NewLeaf();
    int lowLo[3], lowHi[3], upLo[3], upHi[3];
    memcpy(lowLo, lo, sizeof(lo));
    memcpy(lowHi, hi, sizeof(hi));
    memcpy(upLo, lo, sizeof(lo));
    memcpy(upHi, hi, sizeof(hi));
    // Must match Map, which sends values below the threshold down and the threshold itself up.
    lowHi[axis] = split - 1;
    upLo[axis] = split;
    buckets_.Bounds(lowLo, lowHi);
    buckets_.Bounds(upLo, upHi);
    AddBox(lowLo, lowHi, lowerCount, lowerNode);
    AddBox(upLo, upHi, upperCount, upperNode);

    Node& n = nodes_[chosen.node];
    n.axis = axis;
    n.threshold = split;
    n.lower = lowerNode;
    n.upper = upperNode;
}

bool DibQuantizer::Build(const uint8_t* rgb, int width, int rows, int colours)
{
    // Runs before the checks, so after a failed Build Map returns 0 and FillPalette writes only
    // black.
    FreeTree();
    if (!rgb || width <= 0 || rows <= 0) return false;
    if (colours < 1) colours = 1;
    // 256 boxes take at most 255 splits, hence 511 nodes, which fits the fixed arrays.
    if (colours > 256) colours = 256;

    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    const size_t pixels = static_cast<size_t>(width) * rows;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* c = rgb + 3 * i;
        if (!buckets_.Add(c[0], c[1], c[2])) {
            buckets_.Release();
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            if (c[k] < lo[k]) lo[k] = c[k];
            if (c[k] > hi[k]) hi[k] = c[k];
        }
    }
    // The first leaf gets index 0, where Map starts.
    AddBox(lo, hi, static_cast<uint32_t>(pixels), NewLeaf());

    uint32_t counts[256];
    while (boxCount_ < colours) {
        const int which = ChooseBox();
        const Box& b = boxes_[which];
        const int axis = LargestAxis(b);
        if (b.extent[axis] < 2) break;
        int blo[3], bhi[3];
        for (int k = 0; k < 3; ++k) {
            blo[k] = b.lo[k];
            bhi[k] = b.lo[k] + b.extent[k] - 1;
        }
        const uint32_t total = buckets_.Histogram(blo, bhi, axis, counts);
        // Walk up from the smallest value towards the median, but never take the largest
        // value into the lower half: both halves keep at least one colour.
        int v = blo[axis];
        // With 3, 4 and 3 pixels at values 10, 20 and 30, the sum reaches 7 at value 20, so the
        // split is 21 and the halves hold 7 and 3. Tight bounds guarantee pixels at both end
        // values, so neither half is empty.
        uint64_t sum = counts[v];
        while (2 * sum < total && v + 1 < bhi[axis]) {
            ++v;
            sum += counts[v];
        }
        const int split = v + 1;
        SplitBox(which, axis, split, static_cast<uint32_t>(sum), static_cast<uint32_t>(total - sum));
    }
    buckets_.Release();
    // Done only now because splitting reorders the boxes.
    for (int i = 0; i < boxCount_; ++i) nodes_[boxes_[i].node].palette = i;
    return true;
}

int DibQuantizer::Map(uint8_t blue, uint8_t green, uint8_t red) const
{
    if (nodeCount_ == 0) return 0;
    const uint8_t c[3] = {blue, green, red};
    int n = 0;
    while (nodes_[n].axis >= 0) n = c[nodes_[n].axis] < nodes_[n].threshold ? nodes_[n].lower : nodes_[n].upper;
    return nodes_[n].palette;
}

void DibQuantizer::FillPalette(RgbQuad* palette, int entries) const
{
    for (int i = 0; i < entries; ++i) {
        if (i < boxCount_) {
            const Box& b = boxes_[i];
            // The middle of the box, not the average of its pixels: 10 to 13 has extent 4 and
            // gives 12.
            palette[i] = RgbQuad{uint8_t(b.lo[0] + b.extent[0] / 2), uint8_t(b.lo[1] + b.extent[1] / 2),
                                 uint8_t(b.lo[2] + b.extent[2] / 2), 0};
        } else {
            palette[i] = RgbQuad{0, 0, 0, 0};
        }
    }
}

void DibQuantizer::FreeTree()
{
    nodeCount_ = 0;
    boxCount_ = 0;
}
