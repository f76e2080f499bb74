// The choice window: five choice records, the three pictures, the highlight and its input.
#include "runtime/CChoiceWindow.h"

#include "platform/Kiln.h"
#include "platform/KilnInput.h"
#include "platform/ShiftJis.h"
#include "runtime/CBacklog.h"
#include "runtime/CRenderer.h"
#include "runtime/CSoundManager.h"
#include "runtime/CSystemParts.h"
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
    int selected = 0;
    int lastSounded = 0;
    bool hover = false;
    float slide = 0;
    float clock = 0;
};

Window w;

int Speed()
{
    const int s = gSettings.Effect.Speed;
    return s < 1 ? 1 : s > 3 ? 3 : s;
}

bool PagesClosed() { return !SystemManager::SavePageOpen && !SystemManager::LoadPageOpen; }

bool Shown() { return LiveState().choiceActive && !CBacklog::BacklogOpen && PagesClosed(); }

bool OnBar(const ChoiceItem& item, const MouseData& mouse)
{
    const float top = item.y - w.slide;
    return item.x < mouse.x && mouse.x < item.x + CLayerManager::GetSheetWidth(w.bar) && top < mouse.y &&
           mouse.y < top + CLayerManager::GetSheetHeight(w.bar);
}

// Where a choice's text starts (its FontFx rectangle's top-left).
void TextOrigin(const ChoiceItem& item, int* left, int* top)
{
    *left = static_cast<int>(item.x + 64);
    *top = static_cast<int>(CLayerManager::GetSheetHeight(w.bar) / 2 + item.y - 18);
}

} // namespace

void Init()
{
    // CPictureStage::LoadImage is CLayerManager::LoadSheet under its usual name.
    w.header = CLayerManager::LoadSheet("parts\\choice.tga");
    w.bar = CLayerManager::LoadSheet("parts\\choicebar.tga");
    w.highlight = CLayerManager::LoadSheet("parts\\choicebar_over.tga");
    // for each text: FontFx::Create(font sprite, system font, OnAppear, OnSlide, CMessageWindow::OnVanish),
    // with the character delay (1/60) / Effect/Speed x 6 seconds.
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
    // Each text: CListNode::Release; the shared font sprite is its owner's to release, once.
    w.font = -1;
}

void SetFontSprite(FontSpriteHandle fontSprite) { w.font = fontSprite; }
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
        // FontFx::SetText(texts[i], item.text, rect: TextOrigin, right header width, bottom 480);
    }
    w.clock = 0;
    w.selected = 0;
    w.lastSounded = 0;
    w.slide = kScreenBottom;
    w.hover = false;
}

void Update()
{
    w.hover = false;
    if (!Shown()) return;
    MouseData mouse;
    KilnInput::GetMouseData(&mouse);
    w.clock += Kiln::GetFrameTime();
    const bool sidebarOpen = IsSidebarOpen && IsSidebarOpen();
    for (int i = 0; i < w.count; ++i) {
        if (!sidebarOpen && OnBar(w.items[i], mouse)) {
            w.hover = true;
            CSystemParts::SetCursorState(1);
            if (w.lastSounded != i) {
                w.selected = i;
                CSoundManager::PlaySystemSound(3);
                w.lastSounded = i;
            }
        }
        // FontFx::SetTime(texts[i], w.clock); FontFx::Update(texts[i]); FontFx::Draw(texts[i]);
    }
    // The sound plays even when the highlight cannot move.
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

void Draw()
{
    if (!Shown()) return;
    const int s = Speed();
    CRenderer::SetBlendMode(1);
    w.slide = w.slide / (s * 0.2f + 1.0f);
    CRenderer::DrawImage(w.header, kCentreX - CLayerManager::GetSheetWidth(w.header) / 2, 16 - w.slide, 0xFFFFFFFF);
    CRenderer::ResetFontSprite(w.font);
    for (int i = 0; i < w.count; ++i) {
        ChoiceItem& item = w.items[i];
        CRenderer::DrawImage(w.bar, item.x, item.y - w.slide, 0xFFFFFFFF);
        if (i == w.selected) item.alpha = 255;
        CRenderer::DrawImage(w.highlight, item.x, item.y - w.slide, uint32_t(item.alpha) << 24 | 0xFFFFFF);
        item.alpha = item.alpha - 8 * s < 0 ? 0 : item.alpha - 8 * s;
        // FontFx::Flush(texts[i]); until the texts animate, each is drawn plainly in its place.
        if (w.font != -1) {
            int left, top;
            TextOrigin(item, &left, &top);
            CRenderer::DrawText(w.font, item.text, left, static_cast<int>(top - w.slide), 0.0f, 0xFFFFFFFF);
        }
    }
    // The font sprite carries the choices' glyphs alone (the message window keeps its own).
    if (w.font != -1) {
        CRenderer::CommitFontSprite(w.font);
        CRenderer::RenderFontSprite(w.font);
    }
}

int GetResult()
{
    // Nothing is chosen while no window is open: an old highlight must not answer a stray Enter.
    if (!LiveState().choiceActive || !PagesClosed()) return -1;
    MouseData mouse;
    KilnInput::GetMouseData(&mouse);
    const bool click = mouse.leftState == KilnInput::StatePressed && w.hover;
    if (!click && !KilnInput::GetPadData(0, kPadRepeat, kPadDecide)) return -1;
    LiveState().choiceActive = 0;
    CSoundManager::PlaySystemSound(4);
    return w.selected;
}

int Count() { return w.count; }
const ChoiceItem& Item(int index) { return w.items[index < 0 ? 0 : index >= kMaxChoices ? kMaxChoices - 1 : index]; }
int Selected() { return w.selected; }
float Slide() { return w.slide; }
bool Hovering() { return w.hover; }
ImageHandle HeaderImage() { return w.header; }

} // namespace CChoiceWindow
