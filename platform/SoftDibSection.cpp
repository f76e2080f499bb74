// SoftDibSection: the kit's picture holder. A picture file, read by resource path, becomes a
// 32-bit top-down pixel block through the image library's BMP and TGA readers.
#include "platform/SoftSurface.h"

#include "diblib/Dib.h"
#include "files/CResourceLoader.h"
#include "diblib/TGALoader.h"
#include "platform/KilnMemory.h"

#include <cstdlib>
#include <cstring>

SoftDibSection::SoftDibSection() = default;
SoftDibSection::~SoftDibSection() { Release(); }

void SoftDibSection::Release()
{
    free(pixels_);
    pixels_ = nullptr;
    width_ = height_ = 0;
}

int SoftDibSection::Load(const char* path, int depth)
{
    Release();
    void* data = nullptr;
    size_t size = 0;
    if (!CResourceLoader::Load(path, &data, &size)) return 1;
    const int result = LoadFromMemory(data, size, depth);
    KilnMemory::QuickFree(data);
    return result;
}

int SoftDibSection::LoadFromMemory(const void* data, size_t size, int depth)
{
    Release();
    if (depth != 32 || !data) return 1;
    Dib dib;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const bool isBmp = size >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
    const bool ok = isBmp ? dib.LoadBmpFromMemory(data, size, kDibMaskAll) : TGALoader::LoadFromMemory(data, size, dib);
    if (!ok || !dib.ConvertTo32()) return 1;
    const int w = dib.Width(), h = dib.AbsHeight();
    pixels_ = static_cast<uint32_t*>(malloc(static_cast<size_t>(w) * h * 4));
    if (!pixels_) return 1;
    for (int y = 0; y < h; ++y) memcpy(pixels_ + static_cast<size_t>(y) * w, dib.GetRow(y), static_cast<size_t>(w) * 4);
    width_ = w;
    height_ = h;
    return 0;
}

int SoftDibSection::GetSize(int* width, int* height) const
{
    if (!pixels_ || width_ <= 0 || height_ <= 0) return 1;
    if (width) *width = width_;
    if (height) *height = height_;
    return 0;
}
