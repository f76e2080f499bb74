// CMessageWindow: the message font, system font and text of the message window, its per-frame
// update and draw, the backlog page it shows while the backlog is open, and the callbacks that
// fade each character in.
#include "runtime/CMessageWindow.h"

#include "files/KilnFile.h"
#include "platform/Kiln.h"
#include "platform/ShiftJis.h"
#include "runtime/CBacklog.h"
#include "runtime/CChoiceWindow.h"
#include "runtime/CRenderer.h"
#include "runtime/GameState.h"
#include "runtime/KilnAnimation.h"
#include "runtime/SystemManager.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace CMessageWindow {

namespace {

struct Window {
    FontSpriteHandle fontSprite = -1;
    FontHandle font = -1;
    FontFx* text = nullptr;
    float clock = 0.0f;
    float continuation = 0.0f;
};

Window gWindows[kWindows];
int gEndX = 0, gEndY = 0;
int gTextLength = 0;

Window* At(int window) { return window >= 0 && window < kWindows ? &gWindows[window] : nullptr; }

uint32_t White(int alpha) { return uint32_t(alpha) << 24 | 0xFFFFFF; }

// One frame of a character's fade over n frames of a 60-per-second clock divided by Effect/Speed:
// at frame n the fade is over and the character takes state done.
void FadeStep(FontFxEffect* e, int n, float from, float to, int done)
{
    e->frame = int(e->time * 60.0f / float(SystemManager::EffectSpeed()));
    if (e->frame >= n) {
        e->frame = n;
        e->state = done;
    }
    e->alpha = int(KilnAnimation::Decelerate(from, to, n, e->frame));
    e->colour = White(e->alpha);
}

void UseFontsFolder()
{
    KilnFile::SetRootPath("fonts", "fonts.bin");
    for (int i = 1; i <= 9; ++i) KilnFile::SetCategoryPath(i, "");
}

constexpr const char* kNormalFont = "sablewick";
constexpr const char* kNovelFont = "novel";

// True when the font's LFD file can be opened (the fonts folder or its pack).
bool HasFontFile(const char* name)
{
    KilnFileStream* file = KilnFile::Open(KilnFileFont, (std::string(name) + ".lfd").c_str());
    KilnFile::Close(file);
    return file != nullptr;
}

FontSpriteHandle LoadFont(const char* name)
{
    const std::string base = name;
    return CRenderer::CreateFontSpriteFromFile((base + ".lfd").c_str(), (base + ".lag").c_str(), 1, 3192, 0);
}

// The choice window's texts are drawn in the message font too, but from a font sprite of their
// own: the message text's glyph queue is the window's alone, so drawing the choices never draws
// the message again. The message window owns it and hands it to the choice window with every
// change of the font (start-up, a mode switch, a loaded game).
//
// Each message font (the normal mode's and the novel mode's) is loaded on first use with its
// choice sprite and kept until shutdown: a mode switch hands over the kept pair instead of
// reading, decoding and uploading the glyph sheets again (in the 3D path that took several
// frames), and two fonts whose sheets are the same share their textures.
struct LoadedFont {
    char name[32] = {};
    FontSpriteHandle message = -1;
    FontSpriteHandle choice = -1;
};
constexpr int kLoadedFonts = 4;
LoadedFont gLoaded[kLoadedFonts];

void ReleaseLoadedFont(LoadedFont& f)
{
    CRenderer::ReleaseFontSprite(f.message);
    CRenderer::ReleaseFontSprite(f.choice);
    f = LoadedFont{};
}

// The message's sprite and the choices' of one font; a font that cannot be read is tried (and
// reported) once, not once for each sprite.
void LoadPair(LoadedFont& f, const char* name)
{
    f.message = LoadFont(name);
    f.choice = f.message != -1 ? LoadFont(name) : -1;
}

// The kept pair of the font, loaded now when it is not yet kept. A font that cannot be read is
// kept as such (-1, its error reported once), not tried again at every switch.
const LoadedFont* UseFont(const char* name)
{
    for (const LoadedFont& f : gLoaded)
        if (f.name[0] && strcmp(f.name, name) == 0) return &f;
    for (LoadedFont& f : gLoaded) {
        if (f.name[0]) continue;
        Sjis::CopyBounded(f.name, sizeof f.name, name); // names are short: "sablewick", "novel"
        LoadPair(f, name);
        return &f;
    }
    // More fonts than the table keeps (the game names three at most): the oldest one goes.
    ReleaseLoadedFont(gLoaded[0]);
    std::rotate(std::begin(gLoaded), std::begin(gLoaded) + 1, std::end(gLoaded));
    LoadedFont& f = gLoaded[kLoadedFonts - 1];
    Sjis::CopyBounded(f.name, sizeof f.name, name);
    LoadPair(f, name);
    return &f;
}

void TakeEndPosition(const FontFx* text)
{
    gEndX = text->EndX();
    gEndY = text->EndY();
}

} // namespace


FontFxRect NormalRect() { return {gSettings.TextWindow.X + 16, gSettings.TextWindow.Y + 32, 570, 480}; }

void Reset()
{
    for (Window& w : gWindows) w = Window{};
    for (LoadedFont& f : gLoaded) f = LoadedFont{};
    gEndX = gEndY = gTextLength = 0;
}

bool Init(int window, const char* fontName)
{
    Window* w = At(window);
    if (!w) return false;
    UseFontsFolder();
    if (window == 0) {
        // The novel mode's font is loaded now, before the first frame, when the game has one:
        // its first page then switches fonts without a frame spent reading and decoding sheets.
        if (gSettings.Adventure.UseNovelMode && HasFontFile(kNovelFont)) UseFont(kNovelFont);
        const LoadedFont* f = UseFont(fontName ? fontName : "");
        w->fontSprite = f->message;
        CChoiceWindow::SetFontSprite(f->choice);
    } else {
        w->fontSprite = LoadFont(fontName);
    }
    Window& first = gWindows[0];
    if (first.font == -1) first.font = CRenderer::CreateFont(SJ("ＭＳ ゴシック"), 24, false, false);
    if (!first.text) first.text = FontFx::Create(first.fontSprite, first.font, OnAppear, OnShow, OnVanish);
    first.text->SetCharDelay(gSettings.Text.FastText ? 0.0f : kCharDelay);
    return true;
}

void Release()
{
    Window& first = gWindows[0];
    if (first.text) {
        first.text->SetFontSprite(-1); // the sprite is one of the kept fonts, released below
        first.text->Release();
    }
    first.text = nullptr;
    first.fontSprite = -1;
    CRenderer::ReleaseFont(first.font);
    first.font = -1;
    for (LoadedFont& f : gLoaded) ReleaseLoadedFont(f);
    CChoiceWindow::SetFontSprite(-1);
    for (int i = 1; i < kWindows; ++i) {
        CRenderer::ReleaseFontSprite(gWindows[i].fontSprite);
        gWindows[i].fontSprite = -1;
    }
}

void SetText(int window, const char* text)
{
    Window* w = At(window);
    if (!w || !w->text) return;
    gTextLength = int(strlen(text));
    w->clock = 0.0f;
    w->text->SetText(text, gGameState.novelMode ? kNovelRect : NormalRect());
    TakeEndPosition(w->text);
}

void AddText(int window, const char* text)
{
    Window* w = At(window);
    if (!w || !w->text) return;
    gTextLength += int(strlen(text));
    w->clock = w->continuation;
    w->text->AddText(text, kNovelRect);
    TakeEndPosition(w->text);
}

void ClearText()
{
    if (FontFx* text = gWindows[0].text) {
        text->ResetNodes();
        text->ClearText();
    }
}

bool IsShown()
{
    const FontFx* text = gWindows[0].text;
    return !text || text->AllInPhase(1);
}

void StartContinuation(int window)
{
    if (Window* w = At(window)) w->continuation = float(gTextLength) * kContinuationPerByte;
}

void ReloadFont(bool novel)
{
    Window& first = gWindows[0];
    UseFontsFolder();
    const LoadedFont* f = UseFont(novel ? kNovelFont : kNormalFont);
    first.fontSprite = f->message;
    if (first.text) first.text->SetFontSprite(first.fontSprite);
    CChoiceWindow::SetFontSprite(f->choice);
}

void QueueBacklogPage(int scroll, int count, const char* (*lineText)(int line), int slide)
{
    const FontSpriteHandle sprite = gWindows[0].fontSprite;
    int first = scroll - kBacklogPageLines;
    int lines = count - first;
    const bool bottomFade = lines > kBacklogPageLines;
    if (lines > kBacklogPageLines) lines = kBacklogPageLines;
    bool topFade = true;
    int alpha = 0;
    // With nothing above the page's first line (scrolled to the very top), no line fades in.
    if (first <= 0) {
        first = 0;
        topFade = false;
        alpha = 255;
    }
    int cell = 0;
    CRenderer::GetFontCellSize(sprite, &cell);
    for (int i = 0; i < lines && first + i < scroll; ++i) {
        if (bottomFade && i > 14) alpha = int(float(alpha) * 0.6666667f);
        if (topFade && i < 5) alpha = alpha + 64 > 255 ? 255 : alpha + 64;
        const char* text = lineText ? lineText(first + i) : nullptr;
        if (!text) continue;
        const int y = 40 + 24 * i + slide;
        for (int x = 56; *text && x < 560; x += 24) {
            char ch[3] = {};
            const size_t n = Sjis::CharLen(text);
            memcpy(ch, text, n);
            text += n;
            int width = 0;
            CRenderer::GetGlyphWidths(sprite, ch, nullptr, &width, nullptr);
            const RectF rect{float(x), float(y), float(width + 1), float(cell + 1)};
            CRenderer::DrawChar(sprite, ch, &rect, 32767.0f, White(alpha));
        }
    }
}

void Update()
{
    Window& w = gWindows[0];
    CRenderer::ResetFontSprite(w.fontSprite);
    if (CBacklog::BacklogOpen) {
        QueueBacklogPage(CBacklog::ScrollPosition(), CBacklog::Count(), [](int line) {
            const BacklogLine* l = CBacklog::Line(line);
            return l ? static_cast<const char*>(l->text) : "";
        }, int(CBacklog::Slide()));
    } else if (w.text) {
        w.clock += Kiln::GetFrameTime();
        w.text->SetTime(w.clock);
        w.text->Update();
        w.text->Draw();
        const GameState& g = gGameState;
        if (g.speakerShown && !g.novelMode) {
            // A name read back from a save may fill its field without a NUL.
            char name[sizeof g.speakerName + 1] = {};
            memcpy(name, g.speakerName, strnlen(g.speakerName, sizeof g.speakerName));
            CRenderer::DrawText(w.fontSprite, name, gSettings.TextWindow.X + 16, gSettings.TextWindow.Y, 32767.0f,
                                0xFFFFFFFF);
        }
    }
    if (!CBacklog::BacklogOpen && !(SystemManager::EmergencyShown && SystemManager::WindowHidden) &&
        SystemManager::ScriptStarted) {
        CChoiceWindow::Update();
    }
    CRenderer::CommitFontSprite(w.fontSprite);
}

void Draw()
{
    CRenderer::SetBlendMode(1);
    if (gWindows[0].text) gWindows[0].text->Flush();
}

FontFx* Text(int window) { return At(window) ? At(window)->text : nullptr; }
FontSpriteHandle FontSprite(int window) { return At(window) ? At(window)->fontSprite : -1; }
FontHandle SystemFont(int window) { return At(window) ? At(window)->font : -1; }
float Clock(int window) { return At(window) ? At(window)->clock : 0.0f; }
float ContinuationTime(int window) { return At(window) ? At(window)->continuation : 0.0f; }
int EndX() { return gEndX; }
int EndY() { return gEndY; }
int TextLength() { return gTextLength; }

int OnAppear(FontFxEffect* e)
{
    const int s = SystemManager::EffectSpeed();
    const int n = 10 / s;
    switch (e->state) {
    case 0:
        e->scaleX = e->scaleY = 1.0f;
        e->offsetX = e->offsetY = 0.0f;
        e->alpha = 0;
        e->colour = 0x00FFFFFF;
        e->state = 1;
        e->rotation = 0;
        return 0;
    case 1:
        FadeStep(e, n, 0.0f, 255.0f, 2);
        e->rotation = 0;
        return 0;
    default:
        e->state = 0;
        e->frame = 0;
        return 1;
    }
}

int OnShow(FontFxEffect* e)
{
    e->rotation = 0;
    return 0;
}

int OnVanish(FontFxEffect* e)
{
    const int n = 60 / SystemManager::EffectSpeed();
    if (e->state != 0) return 1;
    FadeStep(e, n, 255.0f, 0.0f, 1);
    return 0;
}

int OnPlain(FontFxEffect* e)
{
    e->rotation = 0;
    e->scaleX = e->scaleY = 1.0f;
    e->offsetX = e->offsetY = 0.0f;
    e->alpha = 255;
    e->colour = 0xFFFFFFFF;
    return 0;
}

} // namespace CMessageWindow
