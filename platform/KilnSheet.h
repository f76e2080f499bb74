// KilnSheet: the game library's sheets, whole pictures of any size drawn in one piece at a
// screen position, scaled about their centre or turned about a point. A sheet holds one
// texture of the picture's own size.
//
// Slot numbers: first free slot, -1 none; every operation given -1 or a free slot does nothing.
#pragma once
#include <cstddef>
#include <cstdint>

namespace KilnSheet {

constexpr int kMaxSheets = 1024;

// A sheet from a picture file in memory, as KilnTexture::CreateFromMemory reads it; -1 when
// the data is not such a picture or the table is full.
int CreateFromMemory(const void* data, size_t size, int format, uint32_t colourKey);
void Release(int sheet);
void ReleaseAll();
bool IsValid(int sheet);

int GetWidth(int sheet);
int GetHeight(int sheet);
// The texture that holds the sheet's picture (for the renderer's own use).
int GetTexture(int sheet);

// The whole picture with its top-left corner at (x, y), modulated by the ARGB colour.
void Draw(int sheet, float x, float y, uint32_t colour);
// Scaled by scale about the centre of the box it has at scale 1.
void DrawScale(int sheet, float x, float y, float scale, uint32_t colour);
// Every corner scaled and then turned by angle (65536 a turn, clockwise on the screen) about
// (x + centreX, y + centreY).
void DrawRotate(int sheet, float x, float y, int angle, float scale, float centreX, float centreY,
                uint32_t colour);

} // namespace KilnSheet
