// SoftDibSection: the kit's picture holder. A picture file, read by resource path, becomes a
// 32-bit top-down pixel block through the image library's BMP and TGA readers.
#include "platform/SoftSurface.h"

#include "diblib/Dib.h"
#include "files/CResourceLoader.h"
#include "platform/KilnMemory.h"

#include <cstdlib>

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
    if (depth != 32) return 1;
    int w = 0, h = 0;
    pixels_ = Dib::DecodeArgb(data, size, &w, &h);
    if (!pixels_) return 1;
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
