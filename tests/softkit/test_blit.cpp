// Software kit blits: stretching, clipping on every edge against a brute-force reference,
// constant and per-pixel alpha, colour keys, additive and mirrored blits, fades and fills.
#include "platform/SoftBlitKernels.h"
#include "platform/SoftSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Source pixels carry their own coordinates so a wrong mapping shows.
void MakeSource(SoftSurface& s, int w, int h)
{
    // The + 1 on each coordinate keeps source pixel (0, 0) at 0xFF000101, so it differs from the
    // black that the clipping tests clear their target to.
    ASSERT_TRUE(s.CreateImage(w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.Row(y)[x] = 0xFF000000u | uint32_t(x + 1) << 8 | uint32_t(y + 1);
}

void Clear(SoftSurface& d, uint32_t v)
{
    for (int y = 0; y < d.Height(); ++y)
        for (int x = 0; x < d.Width(); ++x) d.Row(y)[x] = v;
}

// Reference: every destination pixel of the w x h area inside the target takes source pixel
// (box.left + floor(i bw / w), box.top + floor(j bh / h)) when that lies inside the source.
std::vector<uint32_t> Reference(const SoftSurface& dst, const SoftSurface& src, SoftRect box, int x, int y, int w, int h,
                                bool mirror)
{
    // The result starts as a copy of the target, so pixels no source reaches are expected to keep
    // their old value. Callers must therefore clear the target before they ask for the reference.
    std::vector<uint32_t> out(dst.Pixels(), dst.Pixels() + size_t(dst.Width()) * dst.Height());
    const long long bw = box.right - box.left, bh = box.bottom - box.top;
    // An empty or inverted size or box draws nothing, which also keeps the divisions by w and h
    // below away from zero.
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return out;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // The sums are widened first because x + i may not fit an int.
            const long long dx = (long long)x + i, dy = (long long)y + j;
            if (dx < 0 || dy < 0 || dx >= dst.Width() || dy >= dst.Height()) continue;
            // With box columns 1 to 3 stretched to w = 9, i = 4 gives off = 4 * 3 / 9 = 1, so the
            // plain blit reads column 2. The scaled offset counts from the box's own edge, not
            // from the clipped one, so clipping must not shift the mapping.
            const long long off = i * bw / w;
            // The mirror counts down from the last column inside the box, as box.right is
            // exclusive: for a box from 1 to 4, off = 0 reads column 3.
            const long long sx = mirror ? box.right - 1 - off : box.left + off;
            const long long sy = box.top + j * bh / h;
            // A sample outside the source leaves the target pixel alone; it is not clamped to the
            // nearest edge pixel.
            if (sx < 0 || sy < 0 || sx >= src.Width() || sy >= src.Height()) continue;
            out[dy * dst.Width() + dx] = src.Row(int(sy))[sx];
        }
    return out;
}

// The box is in source pixels with right and bottom exclusive. The position and size are in target
// pixels and may lie partly or wholly outside.
struct ClipCase {
    const char* name;
    SoftRect box;
    int x, y, w, h;
};
// ctest lists the case by its name, not its bytes.
static void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

} // namespace

class BlitClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(BlitClip, MatchesTheReferenceForCopyAndMirroredAdd)
{
    const ClipCase c = GetParam();
    SoftSurface src, dst;
    // Source and target differ in width, height and from each other, so a swapped axis or a wrong
    // row length changes the result. The 80 below is the 10 x 8 pixels of the target.
    MakeSource(src, 7, 5);
    ASSERT_TRUE(dst.CreateImage(10, 8));
    Clear(dst, 0xFF000000);
    const std::vector<uint32_t> want = Reference(dst, src, c.box, c.x, c.y, c.w, c.h, false);
    dst.BltConstAlpha(src, c.box, c.x, c.y, c.w, c.h, 255);
    EXPECT_EQ(std::vector<uint32_t>(dst.Pixels(), dst.Pixels() + 80), want);

    // Additive onto black equals a copy of the colour channels; the mirror reads right to left.
    Clear(dst, 0xFF000000);
    // The reference copies the source's alpha 0xFF, while an additive blit keeps the target's. The
    // two agree only because the target was cleared with alpha 0xFF. The clear also has to come
    // before this call, since the reference begins from the target's current pixels.
    const std::vector<uint32_t> mirrored = Reference(dst, src, c.box, c.x, c.y, c.w, c.h, true);
    dst.BltAddMirror(src, c.box, c.x, c.y, c.w, c.h);
    EXPECT_EQ(std::vector<uint32_t>(dst.Pixels(), dst.Pixels() + 80), mirrored);
}

// OffLeft at x = -3 loses three columns, so target column 0 shows source column 3. BoxLeftOfSource
// starts at source column -3, so target columns 0 to 2 stay untouched and column 3 shows source
// column 0. StretchBoxOutside combines both: 13 box columns go onto 11 from x = -1, and only
// target columns 3 to 8 find a source pixel.
INSTANTIATE_TEST_SUITE_P(
    Edges, BlitClip,
    ::testing::Values(ClipCase{"Inside", {0, 0, 7, 5}, 1, 1, 7, 5}, ClipCase{"OffLeft", {0, 0, 7, 5}, -3, 2, 7, 5},
                      ClipCase{"OffTop", {0, 0, 7, 5}, 2, -4, 7, 5}, ClipCase{"OffRight", {0, 0, 7, 5}, 6, 1, 7, 5},
                      ClipCase{"OffBottom", {0, 0, 7, 5}, 1, 6, 7, 5}, ClipCase{"OffAll", {0, 0, 7, 5}, -2, -2, 14, 12},
                      ClipCase{"BoxLeftOfSource", {-3, 0, 4, 5}, 0, 0, 7, 5},
                      ClipCase{"BoxAboveSource", {0, -2, 7, 3}, 0, 0, 7, 5},
                      ClipCase{"BoxRightOfSource", {4, 0, 10, 5}, 0, 0, 6, 5},
                      ClipCase{"BoxBelowSource", {0, 3, 7, 9}, 0, 0, 7, 6},
                      ClipCase{"StretchUp", {1, 1, 4, 3}, 0, 0, 9, 7}, ClipCase{"StretchDown", {0, 0, 7, 5}, 2, 2, 3, 2},
                      ClipCase{"StretchBoxOutside", {-4, -2, 9, 8}, -1, 1, 11, 6},
                      ClipCase{"CompletelyOutside", {20, 20, 30, 30}, 0, 0, 5, 5},
                      ClipCase{"TargetMissed", {0, 0, 7, 5}, 10, 0, 4, 4}, ClipCase{"ZeroWidth", {0, 0, 7, 5}, 0, 0, 0, 4},
                      ClipCase{"NegativeHeight", {0, 0, 7, 5}, 0, 0, 4, -4},
                      ClipCase{"InvertedBox", {5, 0, 2, 5}, 0, 0, 4, 4}, ClipCase{"EmptyBox", {3, 3, 3, 5}, 0, 0, 4, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of these maps every pixel of the target to a place outside the source (or lies wholly
// outside the target): the target must come out untouched, with no overflow on the way.
TEST(Blit, HugeCoordinatesStayInside)
{
    SoftSurface src, dst;
    MakeSource(src, 4, 4);
    ASSERT_TRUE(dst.CreateImage(8, 8));
    // Source pixels have alpha 0xFF, so not one of them can be mistaken for this fill value.
    Clear(dst, 0x12345678u);
    // The area ends exactly at x = 0 and y = 0, which are exclusive, so it just misses the target.
    dst.BltConstAlpha(src, {0, 0, 4, 4}, -kSoftCoordMax, -kSoftCoordMax, kSoftCoordMax, kSoftCoordMax, 255);
    // The box is 2^32 - 1 wide, more than an int holds. Target column 4 maps to INT32_MIN +
    // 2147483647 = -1 and column 5 to 536870911, so the samples step right over the four source
    // columns.
    dst.BltConstAlpha(src, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0, 0, 8, 8, 255);
    // Here x + w is beyond the range of int, so a right edge computed in 32 bits would overflow.
    dst.BltAdd(src, {0, 0, 4, 4}, INT32_MAX - 1, 0, INT32_MAX, 8);
    // The box is twice as wide as the area, so the mirror starts at column kSoftCoordMax - 1 and
    // moves left by two per target pixel, which stays far right of the source for the eight
    // visible columns.
    dst.BltAddMirror(src, {-kSoftCoordMax, 0, kSoftCoordMax, 4}, 0, 0, kSoftCoordMax, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(dst.Row(y)[x], 0x12345678u) << x << "," << y;
}

// Converting NaN or an out-of-range floating value to int with a plain cast is undefined in C++,
// so these cases need fixed results: NaN becomes 0 and large values stop at plus or minus
// kSoftCoordMax. Ordinary values are cut towards zero, not rounded down, hence -2.9 gives -2.
TEST(Blit, SoftTruncSaturates)
{
    EXPECT_EQ(SoftTrunc(std::nan("")), 0);
    EXPECT_EQ(SoftTrunc(1e30), kSoftCoordMax);
    EXPECT_EQ(SoftTrunc(-1e30), -kSoftCoordMax);
    EXPECT_EQ(SoftTrunc(std::numeric_limits<double>::infinity()), kSoftCoordMax);
    EXPECT_EQ(SoftTrunc(2.9), 2);
    EXPECT_EQ(SoftTrunc(-2.9), -2);
    EXPECT_EQ(SoftTrunc(-0.5f), 0);
}

struct AlphaCase {
    const char* name;
    bool alphaFlag;
    uint32_t src;
    int a;
    uint32_t dst;
    uint32_t expect;
    // Allowed difference per colour channel. Zero also turns on the comparison of the whole pixel,
    // alpha byte included.
    int tolerance;
};
// ctest lists the case by its name, not its bytes.
static void PrintTo(const AlphaCase& c, std::ostream* os) { *os << c.name; }

class BlitAlpha : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(BlitAlpha, Blends)
{
    const AlphaCase c = GetParam();
    SoftSurface src, dst;
    ASSERT_TRUE(src.CreateImage(1, 1));
    ASSERT_TRUE(dst.CreateImage(1, 1));
    src.Row(0)[0] = c.src;
    // The flag decides whether the source's alpha byte takes part in the blend; without it only
    // the constant alpha counts.
    src.SetAlphaFlag(c.alphaFlag);
    dst.Row(0)[0] = c.dst;
    dst.BltConstAlpha(src, {0, 0, 1, 1}, 0, 0, 1, 1, c.a);
    const uint32_t got = dst.Row(0)[0];
    for (int k = 0; k < 24; k += 8)
        EXPECT_NEAR(int((got >> k) & 255), int((c.expect >> k) & 255), c.tolerance) << "channel at bit " << k;
    // The alpha byte is compared only in the exact cases. A half-transparent source over an opaque
    // target blends that byte too, so it need not equal the 0xFF written in the expected value.
    if (c.tolerance == 0) {
        EXPECT_EQ(got, c.expect);
    }
}

// The target is black in the half cases, so the result is the weighted source alone. Alpha 128
// gives weight 129, and 200 * 129 >> 8 = 100, or 0x64. With pixel alpha and constant both 128 the
// product scales to 64, and 200 * 64 >> 8 = 50, or 0x32.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlitAlpha,
    ::testing::Values(AlphaCase{"Const255IsExact", false, 0xFF123456, 255, 0xFF000000, 0xFF123456, 0},
                      AlphaCase{"Const0DrawsNothing", false, 0xFF123456, 0, 0xFFABCDEF, 0xFFABCDEF, 0},
                      AlphaCase{"NegativeDrawsNothing", false, 0xFF123456, -5, 0xFFABCDEF, 0xFFABCDEF, 0},
                      AlphaCase{"ConstHalf", false, 0xFFC8C8C8, 128, 0xFF000000, 0xFF646464, 1},
                      AlphaCase{"PixelOpaqueIsExact", true, 0xFF123456, 255, 0xFF000000, 0xFF123456, 0},
                      AlphaCase{"PixelTransparentSkipped", true, 0x00123456, 255, 0xFFABCDEF, 0xFFABCDEF, 0},
                      AlphaCase{"PixelHalf", true, 0x80C8C8C8, 255, 0xFF000000, 0xFF646464, 1},
                      AlphaCase{"PixelAndConstMultiply", true, 0x80C8C8C8, 128, 0xFF000000, 0xFF323232, 1},
                      AlphaCase{"TransparentAnyConst", true, 0x00FFFFFF, 200, 0xFF102030, 0xFF102030, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Blit, ColourKeySkipsExactlyThatColour)
{
    SoftSurface src, dst;
    ASSERT_TRUE(src.CreateImage(3, 1));
    ASSERT_TRUE(dst.CreateImage(3, 1));
    src.Row(0)[0] = 0x00FF00FF; // magenta, alpha byte 0 (a kit picture)
    // One step away from the key in the lowest channel, so this pixel must still be drawn. It
    // arrives with its alpha byte of 0, as an opaque copy takes the whole source pixel.
    src.Row(0)[1] = 0x00FF00FE;
    src.Row(0)[2] = 0x00FF00FF;
    // The key comes from a pixel's colour, so the pixels have to be written before this call.
    src.SetColorKeyFromPixel(0, 0);
    Clear(dst, 0xFF111111);
    dst.BltConstAlpha(src, {0, 0, 3, 1}, 0, 0, 3, 1, 255);
    EXPECT_EQ(dst.Row(0)[0], 0xFF111111u);
    EXPECT_EQ(dst.Row(0)[1], 0x00FF00FEu);
    EXPECT_EQ(dst.Row(0)[2], 0xFF111111u);
}

TEST(Blit, StretchDoublesAndHalves)
{
    SoftSurface src, dst;
    MakeSource(src, 2, 1);
    ASSERT_TRUE(dst.CreateImage(4, 2));
    // Target columns 0 to 3 read source columns floor(i * 2 / 4) = 0, 0, 1, 1, and both rows read
    // source row 0.
    dst.BltConstAlpha(src, {0, 0, 2, 1}, 0, 0, 4, 2, 255);
    EXPECT_EQ(dst.Row(1)[0], src.Row(0)[0]);
    EXPECT_EQ(dst.Row(1)[1], src.Row(0)[0]);
    EXPECT_EQ(dst.Row(1)[2], src.Row(0)[1]);
    SoftSurface wide, out;
    MakeSource(wide, 4, 1);
    ASSERT_TRUE(out.CreateImage(2, 1));
    // Halving picks columns 0 and 2 and drops 1 and 3; neighbours are not averaged.
    out.BltConstAlpha(wide, {0, 0, 4, 1}, 0, 0, 2, 1, 255);
    EXPECT_EQ(out.Row(0)[0], wide.Row(0)[0]);
    EXPECT_EQ(out.Row(0)[1], wide.Row(0)[2]);
}

TEST(BlitAdd, SaturatesAndUsesSourceAlpha)
{
    SoftSurface src, dst;
    ASSERT_TRUE(src.CreateImage(2, 1));
    ASSERT_TRUE(dst.CreateImage(2, 1));
    src.Row(0)[0] = 0xFF808080;
    src.Row(0)[1] = 0x00FFFFFF;
    src.SetAlphaFlag(true);
    Clear(dst, 0x20A0A0A0);
    // The opaque pixel adds its full 0x80 to 0xA0, which makes 0x120 and stops at 0xFF. The white
    // pixel has alpha 0, so its weight is 0 despite its bright colour.
    dst.BltAdd(src, {0, 0, 2, 1}, 0, 0, 2, 1);
    EXPECT_EQ(dst.Row(0)[0], 0x20FFFFFFu) << "saturated, destination alpha kept";
    EXPECT_EQ(dst.Row(0)[1], 0x20A0A0A0u) << "transparent adds nothing";
}

TEST(BlitAdd, MirrorFlipsLeftToRight)
{
    SoftSurface src, dst;
    MakeSource(src, 3, 1);
    ASSERT_TRUE(dst.CreateImage(3, 1));
    Clear(dst, 0xFF000000);
    dst.BltAddMirror(src, {0, 0, 3, 1}, 0, 0, 3, 1);
    // Only colour is compared, because the alpha byte belongs to the target in an additive blit.
    for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.Row(0)[x] & 0xFFFFFF, src.Row(0)[2 - x] & 0xFFFFFF);
}

TEST(BoxOps, FadeAddColorAndFillClipTheirBox)
{
    SoftSurface s;
    ASSERT_TRUE(s.CreateImage(4, 4));
    Clear(s, 0x7F804020);
    // On a 4 x 4 surface this box clips to columns 0 and 1 of rows 1 to 3. The checks below look
    // at a pixel above it, one inside it, and one in column 2, just past the exclusive right edge.
    const SoftRect box{-5, 1, 2, 100};
    // The products are cut, not rounded: 0x80 * 127 / 256 = 63.5 gives 0x3F, 0x40 gives 0x1F and
    // 0x20 gives 0x0F.
    s.Fade(&box, 127);
    EXPECT_EQ(s.Row(0)[0], 0x7F804020u);
    EXPECT_EQ(s.Row(1)[1], 0x7F3F1F0Fu) << "x 127 / 256, alpha kept";
    EXPECT_EQ(s.Row(3)[2], 0x7F804020u);
    // A null box means the whole surface, and 256 is the factor that changes nothing.
    s.Fade(nullptr, 256);
    EXPECT_EQ(s.Row(0)[0], 0x7F804020u);
    const SoftRect right{3, -1, 9, 9};
    // The clipped box is column 3 alone, which the first fade did not touch, so 0x80, 0x40 and
    // 0x20 each rise by 0x40. The amount of 1000 further down is larger than a byte and must
    // saturate each channel without spilling into its neighbour.
    s.AddColor(&right, 64);
    EXPECT_EQ(s.Row(2)[3], 0x7FC08060u);
    s.AddColor(&right, 1000);
    EXPECT_EQ(s.Row(2)[3], 0x7FFFFFFFu);
    // Fill takes only the colour from its value; the 0xAB is dropped and the surface keeps its
    // alpha 0x7F.
    s.Fill(nullptr, 0xAB123456);
    EXPECT_EQ(s.Row(3)[3], 0x7F123456u);
    s.Fade(nullptr, 0);
    EXPECT_EQ(s.Row(0)[0], 0x7F000000u);
}

TEST(Surface, CreateAndFree)
{
    SoftSurface s;
    EXPECT_FALSE(s.CreateImage(0, 4));
    EXPECT_FALSE(s.CreateImage(4, -1));
    // Neither side is invalid alone, but 100000 * 100000 is 10^10 pixels, which does not fit in 32
    // bits. A refused size leaves the surface without an image.
    EXPECT_FALSE(s.CreateImage(100000, 100000));
    EXPECT_FALSE(s.HasImage());
    s.SetDibSectionMode(1);
    ASSERT_TRUE(s.Create(3, 2));
    EXPECT_EQ(s.Row(1)[2], 0xFF000000u);
    EXPECT_EQ(s.GetDC(), &s);
    s.SetAlphaFlag(true);
    s.SetLoaded(true);
    s.FreeImage();
    EXPECT_FALSE(s.HasAlpha());
    EXPECT_FALSE(s.IsLoaded());
    EXPECT_EQ(s.Width(), 0);
    // Calls on a surface without pixels must do nothing, and there is no pixel to take a key from,
    // so the key stays unset.
    s.ClearAlpha();
    s.Fade(nullptr, 3);
    s.SetColorKeyFromPixel(0, 0);
    EXPECT_FALSE(s.HasColorKey());
}

// Unstretched per-pixel alpha runs (blended four at a time where the CPU allows) give exactly
// the one-pixel arithmetic: each byte (s w + d (256 - w)) >> 8 with w = alpha + alpha / 128.
TEST(Blit, PixelAlphaRunsMatchThePerPixelBlend)
{
    SoftSurface src, dst;
    // Thirteen pixels make three groups of four and a single left over, so the grouped form and
    // its tail both run.
    ASSERT_TRUE(src.CreateImage(13, 3));
    ASSERT_TRUE(dst.CreateImage(13, 3));
    // A fixed seed and wrapping unsigned arithmetic repeat the same pixels on every run.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::vector<uint32_t> before;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 13; ++x) {
            uint32_t s = next();
            // Columns 0 and 1 are forced fully opaque and fully transparent, ends the generated
            // values might not hit.
            if (x == 0) s |= 0xFF000000;
            if (x == 1) s &= 0x00FFFFFF;
            src.Row(y)[x] = s;
            dst.Row(y)[x] = next();
            // The blit overwrites the target, so the old values are kept for the check.
            before.push_back(dst.Row(y)[x]);
        }
    src.SetAlphaFlag(true);
    dst.BltConstAlpha(src, {0, 0, 13, 3}, 0, 0, 13, 3, 255);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 13; ++x) {
            const uint32_t s = src.Row(y)[x], d = before[size_t(y) * 13 + x];
            // The added bit stretches 0 to 255 onto 0 to 256: 127 stays 127, 128 becomes 129 and
            // 255 becomes 256. Opaque pixels thus replace the target exactly and transparent ones
            // leave it exactly as it was.
            const uint32_t a = s >> 24, w = a + (a >> 7);
            uint32_t want = 0;
            for (int k = 0; k < 32; k += 8)
                want |= ((((s >> k) & 255) * w + ((d >> k) & 255) * (256 - w)) >> 8) << k;
            ASSERT_EQ(dst.Row(y)[x], want) << x << "," << y;
        }
}

// Every blit the runtime uses, over runs long enough for the four- and eight-pixel forms and
// their tails, stretched, mirrored and straight, against the one-pixel arithmetic written out
// byte by byte.
namespace {

// Alpha and Keyed make the same blit call and share one branch of the expected value; the flags in
// the case tell them apart.
enum class Op { Alpha, Keyed, Add, AddMirror };

struct RunCase {
    const char* name;
    Op op;
    bool alphaFlag;
    bool keyed;
    // Used by the constant-alpha blits only; the additive ones take no opacity.
    int opacity;
    int boxW;
    int w;
};
static void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

uint32_t Byte(uint32_t p, int k) { return (p >> k) & 255; }
// Blends all four bytes, alpha included. The weight w must be 0 to 256; the two weights then sum
// to 256, so no byte can exceed 255 and run into the next.
uint32_t LerpBytes(uint32_t d, uint32_t s, uint32_t w)
{
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) out |= ((Byte(s, k) * w + Byte(d, k) * (256 - w)) >> 8) << k;
    return out;
}
// Adds three colour bytes with a limit of 255 each and keeps the alpha byte of d.
uint32_t AddBytes(uint32_t d, uint32_t s)
{
    uint32_t out = d & 0xFF000000;
    for (int k = 0; k < 24; k += 8) out |= std::min(255u, Byte(d, k) + Byte(s, k)) << k;
    return out;
}

uint32_t Expected(const RunCase& c, uint32_t d, uint32_t s, uint32_t key)
{
    const uint32_t a = s >> 24;
    // Per-pixel alpha wins over the key: with the alpha flag set, a pixel of the key colour is
    // drawn like the others. The comparison ignores the alpha byte.
    const bool skip = !c.alphaFlag && c.keyed && (s & 0xFFFFFF) == key;
    if (skip) return d;
    if (c.op == Op::Add || c.op == Op::AddMirror) {
        if (!c.alphaFlag) return AddBytes(d, s);
        const uint32_t w = a + (a >> 7);
        uint32_t scaled = 0;
        // The source is scaled and cut to whole bytes before the addition, so the order matters
        // for the last bit.
        for (int k = 0; k < 24; k += 8) scaled |= ((Byte(s, k) * w) >> 8) << k;
        return AddBytes(d, scaled);
    }
    if (c.alphaFlag) {
        // Multiplies the two alphas and divides by 255 with rounding, without a division. For a =
        // 128 and opacity 200 it gives 100. At opacity 1, a = 127 gives 0 and a = 128 gives 1, so
        // about half the alpha range vanishes.
        const uint32_t k = c.opacity >= 255 ? a : ((a * uint32_t(c.opacity) + 128) * 257) >> 16;
        return k == 0 ? d : LerpBytes(d, s, k + (k >> 7));
    }
    const uint32_t o = uint32_t(c.opacity);
    // Full opacity copies the whole pixel with its alpha byte; a lower one blends that byte too.
    return o >= 255 ? s : LerpBytes(d, s, o + (o >> 7));
}

} // namespace

class BlitRuns : public ::testing::TestWithParam<RunCase> {};

void CheckRuns(const RunCase& c);

TEST_P(BlitRuns, MatchTheOnePixelArithmetic)
{
    // Both builds of the kernels: the SSE2 baseline and, where the processor has it, AVX2.
    for (bool wide : {false, true}) {
        // The return value tells which build is really in use, so asking for AVX2 on a processor
        // without it repeats the baseline check and logs that.
        const bool used = SoftBlitUseAvx2(wide);
        SCOPED_TRACE(used ? "AVX2 kernels" : "baseline kernels");
        CheckRuns(GetParam());
        if (wide && !used) GTEST_LOG_(INFO) << "no AVX2 here: only the baseline kernels were checked";
    }
    // The kernel choice outlasts this test, so the wide form is requested again for whatever runs
    // next. A failed ASSERT in CheckRuns leaves only that function, so this line is still reached.
    SoftBlitUseAvx2(true);
}

void CheckRuns(const RunCase& c)
{
    constexpr int kH = 3;
    SoftSurface src, dst;
    ASSERT_TRUE(src.CreateImage(c.boxW, kH));
    // One spare column on each side of the drawn run shows a kernel that writes too far left or
    // right.
    ASSERT_TRUE(dst.CreateImage(c.w + 2, kH));
    uint32_t seed = 777;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    const uint32_t key = 0x123456;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < c.boxW; ++x) {
            // The patterns overlap on purpose: x = 5 is both opaque and key-coloured. The two
            // steps on groups of eight come last and change only alpha, so columns 8 to 15 are
            // wholly transparent and 16 to 23 wholly opaque, while their key colours survive.
            uint32_t s = next();
            if (x % 5 == 0) s |= 0xFF000000;
            if (x % 7 == 1) s &= 0x00FFFFFF;
            if (x % 3 == 2) s = (s & 0xFF000000) | key;
            if ((x / 8) % 4 == 1) s &= 0x00FFFFFF; // whole vectors clear and opaque
            if ((x / 8) % 4 == 2) s |= 0xFF000000;
            src.Row(y)[x] = s;
        }
    std::vector<uint32_t> before;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < dst.Width(); ++x) before.push_back(dst.Row(y)[x] = next());
    src.SetAlphaFlag(c.alphaFlag);
    if (c.keyed) src.SetColorKey(key);
    const SoftRect box{0, 0, c.boxW, kH};
    switch (c.op) {
    case Op::Alpha:
    case Op::Keyed: dst.BltConstAlpha(src, box, 1, 0, c.w, kH, c.opacity); break;
    case Op::Add: dst.BltAdd(src, box, 1, 0, c.w, kH); break;
    case Op::AddMirror: dst.BltAddMirror(src, box, 1, 0, c.w, kH); break;
    }
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < dst.Width(); ++x) {
            const uint32_t d = before[size_t(y) * dst.Width() + x];
            uint32_t want = d;
            // Columns 0 and c.w + 1 lie outside the blit and must keep their old value.
            if (x >= 1 && x < 1 + c.w) {
                // Taking 43 columns down to 17, x = 3 reads column 2 * 43 / 17 = 5. In the
                // mirrored stretch from 21 to 44, x = 1 reads column 20 and x = 44 reads column 0.
                const int off = int((long long)(x - 1) * c.boxW / c.w);
                const int sx = c.op == Op::AddMirror ? c.boxW - 1 - off : off;
                want = Expected(c, d, src.Row(y)[sx], key);
            }
            ASSERT_EQ(dst.Row(y)[x], want) << "x " << x << " y " << y;
        }
}

// The last two numbers are source and drawn width. A width of 37 is four groups of eight, then one
// of four, then a single pixel; 39 leaves three singles and 44 none.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlitRuns,
    ::testing::Values(RunCase{"alpha_255", Op::Alpha, true, false, 255, 37, 37},
                      RunCase{"alpha_200", Op::Alpha, true, false, 200, 37, 37},
                      RunCase{"alpha_128_stretched_up", Op::Alpha, true, false, 128, 19, 41},
                      RunCase{"alpha_1", Op::Alpha, true, false, 1, 37, 37},
                      RunCase{"alpha_255_stretched_down", Op::Alpha, true, false, 255, 43, 17},
                      RunCase{"keyed_255", Op::Keyed, false, true, 255, 37, 37},
                      RunCase{"keyed_200_stretched", Op::Keyed, false, true, 200, 23, 45},
                      RunCase{"opaque_128", Op::Keyed, false, false, 128, 37, 37},
                      RunCase{"opaque_255", Op::Keyed, false, false, 255, 37, 37},
                      RunCase{"add_alpha", Op::Add, true, false, 255, 37, 37},
                      RunCase{"add_alpha_stretched", Op::Add, true, false, 255, 16, 39},
                      RunCase{"add_keyed", Op::Add, false, true, 255, 37, 37},
                      RunCase{"add_opaque", Op::Add, false, false, 255, 37, 37},
                      RunCase{"add_mirror_alpha", Op::AddMirror, true, false, 255, 37, 37},
                      RunCase{"add_mirror_keyed_stretched", Op::AddMirror, false, true, 255, 21, 44}),
    [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.name); });

// An additive blit keeps a copy of what its source adds; a change to the source's pixels or
// flags after one blit must show in the next, exactly as from a surface never added from.
namespace {

struct SourceChange {
    const char* name;
    // A plain function pointer, so the lambdas in the cases below cannot capture anything.
    void (*change)(SoftSurface&);
};
static void PrintTo(const SourceChange& c, std::ostream* os) { *os << c.name; }

void MakeAddSource(SoftSurface& s, bool alpha)
{
    ASSERT_TRUE(s.CreateImage(20, 3));
    // Alpha peaks at 19 * 13 + 2 = 249 and the largest colour is 0x50A0F0, so no field carries
    // into the next. The colour repeats every five columns, so 0x102030 is found in columns 0, 5,
    // 10 and 15.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 20; ++x) s.Row(y)[x] = uint32_t(x * 13 + y) << 24 | 0x102030u * uint32_t(x % 5 + 1);
    s.SetAlphaFlag(alpha);
}

// dst black with alpha 0x40, then src added over its whole width.
std::vector<uint32_t> AddedOnBlack(const SoftSurface& src)
{
    SoftSurface dst;
    EXPECT_TRUE(dst.CreateImage(src.Width(), src.Height()));
    Clear(dst, 0x40000000);
    // Nothing saturates over black, so the result shows exactly what the source adds.
    dst.BltAdd(src, {0, 0, src.Width(), src.Height()}, 0, 0, src.Width(), src.Height());
    return {dst.Pixels(), dst.Pixels() + size_t(dst.Width()) * dst.Height()};
}

} // namespace

class AdditiveCopy : public ::testing::TestWithParam<SourceChange> {};

TEST_P(AdditiveCopy, FollowsEveryChangeOfTheSource)
{
    SoftSurface used, fresh;
    MakeAddSource(used, true);
    // The result is dropped; this blit is here to make the source build its copy. Without one the
    // test could not notice a stale copy, hence the assertion that follows.
    AddedOnBlack(used);
    ASSERT_TRUE(used.HasAdditiveCopy());
    GetParam().change(used);
    const std::vector<uint32_t> got = AddedOnBlack(used);

    ASSERT_TRUE(fresh.CreateImage(used.Width(), used.Height()));
    // The fresh surface receives the final pixels and flags directly, not the change itself, and
    // has not been added from before. Reading through a const reference avoids asking the used
    // surface for writable pixels.
    std::copy_n(static_cast<const SoftSurface&>(used).Pixels(), size_t(used.Width()) * used.Height(), fresh.Pixels());
    fresh.SetAlphaFlag(used.HasAlpha());
    if (used.HasColorKey()) fresh.SetColorKey(used.ColorKey());
    EXPECT_EQ(got, AddedOnBlack(fresh));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, AdditiveCopy,
    ::testing::Values(SourceChange{"row_written", [](SoftSurface& s) { s.Row(1)[7] = 0xFFFFFFFF; }},
                      SourceChange{"pixels_written", [](SoftSurface& s) { s.Pixels()[0] = 0x80FF0000; }},
                      SourceChange{"alpha_flag_off", [](SoftSurface& s) { s.SetAlphaFlag(false); }},
                      SourceChange{"keyed", [](SoftSurface& s) {
                                       // The alpha flag has to go first, because a key has no
                                       // effect while per-pixel alpha is on.
                                       s.SetAlphaFlag(false);
                                       s.SetColorKey(0x102030);
                                   }},
                      SourceChange{"key_from_pixel", [](SoftSurface& s) {
                                       // Pixel (1, 0) has the colour 0x204060, so this key hits
                                       // other columns than the case above.
                                       s.SetAlphaFlag(false);
                                       s.SetColorKeyFromPixel(1, 0);
                                   }},
                      SourceChange{"alpha_cleared", [](SoftSurface& s) { s.ClearAlpha(); }},
                      SourceChange{"made_again", [](SoftSurface& s) { MakeAddSource(s, true); }}),
    [](const ::testing::TestParamInfo<SourceChange>& i) { return std::string(i.param.name); });

TEST(AdditiveCopyKeyed, AColourKeyDroppedAfterABlitAddsThatColourAgain)
{
    SoftSurface src;
    MakeAddSource(src, false);
    src.SetColorKey(0x102030);
    // With the alpha flag off, pixel 0 adds its full colour despite its alpha byte of 0. The key
    // alone suppresses it, so dropping the key must bring back 0x102030 over the target's alpha
    // 0x40.
    const std::vector<uint32_t> keyed = AddedOnBlack(src);
    EXPECT_EQ(keyed[0], 0x40000000u) << "the keyed pixel adds nothing";
    src.ClearColorKey();
    EXPECT_EQ(AddedOnBlack(src)[0], 0x40102030u);
}
