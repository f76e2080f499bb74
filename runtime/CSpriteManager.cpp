// The sprite table: sprites made from picture files, with the pictures' own sizes.
#include "runtime/CSpriteManager.h"

#include "platform/SlotTable.h"

#include "runtime/CLayerManager.h"
#include "runtime/CRenderer.h"
#include "runtime/SystemManager.h"

namespace {

// "CSpriteManager/%s:スプライトのロードに失敗しました"
#define SPRITE_LOAD_FAILED "CSpriteManager/%s:\x83X\x83v\x83\x89\x83""C\x83g\x82\xcc\x83\x8d\x81[\x83h\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd"
const char* const kLoadFailed3D = SPRITE_LOAD_FAILED;
const char* const kLoadFailed2D = SPRITE_LOAD_FAILED "(2D)";

// A used entry always holds an image; a free one reads as a fresh Entry (image -1).
SlotTable<CSpriteManager::Entry, CSpriteManager::kEntryCount> gEntries;

// The first free entry with its picture loaded as a texture image, or -1 (no entry taken).
int LoadEntry(const char* path)
{
    const int index = gEntries.Alloc();
    if (index < 0) return -1;
    const ImageHandle image = CLayerManager::LoadTexture(path);
    if (image == -1) {
        gEntries.Free(index);
        return -1;
    }
    CSpriteManager::Entry& e = *gEntries.Get(index);
    e.image = image;
    e.width = CLayerManager::GetImageWidth(image);
    e.height = CLayerManager::GetImageHeight(image);
    return index;
}

// Gives an entry's picture back when its sprite could not be made, so the entry is free again.
void DropEntry(int index)
{
    CLayerManager::ReleaseTexture(gEntries.Get(index)->image);
    gEntries.Free(index);
}

const CSpriteManager::Entry* FindSprite(SpriteHandle sprite)
{
    if (sprite == -1) return nullptr;
    for (int i = 0; i < CSpriteManager::kEntryCount; ++i) {
        const CSpriteManager::Entry* e = gEntries.Get(i);
        if (e && e->sprite == sprite) return e;
    }
    return nullptr;
}

} // namespace

namespace CSpriteManager {

void Clear() { gEntries.Clear(); }

SpriteHandle CreateSprite(const char* path)
{
    if (!path || !*path) {
        SystemManager::Trace(kLoadFailed2D, path ? path : "");
        return -1;
    }
    const int index = LoadEntry(path);
    if (index < 0) return -1;
    Entry* e = gEntries.Get(index);
    e->sprite = CRenderer::CreateSprite(1024, 1, 0);
    if (e->sprite < 0) {
        DropEntry(index);
        return -1;
    }
    CRenderer::SetSpriteTexture(e->sprite, 0, e->image);
    return e->sprite;
}

Sprite3DHandle CreateSprite3D(const char* path)
{
    if (!path || !*path) {
        SystemManager::Trace(kLoadFailed3D, path ? path : "");
        return -1;
    }
    const int index = LoadEntry(path);
    if (index < 0) return -1;
    Entry* e = gEntries.Get(index);
    e->sprite3D = CRenderer::CreateSprite3D(1024, 1);
    if (e->sprite3D < 0) {
        DropEntry(index);
        return -1;
    }
    CRenderer::SetSprite3DTexture(e->sprite3D, 0, e->image);
    return e->sprite3D;
}

int GetWidth(SpriteHandle sprite)
{
    const Entry* e = FindSprite(sprite);
    return e ? e->width : 0;
}

int GetHeight(SpriteHandle sprite)
{
    const Entry* e = FindSprite(sprite);
    return e ? e->height : 0;
}

ImageHandle LoadTexture(const char* path) { return CLayerManager::LoadTexture(path); }

void ReleaseAll()
{
    for (int i = 0; i < kEntryCount; ++i) {
        const Entry* e = gEntries.Get(i);
        if (!e) continue;
        CLayerManager::ReleaseTexture(e->image);
        if (e->sprite3D != -1) CRenderer::ReleaseSprite3D(e->sprite3D);
        if (e->sprite != -1) CRenderer::ReleaseSprite(e->sprite);
        gEntries.Free(i);
    }
}

const Entry& GetEntry(int index)
{
    static const Entry kNone;
    return gEntries.InRange(index) ? gEntries.items[index] : kNone;
}

} // namespace CSpriteManager
