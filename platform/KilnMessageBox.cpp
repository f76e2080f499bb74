// Kiln::MessageBox: SDL's box with Japanese button labels outside headless mode, its text laid
// out to fit the screen it is shown on; standard error and the log in headless mode or when no
// box can be shown.
#include "platform/Kiln.h"

#include "platform/KilnLog.h"
#include "platform/ShiftJis.h"

#include <SDL.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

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

// --- Laying the text out ------------------------------------------------------------------------
//
// SDL's box is as wide as its longest line and never wraps, so a long line runs off the screen.
// The face is a 12-point one of the X server's; its full-width characters measure about 16
// pixels at 96 dots an inch and its half-width ones about 8. The estimate takes a little more,
// and the box's frame and margins are left free.
constexpr int kFullWidth = 17, kHalfWidth = 9;
constexpr int kBoxMargins = 96;
constexpr int kNarrowestLine = 12 * kFullWidth;

struct CodePoint {
    uint32_t value;
    size_t at, size; // its bytes in the text
};

std::vector<CodePoint> CodePoints(const std::string& s)
{
    std::vector<CodePoint> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + n > s.size()) n = 1;
        uint32_t v = n == 1 ? c : c & (0x7Fu >> n);
        for (size_t k = 1; k < n; ++k) v = v << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back({v, i, n});
        i += n;
    }
    return out;
}

int WidthOf(uint32_t c) { return c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F) ? kHalfWidth : kFullWidth; }

bool ClosesALine(uint32_t c)
{
    static constexpr uint32_t kClosing[] = {0x3001, 0x3002, 0xFF0C, 0xFF0E, 0x300D, 0x300F, 0x3011, 0xFF09, 0xFF1F,
                                            0xFF01, 0x30FC, 0x2026, 0x3063, 0x30C3, 0x3083, 0x30E3, 0x3087, 0x30E7,
                                            ')', ',', '.', '!', '?', ':', ';'};
    return std::find(std::begin(kClosing), std::end(kClosing), c) != std::end(kClosing);
}

bool OpensALine(uint32_t c)
{
    static constexpr uint32_t kOpening[] = {0x300C, 0x300E, 0x3010, 0xFF08, '(', '/'};
    return std::find(std::begin(kOpening), std::end(kOpening), c) != std::end(kOpening);
}

bool IsWordPart(uint32_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether a line may end before character i (of a paragraph starting at first).
bool MayBreakBefore(const std::vector<CodePoint>& cps, size_t i, size_t first)
{
    if (i <= first) return false;
    const uint32_t before = cps[i - 1].value, c = cps[i].value;
    return !ClosesALine(c) && !OpensALine(before) && !(IsWordPart(before) && IsWordPart(c));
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

// The usable width of the screen the box goes on (the first display, as at start-up no window
// exists yet), or 0 when SDL cannot say.
int ScreenWidth()
{
    SDL_Rect bounds{};
    SDL_Window* window = GetWindowHandle();
    const int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &bounds) == 0 && bounds.w > 0) return bounds.w;
    return 0;
}

// Returns 0 when no box could be shown.
int ShowBox(uint32_t flags, const std::string& caption, const std::string& unlaidText)
{
    BoxButton buttons[2];
    const int count = ButtonsOf(flags, buttons);
    const int screen = ScreenWidth();
    const std::string text = screen > 0 ? LayOutBoxText(unlaidText, screen) : unlaidText;
    const int shown = gShownHook ? gShownHook(caption.c_str(), text.c_str(), buttons, count)
                                 : ShowWithSdl(caption.c_str(), text.c_str(), buttons, count, (flags & MB_ICONERROR) != 0);
    if (shown < 0) return 0;
    // Closing the box without a button is the cancel answer.
    const bool yesNo = count == 2;
    if (shown != IDYES && shown != IDNO && shown != IDOK) return yesNo ? IDNO : IDOK;
    return shown;
}

} // namespace

std::string LayOutBoxText(const std::string& utf8, int screenWidth)
{
    const int limit = std::max(screenWidth - kBoxMargins, kNarrowestLine);
    const std::vector<CodePoint> cps = CodePoints(utf8);
    std::vector<bool> breakBefore(cps.size(), false);
    size_t first = 0; // the current line's first character
    int width = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
        if (cps[i].value == '\n') {
            first = i + 1;
            width = 0;
            continue;
        }
        width += WidthOf(cps[i].value);
        if (width <= limit || i == first) continue;
        // The line would run wider: end it at the last place a line may end, else here.
        size_t at = i;
        while (at > first && !MayBreakBefore(cps, at, first)) --at;
        if (at == first) at = i;
        breakBefore[at] = true;
        first = at;
        width = 0;
        for (size_t k = at; k <= i; ++k) width += WidthOf(cps[k].value);
    }
    std::string out;
    out.reserve(utf8.size() + 16);
    for (size_t i = 0; i < cps.size(); ++i) {
        if (breakBefore[i]) out += '\n';
        out.append(utf8, cps[i].at, cps[i].size);
    }
    return out;
}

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
