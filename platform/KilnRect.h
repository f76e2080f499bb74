// RectF: the float rectangle (x, y, w, h in pixels) that every drawing operation of the render
// back end and of the game library's 2D drawing takes as its destination or source.
#pragma once

struct RectF {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};
