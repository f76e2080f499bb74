// Every blit the runtime draws with, through the software kit and through pixman doing the same
// operation on the same 640 x 480 screen, one line a case ending in "ratio R" (the kit's time
// over pixman's). Before timing, both sides draw once onto the same screen and their colour
// channels must agree within kTolerance (the kit blends straight alpha with a 0..256 weight,
// pixman premultiplied pixels divided by 255; alpha bytes are left out, the kit keeps the
// screen's). Each side is timed best of N rounds, the two interleaved.
//
// The additive cases are the headline. The kit adds colour times alpha from its straight-alpha
// picture (the copy of what it adds made once, at the first additive blit, outside the timing);
// pixman is given what its users give it: the picture premultiplied once at load, added by
// its ADD fast path (the mirrored line through a -1 x transform, the keyed line with its keyed
// pixels clear). The sprite line adds 512 quads of 32 x 32, as the snow is drawn.
//
//   bench_softblit [rounds=30]
#include "bench/BenchTiming.h"
#include "platform/SoftSurface.h"

#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int kW = 640, kH = 480;
constexpr int kTolerance = 3;
constexpr uint32_t kScreen = 0xFF204060;

// A picture with a quarter transparent, a quarter opaque and half blended.
uint32_t Straight(int x, int y)
{
    const int band = (x / 16 + y / 16) & 3;
    const uint32_t a = band == 0 ? 0 : band == 1 ? 255 : uint32_t((x * 7 + y * 3) & 255);
    return a << 24 | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | uint32_t((x ^ y) & 255);
}

// The same colours opaque, with a colour key (0x00FF00FF) over a quarter of the pixels.
constexpr uint32_t kKey = 0xFF00FF;
uint32_t Keyed(int x, int y) { return ((x / 16 + y / 16) & 3) == 0 ? 0xFF000000 | kKey : 0xFF000000 | Straight(x, y); }

uint32_t Premultiplied(uint32_t p)
{
    const uint32_t a = p >> 24;
    auto m = [&](int shift) { return ((((p >> shift) & 255) * a + 127) / 255) << shift; };
    return a << 24 | m(16) | m(8) | m(0);
}

// A pixel as pixman sees the kit's picture: straight alpha premultiplied; a keyed pixel clear.
uint32_t ForPixman(uint32_t p, bool keyed)
{
    if (keyed) return (p & 0xFFFFFF) == kKey ? 0 : p | 0xFF000000;
    return Premultiplied(p);
}

struct Picture {
    SoftSurface kit;
    std::vector<uint32_t> pm;        // premultiplied, as pixman's users keep a picture
    pixman_image_t* image = nullptr;
};

void MakePicture(Picture& p, int w, int h, bool keyed)
{
    p.kit.CreateImage(w, h);
    p.pm.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t s = keyed ? Keyed(x, y) : Straight(x, y);
            p.kit.Row(y)[x] = s;
            p.pm[size_t(y) * w + x] = ForPixman(s, keyed);
        }
    p.kit.SetAlphaFlag(!keyed);
    if (keyed) p.kit.SetColorKey(kKey);
    p.image = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, p.pm.data(), w * 4);
}

struct Case {
    const char* name;
    std::function<void(SoftSurface&)> kit;
    std::function<void(pixman_image_t*)> pixman;
};

int MaxColourDifference(const SoftSurface& kit, const std::vector<uint32_t>& pix)
{
    int worst = 0;
    for (int i = 0; i < kW * kH; ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int a = int((kit.Pixels()[i] >> shift) & 255), b = int((pix[size_t(i)] >> shift) & 255);
            worst = std::max(worst, std::abs(a - b));
        }
    return worst;
}

void ResetScreens(SoftSurface& kit, std::vector<uint32_t>& pix)
{
    for (int i = 0; i < kW * kH; ++i) kit.Pixels()[i] = kScreen;
    std::fill(pix.begin(), pix.end(), kScreen);
}

// pixman's source transformed: destination (x, y) samples the source at (sx x + tx, sy y + ty).
void SetTransform(pixman_image_t* image, double sx, double tx, double sy, double ty)
{
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(sx);
    t.matrix[0][2] = pixman_double_to_fixed(tx);
    t.matrix[1][1] = pixman_double_to_fixed(sy);
    t.matrix[1][2] = pixman_double_to_fixed(ty);
    pixman_image_set_transform(image, &t);
    pixman_image_set_filter(image, PIXMAN_FILTER_NEAREST, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;

    Picture alpha, keyed, stretchedUp, stretchedDown, mirrored, flake;
    MakePicture(alpha, kW, kH, false);
    MakePicture(keyed, kW, kH, true);
    MakePicture(stretchedUp, kW / 2, kH / 2, false);
    MakePicture(stretchedDown, kW * 2, kH * 2, false);
    MakePicture(mirrored, kW, kH, false);
    MakePicture(flake, 32, 32, false);
    // Flakes with hard edges (alpha 0 or 255), so that the rounding of a straight and a
    // premultiplied blend cannot add up where 512 of them overlap.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint32_t& k = flake.kit.Row(y)[x];
            k = (k >> 24) >= 128 ? k | 0xFF000000u : k & 0x00FFFFFFu;
            flake.pm[size_t(y) * 32 + size_t(x)] = Premultiplied(k);
        }
    SetTransform(stretchedUp.image, 0.5, 0, 0.5, 0);
    SetTransform(stretchedDown.image, 2, 0, 2, 0);
    SetTransform(mirrored.image, -1, kW, 1, 0);
    // Where the 512 flakes fall: the same places on both sides, some of them over an edge.
    std::vector<std::pair<int, int>> flakes;
    uint32_t seed = 9;
    for (int i = 0; i < 512; ++i) {
        seed = seed * 1664525u + 1013904223u;
        flakes.emplace_back(int(seed >> 8) % (kW + 32) - 16, int(seed >> 20) % (kH + 32) - 16);
    }
    const SoftRect flakeBox{0, 0, 32, 32};

    SoftSurface screen;
    if (!screen.CreateImage(kW, kH)) return 1;
    std::vector<uint32_t> dst(size_t(kW) * kH);
    pixman_image_t* out = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst.data(), kW * 4);

    const SoftRect full{0, 0, kW, kH};
    auto over = [&](pixman_image_t* src, pixman_image_t* mask, pixman_op_t op = PIXMAN_OP_OVER) {
        pixman_image_composite32(op, src, mask, out, 0, 0, 0, 0, 0, 0, kW, kH);
    };
    auto solid = [](int a) {
        const pixman_color_t c{0, 0, 0, uint16_t(a * 257)};
        return pixman_image_create_solid_fill(&c);
    };
    pixman_image_t* mask200 = solid(200);
    pixman_image_t* mask128 = solid(128);

    const Case cases[] = {
        {"additive", [&](SoftSurface& s) { s.BltAdd(alpha.kit, full, 0, 0, kW, kH); },
         [&](pixman_image_t*) { over(alpha.image, nullptr, PIXMAN_OP_ADD); }},
        {"additive, mirrored", [&](SoftSurface& s) { s.BltAddMirror(mirrored.kit, full, 0, 0, kW, kH); },
         [&](pixman_image_t*) { over(mirrored.image, nullptr, PIXMAN_OP_ADD); }},
        {"additive, colour-keyed picture", [&](SoftSurface& s) { s.BltAdd(keyed.kit, full, 0, 0, kW, kH); },
         [&](pixman_image_t*) { over(keyed.image, nullptr, PIXMAN_OP_ADD); }},
        {"additive, 512 sprite quads of 32x32",
         [&](SoftSurface& s) {
             for (const auto& [x, y] : flakes) s.BltAdd(flake.kit, flakeBox, x, y, 32, 32);
         },
         [&](pixman_image_t* o) {
             for (const auto& [x, y] : flakes)
                 pixman_image_composite32(PIXMAN_OP_ADD, flake.image, nullptr, o, 0, 0, 0, 0, x, y, 32, 32);
         }},
        {"alpha picture, opacity 255", [&](SoftSurface& s) { s.BltConstAlpha(alpha.kit, full, 0, 0, kW, kH, 255); },
         [&](pixman_image_t*) { over(alpha.image, nullptr); }},
        {"alpha picture, opacity 200", [&](SoftSurface& s) { s.BltConstAlpha(alpha.kit, full, 0, 0, kW, kH, 200); },
         [&](pixman_image_t*) { over(alpha.image, mask200); }},
        {"alpha picture, opacity 128", [&](SoftSurface& s) { s.BltConstAlpha(alpha.kit, full, 0, 0, kW, kH, 128); },
         [&](pixman_image_t*) { over(alpha.image, mask128); }},
        {"colour-keyed picture", [&](SoftSurface& s) { s.BltConstAlpha(keyed.kit, full, 0, 0, kW, kH, 255); },
         [&](pixman_image_t*) { over(keyed.image, nullptr); }},
        {"stretched 2x up (320x240 to 640x480)",
         [&](SoftSurface& s) { s.BltConstAlpha(stretchedUp.kit, SoftRect{0, 0, kW / 2, kH / 2}, 0, 0, kW, kH, 255); },
         [&](pixman_image_t*) { over(stretchedUp.image, nullptr); }},
        {"stretched 0.5x down (1280x960 to 640x480)",
         [&](SoftSurface& s) { s.BltConstAlpha(stretchedDown.kit, SoftRect{0, 0, kW * 2, kH * 2}, 0, 0, kW, kH, 255); },
         [&](pixman_image_t*) { over(stretchedDown.image, nullptr); }},
    };

    printf("softblit: 640x480 screen, kit beside pixman, best of %d, times per blit\n", rounds);
    int failures = 0;
    BenchTiming::Best headline;
    for (const Case& c : cases) {
        ResetScreens(screen, dst);
        c.kit(screen);
        c.pixman(out);
        const int diff = MaxColourDifference(screen, dst);
        if (diff > kTolerance) {
            printf("%-46s outputs differ by up to %d (tolerance %d): not timed\n", c.name, diff, kTolerance);
            ++failures;
            continue;
        }
        const BenchTiming::Best best = BenchTiming::Interleaved(rounds, 4, [&] { c.kit(screen); }, [&] { c.pixman(out); });
        BenchTiming::PrintTimes(c.name, "pixman", best);
        if (&c == &cases[0]) headline = best;
    }
    if (headline.peer < 1e30)
        printf("headline: additive blit, kit over pixman's premultiplied ADD: ratio %.2f\n", headline.ours / headline.peer);
    for (Picture* p : {&alpha, &keyed, &stretchedUp, &stretchedDown, &mirrored, &flake}) pixman_image_unref(p->image);
    pixman_image_unref(mask200);
    pixman_image_unref(mask128);
    pixman_image_unref(out);
    return failures ? 1 : 0;
}
