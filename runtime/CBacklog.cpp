// The backlog: the table of history lines, cutting messages into them, and the page's input.
#include "runtime/CBacklog.h"

#include "platform/KilnInput.h"
#include "platform/ShiftJis.h"
#include "runtime/CRenderer.h"
#include "runtime/CSoundManager.h"
#include "runtime/CSystemParts.h"
#include "runtime/CTooltip.h"
#include "runtime/FontFx.h"
#include "runtime/SystemManager.h"

#include <cstring>

namespace CBacklog {

uint8_t BacklogOpen = 0;

namespace {

constexpr int kBarX = 568, kBarY = 40, kBarWidth = 7;
constexpr int kIconX = 32, kIconSize = 24, kLineStep = 24;

struct History {
    BacklogLine lines[kRecords];
    int count = 0;
    int scroll = 0;
    float slide = 480;
    ImageHandle frame = -1;
    int thumbLength = kBarLength;
    int thumbPosition = 0;
};

History h;


bool Inside(int x, int y, int left, int top, int right, int bottom)
{
    return left < x && x < right && top < y && y < bottom;
}

// Lowest scroll position: the page starts at line 0 (and never before it).
int TopScroll() { return h.count < kPageLines ? h.count : kPageLines; }

int ClampScroll(int position)
{
    if (position > h.count) return h.count;
    return position < TopScroll() ? TopScroll() : position;
}

// Before a line is added to a full table the oldest goes; the pending voice moves with its record.
void MakeRoom()
{
    if (h.count < kMaxLines) return;
    memmove(&h.lines[0], &h.lines[1], sizeof(BacklogLine) * h.count);
    --h.count;
}

void FinishLine()
{
    ++h.count;
    h.lines[h.count].voice[0] = 0;
    h.lines[h.count].text[0] = 0;
}

// One line from text: characters until 42 bytes, a newline (consumed) or the end. The line keeps
// what the message window showed: one-byte characters in their full-width forms, inline tags
// ("[...]", which move the pen or place a picture) left out, and a tag without its "]" ends the
// text as it ends the layout. Returns where the next line starts.
const char* CutLine(const char* p)
{
    MakeRoom();
    char* out = h.lines[h.count].text;
    int used = 0;
    while (*p && used < kLineBytes) {
        if (*p == '\n') {
            ++p;
            break;
        }
        if (Sjis::IsLead(uint8_t(*p))) {
            if (!p[1]) {
                ++p; // a lone lead byte before the NUL shows nothing
                continue;
            }
            out[used++] = p[0];
            out[used++] = p[1];
            p += 2;
        } else if (*p == '[') {
            const char* q = p + 1;
            while (*q && *q != ']') q += Sjis::CharLen(q);
            p = *q ? q + 1 : q;
        } else {
            p += FontFxText::ToFullWidth(p, out + used);
            used += 2;
        }
    }
    out[used] = 0;
    FinishLine();
    return p;
}

void UpdateThumb()
{
    if (h.count == 0) {
        h.thumbLength = kBarLength;
        h.thumbPosition = 0;
        return;
    }
    const double length = double(kPageLines) / h.count * kBarLength;
    h.thumbLength = length > kBarLength ? kBarLength : static_cast<int>(length);
    const int position = static_cast<int>(double(h.scroll) / h.count * kBarLength) - h.thumbLength;
    // The thumb stays inside its bar whatever the scroll position.
    h.thumbPosition = position < 0 ? 0 : position > kBarLength - h.thumbLength ? kBarLength - h.thumbLength : position;
}

void ScrollWithWheel(const MouseData& mouse)
{
    const int d = mouse.wheel - SystemManager::WheelBaseline;
    SystemManager::WheelBaseline = mouse.wheel;
    if (d == 0) return;
    // One notch (120) is 1.2 lines, cut towards zero: one line down, two up.
    const int position = static_cast<int>(h.scroll - d / 100.0);
    if (d < 0 && position > h.count) {
        h.scroll = h.count;
        Close();
        return;
    }
    h.scroll = ClampScroll(position);
}

} // namespace

void Init()
{
    h.frame = CLayerManager::LoadSheet("parts\\backlog.tga"); // CPictureStage::LoadImage
    BacklogOpen = 0;
    h.slide = 480;
    Clear();
}

void Release()
{
    CLayerManager::ReleaseSheet(h.frame);
    h.frame = -1;
}

void Clear()
{
    h.count = 0;
    h.scroll = 0;
    h.lines[0].voice[0] = 0;
    h.lines[0].text[0] = 0;
}

void Add(const char* text, const char* voice)
{
    if (!text) text = "";
    char* pending = h.lines[h.count].voice;
    memset(pending, 0, sizeof h.lines[0].voice);
    if (voice && strlen(voice) >= sizeof h.lines[0].voice)
        SystemManager::Trace("CBacklog/%s: the voice name is too long to replay", voice);
    else if (voice)
        memcpy(pending, voice, strlen(voice));
    for (const char* p = text; *p;) p = CutLine(p);
    CutLine(""); // the separator between messages
    h.scroll = h.count;
}

void Open()
{
    BacklogOpen = 1;
    h.slide = static_cast<float>(gSettings.TextWindow.Y);
}

void Close()
{
    CSoundManager::StopVoice();
    BacklogOpen = 0;
}

const char* VoiceAt(int x, int y)
{
    if (!BacklogOpen) return nullptr;
    const int first = FirstPageLine();
    for (int k = 0; k < kPageLines && first + k < h.scroll && first + k < h.count; ++k) {
        const BacklogLine& line = h.lines[first + k];
        const int top = kBarY + kLineStep * k + static_cast<int>(h.slide);
        if (line.voice[0] && Inside(x, y, kIconX, top, kIconX + kIconSize, top + kIconSize)) return line.voice;
    }
    return nullptr;
}

void Update()
{
    if (!BacklogOpen) return;
    MouseData mouse;
    KilnInput::GetMouseData(&mouse);
    UpdateThumb();
    if (mouse.rightState == KilnInput::StateHeld) {
        Close();
        KilnInput::Refresh();
        return;
    }
    if (Inside(mouse.x, mouse.y, 540, 8, 570, 30)) {
        CSystemParts::SetCursorState(1);
        CTooltip::Request(gSettings.Backlog.BacklogQuitSwitchTips, float(mouse.x), float(mouse.y));
        if (mouse.leftState == KilnInput::StateHeld) {
            Close();
            return;
        }
    } else if (Inside(mouse.x, mouse.y, 561, kBarY, 584, kBarY + kBarLength)) {
        if (mouse.leftState == KilnInput::StateHeld) {
            CSystemParts::SetCursorState(3);
            double f = (h.thumbLength / 2.0 + mouse.y - kBarY) / kBarLength;
            if (f > 1.0) f = 1.0;
            h.scroll = ClampScroll(static_cast<int>(h.count * f));
        } else {
            CSystemParts::SetCursorState(2);
        }
    }
    ScrollWithWheel(mouse);
}

void Draw()
{
    if (!BacklogOpen) return;
    h.slide = h.slide / (SystemManager::EffectSpeed() * 0.1f + 1.0f);
    CRenderer::DrawImage(h.frame, 0, h.slide, 0xFFFFFFFF);
    const RectF thumb{float(kBarX), h.thumbPosition + h.slide + kBarY, float(kBarWidth), float(h.thumbLength)};
    const RectF source{0, 0, 256, 256};
    CRenderer::FillRect(&thumb, 0, &source, 0xFFFFFFFF, nullptr, 0);
}

int Count() { return h.count; }
int ScrollPosition() { return h.scroll; }
void SetScrollPosition(int position) { h.scroll = ClampScroll(position); }
const BacklogLine* Line(int index) { return index >= 0 && index < kRecords ? &h.lines[index] : nullptr; }
int FirstPageLine() { return h.scroll - kPageLines < 0 ? 0 : h.scroll - kPageLines; }
float Slide() { return h.slide; }
int ThumbLength() { return h.thumbLength; }
int ThumbPosition() { return h.thumbPosition; }

} // namespace CBacklog
