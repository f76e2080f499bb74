// The choice window: five choice records with their animated texts, the three pictures, the
// highlight and its input.
#include "runtime/CChoiceWindow.h"

#include "platform/Kiln.h"
#include "platform/KilnInput.h"
#include "platform/ShiftJis.h"
#include "runtime/CBacklog.h"
#include "runtime/CMessageWindow.h"
#include "runtime/CRenderer.h"
#include "runtime/CSoundManager.h"
#include "runtime/CSystemParts.h"
#include "runtime/FontFx.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"

#include <cstring>

namespace CChoiceWindow {

bool (*IsSidebarOpen)() = nullptr;

namespace {

constexpr float kCentreX = 320.0f;
constexpr float kScreenBottom = 480.0f;
constexpr int kPadUp = 0, kPadDown = 1, kPadDecide = 4;
constexpr int kPadRepeat = 3;

struct Window {
    ChoiceItem items[kMaxChoices];
    int count = 0;
    ImageHandle header = -1, bar = -1, highlight = -1;
    FontSpriteHandle font = -1; // given by the message window, which owns it: never released here
    FontFx* texts[kMaxChoices] = {};
    int selected = 0;
    int lastSounded = 0;
    int pointed = -1; // the bar under the pointer at the last update, -1 none
    bool hover = false;
    float slide = 0;
    float clock = 0;
};

Window w;


bool PagesClosed() { return !SystemManager::SavePageOpen && !SystemManager::LoadPageOpen; }

bool Shown() { return LiveState().choiceActive && !CBacklog::BacklogOpen && PagesClosed(); }

bool OnBar(const ChoiceItem& item, const MouseData& mouse)
{
    const float top = item.y - w.slide;
    return item.x < mouse.x && mouse.x < item.x + CLayerManager::GetSheetWidth(w.bar) && top < mouse.y &&
           mouse.y < top + CLayerManager::GetSheetHeight(w.bar);
}

// The rectangle a choice's text is laid out in: from the bar's left plus 64 and its middle less
// 18, to the header's width and the screen's bottom.
FontFxRect TextRect(const ChoiceItem& item)
{
    return {static_cast<int>(item.x + 64), static_cast<int>(CLayerManager::GetSheetHeight(w.bar) / 2 + item.y - 18),
            CLayerManager::GetSheetWidth(w.header), static_cast<int>(kScreenBottom)};
}

bool SidebarOpen() { return IsSidebarOpen && IsSidebarOpen(); }

// The bar under the pointer, -1 when none or the side bar covers the window.
int BarUnderPointer(const MouseData& mouse)
{
    if (SidebarOpen()) return -1;
    int bar = -1;
    for (int i = 0; i < w.count; ++i)
        if (OnBar(w.items[i], mouse)) bar = i;
    return bar;
}

// Moves the highlight by the pointer: a bar the pointer comes onto (unless the side bar covers
// the window) becomes the selected one, with the hover sound. A pointer resting on a bar does not
// take the highlight back from the cursor keys. True when the pointer is on bar i.
bool TrackPointer(int i, const MouseData& mouse, bool sidebarOpen)
{
    if (sidebarOpen || !OnBar(w.items[i], mouse)) return false;
    w.hover = true;
    CSystemParts::SetCursorState(1);
    if (w.lastSounded != i && w.pointed != i) {
        w.selected = i;
        CSoundManager::PlaySystemSound(3);
        w.lastSounded = i;
    }
    return true;
}

// Cursor up or down moves the highlight within the choices; the sound plays even when it cannot
// move.
void TrackKeys()
{
    if (KilnInput::GetPadData(0, kPadRepeat, kPadUp)) {
        CSoundManager::PlaySystemSound(3);
        if (w.selected > 0) --w.selected;
        w.lastSounded = w.selected;
    } else if (KilnInput::GetPadData(0, kPadRepeat, kPadDown)) {
        CSoundManager::PlaySystemSound(3);
        if (w.selected < w.count - 1) ++w.selected;
        w.lastSounded = w.selected;
    }
}

} // namespace

void Init()
{
    // CPictureStage::LoadImage is CLayerManager::LoadSheet under its usual name.
    w.header = CLayerManager::LoadSheet("parts\\choice.tga");
    w.bar = CLayerManager::LoadSheet("parts\\choicebar.tga");
    w.highlight = CLayerManager::LoadSheet("parts\\choicebar_over.tga");
    // The characters start six frames apart at the start-up speed (0.1 s at speed 1).
    const float delay = 1.0f / 60.0f / float(SystemManager::EffectSpeed()) * 6.0f;
    for (FontFx*& text : w.texts) {
        if (!text)
            text = FontFx::Create(w.font, CMessageWindow::SystemFont(), OnAppear, OnSlide, CMessageWindow::OnVanish);
        text->SetCharDelay(delay);
    }
    w.count = 0;
    w.selected = w.lastSounded = 0;
    w.hover = false;
}

void Release()
{
    CLayerManager::ReleaseSheet(w.header);
    CLayerManager::ReleaseSheet(w.bar);
    CLayerManager::ReleaseSheet(w.highlight);
    w.header = w.bar = w.highlight = -1;
    // A text releases its font sprite as it goes, but the sprite is the message window's to
    // release, once: each text lets go of it first.
    for (FontFx*& text : w.texts) {
        if (!text) continue;
        text->SetFontSprite(-1);
        text->Release();
        text = nullptr;
    }
    w.font = -1;
}

void SetFontSprite(FontSpriteHandle fontSprite)
{
    w.font = fontSprite;
    for (FontFx* text : w.texts)
        if (text) text->SetFontSprite(fontSprite);
}
FontSpriteHandle FontSprite() { return w.font; }

void Clear() { w.count = 0; }

bool AddChoice(const char* text)
{
    if (w.count >= kMaxChoices || !text) return false;
    ChoiceItem& item = w.items[w.count++];
    memset(item.text, 0, sizeof item.text);
    Sjis::CopyBounded(item.text, sizeof item.text, text);
    return true;
}

void Layout()
{
    if (w.count == 0) return;
    LiveState().choiceActive = 1;
    const int headerHeight = CLayerManager::GetSheetHeight(w.header);
    for (int i = 0; i < w.count; ++i) {
        ChoiceItem& item = w.items[i];
        item.x = static_cast<float>(static_cast<int>(kCentreX) - CLayerManager::GetSheetWidth(w.bar) / 2);
        item.y = static_cast<float>(headerHeight / (w.count + 1) * (i + 1));
        item.alpha = 0;
        if (w.texts[i]) w.texts[i]->SetText(item.text, TextRect(item));
    }
    w.clock = 0;
    w.selected = 0;
    w.lastSounded = 0;
    w.pointed = -1;
    w.slide = kScreenBottom;
    w.hover = false;
}

// The choices' glyphs are queued afresh each frame, also while the window is closed, so that no
// old text is left in the queue for a later draw.
void Update()
{
    w.hover = false;
    CRenderer::ResetFontSprite(w.font);
    if (Shown()) {
        MouseData mouse;
        KilnInput::GetMouseData(&mouse);
        w.clock += Kiln::GetFrameTime();
        const bool sidebarOpen = SidebarOpen();
        int pointed = -1;
        for (int i = 0; i < w.count; ++i) {
            if (TrackPointer(i, mouse, sidebarOpen)) pointed = i;
            if (FontFx* text = w.texts[i]) {
                text->SetTime(w.clock);
                text->Update();
                text->Draw();
            }
        }
        w.pointed = pointed;
        TrackKeys();
    }
    CRenderer::CommitFontSprite(w.font);
}

void Draw()
{
    if (!Shown()) return;
    const int s = SystemManager::EffectSpeed();
    CRenderer::SetBlendMode(1);
    w.slide = w.slide / (s * 0.2f + 1.0f);
    CRenderer::DrawImage(w.header, kCentreX - CLayerManager::GetSheetWidth(w.header) / 2, 16 - w.slide, 0xFFFFFFFF);
    for (int i = 0; i < w.count; ++i) {
        ChoiceItem& item = w.items[i];
        CRenderer::DrawImage(w.bar, item.x, item.y - w.slide, 0xFFFFFFFF);
        if (i == w.selected) item.alpha = 255;
        CRenderer::DrawImage(w.highlight, item.x, item.y - w.slide, uint32_t(item.alpha) << 24 | 0xFFFFFF);
        item.alpha = item.alpha - 8 * s < 0 ? 0 : item.alpha - 8 * s;
    }
    // The five texts share one font sprite, whose queue holds the choices' glyphs alone (the
    // message window draws from its own): one flush renders them all, over the bars, once.
    if (w.count > 0 && w.texts[0]) w.texts[0]->Flush();
}

int GetResult()
{
    // Nothing is chosen while no window is open (an old highlight must not answer a stray Enter),
    // nor while a page, the backlog or a hidden window keeps the player from seeing it (a hidden
    // window takes no input, not even Enter).
    if (!Shown() || !SystemManager::Visible()) return -1;
    MouseData mouse;
    KilnInput::GetMouseData(&mouse);
    // The pointer of this frame decides, not the last update's hover: "getselect" asks before
    // the window's update, and a tap moves and presses in one frame.
    const int bar = mouse.leftState == KilnInput::StatePressed ? BarUnderPointer(mouse) : -1;
    if (bar != -1) w.selected = w.lastSounded = bar;
    else if (!KilnInput::GetPadData(0, kPadRepeat, kPadDecide)) return -1;
    LiveState().choiceActive = 0;
    w.hover = false;
    CSoundManager::PlaySystemSound(4);
    return w.selected;
}

// A frame of 1/60 s, not divided by the speed: n already is; the spiral rides the window's slide.
int OnAppear(FontFxEffect* e) { return FontFxEffects::SpiralIn(e, 120 / SystemManager::EffectSpeed(), 0xFFFFFF, -w.slide); }

int OnSlide(FontFxEffect* e)
{
    e->offsetY = -(w.slide + 1.0f);
    return 0;
}

const FontFx* Text(int index) { return index >= 0 && index < kMaxChoices ? w.texts[index] : nullptr; }

int Count() { return w.count; }
const ChoiceItem& Item(int index) { return w.items[index < 0 ? 0 : index >= kMaxChoices ? kMaxChoices - 1 : index]; }
int Selected() { return w.selected; }
float Slide() { return w.slide; }
bool Hovering() { return w.hover; }
} // namespace CChoiceWindow
