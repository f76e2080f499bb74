// SoftSurface::PresentTo: the software screen shown with one copy, straight into the window's
// own surface (no renderer and no streaming texture in between).
#include "platform/SoftSurface.h"

#include <SDL.h>

#include <cstring>

bool SoftSurface::PresentTo(SDL_Window* window, std::string* error) const
{
    auto fail = [&] {
        if (error) *error = SDL_GetError();
        return false;
    };
    if (!window || !HasImage()) return true;
    // Without this SDL backs a window's surface with a renderer and a texture of its own (one
    // more copy and a draw a frame, in software under Mesa); with it the surface is the window
    // system's own buffer. Only where the video driver has such buffers (X11, offscreen):
    // elsewhere SDL would then have no surface at all. Asked before SDL first makes a window
    // surface; SDL_FRAMEBUFFER_ACCELERATION in the environment still decides.
    static const bool direct = [] {
        const char* driver = SDL_GetCurrentVideoDriver();
        const bool own = driver && (strcmp(driver, "x11") == 0 || strcmp(driver, "offscreen") == 0);
        return own && SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    }();
    (void)direct;
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target) return fail();
    const Uint32 format = target->format->format;
    // The kit's bytes (blue, green, red, alpha) are SDL's ARGB8888 and, alpha unused, RGB888.
    const bool sameLayout = format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
    if (sameLayout && target->w == width_ && target->h == height_) {
        if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return fail();
        const size_t rowBytes = static_cast<size_t>(width_) * 4;
        auto* out = static_cast<uint8_t*>(target->pixels);
        if (static_cast<size_t>(target->pitch) == rowBytes) {
            memcpy(out, pixels_.get(), rowBytes * static_cast<size_t>(height_));
        } else {
            for (int y = 0; y < height_; ++y) memcpy(out + static_cast<size_t>(y) * target->pitch, Row(y), rowBytes);
        }
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    } else {
        // Another size or layout: SDL converts (and scales) while it copies, still once.
        SDL_Surface* view = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels_.get()), width_, height_, 32,
                                                               width_ * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!view) return fail();
        SDL_SetSurfaceBlendMode(view, SDL_BLENDMODE_NONE);
        const int result = target->w == width_ && target->h == height_ ? SDL_BlitSurface(view, nullptr, target, nullptr)
                                                                       : SDL_BlitScaled(view, nullptr, target, nullptr);
        SDL_FreeSurface(view);
        if (result != 0) return fail();
    }
    return SDL_UpdateWindowSurface(window) == 0 || fail();
}
