// SoftSurface: the software kit's 32-bit surface, its blits, fades and fills.
#include "platform/SoftSurface.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

int SoftTrunc(double v)
{
    if (!(v == v)) return 0;
    if (v >= kSoftCoordMax) return kSoftCoordMax;
    if (v <= -kSoftCoordMax) return -kSoftCoordMax;
    return static_cast<int>(v);
}

void SoftSurface::FreeDeleter::operator()(uint32_t* p) const { free(p); }

SoftSurface::SoftSurface() = default;
SoftSurface::~SoftSurface() = default;

bool SoftSurface::CreateImage(int width, int height)
{
    FreeImage();
    if (width <= 0 || height <= 0) return false;
    const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4u;
    if (bytes > (uint64_t(1) << 31)) return false;
    pixels_.reset(static_cast<uint32_t*>(calloc(1, static_cast<size_t>(bytes))));
    if (!pixels_) return false;
    width_ = width;
    height_ = height;
    return true;
}

void SoftSurface::FreeImage()
{
    pixels_.reset();
    width_ = height_ = 0;
    alpha_ = false;
    loaded_ = false;
}

void SoftSurface::SetDibSectionMode(int on) { dibSection_ = on; }
bool SoftSurface::Create(int width, int height) { return CreateImage(width, height); }
int SoftSurface::Load(const char*) { FreeImage(); return 1; }
int SoftSurface::LoadDibSection(const char*) { return 1; }

uint32_t SoftSurface::GetPixel(int x, int y) const
{
    if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return Row(y)[x];
}

void SoftSurface::SetColorKey(uint32_t rgb)
{
    colorKey_ = rgb & 0xFFFFFF;
    hasColorKey_ = true;
}

void SoftSurface::SetColorKeyFromPixel(int x, int y)
{
    if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    SetColorKey(Row(y)[x]);
}

void SoftSurface::ClearAlpha()
{
    const size_t n = static_cast<size_t>(width_) * height_;
    for (size_t i = 0; i < n; ++i) pixels_.get()[i] &= 0x00FFFFFF;
}

void SoftSurface::BltConstAlpha(const SoftSurface&, const SoftRect&, int, int, int, int, int) {}
void SoftSurface::BltAdd(const SoftSurface&, const SoftRect&, int, int, int, int) {}
void SoftSurface::BltAddMirror(const SoftSurface&, const SoftRect&, int, int, int, int) {}
void SoftSurface::Fade(const SoftRect*, int) {}
void SoftSurface::AddColor(const SoftRect*, int) {}
void SoftSurface::Fill(const SoftRect*, uint32_t) {}

bool SoftPlane::Save(const char*) const { return false; }
void SoftPlane::GetSize(int* width, int* height) const
{
    if (width) *width = surface_.Width();
    if (height) *height = surface_.Height();
}

SoftDibSection::SoftDibSection() = default;
SoftDibSection::~SoftDibSection() { Release(); }
int SoftDibSection::Load(const char*, int) { return 1; }
int SoftDibSection::LoadFromMemory(const void*, size_t, int) { return 1; }
int SoftDibSection::GetSize(int* width, int* height) const
{
    if (!pixels_) return 1;
    *width = width_;
    *height = height_;
    return 0;
}
void SoftDibSection::Release()
{
    free(pixels_);
    pixels_ = nullptr;
    width_ = height_ = 0;
}

struct SoftTextDrawer::Face {};
SoftTextDrawer::SoftTextDrawer() = default;
SoftTextDrawer::~SoftTextDrawer() = default;
void SoftTextDrawer::SetFontType(int type) { type_ = type; }
void SoftTextDrawer::SetText(const char* sjis) { text_ = sjis ? sjis : ""; }
bool SoftTextDrawer::Draw(SoftSurface*, int, int) { return false; }
bool SoftTextDrawer::OpenFace() { return false; }
std::string SoftTextDrawer::FindFontFile(const char*) { return {}; }

namespace SoftPath {
std::string GetExtension(const char* path)
{
    (void)path;
    return {};
}
void ToLower(std::string&) {}
} // namespace SoftPath
