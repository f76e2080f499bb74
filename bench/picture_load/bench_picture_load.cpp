// Picture loading: our TGA and BMP readers beside stb_image (Debian's libstb) on the same
// 1280 x 720 pictures held in memory, 24- and 32-bit, raw and run-length. Both sides decode to
// 32-bit pixels (ours through Dib::DecodeArgb, the kit's picture holder; stb_image asked for
// four channels); their pixels must be equal before they are timed. Best of N, interleaved;
// one line a picture ending in "ratio R" (our time over stb_image's).
//
//   bench_picture_load [rounds=20]
#include "bench/BenchTiming.h"
#include "diblib/Dib.h"

#include <stb_image.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kW = 1280, kH = 720;

// A picture like a game's: smooth gradients, flat areas (runs for RLE) and some noise.
uint32_t Pixel(int x, int y, uint32_t& noise)
{
    noise = noise * 1664525u + 1013904223u;
    if ((y / 90 + x / 160) % 3 == 0) return 0xFF000000u | 0x3060A0u;                  // flat
    if ((y / 90 + x / 160) % 3 == 1)
        return uint32_t(x * 255 / kW) << 24 | uint32_t(x / 5) << 16 | uint32_t(y / 3) << 8 | uint32_t((x + y) / 8); // gradient
    return noise | 0x80000000u; // noise
}

std::vector<uint32_t> MakePixels()
{
    std::vector<uint32_t> p(size_t(kW) * kH);
    uint32_t noise = 1;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) p[size_t(y) * kW + x] = Pixel(x, y, noise);
    return p;
}

void Put16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutPixel(std::vector<uint8_t>& b, uint32_t p, int bytes)
{
    for (int k = 0; k < bytes; ++k) b.push_back(uint8_t(p >> (8 * k)));
}

// A TGA file, top row first; run-length packets of equal pixels when rle.
std::vector<uint8_t> Tga(const std::vector<uint32_t>& px, int depth, bool rle)
{
    const int bytes = depth / 8;
    std::vector<uint8_t> b = {0, 0, uint8_t(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(b, kW);
    Put16(b, kH);
    b.push_back(uint8_t(depth));
    b.push_back(uint8_t(0x20 | (depth == 32 ? 8 : 0)));
    auto same = [&](uint32_t a, uint32_t c) { return depth == 32 ? a == c : (a & 0xFFFFFF) == (c & 0xFFFFFF); };
    for (int y = 0; y < kH; ++y) {
        const uint32_t* row = px.data() + size_t(y) * kW;
        if (!rle) {
            for (int x = 0; x < kW; ++x) PutPixel(b, row[x], bytes);
            continue;
        }
        for (int x = 0; x < kW;) {
            int run = 1;
            while (x + run < kW && run < 128 && same(row[x + run], row[x])) ++run;
            if (run > 1) {
                b.push_back(uint8_t(0x80 | (run - 1)));
                PutPixel(b, row[x], bytes);
                x += run;
                continue;
            }
            int raw = 1;
            while (x + raw < kW && raw < 128 && !(x + raw + 1 < kW && same(row[x + raw + 1], row[x + raw]))) ++raw;
            b.push_back(uint8_t(raw - 1));
            for (int k = 0; k < raw; ++k) PutPixel(b, row[x + k], bytes);
            x += raw;
        }
    }
    return b;
}

// A bottom-up BMP file with the 40-byte header (32-bit: alpha in the fourth byte).
std::vector<uint8_t> Bmp(const std::vector<uint32_t>& px, int depth)
{
    const int bytes = depth / 8;
    const uint32_t pitch = (uint32_t(kW) * bytes + 3) & ~3u;
    std::vector<uint8_t> b = {'B', 'M'};
    Put32(b, 54 + pitch * kH);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, kW);
    Put32(b, kH);
    Put16(b, 1);
    Put16(b, uint32_t(depth));
    for (uint32_t v : {0u, pitch * kH, 2835u, 2835u, 0u, 0u}) Put32(b, v);
    for (int y = kH - 1; y >= 0; --y) {
        for (int x = 0; x < kW; ++x) PutPixel(b, px[size_t(y) * kW + x], bytes);
        for (uint32_t k = uint32_t(kW) * bytes; k < pitch; ++k) b.push_back(0);
    }
    return b;
}

struct Case {
    std::string name;
    std::vector<uint8_t> file;
};

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const std::vector<uint32_t> px = MakePixels();
    const Case cases[] = {
        {"TGA 24-bit raw", Tga(px, 24, false)}, {"TGA 32-bit raw", Tga(px, 32, false)},
        {"TGA 24-bit RLE", Tga(px, 24, true)},  {"TGA 32-bit RLE", Tga(px, 32, true)},
        {"BMP 24-bit", Bmp(px, 24)},            {"BMP 32-bit", Bmp(px, 32)},
    };
    printf("picture loading: 1280x720 pictures from memory to 32-bit pixels, best of %d\n", rounds);
    int failures = 0;
    for (const Case& c : cases) {
        int w = 0, h = 0, sw = 0, sh = 0, channels = 0;
        uint32_t* ours = Dib::DecodeArgb(c.file.data(), c.file.size(), &w, &h);
        stbi_uc* theirs = stbi_load_from_memory(c.file.data(), int(c.file.size()), &sw, &sh, &channels, 4);
        bool same = ours && theirs && w == sw && h == sh;
        // Ours: bytes blue, green, red, alpha; stb_image's red, green, blue, alpha.
        for (size_t i = 0; same && i < size_t(w) * h; ++i) {
            const stbi_uc* s = theirs + 4 * i;
            same = ours[i] == (uint32_t(s[3]) << 24 | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2]);
        }
        free(ours);
        stbi_image_free(theirs);
        if (!same) {
            printf("%-16s the two decoders give different pixels: not timed\n", c.name.c_str());
            ++failures;
            continue;
        }
        const BenchTiming::Best best = BenchTiming::Interleaved(
            rounds, 1,
            [&] {
                int a, b;
                free(Dib::DecodeArgb(c.file.data(), c.file.size(), &a, &b));
            },
            [&] {
                int a, b, n;
                stbi_image_free(stbi_load_from_memory(c.file.data(), int(c.file.size()), &a, &b, &n, 4));
            });
        BenchTiming::PrintTimes((c.name + " (" + std::to_string(c.file.size() / 1024) + " KB)").c_str(), "stb_image", best);
    }
    return failures ? 1 : 0;
}
