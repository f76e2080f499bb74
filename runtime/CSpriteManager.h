// CSpriteManager: the sprite table. Makes 2D and 3D sprites from picture files (each over its
// own texture image) and remembers each picture's own size, so owners need only a file name
// and the handle. Entries are taken first free first and kept until shutdown, when
// ReleaseAll releases every image and sprite the table made.
#pragma once

using ImageHandle = int;
using SpriteHandle = int;
using Sprite3DHandle = int;

namespace CSpriteManager {

constexpr int kEntryCount = 1024;

struct Entry {
    SpriteHandle sprite = -1;
    Sprite3DHandle sprite3D = -1;
    int width = 0;
    ImageHandle image = -1; // -1 marks a free entry
    int height = 0;
};

// Every entry becomes free (sprite, 3D sprite and image -1) without releasing anything.
void Clear();
// -1 for an empty path, a full table, a picture that does not load or a sprite the renderer
// cannot make (the entry stays free and no picture stays loaded).
SpriteHandle CreateSprite(const char* path);
Sprite3DHandle CreateSprite3D(const char* path);
// The picture size of the first entry whose 2D sprite is the handle; 0 when none is (-1 and
// every other handle that no entry holds included).
int GetWidth(SpriteHandle sprite);
int GetHeight(SpriteHandle sprite);
ImageHandle LoadTexture(const char* path);
// Releases every entry's image, 3D sprite and sprite, and marks the entries free.
void ReleaseAll();

// The entry table (tests, debug window).
const Entry& GetEntry(int index);

} // namespace CSpriteManager
