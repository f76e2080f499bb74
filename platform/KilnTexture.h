// KilnTexture: the game library's texture table. A texture is a GL texture of the picture's
// own size (no power-of-two rounding), made from a picture file in memory (TGA or BMP, read by
// our own readers, or the DDS block that KilnLagLoader makes from a LAG archive), from pixels,
// or empty; it is sampled by the device's filter setting and shared by reference count.
//
// Slot numbers: first free slot, -1 none; every operation given -1 or a free slot does nothing
// (queries give 0, -1 for look-ups).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/KilnRect.h"

namespace KilnTexture {

constexpr int kMaxTextures = 1024;
constexpr int kMaxNameLength = 255;
// Largest side accepted; larger pictures are refused (the device's limit may be lower).
constexpr int kMaxSide = 16384;

// A texture from a whole picture file in memory: "DDS " blocks of 32-bit pixels, TGA files
// (alpha kept) and BMP files (opaque). format is the library's texture-format code (kept: every
// texture is 8 bits a channel); colourKey, when not 0, makes the pixels of that RGB transparent
// (the key's alpha byte is ignored). -1 for data that is not such a picture (logged).
int CreateFromMemory(const void* data, size_t size, int format, uint32_t colourKey);
// A texture from width x height 32-bit pixels (bytes blue, green, red, alpha; rows top-down,
// pitch in pixels).
int CreateFromPixels(const uint32_t* pixels, int width, int height, int pitch);
// A glyph sheet from width x height 32-bit pixels (pitch = width). A sheet whose pixels are all
// white, differing only in alpha (a font's coverage), is kept at one byte a texel and sampled as
// white with that alpha; any other is kept as CreateFromPixels keeps it. A sheet equal to one
// already made this way (the same size and pixels: two fonts drawn alike) is that texture, with
// one more reference. Such textures are never updated: UpdatePixels refuses them.
int CreateSheet(const uint32_t* pixels, int width, int height);
// Bytes a texel of the texture (4, or 1 for a coverage sheet); 0 for -1 or a free slot.
int GetBytesPerTexel(int texture);
// The bytes a texel of every texture in the table (tests and benches).
size_t CountTextureBytes();
// An empty (transparent black) texture to draw into with UpdatePixels.
int Create(int width, int height, int format);
// Replaces the pixels of the box (x, y, w, h); false outside the texture or for -1.
bool UpdatePixels(int texture, int x, int y, int w, int h, const uint32_t* pixels, int pitch);

// Made from the glyph archives of the bitmap fonts (platform/KilnTextureLag.cpp).
int CreateFromLAG(const char* archive, const char* image, int format);

// Drops one reference; the texture is deleted when none is left.
void Release(int texture);
void AddRef(int texture);
int GetRefCount(int texture);
// Deletes every texture (the GL context must still be current to free the GL names).
void ReleaseAll();

// Names for sharing (CreateFromLAG keys its textures by archive and image); -1 when none.
int FindByName(const char* name);
void SetName(int texture, const char* name);

bool IsValid(int texture);
// The texture's size; textures keep the picture's own size, so both pairs agree.
int GetWidth(int texture);
int GetHeight(int texture);
int GetOriginalWidth(int texture);
int GetOriginalHeight(int texture);
// The GL texture name, 0 for -1 or a free slot.
unsigned GetGLName(int texture);

// Draws the source part (pixels of the texture) stretched onto the destination rectangle
// (screen coordinates), modulated by the ARGB colour, with the current blend mode.
void SimpleDraw(int texture, const RectF* destination, const RectF* source, uint32_t colour);

// Decodes a picture file in memory into 32-bit pixels as CreateFromMemory reads it (also used
// by KilnSheet). The caller frees *pixels with std::free. False for anything else.
bool DecodePicture(const void* data, size_t size, uint32_t colourKey, uint32_t** pixels, int* width,
                   int* height);

} // namespace KilnTexture
