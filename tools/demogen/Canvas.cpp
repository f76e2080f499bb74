// Canvas: drawing and TGA writing for the demo's generated pictures.
#include "tools/demogen/Canvas.h"

#include "files/FontBuilder.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Draws shapes, gradients and text into an ARGB pixel buffer and writes the result as TGA or PPM.
// The shape and text routines work out how much of a pixel they cover and pass that to Blend,
// which clips and composites, so drawing may run past the canvas edges. Text goes through one
// FreeType face held in these globals, opened on first use and kept until the process ends. Its
// pixel size is shared state, so the text routines set it before they read metrics or load glyphs.
// Crop and Scaled return new canvases, and the savers leave the pixels unchanged.
FT_Library gLibrary = nullptr;
FT_Face gFace = nullptr;

FT_Face Face()
{
    if (gFace) return gFace;
    std::string error;
    const std::string file = FontBuilder::FaceFile("ＭＳ ゴシック", &error);
    // FreeType returns 0 for success, so the chain stops at the first step that fails. Exiting
    // here means callers never have to check for a null face.
    if (file.empty() || FT_Init_FreeType(&gLibrary) || FT_New_Face(gLibrary, file.c_str(), 0, &gFace)) {
        fprintf(stderr, "demogen: no Japanese face for the labels (%s)\n", error.c_str());
        exit(1);
    }
    return gFace;
}

// The code points of a UTF-8 text (bad bytes are skipped).
std::vector<uint32_t> CodePoints(const std::string& s)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        // The lead byte's high bits give the sequence length. A stray continuation byte (10xxxxxx)
        // matches no case and gives 0, so it is skipped below, as is a sequence cut off by the end
        // of the string.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            ++i;
            continue;
        }
        // The mask strips the length bits: n = 3 leaves 0x0F. For E7 81 AF the value goes 7, then
        // 0x1C1, then 0x706F, as each following byte adds six bits.
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k) cp = cp << 6 | (s[i + k] & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

int Channel(uint32_t c, int shift) { return int(c >> shift & 0xFF); }

} // namespace

// Clamping keeps an out-of-range channel from spilling into its neighbour: Argb(300, -5, 16, 16)
// gives 0xFF001010.
uint32_t Argb(int a, int r, int g, int b)
{
    auto clamp = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
    return clamp(a) << 24 | clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

// Alpha is interpolated like the colour channels. Halfway from 0xFF000000 to 0xFFFFFFFF each
// colour channel is 127.5 and rounds to 128, giving 0xFF808080.
uint32_t Mix(uint32_t from, uint32_t to, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    auto lerp = [&](int shift) { return int(std::lround(Channel(from, shift) * (1 - t) + Channel(to, shift) * t)); };
    return Argb(lerp(24), lerp(16), lerp(8), lerp(0));
}

Canvas::Canvas(int w, int h, uint32_t fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}

void Canvas::Blend(int x, int y, uint32_t argb, float coverage)
{
    if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0) return;
    const float a = Channel(argb, 24) / 255.0f * std::min(coverage, 1.0f);
    uint32_t& d = At(x, y);
    const float da = Channel(d, 24) / 255.0f;
    // Source-over with colours not premultiplied by alpha. Dividing by the resulting alpha in ch
    // keeps colours from darkening on a clear canvas: white at alpha 128 over clear stays white at
    // alpha 128, while over opaque black it becomes 0xFF808080.
    const float oa = a + da * (1 - a);
    // Both pixels are fully clear, and the division by oa below would be by zero.
    if (oa <= 0) {
        d = 0;
        return;
    }
    auto ch = [&](int shift) {
        return int(std::lround((Channel(argb, shift) * a + Channel(d, shift) * da * (1 - a)) / oa));
    };
    d = Argb(int(std::lround(oa * 255)), ch(16), ch(8), ch(0));
}

void Canvas::VerticalGradient(int top, int bottom, uint32_t from, uint32_t to)
{
    for (int y = std::max(top, 0); y < std::min(bottom, height); ++y) {
        // Dividing by one less than the row count makes the last row exactly the end colour: for
        // rows 0 to 300, row 299 gives 299 / 299. A single row takes the start colour. The
        // unclipped top is used, so a gradient that starts above the canvas keeps its slope.
        const uint32_t c = Mix(from, to, bottom - top > 1 ? float(y - top) / float(bottom - top - 1) : 0.0f);
        for (int x = 0; x < width; ++x) Blend(x, y, c);
    }
}

void Canvas::FillRect(int x, int y, int w, int h, uint32_t argb)
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) Blend(i, j, argb);
}

// The side bars start below the top bar and end above the bottom one, so a translucent colour is
// not blended twice at the corners. With h 24 and t 1 the sides are 22 rows high.
void Canvas::FrameRect(int x, int y, int w, int h, int t, uint32_t argb)
{
    FillRect(x, y, w, t, argb);
    FillRect(x, y + h - t, w, t, argb);
    FillRect(x, y + t, t, h - 2 * t, argb);
    FillRect(x + w - t, y + t, t, h - 2 * t, argb);
}

void Canvas::RoundRect(int x, int y, int w, int h, int r, uint32_t argb)
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            // (cx, cy) is the nearest point of the rectangle inset by r, so the distance to it
            // rounds the corners and needs no separate case for the straight sides. With r 12, a
            // pixel at distance 11 is fully covered and one at distance 12 is half covered.
            const float cx = float(std::clamp(i, x + r, x + w - 1 - r));
            const float cy = float(std::clamp(j, y + r, y + h - 1 - r));
            const float d = std::hypot(i - cx, j - cy);
            Blend(i, j, argb, std::clamp(r + 0.5f - d, 0.0f, 1.0f));
        }
}

void Canvas::Ellipse(float cx, float cy, float rx, float ry, uint32_t argb)
{
    for (int j = int(cy - ry) - 1; j <= int(cy + ry) + 1; ++j)
        for (int i = int(cx - rx) - 1; i <= int(cx + rx) + 1; ++i) {
            // Measured from the pixel's centre, d is 1 on the outline. Multiplying 1 - d by the
            // smaller radius turns it into roughly a pixel distance: for a circle of radius 26, a
            // centre 25.5 away gets coverage 1 and one 26 away gets 0.5. The loops reach a pixel
            // further out to include this edge.
            const float dx = (i + 0.5f - cx) / rx, dy = (j + 0.5f - cy) / ry;
            const float d = std::sqrt(dx * dx + dy * dy);
            Blend(i, j, argb, std::clamp((1 - d) * std::min(rx, ry) + 0.5f, 0.0f, 1.0f));
        }
}

void Canvas::Glow(float cx, float cy, float radius, uint32_t argb)
{
    for (int j = int(cy - radius); j <= int(cy + radius); ++j)
        for (int i = int(cx - radius); i <= int(cx + radius); ++i) {
            const float d = std::hypot(i + 0.5f - cx, j + 0.5f - cy) / radius;
            // Squaring makes the light fall off quickly near the middle and fade gently at the
            // rim: halfway out, a quarter of the alpha is left.
            if (d < 1) Blend(i, j, argb, (1 - d) * (1 - d));
        }
}

void Canvas::Polygon(const std::vector<std::pair<float, float>>& pts, uint32_t argb)
{
    if (pts.size() < 3) return;
    float top = pts[0].second, bottom = top;
    for (const auto& p : pts) top = std::min(top, p.second), bottom = std::max(bottom, p.second);
    // Four sub-rows a pixel row for soft upper and lower edges.
    for (int j = std::max(0, int(top)); j <= std::min(height - 1, int(bottom)); ++j) {
        // Coverage is summed over the whole row and blended once per pixel, because blending each
        // sub-row separately would give a different alpha.
        std::vector<float> cover(size_t(width) + 1, 0.0f);
        for (int s = 0; s < 4; ++s) {
            const float y = j + (s + 0.5f) / 4;
            std::vector<float> xs;
            for (size_t k = 0; k < pts.size(); ++k) {
                const auto& a = pts[k];
                const auto& b = pts[(k + 1) % pts.size()];
                // The half-open test counts a vertex lying on the sample line once where the
                // outline passes through it, so crossings come in pairs. It also skips horizontal
                // edges, which would divide by zero.
                if ((a.second <= y) != (b.second <= y))
                    xs.push_back(a.first + (y - a.second) / (b.second - a.second) * (b.first - a.first));
            }
            std::sort(xs.begin(), xs.end());
            // Sorted crossings are filled pair by pair, which is the even-odd rule: an area the
            // outline encloses twice stays empty.
            for (size_t k = 0; k + 1 < xs.size(); k += 2) {
                const float x0 = std::max(0.0f, xs[k]), x1 = std::min(float(width), xs[k + 1]);
                for (int i = int(x0); i < int(std::ceil(x1)) && i < width; ++i) {
                    // The part of pixel i inside the span: for 2.25 to 5.5, pixel 2 gets 0.75,
                    // pixels 3 and 4 get 1 and pixel 5 gets 0.5. Each sub-row adds a quarter of
                    // that.
                    const float c = std::min(x1, i + 1.0f) - std::max(x0, float(i));
                    if (c > 0) cover[i] += c / 4;
                }
            }
        }
        for (int i = 0; i < width; ++i)
            if (cover[i] > 0) Blend(i, j, argb, cover[i]);
    }
}

void Canvas::Line(float x0, float y0, float x1, float y1, float t, uint32_t argb)
{
    const float dx = x1 - x0, dy = y1 - y0, len = std::hypot(dx, dy);
    if (len <= 0) return;
    // Half the thickness along the line's normal. From (0, 10) to (20, 10) with t 2 the offset is
    // (0, 1), so the quad spans y 9 to 11, with flat ends at the two points.
    const float nx = -dy / len * t / 2, ny = dx / len * t / 2;
    Polygon({{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}}, argb);
}

int Canvas::Text(int x, int y, int size, const std::string& utf8, uint32_t argb)
{
    FT_Face face = Face();
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
    // FreeType metrics are in 1/64 pixel, hence the shift by 6. The ascent turns the caller's top
    // y into the baseline that bitmap_top is measured from: with ascent 16 and bitmap_top 12 the
    // glyph starts at y + 4.
    const int ascent = int(face->size->metrics.ascender >> 6);
    int pen = x;
    for (uint32_t cp : CodePoints(utf8)) {
        // A character that fails to load takes no space. TextWidth skips it too, which keeps
        // centring in step with drawing.
        if (FT_Load_Char(face, cp, FT_LOAD_RENDER)) continue;
        const FT_GlyphSlot g = face->glyph;
        for (unsigned r = 0; r < g->bitmap.rows; ++r)
            for (unsigned c = 0; c < g->bitmap.width; ++c) {
                const unsigned char v = g->bitmap.buffer[r * g->bitmap.pitch + c];
                if (v) Blend(pen + g->bitmap_left + int(c), y + ascent - g->bitmap_top + int(r), argb, v / 255.0f);
            }
        pen += int(g->advance.x >> 6);
    }
    return pen - x;
}

int Canvas::TextWidth(int size, const std::string& utf8)
{
    FT_Face face = Face();
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
    int w = 0;
    for (uint32_t cp : CodePoints(utf8))
        if (!FT_Load_Char(face, cp, FT_LOAD_DEFAULT)) w += int(face->glyph->advance.x >> 6);
    return w;
}

void Canvas::TextCentred(int x, int y, int w, int h, int size, const std::string& utf8, uint32_t argb)
{
    FT_Face face = Face();
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(size));
    // The descender is negative below the baseline, so subtracting it adds its depth: 768 - (-256)
    // = 1024, or 16 pixels. In a rectangle 30 high the text then starts 7 rows down.
    const int lineHeight = int((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    Text(x + (w - TextWidth(size, utf8)) / 2, y + (h - lineHeight) / 2, size, utf8, argb);
}

Canvas Canvas::Crop(int x, int y, int w, int h) const
{
    // The new canvas starts fully clear, so what lies past this picture's right or bottom edge
    // stays transparent.
    Canvas out(w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (x + i < width && y + j < height) out.At(i, j) = pixels[size_t(y + j) * width + x + i];
    return out;
}

Canvas Canvas::Scaled(int w, int h) const
{
    Canvas out(w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            // Neighbouring boxes share their bounds, so no source pixel is missed or counted twice
            // when shrinking: from 640 to 144, column 0 averages 0 to 3 and column 1 averages 4 to
            // 7. When enlarging, a box could be empty, and the max keeps one source pixel in it so
            // that n is not zero.
            const int x0 = i * width / w, x1 = std::max(x0 + 1, (i + 1) * width / w);
            const int y0 = j * height / h, y1 = std::max(y0 + 1, (j + 1) * height / h);
            long sum[4] = {};
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    for (int k = 0; k < 4; ++k) sum[k] += Channel(pixels[size_t(y) * width + x], 24 - 8 * k);
            const long n = long(x1 - x0) * (y1 - y0);
            out.At(i, j) = Argb(int(sum[0] / n), int(sum[1] / n), int(sum[2] / n), int(sum[3] / n));
        }
    return out;
}

bool Canvas::SaveTga(const std::string& path, int depth, bool rle) const
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const int bpp = depth / 8;
    // Rows bottom first (the usual TGA origin), alpha bits in the descriptor for 32-bit.
    uint8_t header[18] = {0, 0, uint8_t(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          uint8_t(width & 0xFF), uint8_t(width >> 8), uint8_t(height & 0xFF), uint8_t(height >> 8),
                          uint8_t(depth), uint8_t(depth == 32 ? 8 : 0)};
    std::vector<uint8_t> out(header, header + 18);
    auto pixelBytes = [&](uint32_t c, uint8_t* p) {
        // TGA stores blue first: 0xFF102030 becomes 30 20 10, then FF at 32 bits.
        p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
        if (bpp == 4) p[3] = uint8_t(c >> 24);
    };
    // At 24 bits alpha is not written, so pixels differing only in alpha may share a run.
    const uint32_t mask = bpp == 4 ? 0xFFFFFFFFu : 0x00FFFFFFu;
    for (int y = height - 1; y >= 0; --y) {
        const uint32_t* row = &pixels[size_t(y) * width];
        if (!rle) {
            for (int x = 0; x < width; ++x) {
                uint8_t p[4];
                pixelBytes(row[x], p);
                out.insert(out.end(), p, p + bpp);
            }
            continue;
        }
        // Packets never cross a row, so any reader's row-wise decoding agrees.
        for (int x = 0; x < width;) {
            int run = 1;
            while (x + run < width && run < 128 && ((row[x + run] ^ row[x]) & mask) == 0) ++run;
            uint8_t p[4];
            if (run > 1) {
                // The high bit marks a run and the low seven bits hold the length less one, which
                // is why packets stop at 128 pixels.
                out.push_back(uint8_t(0x80 | (run - 1)));
                pixelBytes(row[x], p);
                out.insert(out.end(), p, p + bpp);
                x += run;
                continue;
            }
            // The pixel at x is known to start no run. The packet grows until the next pixel would
            // start one: A B C C C gives a raw packet of 2 (0x01), then a run of 3 (0x82).
            int raw = 1;
            while (x + raw < width && raw < 128 &&
                   !(x + raw + 1 < width && ((row[x + raw + 1] ^ row[x + raw]) & mask) == 0))
                ++raw;
            out.push_back(uint8_t(raw - 1));
            for (int k = 0; k < raw; ++k) {
                pixelBytes(row[x + k], p);
                out.insert(out.end(), p, p + bpp);
            }
            x += raw;
        }
    }
    const bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first so that the file is closed even after a failed write, and because
    // buffered data may fail only when flushed here.
    return fclose(f) == 0 && ok;
}

bool Canvas::SavePpm(const std::string& path) const
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fprintf(f, "P6\n%d %d\n255\n", width, height);
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    // Alpha is dropped, not blended against a background, so a translucent pixel shows its full
    // colour.
    for (uint32_t c : pixels) rgb.push_back(uint8_t(c >> 16)), rgb.push_back(uint8_t(c >> 8)), rgb.push_back(uint8_t(c));
    const bool ok = fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    return fclose(f) == 0 && ok;
}
