// The program's entry: hands the game library the system's three callbacks.
#include "platform/Kiln.h"
#include "runtime/SystemManager.h"

int main()
{
    return Kiln::Run(SystemManager::Init, SystemManager::Main, SystemManager::MessageHook);
}
