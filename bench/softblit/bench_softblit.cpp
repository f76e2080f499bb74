// The software kit's per-pixel alpha blit of a 640 x 480 picture onto a 640 x 480 screen,
// beside pixman's OVER composite of the same picture, in one run; prints both and their ratio.
// pixman works on premultiplied pixels, the kit on straight alpha: each gets the picture in its
// own form, with the same alpha pattern (a quarter transparent, a quarter opaque, half blended).
#include "platform/SoftSurface.h"

#include <pixman.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kW = 640, kH = 480;

uint32_t Straight(int x, int y)
{
    const uint32_t a = ((x / 16 + y / 16) & 3) == 0 ? 0 : ((x / 16 + y / 16) & 3) == 1 ? 255 : uint32_t((x * 7 + y * 3) & 255);
    return a << 24 | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | uint32_t((x ^ y) & 255);
}

uint32_t Premultiplied(uint32_t p)
{
    const uint32_t a = p >> 24;
    auto m = [&](int shift) { return ((((p >> shift) & 255) * a + 127) / 255) << shift; };
    return a << 24 | m(16) | m(8) | m(0);
}

template <typename F> double MillisPerBlit(int rounds, F f)
{
    f(); // warm up
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) f();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(end - start).count() / rounds;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 200;

    SoftSurface picture, screen;
    if (!picture.CreateImage(kW, kH) || !screen.CreateImage(kW, kH)) return 1;
    std::vector<uint32_t> pm(size_t(kW) * kH), dst(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            picture.Row(y)[x] = Straight(x, y);
            pm[size_t(y) * kW + x] = Premultiplied(Straight(x, y));
        }
    picture.SetAlphaFlag(true);
    const SoftRect box{0, 0, kW, kH};
    auto resetScreen = [&] {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) screen.Row(y)[x] = 0xFF204060;
    };
    resetScreen();
    const double kit = MillisPerBlit(rounds, [&] { screen.BltConstAlpha(picture, box, 0, 0, kW, kH, 255); });

    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, pm.data(), kW * 4);
    for (auto& p : dst) p = 0xFF204060;
    pixman_image_t* out = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst.data(), kW * 4);
    const double pix = MillisPerBlit(rounds, [&] {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, out, 0, 0, 0, 0, 0, 0, kW, kH);
    });
    pixman_image_unref(src);
    pixman_image_unref(out);

    printf("softblit: alpha blit 640x480, %d rounds\n", rounds);
    printf("  kit BltConstAlpha (per-pixel alpha): %.3f ms\n", kit);
    printf("  pixman OVER composite:               %.3f ms\n", pix);
    printf("  ratio kit / pixman: %.2f\n", pix > 0 ? kit / pix : 0.0);
    return 0;
}
