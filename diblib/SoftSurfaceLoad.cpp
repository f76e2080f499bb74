// SoftSurface::Load: fills a software surface from a picture file. TGA pictures go through the
// image library's TGA reader (loose file, else the folder's pack) and keep their alpha; every
// other picture goes through the kit's picture holder and is drawn opaque, with the colour of
// its top-left pixel as colour key.
#include "platform/SoftSurface.h"

#include "diblib/Dib.h"
#include "diblib/TGALoader.h"
#include "platform/ShiftJis.h"

#include <cstring>
#include <memory>

namespace SoftPath {

std::string GetExtension(const char* path)
{
    if (!path) return {};
    // The file name starts after the last separator (never a trail byte of a pair).
    const char* name = path;
    const char* dot = nullptr;
    for (const char* p = path; *p;) {
        const size_t n = Sjis::CharLen(p);
        if (n == 1 && (*p == '\\' || *p == '/')) {
            name = p + 1;
            dot = nullptr;
        } else if (n == 1 && *p == '.') {
            dot = p;
        }
        p += n;
    }
    return dot ? std::string(dot + 1) : std::string(name);
}

void ToLower(std::string& s)
{
    std::unique_ptr<char[]> buffer(new char[s.size() + 1]);
    memcpy(buffer.get(), s.c_str(), s.size() + 1);
    Sjis::ToLowerAscii(buffer.get());
    s.assign(buffer.get(), s.size());
}

} // namespace SoftPath

// Copies a picture held by the kit's holder into the surface; false when no image can be made.
static bool CopyHolder(SoftSurface& surface, const SoftDibSection& holder, int width, int height)
{
    if (!surface.CreateImage(width, height)) return false;
    memcpy(surface.Pixels(), holder.Pixels(), static_cast<size_t>(width) * height * 4);
    return true;
}

int SoftSurface::LoadDibSection(const char* path)
{
    SoftDibSection holder;
    if (holder.Load(path, 32) != 0) return 1;
    int w = 0, h = 0;
    if (holder.GetSize(&w, &h) != 0) return 2;
    if (!CopyHolder(*this, holder, w, h)) return 1;
    return 0;
}

int SoftSurface::Load(const char* path)
{
    FreeImage();
    std::string ext = SoftPath::GetExtension(path);
    SoftPath::ToLower(ext);

    if (ext == "tga") {
        auto dib = std::make_unique<Dib>();
        if (!TGALoader::Load(path, *dib)) return 1;
        const int w = dib->Width(), h = dib->AbsHeight();
        // The picture's words become the surface's pixels without another copy (the picture
        // library's size limit lies well inside the kit's).
        uint32_t* pixels = w > 0 && h > 0 ? Dib::TakeArgb(*dib) : nullptr;
        if (!pixels) return 1;
        pixels_.reset(pixels);
        width_ = w;
        height_ = h;
        loaded_ = true;
        alpha_ = true;
        hasColorKey_ = false;
        return 0;
    }

    const int result = LoadDibSection(path);
    if (result != 0) return result;
    // Outside DIB-section mode the picture's alpha plays no part: it is drawn opaque.
    if (!dibSection_) ClearAlpha();
    SetColorKeyFromPixel(0, 0);
    loaded_ = true;
    return 0;
}
