// Small BMP and TGA files made in memory for the picture tests, written independently of the
// readers under test, and a scratch folder for files on disk.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A picture given top row first as ARGB words.
struct Picture {
    int width;
    int height;
    std::vector<uint32_t> px;
    uint32_t At(int x, int y) const { return px[size_t(y) * width + x]; }
};

struct BmpSpec {
    int32_t width = 0;
    int32_t height = 0; // sign chooses the stored order
    uint16_t depth = 24;
    uint32_t compression = 0;
    uint32_t clrUsed = 0;
    uint32_t sizeImage = 0xFFFFFFFF; // 0xFFFFFFFF: the pixel bytes' size
    uint32_t infoSize = 40;
    bool offBitsZero = false;
    uint32_t extraGap = 0; // bytes between palette and pixels (offBits points past them)
    Bytes palette;         // raw RGBQUAD bytes
    Bytes pixels;          // raw bytes as stored
};

inline Bytes MakeBmp(const BmpSpec& s)
{
    Bytes b;
    const uint32_t off = 14 + s.infoSize + uint32_t(s.palette.size()) + s.extraGap;
    b.push_back('B');
    b.push_back('M');
    Put32(b, off + uint32_t(s.pixels.size()));
    Put32(b, 0);
    Put32(b, s.offBitsZero ? 0 : off);
    Put32(b, s.infoSize);
    Put32(b, uint32_t(s.width));
    Put32(b, uint32_t(s.height));
    Put16(b, 1);
    Put16(b, s.depth);
    Put32(b, s.compression);
    Put32(b, s.sizeImage == 0xFFFFFFFF ? uint32_t(s.pixels.size()) : s.sizeImage);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, s.clrUsed);
    Put32(b, 0);
    for (uint32_t i = 40; i < s.infoSize; ++i) b.push_back(0);
    b.insert(b.end(), s.palette.begin(), s.palette.end());
    for (uint32_t i = 0; i < s.extraGap; ++i) b.push_back(0xEE);
    b.insert(b.end(), s.pixels.begin(), s.pixels.end());
    return b;
}

struct TgaSpec {
    uint8_t imageType = 2;
    uint8_t mapType = 0;
    uint16_t firstIndex = 0;
    uint16_t mapLength = 0;
    uint8_t mapEntrySize = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 24;
    uint8_t descriptor = 0;
    Bytes id;
    Bytes map;
    Bytes data;
};

inline Bytes MakeTga(const TgaSpec& s)
{
    Bytes b;
    b.push_back(uint8_t(s.id.size()));
    b.push_back(s.mapType);
    b.push_back(s.imageType);
    Put16(b, s.firstIndex);
    Put16(b, s.mapLength);
    b.push_back(s.mapEntrySize);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, s.width);
    Put16(b, s.height);
    b.push_back(s.depth);
    b.push_back(s.descriptor);
    b.insert(b.end(), s.id.begin(), s.id.end());
    b.insert(b.end(), s.map.begin(), s.map.end());
    b.insert(b.end(), s.data.begin(), s.data.end());
    return b;
}

// Packs pixel values (each `bpp` bytes) into TGA run-length packets: runs of equal values
// become run packets, the rest raw packets; packets run on across rows.
inline Bytes RlePack(const Bytes& raw, int bpp)
{
    Bytes out;
    const size_t n = raw.size() / bpp;
    auto same = [&](size_t a, size_t b) {
        for (int k = 0; k < bpp; ++k)
            if (raw[a * bpp + k] != raw[b * bpp + k]) return false;
        return true;
    };
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && same(i, i + run)) ++run;
        if (run >= 2) {
            out.push_back(uint8_t(0x80 | (run - 1)));
            out.insert(out.end(), raw.begin() + i * bpp, raw.begin() + (i + 1) * bpp);
            i += run;
            continue;
        }
        size_t lit = 1;
        while (i + lit < n && lit < 128 && !(i + lit + 1 < n && same(i + lit, i + lit + 1))) ++lit;
        out.push_back(uint8_t(lit - 1));
        out.insert(out.end(), raw.begin() + i * bpp, raw.begin() + (i + lit) * bpp);
        i += lit;
    }
    return out;
}

inline bool WriteFile(const std::string& path, const Bytes& b)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    return fclose(f) == 0 && ok;
}

inline Bytes ReadFile(const std::string& path)
{
    Bytes b;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) b.insert(b.end(), buf, buf + n);
    fclose(f);
    return b;
}

// A fresh folder under /tmp that the test works in: it becomes the current directory (resource
// paths are relative names) and is removed, with the old directory restored, at the end.
struct ScratchDir {
    std::string path;
    std::string oldCwd;
    ScratchDir()
    {
        char tmpl[] = "/tmp/sable-pictures-XXXXXX";
        const char* p = mkdtemp(tmpl);
        path = p ? p : "";
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) oldCwd = cwd;
        if (!path.empty() && chdir(path.c_str()) != 0) path.clear();
    }
    ~ScratchDir()
    {
        if (!oldCwd.empty() && chdir(oldCwd.c_str()) != 0) {
        }
        const std::string cmd = "rm -rf '" + path + "'";
        if (path.rfind("/tmp/sable-pictures-", 0) == 0 && system(cmd.c_str()) != 0) {
        }
    }
    // The name of a file in the folder, relative to it (the current directory).
    std::string operator/(const std::string& name) const { return name; }
};

} // namespace fixture
