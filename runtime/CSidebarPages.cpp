// The page half of the side bar: the save and load pages that slide in over the game (six slots
// of a page 0-98, each a thumbnail and a label), saving into and loading from a slot, and the
// quick save and quick load.
#include "runtime/CSidebar.h"

#include "files/KilnFile.h"
#include "platform/Kiln.h"
#include "platform/KilnInput.h"
#include "platform/KilnRect.h"
#include "platform/ShiftJis.h"
#include "runtime/CLayerManager.h"
#include "runtime/CMessageWindow.h"
#include "runtime/CRenderer.h"
#include "runtime/CRendererText.h"
#include "runtime/CSoundManager.h"
#include "runtime/CSpriteManager.h"
#include "runtime/CSystemParts.h"
#include "runtime/FontFx.h"
#include "runtime/GameState.h"
#include "runtime/SaveFiles.h"
#include "runtime/SystemManager.h"

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace CSidebar {

namespace {

// --- Data ---------------------------------------------------------------------------------------

constexpr int kSlots = SaveFiles::kSlotsPerPage;
// Pages count from 0, so this is both the upper clamp in Page() and the point where the wheel and
// the next arrow stop.
constexpr int kLastPage = SaveFiles::kPages - 1;

// The label object is made once by CreateLabels and outlives page changes; the thumbnail and the
// label's font sprite are remade by every Build.
struct Slot {
    FontFx* label = nullptr; // its own font sprite holds the label text's glyphs
    ImageHandle thumbnail = -1;
    bool hasSave = false;
    char text[512] = {};
    // Sum of frame times since the slot was last released; it drives the label's animation, so a
    // rebuild starts the animation again.
    float clock = 0.0f;
};

Slot gSlots[kSlots];
FontHandle gFont = -1; // the side-bar font
ImageHandle gPageImage = -1;
ImageHandle gNoData = -1;
ImageHandle gArrows = -1;
FontSpriteHandle gPageNumber = -1;

const RectF kPrevArrow{350, 8, 32, 36};
const RectF kNextArrow{585, 8, 32, 36};

// Slots fill two columns row by row: slot 3 is column 1, row 1, so its thumbnail stands at x = 42
// + 306 = 348, y = 72 + 120 = 192.
int ThumbX(int i) { return 42 + 306 * (i % 2); }
FontFxRect LabelRect(int i)
{
    const int x = 176 + 306 * (i % 2), y = 73 + 120 * (i / 2);
    return {x, y, x + 130, y + 90};
}
int ThumbY(int i) { return 72 + 120 * (i / 2); }


// Hands out the stored setting itself, clamped on each call, so an out-of-range stored value never
// reaches the slot arithmetic and a caller's ++ or -- changes the setting directly.
int& Page()
{
    int& p = gSettings.System.SavePage;
    if (p < 0) p = 0;
    if (p > kLastPage) p = kLastPage;
    return p;
}

// The borders do not count: for the previous arrow x must be 351 to 381, while 350 and 382 miss.
bool StrictlyInside(const RectF& r, int x, int y) { return r.x < x && x < r.x + r.w && r.y < y && y < r.y + r.h; }

// Drops what belongs to one page but keeps the label object. The handles go back to -1 so that a
// second call does not release the same thumbnail twice; hasSave and text keep their values until
// the next Build.
void ReleaseSlot(Slot& s)
{
    if (s.thumbnail != -1) CLayerManager::ReleaseTexture(s.thumbnail);
    s.thumbnail = -1;
    s.clock = 0.0f;
    if (s.label) {
        CRenderer::ReleaseFontSprite(s.label->GetFontSprite());
        s.label->SetFontSprite(-1);
    }
}

// A thumbnail is a picture of the screen and is drawn whole (see LoadOpaqueTexture).
ImageHandle LoadThumbnail(int n) { return CLayerManager::LoadOpaqueTexture(SaveFiles::ThumbnailPath(n).c_str()); }

// Fills the slots for one page. The arrows and the page number do not depend on the page, so they
// are loaded once and kept until ClosePage; each slot is released before it is refilled.
void Build(int page)
{
    if (gArrows == -1) gArrows = CSpriteManager::LoadTexture("parts\\galleryparts.tga");
    // The number font is named by bare file names, so the folder and pack have to be selected
    // before it is loaded.
    KilnFile::SetRootPath("fonts", "fonts.bin");
    for (int c = 1; c <= 9; ++c) KilnFile::SetCategoryPath(c, "");
    if (gPageNumber == -1) gPageNumber = CRenderer::CreateFontSpriteFromFile("number.lfd", "number.lag", 1, 256, 0);
    BuiltPage = page;
    for (int i = 0; i < kSlots; ++i) {
        Slot& s = gSlots[i];
        ReleaseSlot(s);
        const int n = SaveFiles::SlotNumber(page, i);
        s.hasSave = SaveFiles::SlotLabel(n, s.text, sizeof s.text);
        if (s.hasSave) s.thumbnail = LoadThumbnail(n);
        // Without CreateLabels there is no label to fill, but the slot still has its thumbnail.
        if (!s.label) continue;
        s.label->ClearText();
        s.label->ResetNodes();
        s.label->SetFontSprite(CRenderer::CreateFontSprite(s.text, 1, 1024, gFont, 0, 1));
        s.label->SetText(s.text, LabelRect(i));
        // The delay shrinks as the effect speed grows: 1/60 at speed 1, 1/120 at speed 2.
        s.label->SetCharDelay((1.0f / 60.0f) / float(SystemManager::EffectSpeed()));
    }
}

// A press on a slot: saves into it on the save page, loads from it on the load page. True when
// a load replaced the game.
bool PressSlot(int n)
{
    CSoundManager::PlaySystemSound(4);
    if (SystemManager::SavePageOpen) {
        // The result can be dropped because SaveSlot shows its own message on failure, and on
        // success it marks the page for rebuilding.
        SaveSlot(n);
        return false;
    }
    return SystemManager::LoadGame(SaveFiles::SavePath(n).c_str());
}

// The text goes through "%s" so that a percent sign in it is not read as a format.
void Tell(const char* text) { Kiln::MessageBox(Kiln::MB_OK | Kiln::MB_ICONERROR, SJ("セーブ"), "%s", text); }

} // namespace

void UpdatePage()
{
    int& page = Page();
    // Page() is never negative, so a BuiltPage of -1 always leads to a build. Page changes made
    // further down, or by the arrows in DrawPage, are picked up here on the next call.
    if (page != BuiltPage) Build(page);

    MouseData mouse;
    KilnInput::GetMouseData(&mouse);
    // One call turns at most one page, however far the wheel moved: from baseline 0, a reading of
    // -3 on page 5 gives page 6 and baseline -3. The baseline also follows at the first and last
    // page, so turning against the end is not stored up.
    if (mouse.wheel != SystemManager::WheelBaseline) {
        if (mouse.wheel < SystemManager::WheelBaseline && page < kLastPage) ++page;
        else if (mouse.wheel > SystemManager::WheelBaseline && page > 0) --page;
        SystemManager::WheelBaseline = mouse.wheel;
    }

    for (int i = 0; i < kSlots; ++i) {
        const RectF thumb{float(ThumbX(i)), float(ThumbY(i)), float(SaveFiles::kThumbnailWidth),
                          float(SaveFiles::kThumbnailHeight)};
        if (StrictlyInside(thumb, mouse.x, mouse.y)) {
            CSystemParts::SetCursorState(1);
            if (mouse.leftState == KilnInput::StatePressed && PressSlot(SaveFiles::SlotNumber(page, i)))
                return; // the loaded game takes over this frame
        }
        Slot& s = gSlots[i];
        s.clock += Kiln::GetFrameTime();
        if (!s.label) continue;
        // The glyphs are prepared here between reset and commit, and DrawPage flushes them, so
        // UpdatePage has to run before DrawPage.
        CRenderer::ResetFontSprite(s.label->GetFontSprite());
        s.label->SetTime(s.clock);
        s.label->Update();
        s.label->Draw();
        CRenderer::CommitFontSprite(s.label->GetFontSprite());
    }
    CRenderer::ResetFontSprite(gPageNumber);
    char caption[32];
    // Page 0 reads "PAGE 01/99". The total is fixed text and does not follow SaveFiles::kPages.
    snprintf(caption, sizeof caption, "PAGE %02d/99", page + 1);
    CRenderer::DrawText(gPageNumber, caption, 400, 16, 32767.0f, 0xFFFFFFFF);
    CRenderer::CommitFontSprite(gPageNumber);

    // Each call divides the distance by 1 + 0.2 times the speed: at speed 1, 640 becomes 533, then
    // 444. Cutting off the fraction is what lets the slide reach exactly 0.
    PageSlide = static_cast<int>(float(PageSlide) / (float(SystemManager::EffectSpeed()) * 0.2f + 1.0f));

    if (mouse.rightState == KilnInput::StateHeld) {
        ClosePage();
        return;
    }
    if (StrictlyInside(kPrevArrow, mouse.x, mouse.y) || StrictlyInside(kNextArrow, mouse.x, mouse.y))
        CSystemParts::SetCursorState(1);
}

void DrawPage()
{
    // The picture is chosen at the first draw after opening and kept until ClosePage, so changing
    // between save and load needs a close in between. The no-data picture stays loaded for later
    // openings.
    if (gPageImage == -1) {
        gPageImage = CLayerManager::LoadSheet(SystemManager::LoadPageOpen ? "parts\\load.tga" : "parts\\save.tga");
        if (gNoData == -1) gNoData = CLayerManager::LoadSheet("parts\\save_load_nodata.tga");
    }
    CRenderer::DrawImage(gPageImage, float(PageSlide), 0.0f, 0xFFFFFFFF);
    for (int i = 0; i < kSlots; ++i) {
        const float x = float(ThumbX(i) + PageSlide), y = float(ThumbY(i));
        if (gSlots[i].hasSave) {
            const RectF destination{x, y, float(SaveFiles::kThumbnailWidth), float(SaveFiles::kThumbnailHeight)};
            const RectF source{0, 0, float(SaveFiles::kThumbnailWidth), float(SaveFiles::kThumbnailHeight)};
            CRenderer::DrawTexture(gSlots[i].thumbnail, &destination, &source, 0xFFFFFFFF);
        } else {
            CRenderer::DrawImage(gNoData, x, y, 0xFFFFFFFF);
        }
        if (gSlots[i].label) gSlots[i].label->Flush();
    }
    MouseData mouse;
    KilnInput::GetMouseData(&mouse);
    int& page = Page();
    // The arrows are handled after the slots are drawn; the new page is built by the next
    // UpdatePage.
    if (mouse.leftState == KilnInput::StatePressed) {
        if (StrictlyInside(kPrevArrow, mouse.x, mouse.y) && page > 0) --page;
        else if (StrictlyInside(kNextArrow, mouse.x, mouse.y) && page < kLastPage) ++page;
    }
    // The arrows are drawn without PageSlide, so they stand in place while the page and its
    // thumbnails slide in.
    const RectF prevSource{0, 0, 32, 36}, nextSource{64, 0, 32, 36};
    CRenderer::DrawTexture(gArrows, &kPrevArrow, &prevSource, 0xFFFFFFFF);
    CRenderer::DrawTexture(gArrows, &kNextArrow, &nextSource, 0xFFFFFFFF);
    CRenderer::RenderFontSprite(gPageNumber);
}

void ClosePage()
{
    PageSlide = 640;
    SystemManager::SavePageOpen = 0;
    SystemManager::LoadPageOpen = 0;
    // The slots are emptied below, so even the same page must be built again at the next opening.
    BuiltPage = -1;
    for (Slot& s : gSlots) ReleaseSlot(s);
    if (gPageImage != -1) CLayerManager::ReleaseSheet(gPageImage);
    if (gArrows != -1) CLayerManager::ReleaseTexture(gArrows);
    CRenderer::ReleaseFontSprite(gPageNumber);
    gPageImage = gArrows = gPageNumber = -1;
}

namespace {

// The box of a save that could not be written: it says the earlier save is kept only where one
// was there to keep (a failed write leaves the old file as it was).
void TellSaveFailed(const char* what, const std::string& path)
{
    // The save path is converted to the system's form before stat, and only a regular file counts
    // as an earlier save.
    struct stat st;
    const bool earlier = stat(KilnFile::ToOsPath(path.c_str()).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    Tell(earlier ? (std::string(what) + SJ("できませんでした。前のセーブデータはそのまま残っています。")).c_str()
                 : (std::string(what) + SJ("できませんでした。")).c_str());
}

} // namespace

bool SaveSlot(int n)
{
    // SaveFiles::kSlots bounds slot numbers over all pages; the plain kSlots of this half is the
    // count on one page.
    if (n < 0 || n >= SaveFiles::kSlots) return false; // no such slot: nothing to do
    if (!SaveFiles::HasSavePoint()) {
        Tell(SJ("まだセーブできる場面がありません。"));
        return false;
    }
    // The thumbnail is the screen as it stands, without the bar and the page.
    const int w = gSettings.Screen.Width, h = gSettings.Screen.Height;
    // A width or height of zero or less counts as 1 here, since a negative one would turn into a
    // huge size_t; the capture below is then skipped and the save reported as failed.
    std::vector<uint32_t> frame(size_t(w > 0 ? w : 1) * size_t(h > 0 ? h : 1));
    SystemManager::ThumbnailCapture = 1;
    const bool captured = w > 0 && h > 0 && SystemManager::CaptureScene(frame.data(), w, h);
    // Cleared before the result is looked at, so a failed capture does not leave the flag set.
    SystemManager::ThumbnailCapture = 0;
    if (!captured || !SaveFiles::WriteSlot(n, SavePointState(), frame.data(), w, h)) {
        TellSaveFailed(SJ("セーブ"), SaveFiles::SavePath(n));
        return false;
    }
    // The built page may still show the slot's old thumbnail and text; this makes the next
    // UpdatePage read them again.
    BuiltPage = -1;
    return true;
}

// Writes the save-point block alone: no screen is captured, and an open page is not rebuilt.
bool QuickSave()
{
    if (!SaveFiles::HasSavePoint()) {
        Tell(SJ("まだセーブできる場面がありません。"));
        return false;
    }
    if (!SaveFiles::WriteQuickSave(SavePointState())) {
        TellSaveFailed(SJ("クイックセーブ"), SaveFiles::kQuickSavePath);
        return false;
    }
    return true;
}

bool QuickLoad() { return SystemManager::LoadGame(SaveFiles::kQuickSavePath); }

void CreateLabels()
{
    // Lets a repeated call replace the font and labels instead of losing the old ones.
    ReleaseLabels();
    gFont = CRenderer::CreateFont(SJ("ＭＳ Ｐゴシック"), 12, false, false);
    // The labels start without a font sprite; Build gives each one its own. The font must exist
    // first because every label takes its handle.
    for (Slot& s : gSlots) s.label = FontFx::Create(-1, gFont, OnSlotLabelAppear, OnSlotLabelMove, CMessageWindow::OnVanish);
}

// The labels go before the font they were created with, and their null pointers make the page code
// skip them until CreateLabels runs again.
void ReleaseLabels()
{
    for (Slot& s : gSlots) {
        if (s.label) s.label->Release(); // its font sprite goes with it
        s.label = nullptr;
    }
    CRenderer::ReleaseFont(gFont);
    gFont = -1;
}

// A higher speed shortens the spiral: 60 at speed 1, 30 at speed 2. The speed must not be 0, as it
// is the divisor.
int OnSlotLabelAppear(FontFxEffect* e) { return FontFxEffects::SpiralIn(e, 60 / SystemManager::EffectSpeed(), 0x333333, float(PageSlide)); }

int OnSlotLabelMove(FontFxEffect* e)
{
    e->offsetY = float(PageSlide);
    return 0;
}

} // namespace CSidebar
