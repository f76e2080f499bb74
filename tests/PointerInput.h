// The pointer of one pass of the message pump, as the tests drive it: the position, the left and
// right buttons down or up, and the wheel turned (+120 a notch away from the player), then the
// input snapshot the frame reads.
#pragma once
#include "platform/KilnInput.h"

namespace testinput {

inline void Pointer(int x, int y, bool left, bool right = false, int wheel = 0)
{
    KilnInput::BeginPass();
    KilnInput::SetMousePosition(x, y);
    KilnInput::SetMouseButton(0, left);
    KilnInput::SetMouseButton(1, right);
    if (wheel) KilnInput::AddMouseWheel(wheel);
    KilnInput::Refresh();
}

} // namespace testinput
