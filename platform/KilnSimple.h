// KilnSimple: the game library's simple shapes: a filled rectangle turned about its centre, in
// one colour, optionally textured.
#pragma once
#include <cstdint>

#include "platform/KilnRect.h"

namespace KilnSimple {

// The rectangle (screen coordinates) turned by angle (65536 a turn, clockwise on the screen)
// about its centre, in the ARGB colour with the current blend mode. With textureCount > 0 the
// first texture (a KilnTexture slot) is drawn from the first source rectangle, modulated by the
// colour; the system passes no textures. False for a null rectangle.
bool DrawRect(const RectF* rect, int angle, const RectF* sources, uint32_t colour, const int* textures,
              int textureCount);

} // namespace KilnSimple
