// The debug window stand-in: a flag and a line in the log.
#include "platform/KilnDebugWindow.h"

#include "platform/KilnLog.h"

namespace KilnDebugWindow {

namespace {
bool gOpen = false;
}

void Open()
{
    gOpen = true;
    KilnLog::Line("KilnDebugWindow: opened");
}

void Close()
{
    gOpen = false;
    KilnLog::Line("KilnDebugWindow: closed");
}

bool IsOpen() { return gOpen; }

} // namespace KilnDebugWindow
