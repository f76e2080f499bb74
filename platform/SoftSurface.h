// The software 2D kit: 32-bit surfaces (bytes blue, green, red, alpha; rows top-down) with a
// colour key, an alpha flag and a loaded flag, their blits, fades and fills; the plane that
// wraps one surface for the image table; the picture holder used while a non-TGA picture is
// read; and the text drawer (FreeType faces found through fontconfig).
//
// Every blit clips its source box to the source surface and its destination to this surface,
// and draws nothing for a box or size of zero or less. Boxes are half-open: left/top inside,
// right/bottom outside.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;

// The kit's coordinate range: float positions are truncated toward zero and saturated to
// +-2^30, so that the sum or difference of two converted values never overflows an int.
// NaN gives 0.
constexpr int kSoftCoordMax = 1 << 30;
int SoftTrunc(double v);

struct SoftRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class SoftSurface {
public:
    SoftSurface();
    ~SoftSurface();
    SoftSurface(const SoftSurface&) = delete;
    SoftSurface& operator=(const SoftSurface&) = delete;

    // --- Images ---------------------------------------------------------------------------
    // A new image of width x height zeroed pixels (the old one is freed first). False, with
    // no image, for a size of zero or less or when memory runs out.
    bool CreateImage(int width, int height);
    // Releases the image; clears the size, the alpha flag and the loaded flag.
    void FreeImage();

    // DIB-section mode (the screen surface): Create makes the image and fills it with the
    // kit's fill colour (opaque black); GetDC gives the surface's drawing context, which in
    // this kit is the surface itself (text is drawn onto it, the renderer presents its pixels).
    void SetDibSectionMode(int on);
    bool IsDibSectionMode() const { return dibSection_ != 0; }
    bool Create(int width, int height);
    SoftSurface* GetDC() { return this; }

    // Fills the surface from a picture file (resource path). 0 loaded, 1 unreadable or not a
    // picture, 2 the picture has no size. TGA files keep their alpha (alpha flag set); other
    // pictures are opaque with the top-left pixel's colour as colour key.
    int Load(const char* path);
    // The kit's own load into a DIB-section surface; 0 on success.
    int LoadDibSection(const char* path);

    // --- Pixel access -----------------------------------------------------------------------
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool HasImage() const { return pixels_ != nullptr; }
    // Writable access drops the surface's additive copy (below), so a pointer taken for writing
    // must be taken again after the surface has been the source of an additive blit.
    uint32_t* Pixels()
    {
        DropAdditiveCopy();
        return pixels_.get();
    }
    const uint32_t* Pixels() const { return pixels_.get(); }
    uint32_t* Row(int y)
    {
        DropAdditiveCopy();
        return pixels_.get() + static_cast<size_t>(y) * width_;
    }
    const uint32_t* Row(int y) const { return pixels_.get() + static_cast<size_t>(y) * width_; }

    // --- Flags ------------------------------------------------------------------------------
    bool HasAlpha() const { return alpha_; }
    void SetAlphaFlag(bool on)
    {
        DropAdditiveCopy();
        alpha_ = on;
    }
    bool IsLoaded() const { return loaded_; }
    void SetLoaded(bool on) { loaded_ = on; }
    uint32_t ColorKey() const { return colorKey_; }
    bool HasColorKey() const { return hasColorKey_; }
    void SetColorKey(uint32_t rgb);
    void ClearColorKey()
    {
        DropAdditiveCopy();
        hasColorKey_ = false;
    }
    // Colour key = low 24 bits of the pixel at (x, y); outside the image nothing changes.
    void SetColorKeyFromPixel(int x, int y);
    // Every alpha byte becomes 0.
    void ClearAlpha();

    // --- Blits onto this surface -------------------------------------------------------------
    // The source box stretched (nearest pixel) to w x h at (x, y), with constant opacity a
    // (255 or more an exact copy of what the source shows, 0 or less nothing). A source with
    // the alpha flag blends by its per-pixel alpha (0xFF opaque); one without skips pixels
    // equal to its colour key when it has one. All four bytes are blended, so an opaque pixel
    // lands as an exact copy.
    void BltConstAlpha(const SoftSurface& src, const SoftRect& box, int x, int y, int w, int h, int a);
    // The same stretched copy added to the destination's colour channels with saturation at
    // 255; a source with the alpha flag adds its colour times its alpha, one without skips its
    // colour key. The destination's alpha bytes are kept. The mirror form flips left to right.
    // The first additive blit from a surface makes its additive copy: each pixel as it is added
    // (colour times alpha, a keyed pixel 0, alpha bytes 0), so that every later one is a plain
    // saturated add. The copy lasts until the surface's pixels or flags may change.
    void BltAdd(const SoftSurface& src, const SoftRect& box, int x, int y, int w, int h);
    void BltAddMirror(const SoftSurface& src, const SoftRect& box, int x, int y, int w, int h);

    // --- Showing -----------------------------------------------------------------------------
    // Copies the image once into the window's own surface (scaled, nearest, when the window's
    // size differs) and shows it. False, with SDL's reason in *error, when the window has no
    // surface or the copy fails.
    bool PresentTo(SDL_Window* window, std::string* error) const;

    // --- Box operations (box null: the whole surface) ---------------------------------------
    // Each colour channel becomes channel x f / 256 (f clamped to 0-256).
    void Fade(const SoftRect* box, int f);
    // grey added to each colour channel with saturation at 255 (negative grey adds nothing).
    void AddColor(const SoftRect* box, int grey);
    // Colour channels set to rgb (low 24 bits); alpha bytes kept.
    void Fill(const SoftRect* box, uint32_t rgb);

    // The additive copy, made now when there is none; null without an image or memory.
    const uint32_t* AdditiveCopy() const;
    bool HasAdditiveCopy() const { return added_ != nullptr; }

private:
    struct FreeDeleter {
        void operator()(uint32_t* p) const;
    };
    void DropAdditiveCopy()
    {
        if (added_) [[unlikely]]
            added_.reset();
    }
    std::unique_ptr<uint32_t, FreeDeleter> pixels_;
    mutable std::unique_ptr<uint32_t, FreeDeleter> added_;
    int width_ = 0;
    int height_ = 0;
    uint32_t colorKey_ = 0;
    bool hasColorKey_ = false;
    bool alpha_ = false;
    bool loaded_ = false;
    int dibSection_ = 0;
};

// One surface, made, loaded, saved, measured and deleted as a whole (the image table's unit).
class SoftPlane {
public:
    SoftSurface& Surface() { return surface_; }
    const SoftSurface& Surface() const { return surface_; }
    // 0 on success (SoftSurface::Load's codes otherwise).
    int Load(const char* path) { return surface_.Load(path); }
    // Writes the surface as a 24-bit BMP file (OS path) through AtomicFile. False for a
    // surface without an image or a failed write.
    bool Save(const char* path) const;
    // 0 and 0 without an image.
    void GetSize(int* width, int* height) const;

private:
    SoftSurface surface_;
};

// The kit's picture holder: a picture file (resource path: loose file, else the folder's pack)
// decoded into a 32-bit top-down pixel block. BMP files of every depth and TGA files are read.
class SoftDibSection {
public:
    SoftDibSection();
    ~SoftDibSection();
    SoftDibSection(const SoftDibSection&) = delete;
    SoftDibSection& operator=(const SoftDibSection&) = delete;

    // 0 on success, 1 when the file cannot be read or decoded or depth is not 32.
    int Load(const char* path, int depth);
    // The same from a whole file in memory (the format is told by its first bytes).
    int LoadFromMemory(const void* data, size_t size, int depth);
    // 0 with the size when a picture is held, else 1.
    int GetSize(int* width, int* height) const;
    const uint32_t* Pixels() const { return pixels_; }
    void Release();

private:
    uint32_t* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// Draws one line of Shift-JIS text onto a surface with FreeType: first in the shadow colour
// 0x808080 two pixels right and down, then in the set colour, on a transparent background.
class SoftTextDrawer {
public:
    SoftTextDrawer();
    ~SoftTextDrawer();
    SoftTextDrawer(const SoftTextDrawer&) = delete;
    SoftTextDrawer& operator=(const SoftTextDrawer&) = delete;

    // 0 "ＭＳ ゴシック" (IPAGothic), 1 "ＭＳ Ｐゴシック" (IPAPGothic).
    void SetFontType(int type);
    // 3 anti-aliased; other codes draw the same way here (kept for the callers).
    void SetQuality(int quality) { quality_ = quality; }
    void SetHeight(int pixels) { height_ = pixels; }
    void SetColor(uint32_t rgb) { color_ = rgb & 0xFFFFFF; }
    // Plain text (no format characters), Shift-JIS; copied.
    void SetText(const char* sjis);
    // Draws at (x, y), the top-left corner of the text's cell. False when no face could be
    // opened (nothing drawn).
    bool Draw(SoftSurface* dc, int x, int y);

    // The font file fontconfig finds for a face name (Shift-JIS; the system's two gothic
    // names map to the IPA gothic faces). Empty when none is found.
    static std::string FindFontFile(const char* sjisFace);

    int FontType() const { return type_; }
    int Quality() const { return quality_; }
    int Height() const { return height_; }
    uint32_t Color() const { return color_; }

private:
    struct Face;
    bool OpenFace();
    std::unique_ptr<Face> face_;
    std::string text_;
    int type_ = 0;
    int openType_ = -1;
    int quality_ = 4;
    int height_ = 24;
    uint32_t color_ = 0xFFFFFF;
};

namespace SoftPath {
// The part of the file name after its last "." (the whole file name when it has none).
std::string GetExtension(const char* path);
// ASCII letters lower-cased, trail bytes of two-byte characters untouched.
void ToLower(std::string& s);
} // namespace SoftPath
