// The image table: Kiln sheets and textures in Direct3D mode, software planes otherwise.
#include "runtime/CLayerManager.h"

#include <memory>

#include "files/CResourceLoader.h"
#include "platform/KilnMemory.h"
#include "platform/KilnSheet.h"
#include "platform/KilnTexture.h"
#include "platform/SlotTable.h"
#include "platform/SoftSurface.h"
#include "runtime/CRenderer.h"
#include "runtime/SystemManager.h"

namespace {

// "CLayerManager/%s:レイヤのロードに失敗しました"
const char* const kLoadFailed = "CLayerManager/%s:\x83\x8c\x83\x43\x83\x84\x82\xcc\x83\x8d\x81\x5b\x83\x68\x82\xc9"
                                "\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd";

SlotTable<std::unique_ptr<SoftPlane>, CLayerManager::kSlotCount> gSlots;

enum class Kind { Sheet, Texture };

// Direct3D load: the whole file through the resource loader, then a Kiln sheet or texture; a file
// that is missing or is no picture is traced with its name.
ImageHandle LoadKiln(const char* path, Kind kind)
{
    void* buffer = nullptr;
    size_t size = 0;
    if (!path || !CResourceLoader::Load(path, &buffer, &size)) {
        SystemManager::Trace(kLoadFailed, path ? path : "");
        return -1;
    }
    const int quality = SystemManager::TextureQuality;
    const int slot = kind == Kind::Sheet ? KilnSheet::CreateFromMemory(buffer, size, quality, 0)
                                         : KilnTexture::CreateFromMemory(buffer, size, quality, 0);
    KilnMemory::QuickFree(buffer);
    // The library names no file when it cannot decode one: the trace does.
    if (slot == -1) SystemManager::Trace(kLoadFailed, path);
    return slot;
}

// Software load into the first empty slot from first; a failed load leaves the slot empty and
// is reported as in Direct3D mode.
ImageHandle LoadSoft(const char* path, int first)
{
    const int slot = gSlots.Alloc(first);
    if (slot >= 0) {
        std::unique_ptr<SoftPlane>& plane = *gSlots.Get(slot);
        plane = std::make_unique<SoftPlane>();
        if (path && plane->Load(path) == 0) return slot;
        gSlots.Free(slot);
    }
    SystemManager::Trace(kLoadFailed, path ? path : ""); // a bad picture, or no free slot
    return -1;
}

void ReleaseSoft(ImageHandle image) { gSlots.Free(image); }

int PlaneWidth(ImageHandle image)
{
    int w = 0, h = 0;
    if (const SoftPlane* p = CLayerManager::GetPlane(image)) p->GetSize(&w, &h);
    return w;
}

int PlaneHeight(ImageHandle image)
{
    int w = 0, h = 0;
    if (const SoftPlane* p = CLayerManager::GetPlane(image)) p->GetSize(&w, &h);
    return h;
}

} // namespace

namespace CLayerManager {

ImageHandle LoadSheet(const char* path)
{
    if (SystemManager::UseDirect3D) return LoadKiln(path, Kind::Sheet);
    return LoadSoft(path, kFirstSheetSlot);
}

ImageHandle LoadTexture(const char* path)
{
    if (SystemManager::UseDirect3D) return LoadKiln(path, Kind::Texture);
    return LoadSoft(path, 0);
}

ImageHandle LoadOpaqueTexture(const char* path)
{
    const ImageHandle image = LoadTexture(path);
    if (SoftPlane* plane = SystemManager::UseDirect3D ? nullptr : GetPlane(image)) plane->Surface().ClearColorKey();
    return image;
}

void ReleaseSheet(ImageHandle image)
{
    if (SystemManager::UseDirect3D) KilnSheet::Release(image);
    else ReleaseSoft(image);
}

void ReleaseTexture(ImageHandle image)
{
    if (SystemManager::UseDirect3D) KilnTexture::Release(image);
    else ReleaseSoft(image);
}

void ReleaseAll()
{
    if (SystemManager::UseDirect3D) return;
    gSlots.Clear();
}

int GetSheetWidth(ImageHandle image)
{
    return SystemManager::UseDirect3D ? KilnSheet::GetWidth(image) : PlaneWidth(image);
}

int GetSheetHeight(ImageHandle image)
{
    return SystemManager::UseDirect3D ? KilnSheet::GetHeight(image) : PlaneHeight(image);
}

int GetTextureWidth(ImageHandle image)
{
    return SystemManager::UseDirect3D ? KilnTexture::GetWidth(image) : PlaneWidth(image);
}

int GetTextureHeight(ImageHandle image)
{
    return SystemManager::UseDirect3D ? KilnTexture::GetHeight(image) : PlaneHeight(image);
}

int GetImageWidth(ImageHandle image)
{
    return SystemManager::UseDirect3D ? KilnTexture::GetOriginalWidth(image) : PlaneWidth(image);
}

int GetImageHeight(ImageHandle image)
{
    return SystemManager::UseDirect3D ? KilnTexture::GetOriginalHeight(image) : PlaneHeight(image);
}

bool SaveScreen(const char* path)
{
    if (SystemManager::UseDirect3D || !path) return false;
    return CRenderer::ScreenPlane().Save(path);
}

SoftPlane* GetPlane(ImageHandle image)
{
    const std::unique_ptr<SoftPlane>* plane = gSlots.Get(image);
    return plane ? plane->get() : nullptr;
}

void Reset() { gSlots.Clear(); }

int CountUsed() { return gSlots.CountUsed(); }

} // namespace CLayerManager
