// Fuzz target of the LAG and LFD readers: archives walked and images converted (from memory
// and through a file-layer stream, whose skips are seeks), LFD files checked (also padded out to their full length, so the glyph records are read), font sprites
// made from them and text laid out with the glyphs they hold.
#include "files/KilnFontSprite.h"
#include "files/KilnLagLoader.h"
#include "platform/KilnMemory.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void NoQuad(const KilnFontSprite::GlyphQuad&, void*) {}

void FuzzLag(const uint8_t* data, size_t size)
{
    // The first entry's name, so that the image walk reaches the pixels.
    char name[17] = "a";
    if (size >= 8 + 16) {
        memcpy(name, data + 8, 16);
        name[16] = 0;
    }
    KilnLagLoader loader;
    if (!loader.LoadFromMemory(data, size, name)) {
        const size_t pixels = size_t(loader.GetWidth()) * loader.GetHeight();
        if (loader.GetImageSize() != pixels * 4 + kDdsHeaderSize) __builtin_trap();
    }
    loader.LoadFromMemory(data, size, "zz");
    // The same archive as a loose file, walked through a stream.
    if (FILE* f = fopen("fuzz.lag", "wb")) {
        const bool written = fwrite(data, 1, size, f) == size;
        if (fclose(f) == 0 && written && !loader.Load("fuzz.lag", name)) {
            const size_t pixels = size_t(loader.GetWidth()) * loader.GetHeight();
            if (loader.GetImageSize() != pixels * 4 + kDdsHeaderSize) __builtin_trap();
        }
        loader.Free();
    }
    uint8_t out[4096];
    KilnLagLoader::Unpack(data, size, out, sizeof(out));
}

void FuzzLfd(const uint8_t* data, size_t size, bool pad)
{
    std::vector<uint8_t> file(data, data + size);
    if (pad && size >= 20) {
        // Keep the header and names, then cycle the input through the glyph table.
        file.resize(20 + 32 * 32 + KilnFontSprite::kGlyphTableBytes);
        for (size_t i = size; i < file.size(); ++i) file[i] = data[i % size];
        int32_t sheets;
        memcpy(&sheets, data + 8, 4);
        if (sheets >= 0 && sheets <= 32) file.resize(20 + 32 * size_t(sheets) + KilnFontSprite::kGlyphTableBytes);
    }
    KilnFontSprite::LfdHeader header;
    const uint8_t* glyphs = nullptr;
    if (KilnFontSprite::ParseLfd(file.data(), file.size(), &header, nullptr, &glyphs)) return;
    static std::vector<LfdGlyph> table(KilnFontSprite::kGlyphCount);
    KilnFontSprite::CopyGlyphTable(glyphs, header.sheetCount, table.data());
    for (const LfdGlyph& g : table)
        if (g.sheet < -1 || g.sheet >= header.sheetCount) __builtin_trap();
    // Text made of the input's own bytes (NUL-terminated copy).
    std::vector<char> text(data, data + (size < 256 ? size : 256));
    text.push_back(0);
    KilnFontSprite::LayoutText(table.data(), header.fontSize, text.data(), 0, 0, NoQuad, nullptr);
    const int slot = KilnFontSprite::CreateFromMemory(file.data(), file.size(), nullptr, 1, 256, 0);
    if (slot >= 0) {
        KilnFontSprite::DrawText(slot, text.data(), 10, 10, 32767.0f, 0xFFFFFFFFu);
        int a, b, c;
        KilnFontSprite::GetGlyphWidths(slot, text.data(), &a, &b, &c);
        KilnFontSprite::Release(slot);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = KilnMemory::Start(16u << 20); // a small pool: huge images fail fast
    // The stream half reads a file of its own, in a private folder.
    static bool entered = [] {
        static char folder[] = "/tmp/sable-fuzz-lag-XXXXXX";
        if (!mkdtemp(folder) || chdir(folder) != 0) return false;
        atexit([] {
            unlink("fuzz.lag");
            rmdir(folder);
        });
        return true;
    }();
    (void)started;
    (void)entered;
    if (size < 1) return 0;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 0)
        FuzzLag(data, size);
    else
        FuzzLfd(data, size, mode == 2);
    return 0;
}
