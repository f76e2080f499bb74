// The texture table: GL textures of the pictures' own sizes, decoded from DDS blocks, TGA and
// BMP files, shared by name and reference count; glyph sheets kept at one byte a texel and shared
// by content.
#include "platform/KilnTexture.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diblib/Dib.h"
#include "platform/Kiln3D.h"
#include "platform/KilnLog.h"
#include "platform/ShiftJis.h"
#include "platform/SlotTable.h"

namespace {

// Keeps GL textures in a fixed table with a reference count for each slot. A picture file is
// decoded to ARGB words, uploaded, and only then given a slot, so a failure on the way leaves no
// half-made entry. Creation hands out one reference, AddRef adds one and Release takes one away,
// deleting the texture with the last. Glyph sheets take a separate way in, which first looks for
// an equal sheet and shares its slot.
struct Texture {
    // The number GL knows the texture by; the text that FindByName compares is key.
    GLuint name = 0;
    int width = 0;
    int height = 0;
    int refs = 0;
    int bytesPerTexel = 4;
    bool sheet = false;       // made by CreateSheet: shared by content, never updated
    uint64_t contentHash = 0; // of a sheet's size and pixels
    char key[KilnTexture::kMaxNameLength + 1] = {};
};

SlotTable<Texture, KilnTexture::kMaxTextures> gTextures;

// Reads the lowest byte first whatever the machine's own order. The top byte is cast before its
// shift because 0x80 or more, shifted by 24 as an int, would run into the sign bit.
uint32_t ReadU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// The DDS block of 32-bit pixels (the form KilnLagLoader writes; any 32-bit RGB masks).
bool DecodeDds(const uint8_t* data, size_t size, uint32_t** pixels, int* width, int* height)
{
    // The four-byte mark, already matched by DecodePicture, and the 124-byte header after it; the
    // pixels start right behind.
    constexpr size_t kHeader = 128;
    if (size < kHeader || ReadU32(data + 4) != 124) return false;
    const uint32_t h = ReadU32(data + 12);
    const uint32_t w = ReadU32(data + 16);
    const uint32_t pfFlags = ReadU32(data + 80);
    const uint32_t bits = ReadU32(data + 88);
    const uint32_t rMask = ReadU32(data + 92), gMask = ReadU32(data + 96), bMask = ReadU32(data + 100);
    const uint32_t aMask = ReadU32(data + 104);
    if (w == 0 || h == 0 || w > KilnTexture::kMaxSide || h > KilnTexture::kMaxSide) return false;
    if (!(pfFlags & 0x40) || bits != 32) return false;
    const size_t count = size_t(w) * h;
    // Compares whole pixels available with pixels needed: 64 x 64 needs 4096, so 16384 bytes after
    // the header. Bytes beyond that are ignored.
    if ((size - kHeader) / 4 < count) return false;
    // Counts the zero bits below a mask: 0x00FF0000 gives 16. The test for zero ends the loop for
    // an empty mask, which gives 0.
    auto shiftOf = [](uint32_t mask) { int s = 0; while (mask && !(mask & 1)) { mask >>= 1; ++s; } return s; };
    const int rs = shiftOf(rMask), gs = shiftOf(gMask), bs = shiftOf(bMask), as = shiftOf(aMask);
    // Pixels without the alpha flag, or with an empty alpha mask, come out opaque, since their
    // fourth byte carries no alpha.
    const bool hasAlpha = (pfFlags & 0x1) && aMask;
    uint32_t* out = static_cast<uint32_t*>(std::malloc(count * 4));
    if (!out) return false;
    const uint8_t* src = data + kHeader;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = ReadU32(src + i * 4);
        const uint32_t r = (p & rMask) >> rs, g = (p & gMask) >> gs, b = (p & bMask) >> bs;
        const uint32_t a = hasAlpha ? (p & aMask) >> as : 0xFF;
        out[i] = (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
    }
    *pixels = out;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

// TGA and BMP files through the image library's readers.
bool DecodeFile(const uint8_t* data, size_t size, uint32_t** pixels, int* width, int* height)
{
    int w = 0, h = 0;
    uint32_t* out = Dib::DecodeArgb(data, size, &w, &h);
    if (!out) return false;
    if (w <= 0 || h <= 0 || w > KilnTexture::kMaxSide || h > KilnTexture::kMaxSide) {
        Dib::FreeBlock(out);
        return false;
    }
    const size_t count = size_t(w) * h;
    // A BMP picture, and a TGA picture whose descriptor gives no alpha bits, is opaque.
    const bool bmp = size >= 2 && data[0] == 'B' && data[1] == 'M';
    // The TGA header is 18 bytes long, so the size test also guards the read of its last byte, the
    // descriptor.
    const bool tgaWithoutAlpha = !bmp && size >= 18 && (data[17] & 0x0F) == 0;
    if (bmp || tgaWithoutAlpha)
        for (size_t i = 0; i < count; ++i) out[i] |= 0xFF000000u;
    *pixels = out;
    *width = w;
    *height = h;
    return true;
}

// A new texture, bound: clamped at its edges, nearest texels, one level.
GLuint NewTexture()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    return name;
}

// Returns 0 on failure with nothing left to delete. Null pixels reserve the storage without
// filling it.
GLuint Upload(const uint32_t* pixels, int width, int height, int pitch)
{
    if (!Kiln3D::Init()) return 0;
    const GLuint name = NewTexture();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The pitch counts pixels, not bytes: for a 64-wide piece of a 256-wide picture it is 256, and
    // GL skips the other 192 after each row.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pixels ? pitch : 0);
    // An ARGB word lies in memory as blue, green, red, alpha on a little-endian machine, which is
    // what GL_BGRA with bytes reads.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    // The row length is context state and would outlast this call. UploadCoverage does not set it
    // and relies on finding 0.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

// A sheet of white pixels differing only in alpha, uploaded as its alpha alone: one byte a
// texel, sampled as (1, 1, 1, coverage) through the texture's swizzle.
GLuint UploadCoverage(const uint32_t* pixels, int width, int height)
{
    if (!Kiln3D::Init()) return 0;
    const size_t count = size_t(width) * height;
    uint8_t* alpha = static_cast<uint8_t*>(std::malloc(count));
    if (!alpha) return 0;
    for (size_t i = 0; i < count; ++i) alpha[i] = uint8_t(pixels[i] >> 24);
    const GLuint name = NewTexture();
    const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    // The rows are packed with no padding. At alignment 4 GL would take a row of 10 texels to fill
    // 12 bytes, skewing the picture and reading past the buffer.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, alpha);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    std::free(alpha);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

// Alpha is left out of the test, as it is the one channel UploadCoverage keeps.
bool AllWhite(const uint32_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if ((pixels[i] & 0xFFFFFFu) != 0xFFFFFFu) return false;
    return true;
}

// FNV-1a over the size and the pixels, a word at a time.
uint64_t HashSheet(const uint32_t* pixels, int width, int height)
{
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint32_t v) { h = (h ^ v) * 0x100000001b3ull; };
    // The size is mixed in because the same run of pixels can form sheets of different shape, such
    // as 64 x 32 and 32 x 64.
    mix(uint32_t(width));
    mix(uint32_t(height));
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; ++i) mix(pixels[i]);
    return h;
}

// Takes over the GL name: when no slot is free it deletes the texture itself, so callers just pass
// the -1 on.
int AddTexture(GLuint name, int width, int height)
{
    const int slot = gTextures.Alloc();
    if (slot < 0) {
        glDeleteTextures(1, &name);
        KilnLog::Error("KilnTexture: the texture table is full");
        return -1;
    }
    Texture* t = gTextures.Get(slot);
    t->name = name;
    t->width = width;
    t->height = height;
    t->refs = 1;
    return slot;
}

} // namespace

namespace KilnTexture {

bool DecodePicture(const void* data, size_t size, uint32_t colourKey, uint32_t** pixels, int* width,
                   int* height)
{
    if (!data || size == 0 || !pixels || !width || !height) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const bool dds = size >= 4 && std::memcmp(bytes, "DDS ", 4) == 0;
    if (!(dds ? DecodeDds(bytes, size, pixels, width, height) : DecodeFile(bytes, size, pixels, width, height)))
        return false;
    if (colourKey != 0) {
        // Only red, green and blue are compared, and a match becomes fully transparent black. As 0
        // means no key, keying out black needs a value with alpha bits set, such as 0xFF000000.
        const uint32_t key = colourKey & 0xFFFFFF;
        const size_t count = size_t(*width) * *height;
        for (size_t i = 0; i < count; ++i)
            if (((*pixels)[i] & 0xFFFFFF) == key) (*pixels)[i] = 0;
    }
    return true;
}

int CreateFromMemory(const void* data, size_t size, int format, uint32_t colourKey)
{
    uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    if (!DecodePicture(data, size, colourKey, &pixels, &w, &h)) {
        KilnLog::Error("KilnTexture: not a picture this library reads (%zu bytes)", size);
        return -1;
    }
    const int slot = CreateFromPixels(pixels, w, h, w);
    // The upload has copied the pixels, so the block is freed whether or not a slot was given.
    std::free(pixels);
    return slot;
}

int CreateFromPixels(const uint32_t* pixels, int width, int height, int pitch)
{
    // A pitch below the width would make the rows overlap. The size limits match those of the
    // decoders.
    if (!pixels || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || pitch < width)
        return -1;
    const GLuint name = Upload(pixels, width, height, pitch);
    if (!name) return -1;
    return AddTexture(name, width, height);
}

// Equal sheets get the same slot number back with one more reference, so each successful call
// needs its own Release.
int CreateSheet(const uint32_t* pixels, int width, int height)
{
    if (!pixels || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return -1;
    const uint64_t hash = HashSheet(pixels, width, height);
    for (int i = 0; i < kMaxTextures; ++i) {
        Texture* t = gTextures.Get(i);
        // The sheet flag keeps ordinary textures out of the sharing, since UpdatePixels may change
        // their contents.
        if (t && t->sheet && t->contentHash == hash && t->width == width && t->height == height) {
            ++t->refs;
            return i;
        }
    }
    // White pixels can be rebuilt from alpha alone: a 256 x 256 sheet then takes 65536 bytes
    // instead of 262144.
    const bool coverage = AllWhite(pixels, size_t(width) * height);
    const GLuint name = coverage ? UploadCoverage(pixels, width, height) : Upload(pixels, width, height, width);
    if (!name) return -1;
    const int slot = AddTexture(name, width, height);
    // With a full table slot is -1 and there is no entry to mark.
    if (Texture* t = gTextures.Get(slot)) {
        t->sheet = true;
        t->contentHash = hash;
        t->bytesPerTexel = coverage ? 1 : 4;
    }
    return slot;
}

int GetBytesPerTexel(int texture)
{
    const Texture* t = gTextures.Get(texture);
    return t ? t->bytesPerTexel : 0;
}

size_t CountTextureBytes()
{
    size_t bytes = 0;
    // A shared texture counts once, however many references it has.
    for (int i = 0; i < kMaxTextures; ++i)
        if (const Texture* t = gTextures.Get(i)) bytes += size_t(t->width) * size_t(t->height) * size_t(t->bytesPerTexel);
    return bytes;
}

int Create(int width, int height, int format)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return -1;
    const GLuint name = Upload(nullptr, width, height, width);
    if (!name) return -1;
    // glTexImage2D with no data leaves the contents undefined: clear them.
    const size_t count = size_t(width) * height;
    uint32_t* zero = static_cast<uint32_t*>(std::calloc(count, 4));
    if (zero) {
        glBindTexture(GL_TEXTURE_2D, name);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, zero);
        std::free(zero);
    }
    return AddTexture(name, width, height);
}

bool UpdatePixels(int texture, int x, int y, int w, int h, const uint32_t* pixels, int pitch)
{
    Texture* t = gTextures.Get(texture);
    // The limits subtract instead of adding x + w, which could overflow. In a texture 100 wide, a
    // piece 30 wide may start at 70 at the latest. Sheets are refused because a change would show
    // for each holder and leave contentHash out of step.
    if (!t || t->sheet || !pixels || w <= 0 || h <= 0 || x < 0 || y < 0 || x > t->width - w || y > t->height - h ||
        pitch < w)
        return false;
    if (!Kiln3D::Init()) return false;
    glBindTexture(GL_TEXTURE_2D, t->name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return true;
}

void Release(int texture)
{
    Texture* t = gTextures.Get(texture);
    if (!t) return;
    // With two references the first call only lowers the count to 1; the second goes on to delete.
    if (--t->refs > 0) return;
    // GL is called only while the device is ready; the slot is freed either way.
    if (t->name && Kiln3D::IsReady()) glDeleteTextures(1, &t->name);
    gTextures.Free(texture);
}

void AddRef(int texture)
{
    if (Texture* t = gTextures.Get(texture)) ++t->refs;
}

int GetRefCount(int texture)
{
    const Texture* t = gTextures.Get(texture);
    return t ? t->refs : 0;
}

// Goes by slots and not by reference counts, so numbers still held elsewhere stop being valid.
void ReleaseAll()
{
    for (int i = 0; i < kMaxTextures; ++i) {
        Texture* t = gTextures.Get(i);
        if (!t) continue;
        if (t->name && Kiln3D::IsReady()) glDeleteTextures(1, &t->name);
        gTextures.Free(i);
    }
}

// Gives the lowest slot with exactly this key and adds no reference; a caller that keeps the slot
// calls AddRef.
int FindByName(const char* name)
{
    // Textures that were never named have an empty key, so an empty name would match the first of
    // them.
    if (!name || !*name) return -1;
    for (int i = 0; i < kMaxTextures; ++i) {
        const Texture* t = gTextures.Get(i);
        if (t && std::strcmp(t->key, name) == 0) return i;
    }
    return -1;
}

void SetName(int texture, const char* name)
{
    Texture* t = gTextures.Get(texture);
    if (!t) return;
    // A key cut to the field keeps whole characters: a lone lead byte at its end would pair
    // with whatever byte a lookup puts there.
    Sjis::CopyBounded(t->key, sizeof t->key, name ? name : "");
}

bool IsValid(int texture) { return gTextures.Get(texture) != nullptr; }

int GetWidth(int texture)
{
    const Texture* t = gTextures.Get(texture);
    return t ? t->width : 0;
}

int GetHeight(int texture)
{
    const Texture* t = gTextures.Get(texture);
    return t ? t->height : 0;
}

// Textures are made at the picture's own size, without rounding up, so the original size is the
// stored one.
int GetOriginalWidth(int texture) { return GetWidth(texture); }
int GetOriginalHeight(int texture) { return GetHeight(texture); }

unsigned GetGLName(int texture)
{
    const Texture* t = gTextures.Get(texture);
    return t ? t->name : 0;
}

// Draws at once, outside the sprite queues, so it appears in the order of the calls. A free slot
// or a null rectangle draws nothing.
void SimpleDraw(int texture, const RectF* destination, const RectF* source, uint32_t colour)
{
    const Texture* t = gTextures.Get(texture);
    if (!t || !destination || !source) return;
    KilnVertex v[4];
    Kiln3D::MakeScreenBox(v, destination->x, destination->y, destination->w, destination->h, source->x,
                          source->y, source->x + source->w, source->y + source->h, colour);
    Kiln3D::DrawQuads(v, 1, t->name, t->width, t->height);
}

} // namespace KilnTexture
