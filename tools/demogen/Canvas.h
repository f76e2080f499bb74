// Canvas: a 32-bit ARGB picture drawn procedurally (gradients, shapes, filled outlines, text
// through FreeType) and written as a TGA file, plain or run-length coded.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct Canvas {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // ARGB, top row first

    Canvas(int w, int h, uint32_t fill = 0);

    uint32_t& At(int x, int y) { return pixels[size_t(y) * width + x]; }
    // Alpha-blends one colour over a pixel (coverage 0-1 scales its alpha); off-canvas is ignored.
    void Blend(int x, int y, uint32_t argb, float coverage = 1.0f);
    // Vertical gradient between two colours over rows top..bottom (exclusive).
    void VerticalGradient(int top, int bottom, uint32_t from, uint32_t to);
    void FillRect(int x, int y, int w, int h, uint32_t argb);
    void FrameRect(int x, int y, int w, int h, int thickness, uint32_t argb);
    void RoundRect(int x, int y, int w, int h, int radius, uint32_t argb);
    // Filled ellipse with a soft one-pixel edge.
    void Ellipse(float cx, float cy, float rx, float ry, uint32_t argb);
    // A soft glow: alpha falls from the centre to the radius.
    void Glow(float cx, float cy, float radius, uint32_t argb);
    // Filled polygon (even-odd), for silhouettes.
    void Polygon(const std::vector<std::pair<float, float>>& points, uint32_t argb);
    void Line(float x0, float y0, float x1, float y1, float thickness, uint32_t argb);
    // UTF-8 text with its top-left at (x, y), in the Japanese system face at the pixel size given.
    // Returns the advance width.
    int Text(int x, int y, int size, const std::string& utf8, uint32_t argb);
    static int TextWidth(int size, const std::string& utf8);
    // Text centred in the rectangle.
    void TextCentred(int x, int y, int w, int h, int size, const std::string& utf8, uint32_t argb);
    // A sub-picture of this one.
    Canvas Crop(int x, int y, int w, int h) const;
    // Scaled copy (box filter), for thumbnails.
    Canvas Scaled(int w, int h) const;

    // TGA: depth 24 or 32, rle true for type 10; false when the file cannot be written.
    bool SaveTga(const std::string& path, int depth, bool rle) const;
    // Binary PPM (for movie frames).
    bool SavePpm(const std::string& path) const;
};

uint32_t Argb(int a, int r, int g, int b);
uint32_t Mix(uint32_t from, uint32_t to, float t);
