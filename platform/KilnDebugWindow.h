// KilnDebugWindow: the library's debug window. This build has none of its own; opening and
// closing it are noted in the log.
#pragma once

namespace KilnDebugWindow {

void Open();
void Close();
bool IsOpen();

} // namespace KilnDebugWindow
