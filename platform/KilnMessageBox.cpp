// Kiln::MessageBox: SDL's box when a display exists, else standard error and the log.
#include "platform/Kiln.h"

#include "platform/KilnLog.h"
#include "platform/ShiftJis.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Kiln {

namespace {

MessageBoxHook gHook = nullptr;

bool EnvIs(const char* name, const char* value)
{
    const char* v = getenv(name);
    return v && strcmp(v, value) == 0;
}

int HeadlessAnswer(uint32_t flags, const char* caption)
{
    if ((flags & 0x0F) != MB_YESNO) return IDOK;
    if (strcmp(caption, SJ("表示設定")) == 0) return EnvIs("SABLE_RENDERER", "soft") ? IDNO : IDYES;
    return EnvIs("SABLE_ANSWER", "no") ? IDNO : IDYES;
}

// Returns 0 when no box could be shown.
int ShowSdlBox(uint32_t flags, const std::string& caption, const std::string& text)
{
    const bool yesNo = (flags & 0x0F) == MB_YESNO;
    SDL_MessageBoxButtonData buttons[2];
    int count = 0;
    if (yesNo) {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
        count = 2;
    } else {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"};
        count = 1;
    }
    SDL_MessageBoxData data{};
    data.flags = (flags & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    data.window = GetWindowHandle();
    data.title = caption.c_str();
    data.message = text.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    int answer = 0;
    if (SDL_ShowMessageBox(&data, &answer) != 0) return 0;
    if (answer <= 0) answer = yesNo ? IDNO : IDOK;
    return answer;
}

} // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    MessageBoxHook old = gHook;
    gHook = hook;
    return old;
}

bool IsHeadless()
{
    const char* v = getenv("SABLE_HEADLESS");
    return v && *v && strcmp(v, "0") != 0;
}

int MessageBox(uint32_t flags, const char* caption, const char* format, ...)
{
    char text[1025];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (!caption) caption = "";
    if (gHook) return gHook(flags, caption, text);

    KilnLog::Error("[%s] %s", caption, text);
    const std::string caption8 = Sjis::ToUtf8(caption);
    const std::string text8 = Sjis::ToUtf8(text);
    if (!IsHeadless()) {
        if (int answer = ShowSdlBox(flags, caption8, text8)) return answer;
    }
    fprintf(stderr, "[%s] %s\n", caption8.c_str(), text8.c_str());
    return HeadlessAnswer(flags, caption);
}

} // namespace Kiln
