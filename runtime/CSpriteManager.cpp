// The sprite table: sprites made from picture files, with the pictures' own sizes.
#include "runtime/CSpriteManager.h"

#include "runtime/CLayerManager.h"
#include "runtime/CRenderer.h"
#include "runtime/SystemManager.h"

namespace {

// "CSpriteManager/%s:スプライトのロードに失敗しました"
#define SPRITE_LOAD_FAILED "CSpriteManager/%s:\x83X\x83v\x83\x89\x83""C\x83g\x82\xcc\x83\x8d\x81[\x83h\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd"
const char* const kLoadFailed3D = SPRITE_LOAD_FAILED;
const char* const kLoadFailed2D = SPRITE_LOAD_FAILED "(2D)";

CSpriteManager::Entry gEntries[CSpriteManager::kEntryCount];

// The first free entry with its picture loaded as a texture image, or null.
CSpriteManager::Entry* LoadEntry(const char* path)
{
    for (CSpriteManager::Entry& e : gEntries) {
        if (e.image != -1) continue;
        const ImageHandle image = CLayerManager::LoadTexture(path);
        if (image == -1) return nullptr;
        e.image = image;
        e.width = CLayerManager::GetImageWidth(image);
        e.height = CLayerManager::GetImageHeight(image);
        return &e;
    }
    return nullptr;
}

// Gives an entry's picture back when its sprite could not be made, so the entry is free again.
void DropEntry(CSpriteManager::Entry& e)
{
    CLayerManager::ReleaseTexture(e.image);
    e = CSpriteManager::Entry{};
}

const CSpriteManager::Entry* FindSprite(SpriteHandle sprite)
{
    if (sprite == -1) return nullptr;
    for (const CSpriteManager::Entry& e : gEntries)
        if (e.image != -1 && e.sprite == sprite) return &e;
    return nullptr;
}

} // namespace

namespace CSpriteManager {

void Clear()
{
    for (Entry& e : gEntries) {
        e.sprite = -1;
        e.sprite3D = -1;
        e.image = -1;
    }
}

SpriteHandle CreateSprite(const char* path)
{
    if (!path || !*path) {
        SystemManager::Trace(kLoadFailed2D, path ? path : "");
        return -1;
    }
    Entry* e = LoadEntry(path);
    if (!e) return -1;
    e->sprite = CRenderer::CreateSprite(1024, 1, 0);
    if (e->sprite < 0) {
        DropEntry(*e);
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
    Entry* e = LoadEntry(path);
    if (!e) return -1;
    e->sprite3D = CRenderer::CreateSprite3D(1024, 1);
    if (e->sprite3D < 0) {
        DropEntry(*e);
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
    for (Entry& e : gEntries) {
        if (e.image != -1) CLayerManager::ReleaseTexture(e.image);
        if (e.sprite3D != -1) CRenderer::ReleaseSprite3D(e.sprite3D);
        if (e.sprite != -1) CRenderer::ReleaseSprite(e.sprite);
        e.sprite = -1;
        e.sprite3D = -1;
        e.image = -1;
    }
}

const Entry& GetEntry(int index)
{
    static const Entry kNone;
    return index >= 0 && index < kEntryCount ? gEntries[index] : kNone;
}

} // namespace CSpriteManager
