// SoftSurface::PresentTo: the image lands in the window's own surface, copied as it is at the
// same size and scaled (nearest) when the window is larger.
#include "platform/SoftSurface.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Presents small software images to hidden SDL windows, then reads each window's surface back and
// compares it with the source pixel by pixel. The fixture starts SDL's video subsystem before a
// test and drops it afterwards, because windows can only be made in between. The second test
// covers a null window and a surface that never got an image.
struct PresentTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

uint32_t WindowPixel(SDL_Surface* s, int x, int y)
{
    // Converting first fixes the layout at four bytes a pixel, whatever the window's format. Pitch
    // is in bytes, so it is divided by 4 to step whole pixels.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    const uint32_t p = static_cast<const uint32_t*>(argb->pixels)[y * (argb->pitch / 4) + x];
    SDL_FreeSurface(argb);
    return p & 0xFFFFFF;
}

} // namespace

TEST_F(PresentTest, CopiesAtTheSameSizeAndScalesToALargerWindow)
{
    SoftSurface screen;
    ASSERT_TRUE(screen.CreateImage(8, 6));
    // Each pixel gets its own red and green pair, so a shifted or swapped copy cannot match.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) screen.Row(y)[x] = 0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y * 40) << 8 | 7;
    for (int scale : {1, 2}) {
        SDL_Window* window = SDL_CreateWindow("present", 0, 0, 8 * scale, 6 * scale, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        std::string error;
        ASSERT_TRUE(screen.PresentTo(window, &error)) << error;
        SDL_Surface* shown = SDL_GetWindowSurface(window);
        ASSERT_NE(shown, nullptr);
        // At scale 2, window pixels (6,4) to (7,5) all divide down to image pixel (3,2).
        for (int y = 0; y < 6 * scale; ++y)
            for (int x = 0; x < 8 * scale; ++x)
                ASSERT_EQ(WindowPixel(shown, x, y), screen.Row(y / scale)[x / scale] & 0xFFFFFF)
                    << "scale " << scale << " at " << x << "," << y;
        SDL_DestroyWindow(window);
    }
}

TEST_F(PresentTest, NoWindowOrNoImageIsHarmless)
{
    SoftSurface empty, screen;
    ASSERT_TRUE(screen.CreateImage(4, 4));
    EXPECT_TRUE(screen.PresentTo(nullptr, nullptr));
    SDL_Window* window = SDL_CreateWindow("present", 0, 0, 4, 4, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    // Having nothing to present counts as success, not as an error.
    EXPECT_TRUE(empty.PresentTo(window, nullptr));
    SDL_DestroyWindow(window);
}
