// CLayerManager: the image table. Pictures are loaded from resource paths as sheet images
// (drawn whole) or texture images (parts cut from them, sprites) and handed out as
// ImageHandle numbers. In Direct3D mode they are KilnSheet and KilnTexture slots (numbered
// separately); in software mode they are SoftPlane objects in one table of 128 slots: sheets
// take the first empty slot of 10-127, textures the first empty slot of 0-127.
//
// Every handle outside the table (-1 included) or of an empty slot does nothing in every
// operation; size queries give 0.
#pragma once

class SoftPlane;

using ImageHandle = int;

namespace CLayerManager {

constexpr int kSlotCount = 128;
constexpr int kFirstSheetSlot = 10;

ImageHandle LoadSheet(const char* path);
ImageHandle LoadTexture(const char* path);
// A texture image drawn whole in both paths: the software path's colour key of BMP and other kit
// pictures (their top-left pixel's colour drawn clear) is left off. For pictures of the screen,
// such as the save thumbnails, whose top-left colour stands elsewhere in the picture too.
ImageHandle LoadOpaqueTexture(const char* path);
void ReleaseSheet(ImageHandle image);
void ReleaseTexture(ImageHandle image);
// Software mode: deletes every plane. Direct3D mode: nothing (Kiln's shutdown owns them).
void ReleaseAll();

int GetSheetWidth(ImageHandle image);
int GetSheetHeight(ImageHandle image);
int GetTextureWidth(ImageHandle image);
int GetTextureHeight(ImageHandle image);
// The picture's own size.
int GetImageWidth(ImageHandle image);
int GetImageHeight(ImageHandle image);

// Software mode: writes the screen plane as a 24-bit BMP file (OS path). False on failure or
// in Direct3D mode.
bool SaveScreen(const char* path);

// Software mode: the plane of an occupied slot, else null (the renderer draws from it).
SoftPlane* GetPlane(ImageHandle image);
// Empties every software slot, deleting its plane (start-up).
void Reset();
// Number of occupied software slots (tests, debug window).
int CountUsed();

} // namespace CLayerManager
