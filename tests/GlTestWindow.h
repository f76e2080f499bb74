// The hidden window that the tests drawing through the library's device share: w x h pixels
// with a GL 3.3 core context made current (Mesa's llvmpipe under SDL_VIDEODRIVER=offscreen)
// and the device started on it. A failure to start is a fatal test failure naming the cause.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/Kiln3D.h"

// Sets *window (and *context) as soon as each exists, so that a caller keeping them once per
// process does not try again after a failure.
inline void OpenGlTestWindow(const char* title, int w, int h, SDL_Window** window, SDL_GLContext* context)
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    *window = SDL_CreateWindow(title, 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(*window, nullptr) << SDL_GetError();
    *context = SDL_GL_CreateContext(*window);
    ASSERT_NE(*context, nullptr) << SDL_GetError();
    ASSERT_EQ(SDL_GL_MakeCurrent(*window, *context), 0);
    ASSERT_TRUE(Kiln3D::Init());
}
