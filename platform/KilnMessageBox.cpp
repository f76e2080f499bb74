// Kiln::MessageBox: SDL's box with Japanese button labels outside headless mode, standard error
// and the log in headless mode or when no box can be shown.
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
ShownBoxHook gShownHook = nullptr;

// The labels a Japanese system gives its box buttons (UTF-8, as SDL takes them).
constexpr const char* kYes = "はい";
constexpr const char* kNo = "いいえ";
constexpr const char* kOk = "OK";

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

// The buttons of a box of these flags, first the default.
int ButtonsOf(uint32_t flags, BoxButton out[2])
{
    if ((flags & 0x0F) == MB_YESNO) {
        out[0] = {IDYES, kYes, true, false};
        out[1] = {IDNO, kNo, false, true};
        return 2;
    }
    out[0] = {IDOK, kOk, true, true};
    return 1;
}

// SDL's box; -1 when it cannot be shown, 0 when it was closed without a button.
int ShowWithSdl(const char* caption, const char* text, const BoxButton* buttons, int count, bool error)
{
    SDL_MessageBoxButtonData sdlButtons[2];
    for (int i = 0; i < count; ++i) {
        const uint32_t enter = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, escape = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        sdlButtons[i].flags = (buttons[i].enterKey ? enter : 0u) | (buttons[i].escapeKey ? escape : 0u);
        sdlButtons[i].buttonid = buttons[i].answer;
        sdlButtons[i].text = buttons[i].label;
    }
    SDL_MessageBoxData data{};
    data.flags = error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    data.window = GetWindowHandle();
    data.title = caption;
    data.message = text;
    data.numbuttons = count;
    data.buttons = sdlButtons;
    int answer = 0;
    if (SDL_ShowMessageBox(&data, &answer) != 0) {
        KilnLog::Error("Kiln: SDL_ShowMessageBox: %s", SDL_GetError());
        return -1;
    }
    return answer;
}

// Returns 0 when no box could be shown.
int ShowBox(uint32_t flags, const std::string& caption, const std::string& text)
{
    BoxButton buttons[2];
    const int count = ButtonsOf(flags, buttons);
    const int shown = gShownHook ? gShownHook(caption.c_str(), text.c_str(), buttons, count)
                                 : ShowWithSdl(caption.c_str(), text.c_str(), buttons, count, (flags & MB_ICONERROR) != 0);
    if (shown < 0) return 0;
    // Closing the box without a button is the cancel answer.
    const bool yesNo = count == 2;
    if (shown != IDYES && shown != IDNO && shown != IDOK) return yesNo ? IDNO : IDOK;
    return shown;
}

} // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    MessageBoxHook old = gHook;
    gHook = hook;
    return old;
}

ShownBoxHook SetShownBoxHook(ShownBoxHook hook)
{
    ShownBoxHook old = gShownHook;
    gShownHook = hook;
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

    // In headless mode the log's echo puts this line on standard error: one box, one line, so the
    // line feed that ends some texts is left out there.
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == '\n') length--;
    KilnLog::Error("[%s] %.*s", caption, static_cast<int>(length), text);
    const std::string caption8 = Sjis::ToUtf8(caption);
    const std::string text8 = Sjis::ToUtf8(text);
    const int automatic = HeadlessAnswer(flags, caption);
    if (IsHeadless()) {
        if (!KilnLog::EchoesToStandardError())
            fprintf(stderr, "[%s] %s\n", caption8.c_str(), Sjis::ToUtf8(std::string_view(text, length)).c_str());
        return automatic;
    }
    if (int answer = ShowBox(flags, caption8, text8)) return answer;
    // Nobody saw the question: say so, with the whole box and the answer that was taken.
    const char* taken = automatic == IDYES ? "Yes" : automatic == IDNO ? "No" : "OK";
    fprintf(stderr, "sablewick: error: a message box could not be shown; answered %s: [%s] %s\n", taken,
            caption8.c_str(), text8.c_str());
    return automatic;
}

} // namespace Kiln
