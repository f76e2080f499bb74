// SoftPlane: one surface as a unit; saving writes it as a 24-bit BMP file.
#include "platform/SoftSurface.h"

#include "diblib/Dib.h"

#include <cstring>

// Copies the surface's rows into a temporary bitmap, which does the file writing; a null path, an
// empty surface or a failed allocation gives false.
bool SoftPlane::Save(const char* path) const
{
    const SoftSurface& s = surface_;
    if (!path || !s.HasImage()) return false;
    Dib dib;
    if (!dib.Create(s.Width(), -s.Height(), 24)) return false;
    const size_t pitch = static_cast<size_t>(dib.GetPitch());
    for (int y = 0; y < s.Height(); ++y) {
        uint8_t* d = dib.GetRow(y);
        const uint32_t* p = s.Row(y);
        for (int x = 0; x < s.Width(); ++x) {
            // Blue goes first and alpha is dropped: 0xFF112233 becomes bytes 33 22 11.
            d[3 * x] = static_cast<uint8_t>(p[x]);
            d[3 * x + 1] = static_cast<uint8_t>(p[x] >> 8);
            d[3 * x + 2] = static_cast<uint8_t>(p[x] >> 16);
        }
        // Zeroes the row padding: at width 5, pixels take 15 bytes of a 16-byte pitch.
        memset(d + 3 * static_cast<size_t>(s.Width()), 0, pitch - 3 * static_cast<size_t>(s.Width()));
    }
    return dib.SaveBmp(path);
}

void SoftPlane::GetSize(int* width, int* height) const
{
    // Either pointer may be null.
    if (width) *width = surface_.Width();
    if (height) *height = surface_.Height();
}
