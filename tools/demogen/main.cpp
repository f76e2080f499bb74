// demogen: draws the demo game's pictures and synthesises its sounds.
//   demogen pictures OUT     backgrounds, characters, event pictures and thumbnails, the parts
//                            and effect sheets, into OUT/<folder>/...
//   demogen sounds OUT       system sounds and effects (WAVE) into OUT/systemse and OUT/se, and
//                            the music sources OUT/bgm-src/*.wav (the caller encodes them)
//   demogen movie OUT        the movie's frames OUT/frame%03d.ppm and its tone OUT/tone.wav
//   demogen sidebar-ini      prints the settings' [Sidebar] section that fits the side bar's art
// Everything is drawn from code, so the same run always gives the same files.
#include "tools/demogen/Canvas.h"
#include "tools/demogen/Sound.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string gOut;
bool gFailed = false;

void Save(const Canvas& c, const std::string& name, int depth, bool rle)
{
    const fs::path path = fs::path(gOut) / name;
    fs::create_directories(path.parent_path());
    if (!c.SaveTga(path.string(), depth, rle)) {
        fprintf(stderr, "demogen: cannot write %s\n", path.c_str());
        gFailed = true;
    }
}

// A repeatable pseudo-random sequence.
struct Random {
    unsigned state;
    explicit Random(unsigned seed) : state(seed) {}
    float Next() { return float((state = state * 1103515245u + 12345u) >> 8 & 0xFFFFFF) / float(0x1000000); }
    float Range(float a, float b) { return a + (b - a) * Next(); }
};

// --- Backgrounds ------------------------------------------------------------------------------

void Stars(Canvas& c, int count, int maxY, unsigned seed)
{
    Random r(seed);
    for (int i = 0; i < count; ++i) {
        const float x = r.Range(0, float(c.width)), y = r.Range(0, float(maxY)), s = r.Range(0.6f, 1.6f);
        c.Ellipse(x, y, s, s, Argb(int(r.Range(120, 255)), 255, 255, 235));
    }
}

// A line of hills: a silhouette from the height function over the whole width down to the base
// row (where the function reaches the base the silhouette has no height).
template <class F> void Hills(Canvas& c, uint32_t colour, float base, F height)
{
    std::vector<std::pair<float, float>> pts;
    for (int x = 0; x <= c.width; x += 4) pts.push_back({float(x), std::min(base, float(height(float(x))))});
    pts.push_back({float(c.width), base});
    pts.push_back({0, base});
    c.Polygon(pts, colour);
}

void Sea(Canvas& c, int horizon, uint32_t top, uint32_t bottom, uint32_t glint, unsigned seed)
{
    for (int y = horizon; y < c.height; ++y) {
        const uint32_t col = Mix(top, bottom, float(y - horizon) / float(c.height - horizon));
        for (int x = 0; x < c.width; ++x) c.At(x, y) = col;
    }
    Random r(seed);
    for (int i = 0; i < 160; ++i) {
        const float y = r.Range(float(horizon + 4), float(c.height));
        const float w = 6 + (y - horizon) * 0.15f;
        const float x = r.Range(0, float(c.width));
        c.Line(x, y, x + w, y, 1.5f, glint);
    }
}

void Lighthouse(Canvas& c, float x, float base, float scale, uint32_t body, bool lit)
{
    const float h = 150 * scale, w0 = 22 * scale, w1 = 14 * scale;
    c.Polygon({{x - w0, base}, {x + w0, base}, {x + w1, base - h}, {x - w1, base - h}}, body);
    for (int k = 1; k < 4; ++k) {
        const float y = base - h * k / 4;
        const float w = w0 + (w1 - w0) * k / 4;
        c.Polygon({{x - w, y}, {x + w, y}, {x + w, y - 10 * scale}, {x - w, y - 10 * scale}}, Argb(255, 190, 50, 50));
    }
    c.FillRect(int(x - w1 - 4 * scale), int(base - h - 24 * scale), int(2 * w1 + 8 * scale), int(24 * scale), body);
    c.Polygon({{x - w1 - 6 * scale, base - h - 24 * scale}, {x + w1 + 6 * scale, base - h - 24 * scale}, {x, base - h - 44 * scale}}, body);
    if (lit) c.Glow(x, base - h - 12 * scale, 90 * scale, Argb(220, 255, 240, 170));
}

Canvas TitleBackground()
{
    Canvas c(640, 480, Argb(255, 0, 0, 0));
    c.VerticalGradient(0, 300, Argb(255, 16, 20, 56), Argb(255, 120, 70, 110));
    Stars(c, 140, 220, 7);
    c.Glow(470, 120, 60, Argb(255, 255, 250, 220));
    c.Ellipse(470, 120, 26, 26, Argb(255, 255, 252, 235));
    Sea(c, 300, Argb(255, 40, 40, 90), Argb(255, 8, 10, 30), Argb(110, 230, 210, 255), 3);
    Hills(c, Argb(255, 14, 12, 28), 306, [](float x) { return 310 - 50 * std::exp(-std::pow((x - 130) / 90, 2)); });
    Lighthouse(c, 130, 275, 1.0f, Argb(255, 24, 20, 38), true);
    c.TextCentred(0, 40, 640, 60, 44, "灯台守の手紙", Argb(255, 255, 246, 220));
    c.TextCentred(0, 96, 640, 30, 18, "Sablewick デモ", Argb(200, 230, 220, 255));
    return c;
}

Canvas Seaside()
{
    Canvas c(640, 480);
    c.VerticalGradient(0, 260, Argb(255, 90, 160, 230), Argb(255, 200, 230, 250));
    Random r(11);
    for (int i = 0; i < 6; ++i) {
        const float x = r.Range(40, 600), y = r.Range(40, 160);
        for (int k = 0; k < 5; ++k) c.Ellipse(x + k * 18 - 36, y + std::sin(float(k)) * 6, 30, 16, Argb(230, 255, 255, 255));
    }
    Sea(c, 260, Argb(255, 60, 130, 200), Argb(255, 20, 70, 140), Argb(150, 255, 255, 255), 5);
    Hills(c, Argb(255, 226, 206, 160), 480, [](float x) { return 400 + 20 * std::sin(x / 90); });
    Hills(c, Argb(255, 90, 130, 70), 268, [](float x) { return 272 - 70 * std::exp(-std::pow((x - 540) / 120, 2)); });
    Lighthouse(c, 540, 215, 0.7f, Argb(255, 240, 240, 235), false);
    return c;
}

Canvas Town()
{
    Canvas c(640, 480);
    c.VerticalGradient(0, 480, Argb(255, 250, 150, 80), Argb(255, 90, 40, 80));
    c.Glow(320, 330, 200, Argb(200, 255, 220, 120));
    // the buildings stand on a wet street that shines with the sky, where passers-by show
    constexpr float street = 392;
    c.VerticalGradient(int(street), 480, Argb(255, 200, 120, 90), Argb(255, 150, 80, 90));
    c.FillRect(0, int(street), 640, 3, Argb(255, 90, 50, 60)); // the kerb
    Random r(21);
    float x = -10;
    while (x < 650) {
        const float w = r.Range(50, 110), h = r.Range(100, 220);
        const uint32_t body = Argb(255, 50 + int(r.Range(0, 20)), 30, 50);
        c.FillRect(int(x), int(street - h), int(w), int(h), body);
        c.Polygon({{x - 6, street - h}, {x + w + 6, street - h}, {x + w / 2, street - h - 30}}, body);
        for (float wy = street - h + 20; wy < street - 20; wy += 34)
            for (float wx = x + 10; wx < x + w - 16; wx += 24)
                if (r.Next() < 0.6f) c.FillRect(int(wx), int(wy), 12, 16, Argb(255, 255, 214, 120));
        x += w + r.Range(4, 20);
    }
    return c;
}

Canvas Room()
{
    Canvas c(640, 480, Argb(255, 120, 92, 70));
    c.VerticalGradient(0, 360, Argb(255, 226, 208, 178), Argb(255, 196, 172, 140));
    c.VerticalGradient(360, 480, Argb(255, 130, 90, 60), Argb(255, 90, 60, 40));
    for (int y = 370; y < 480; y += 22) c.FillRect(0, y, 640, 2, Argb(120, 60, 40, 25));
    // window with the sea behind it
    c.FillRect(380, 60, 200, 170, Argb(255, 110, 80, 60));
    Canvas sea = Seaside().Scaled(184, 154);
    for (int j = 0; j < 154; ++j)
        for (int i = 0; i < 184; ++i) c.At(388 + i, 68 + j) = sea.At(i, j);
    c.FillRect(476, 68, 8, 154, Argb(255, 110, 80, 60));
    c.FillRect(388, 140, 184, 8, Argb(255, 110, 80, 60));
    c.Glow(480, 150, 220, Argb(90, 255, 250, 220));
    // shelf and desk
    c.FillRect(60, 120, 220, 12, Argb(255, 100, 70, 50));
    for (int i = 0; i < 9; ++i) c.FillRect(70 + i * 22, 70, 16, 50, Mix(Argb(255, 160, 50, 50), Argb(255, 50, 90, 150), i / 8.0f));
    c.RoundRect(40, 300, 300, 30, 6, Argb(255, 110, 76, 52));
    c.FillRect(60, 330, 16, 110, Argb(255, 90, 60, 40));
    c.FillRect(304, 330, 16, 110, Argb(255, 90, 60, 40));
    c.FillRect(150, 286, 80, 14, Argb(255, 250, 246, 236)); // the letter
    return c;
}

Canvas Night()
{
    Canvas c(640, 480);
    c.VerticalGradient(0, 320, Argb(255, 4, 8, 30), Argb(255, 30, 40, 90));
    Stars(c, 260, 300, 31);
    c.Ellipse(120, 90, 30, 30, Argb(255, 250, 246, 220));
    c.Ellipse(132, 82, 28, 28, Argb(255, 8, 12, 40));
    Sea(c, 320, Argb(255, 20, 30, 70), Argb(255, 2, 4, 16), Argb(90, 200, 210, 255), 9);
    Hills(c, Argb(255, 6, 6, 14), 326, [](float x) { return 330 - 90 * std::exp(-std::pow((x - 470) / 110, 2)); });
    Lighthouse(c, 470, 250, 0.9f, Argb(255, 10, 10, 20), true);
    c.Polygon({{470, 120}, {640, 60}, {640, 150}}, Argb(60, 255, 240, 170));
    return c;
}

// --- Characters -------------------------------------------------------------------------------

// A standing figure in silhouette-and-shade style: hair, face, body in the colours given.
Canvas Character(uint32_t hair, uint32_t clothes, uint32_t accent, bool longHair)
{
    Canvas c(280, 440);
    const float cx = 140;
    if (longHair) c.Polygon({{cx - 62, 70}, {cx + 62, 70}, {cx + 74, 250}, {cx - 74, 250}}, hair);
    // body: shoulders to hem
    c.Polygon({{cx - 40, 170}, {cx + 40, 170}, {cx + 92, 230}, {cx + 110, 440}, {cx - 110, 440}, {cx - 92, 230}}, clothes);
    c.Polygon({{cx - 22, 170}, {cx + 22, 170}, {cx, 215}}, accent);
    c.FillRect(int(cx - 14), 150, 28, 26, Argb(255, 250, 222, 200)); // neck
    c.Ellipse(cx, 110, 52, 62, Argb(255, 252, 228, 208));            // face
    c.Polygon({{cx - 58, 100}, {cx - 50, 50}, {cx, 36}, {cx + 50, 50}, {cx + 58, 100}, {cx + 30, 70}, {cx - 20, 78}}, hair);
    c.Ellipse(cx, 62, 56, 30, hair);
    // a fringe with a ragged edge over the forehead
    std::vector<std::pair<float, float>> fringe = {{cx - 58, 100}, {cx - 56, 60}, {cx + 56, 60}, {cx + 58, 100}};
    for (int k = 8; k >= 0; --k) fringe.push_back({cx - 54 + 13.5f * float(k), k % 2 ? 78.0f : 92.0f + float(k % 3) * 3});
    c.Polygon(fringe, hair);
    c.Line(cx - 30, 56, cx - 10, 50, 3, Argb(90, 255, 255, 255)); // a highlight on the hair
    c.FillRect(int(cx - 14), 170, 28, 5, Argb(50, 120, 60, 40));    // the chin's shadow on the neck
    // sleeves: the arms hang at the sides
    c.Polygon({{cx - 92, 230}, {cx - 70, 240}, {cx - 84, 400}, {cx - 104, 396}}, Mix(clothes, Argb(255, 0, 0, 0), 0.15f));
    c.Polygon({{cx + 92, 230}, {cx + 70, 240}, {cx + 84, 400}, {cx + 104, 396}}, Mix(clothes, Argb(255, 0, 0, 0), 0.15f));
    c.Ellipse(cx - 94, 404, 10, 12, Argb(255, 252, 228, 208));
    c.Ellipse(cx + 94, 404, 10, 12, Argb(255, 252, 228, 208));
    c.Ellipse(cx - 20, 118, 6, 9, Argb(255, 60, 40, 50));
    c.Ellipse(cx + 20, 118, 6, 9, Argb(255, 60, 40, 50));
    c.Ellipse(cx - 19, 115, 2, 3, Argb(255, 255, 255, 255));
    c.Ellipse(cx + 21, 115, 2, 3, Argb(255, 255, 255, 255));
    c.Line(cx - 8, 146, cx + 8, 146, 2, Argb(255, 200, 100, 100));
    c.Ellipse(cx - 32, 134, 9, 5, Argb(70, 255, 120, 120));
    c.Ellipse(cx + 32, 134, 9, 5, Argb(70, 255, 120, 120));
    c.Line(cx - 70, 250, cx - 80, 400, 3, Argb(60, 0, 0, 0)); // folds
    c.Line(cx + 70, 250, cx + 80, 400, 3, Argb(60, 0, 0, 0));
    return c;
}

// --- Event pictures ---------------------------------------------------------------------------

Canvas EventLight()
{
    Canvas c = Night();
    c.Polygon({{470, 120}, {0, 40}, {0, 200}}, Argb(90, 255, 240, 170));
    Canvas a = Character(Argb(255, 90, 50, 40), Argb(255, 230, 230, 240), Argb(255, 200, 60, 80), true).Scaled(140, 220);
    for (int j = 0; j < 220; ++j)
        for (int i = 0; i < 140; ++i) c.Blend(180 + i, 260 + j, Mix(a.At(i, j), Argb(a.At(i, j) >> 24, 20, 20, 40), 0.75f));
    c.TextCentred(0, 420, 640, 40, 20, "――灯りは、まだ消えていない。", Argb(230, 255, 250, 230));
    return c;
}

Canvas EventHome()
{
    Canvas c = Room();
    c.FillRect(0, 0, 640, 480, Argb(70, 255, 170, 90));
    c.RoundRect(200, 160, 240, 170, 8, Argb(255, 250, 246, 236));
    for (int k = 0; k < 6; ++k) c.Line(220, 190 + k * 22, 420, 190 + k * 22, 1, Argb(120, 120, 110, 100));
    c.Text(226, 176, 18, "蓮へ", Argb(255, 60, 50, 60));
    c.Text(236, 206, 16, "帰る場所は、ここにある。", Argb(255, 60, 50, 60));
    return c;
}

// --- Text-layer and system parts --------------------------------------------------------------

// The message window. Its right end stays left of x 583, where the closed side bar's tab
// begins, with the log button (Backlog/TextWindow) inside it; the text's rectangle ends at 570
// and its four lines (y 368 to 464 at TextWindow/Y 336) stand inside the box.
Canvas TextWindow()
{
    Canvas c(640, 144);
    c.RoundRect(8, 24, 570, 116, 12, Argb(190, 10, 16, 40));
    c.RoundRect(8, 24, 570, 2, 1, Argb(220, 180, 200, 255));
    c.RoundRect(8, 0, 150, 28, 8, Argb(210, 40, 60, 120)); // name plate
    c.RoundRect(504, 4, 60, 20, 6, Argb(230, 60, 80, 140)); // the log button (Backlog/TextWindow)
    c.TextCentred(504, 4, 60, 20, 12, "LOG", Argb(255, 230, 236, 255));
    return c;
}

Canvas Emergency()
{
    Canvas c(640, 480, Argb(255, 236, 236, 236));
    c.FillRect(0, 0, 640, 24, Argb(255, 0, 60, 150));
    c.Text(8, 4, 14, "表計算 - 売上集計.xls", Argb(255, 255, 255, 255));
    for (int y = 48; y < 480; y += 20) c.FillRect(0, y, 640, 1, Argb(255, 190, 190, 190));
    for (int x = 40; x < 640; x += 90) c.FillRect(x, 24, 1, 456, Argb(255, 190, 190, 190));
    Random r(5);
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 6; ++col)
            c.Text(46 + col * 90, 51 + row * 20, 12, std::to_string(int(r.Range(100, 99999))), Argb(255, 20, 20, 20));
    return c;
}

Canvas SystemParts()
{
    Canvas c(96, 72);
    // click-wait mark (0, 0): a small downward triangle
    c.Polygon({{5, 7}, {19, 7}, {12, 18}}, Argb(255, 255, 230, 150));
    // cursors (24 x state, 24): an arrow in four tints
    const uint32_t tints[4] = {Argb(255, 255, 255, 255), Argb(255, 255, 210, 120), Argb(255, 150, 220, 255), Argb(255, 255, 150, 150)};
    for (int s = 0; s < 4; ++s) {
        const float x = float(24 * s), y = 24;
        c.Polygon({{x + 1, y + 1}, {x + 1, y + 20}, {x + 6, y + 15}, {x + 10, y + 23}, {x + 13, y + 22}, {x + 9, y + 14}, {x + 16, y + 14}},
                  Argb(255, 20, 20, 20));
        c.Polygon({{x + 3, y + 4}, {x + 3, y + 16}, {x + 6.5f, y + 12.5f}, {x + 10.5f, y + 20}, {x + 11, y + 19.5f}, {x + 7.5f, y + 12}, {x + 12, y + 12}},
                  tints[s]);
    }
    // voice-replay icon (0, 48): a speaker
    c.FillRect(4, 57, 5, 7, Argb(255, 200, 220, 255));
    c.Polygon({{9, 57}, {15, 52}, {15, 69}, {9, 64}}, Argb(255, 200, 220, 255));
    c.Line(18, 56, 20, 60, 1.5f, Argb(255, 200, 220, 255));
    c.Line(20, 61, 18, 65, 1.5f, Argb(255, 200, 220, 255));
    return c;
}

// --- The side bar -------------------------------------------------------------------------------
//
// The bar is 215 pixels wide: a fully open bar stands at x 425 and reaches the screen's right
// edge. A closed bar shows its leftmost 57 pixels, so that column is a tab: a handle at the top
// (the pointer opens the bar there) and, below y 305 where the pointer does not open it, the
// controls that work while the bar is closed (skip, auto, save, load, quick save and load, the
// master volume). The menu proper stands right of the tab and is only seen while the bar is out.
//
// A switch's picture is shown while the switch is off, so the bar itself shows each switch's
// lamp lit ("ON") and the picture covers it with the unlit one ("OFF"). When a switch turns, a
// particle of its old look flies off: it is cut from the sheet at the picture's own place when
// the switch turns on, and 35 pixels left of it (16 for a voice switch) when it turns off, so
// the lit lamp stands there in the sheet.
constexpr int kBarWidth = 215, kTabWidth = 57, kMenuLeft = 62, kMenuWidth = 146;
constexpr int kTabTop = 312;  // below the band where the pointer opens the bar
constexpr int kWideShift = 35, kNarrowShift = 16;

enum class Kind { Button, Slider, Switch, Hidden };
struct SidebarControl {
    const char* name; // the settings key
    const char* label;
    Kind kind;
    int x, y, w, h; // on the bar (x from its left edge, y on the screen)
    const char* tip;
};
const SidebarControl kSidebar[] = {
    {"Title", "タイトルへ", Kind::Button, kMenuLeft, 14, kMenuWidth, 18, "タイトルへ"},
    {"Quit", "終了", Kind::Button, kMenuLeft, 36, kMenuWidth, 18, "終了"},
    {"Network", "", Kind::Hidden, 0, 0, 0, 0, nullptr},
    {"Emergency", "緊急回避", Kind::Button, kMenuLeft, 58, kMenuWidth, 18, "緊急回避（右ボタン長押しで戻ります）"},
    {"SkipAll", "", Kind::Hidden, 0, 0, 0, 0, nullptr},
    {"SkipRead", "", Kind::Hidden, 0, 0, 0, 0, nullptr},
    {"MessageSpeedNormal", "普通", Kind::Button, kMenuLeft, 102, 71, 18, "文字速度：普通"},
    {"MessageSpeedFast", "高速", Kind::Button, kMenuLeft + 75, 102, 71, 18, "文字速度：高速"},
    {"ModeWindow", "ウィンドウ", Kind::Button, kMenuLeft, 142, 71, 18, "ウィンドウで遊ぶ"},
    {"ModeFull", "全画面", Kind::Button, kMenuLeft + 75, 142, 71, 18, "全画面で遊ぶ"},
    {"EffectSwitch", "", Kind::Switch, kMenuLeft + 112, 166, 34, 18, "エフェクトの入／切"},
    {"EffectHigh", "高", Kind::Button, kMenuLeft, 188, 46, 18, "効果：高（60コマ）"},
    {"EffectMid", "中", Kind::Button, kMenuLeft + 50, 188, 46, 18, "効果：中（30コマ）"},
    {"EffectLow", "低", Kind::Button, kMenuLeft + 100, 188, 46, 18, "効果：低（20コマ）"},
    {"AutoVolume", "オート速度", Kind::Slider, kMenuLeft, 232, 108, 18, "オート速度を変える"},
    {"AutoSwitch", "", Kind::Switch, kMenuLeft + 112, 232, 34, 18, "オートの入／切"},
    {"VoiceVolume", "ボイス", Kind::Slider, kMenuLeft, 254, 108, 18, "ボイス音量を変える"},
    {"VoiceSwitch", "", Kind::Switch, kMenuLeft + 112, 254, 34, 18, "ボイスの入／切"},
    {"SeVolume", "効果音", Kind::Slider, kMenuLeft, 276, 108, 18, "効果音量を変える"},
    {"SeSwitch", "", Kind::Switch, kMenuLeft + 112, 276, 34, 18, "効果音の入／切"},
    {"BgmVolume", "BGM", Kind::Slider, kMenuLeft, 298, 108, 18, "BGM音量を変える"},
    {"BgmSwitch", "", Kind::Switch, kMenuLeft + 112, 298, 34, 18, "BGMの入／切"},
    {"Skip", "スキップ", Kind::Button, 4, kTabTop + 6, 49, 18, "スキップ"},
    {"Auto", "オート", Kind::Button, 4, kTabTop + 28, 49, 18, "オートモード"},
    {"Save", "セーブ", Kind::Button, 4, kTabTop + 50, 49, 18, "セーブ"},
    {"Load", "ロード", Kind::Button, 4, kTabTop + 72, 49, 18, "ロード"},
    {"Volume", "音量", Kind::Slider, 4, kTabTop + 138, 49, 14, "全体音量を変える"},
    {"QuickSave", "Qセーブ", Kind::Button, 4, kTabTop + 94, 49, 18, "クイックセーブ"},
    {"QuickLoad", "Qロード", Kind::Button, 4, kTabTop + 116, 49, 18, "クイックロード"},
};
const char* const kVoiceLabels[4] = {"灯", "蓮", "祖", "他"};
constexpr int kVoiceY = 358, kVoiceW = 16, kVoiceH = 18;
int VoiceX(int v) { return kMenuLeft + 66 + 20 * v; }

std::string Lower(std::string s)
{
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Where each control's picture lies in the parts sheet: a running cursor, row by row.
struct SheetPlace {
    int x = 0, y = 0;
};
struct SidebarSheet {
    SheetPlace places[std::size(kSidebar)];
    SheetPlace voices[4];
};

SidebarSheet PlaceSidebarPictures()
{
    SidebarSheet s;
    int x = 0, y = 0, rowHeight = 0;
    auto take = [&](int w, int h) {
        if (x + w > 256) x = 0, y += rowHeight + 2, rowHeight = 0;
        SheetPlace p{x, y};
        x += w + 2;
        rowHeight = std::max(rowHeight, h);
        return p;
    };
    for (size_t i = 0; i < std::size(kSidebar); ++i) {
        const SidebarControl& c = kSidebar[i];
        if (c.kind == Kind::Hidden) continue;
        // a switch's lit lamp stands one shift left of its picture
        const int lead = c.kind == Kind::Switch ? kWideShift : 0;
        SheetPlace p = take(lead + c.w, c.h);
        p.x += lead;
        s.places[i] = p;
    }
    for (int v = 0; v < 4; ++v) {
        SheetPlace p = take(kNarrowShift + kVoiceW, kVoiceH);
        p.x += kNarrowShift;
        s.voices[v] = p;
    }
    return s;
}

// The settings' [Sidebar] section for this layout (demo/sablewick.ini holds it).
void PrintSidebarSettings()
{
    const SidebarSheet sheet = PlaceSidebarPictures();
    printf("[Sidebar]\r\n");
    for (size_t i = 0; i < std::size(kSidebar); ++i) {
        const SidebarControl& c = kSidebar[i];
        const SheetPlace& p = sheet.places[i];
        if (c.tip) printf("%sTips=parts\\tips_%s.tga\r\n", c.name, Lower(c.name).c_str());
        printf("%s=%d,%d,%d,%d,%d,%d,%d,%d\r\n", c.name, c.x, c.y, c.w, c.h, p.x, p.y, c.w, c.h);
    }
    printf("CharaVoiceTips=parts\\tips_charavoice.tga\r\n");
    for (int v = 0; v < 4; ++v)
        printf("CharaVoice[%02d]=%d,%d,%d,%d,%d,%d,%d,%d\r\n", v, VoiceX(v), kVoiceY, kVoiceW, kVoiceH, sheet.voices[v].x,
               sheet.voices[v].y, kVoiceW, kVoiceH);
}

const uint32_t kBarInk = Argb(255, 206, 214, 236);   // labels on the bar
const uint32_t kBarDim = Argb(255, 120, 130, 160);   // headings
const uint32_t kLit = Argb(255, 92, 124, 214);       // a chosen or pointed button
const uint32_t kLampOn = Argb(255, 120, 220, 140);
const uint32_t kLampOff = Argb(255, 70, 74, 90);

void Lamp(Canvas& c, int x, int y, int w, int h, bool on, const char* text)
{
    c.RoundRect(x, y, w, h, 4, on ? kLampOn : kLampOff);
    c.TextCentred(x, y, w, h, 11, text, on ? Argb(255, 10, 40, 20) : Argb(255, 150, 154, 170));
}

void SidebarSheets()
{
    const SidebarSheet sheet = PlaceSidebarPictures();
    Canvas bar(kBarWidth, 480);
    // the tab: the handle, then the column of controls that work while the bar is closed
    bar.RoundRect(0, 8, kTabWidth + 8, 120, 10, Argb(235, 12, 18, 42));
    bar.FillRect(0, 8, 3, 120, Argb(255, 120, 150, 230));
    bar.Polygon({{14, 24}, {26, 16}, {26, 32}}, kBarInk);
    const char* const handle[] = {"メ", "ニ", "ュ", "ー"};
    for (int k = 0; k < 4; ++k) bar.TextCentred(28, 14 + 26 * k, 24, 26, 16, handle[k], kBarInk);
    bar.RoundRect(0, kTabTop, kTabWidth + 8, 160, 10, Argb(235, 12, 18, 42));
    bar.FillRect(0, kTabTop, 3, 160, Argb(255, 120, 150, 230));
    // the menu, right of the tab
    bar.RoundRect(kTabWidth + 1, 0, kBarWidth - kTabWidth - 1, 480, 10, Argb(248, 12, 18, 42));
    bar.FillRect(kTabWidth + 1, 0, 2, 480, Argb(255, 120, 150, 230));
    bar.Text(kMenuLeft, 84, 12, "文字速度", kBarDim);
    bar.Text(kMenuLeft, 124, 12, "画面", kBarDim);
    bar.Text(kMenuLeft, 168, 12, "エフェクト", kBarInk);
    bar.Text(kMenuLeft, 214, 12, "音量と入／切", kBarDim);
    bar.Text(kMenuLeft, 340, 12, "ボイス（人物ごと）", kBarDim);
    Canvas parts(256, 512);
    for (size_t i = 0; i < std::size(kSidebar); ++i) {
        const SidebarControl& s = kSidebar[i];
        const SheetPlace& p = sheet.places[i];
        switch (s.kind) {
        case Kind::Hidden:
            break;
        case Kind::Button:
            bar.RoundRect(s.x, s.y, s.w, s.h, 4, Argb(255, 30, 40, 74));
            bar.TextCentred(s.x, s.y, s.w, s.h, 12, s.label, kBarInk);
            parts.RoundRect(p.x, p.y, s.w, s.h, 4, kLit);
            parts.TextCentred(p.x, p.y, s.w, s.h, 12, s.label, Argb(255, 255, 255, 255));
            break;
        case Kind::Slider:
            bar.RoundRect(s.x, s.y, s.w, s.h, 3, Argb(255, 30, 40, 74));
            bar.Text(s.x + 4, s.y + (s.h - 14) / 2, 12, s.label, kBarInk);
            for (int r = 0; r < s.h; ++r)
                for (int x = 0; x < s.w; ++x)
                    parts.At(p.x + x, p.y + r) = Mix(Argb(255, 60, 130, 220), Argb(255, 150, 220, 255), float(x) / float(s.w - 1));
            parts.Text(p.x + 4, p.y + (s.h - 14) / 2, 12, s.label, Argb(255, 10, 20, 40));
            break;
        case Kind::Switch:
            Lamp(bar, s.x, s.y, s.w, s.h, true, "ON");
            Lamp(parts, p.x, p.y, s.w, s.h, false, "OFF");
            Lamp(parts, p.x - kWideShift, p.y, s.w, s.h, true, "ON");
            break;
        }
    }
    for (int v = 0; v < 4; ++v) {
        const SheetPlace& p = sheet.voices[v];
        Lamp(bar, VoiceX(v), kVoiceY, kVoiceW, kVoiceH, true, kVoiceLabels[v]);
        Lamp(parts, p.x, p.y, kVoiceW, kVoiceH, false, kVoiceLabels[v]);
        Lamp(parts, p.x - kNarrowShift, p.y, kVoiceW, kVoiceH, true, kVoiceLabels[v]);
    }
    Save(bar, "parts/sidebar.tga", 32, true);
    Save(parts, "parts/sidebarparts.tga", 32, false);
    // Tooltips: one small picture per control (the settings name parts\tips_<control>.tga).
    auto tip = [](const std::string& key, const std::string& text) {
        const int w = Canvas::TextWidth(14, text) + 16;
        Canvas t(w, 24);
        t.RoundRect(0, 0, w, 24, 6, Argb(230, 250, 246, 220));
        t.FrameRect(0, 0, w, 24, 1, Argb(255, 120, 100, 60));
        t.Text(8, 4, 14, text, Argb(255, 40, 30, 20));
        Save(t, "parts/tips_" + key + ".tga", 32, true);
    };
    for (const SidebarControl& s : kSidebar)
        if (s.tip) tip(Lower(s.name), s.tip);
    tip("charavoice", "登場人物ごとのボイス");
    tip("backlog", "これまでの文章（ホイールでも開けます）");
    tip("backlogquit", "履歴を閉じる");
}

const uint32_t kLabelCard = Argb(255, 244, 240, 226);

Canvas Panel(int w, int h, const char* title, int alpha = 240)
{
    Canvas c(w, h);
    c.VerticalGradient(0, h, Argb(alpha, 20, 30, 70), Argb(alpha, 8, 10, 30));
    c.FrameRect(0, 0, w, h, 2, Argb(255, 140, 160, 230));
    if (title) c.Text(24, 12, 28, title, Argb(255, 240, 240, 255));
    return c;
}

void TextLayerParts()
{
    // The choices: the header is centred on x 320 and its width is where a choice's text wraps
    // (the text starts 64 pixels into its bar), so a bar of 480 under a header of 520 holds a
    // line of 15 characters of 24 pixels, and both stay left of the side bar's tab at x 583.
    constexpr int kHeaderW = 520, kBarW = 480;
    Canvas header(kHeaderW, 300);
    header.RoundRect(0, 0, kHeaderW, 300, 16, Argb(170, 10, 14, 40));
    header.TextCentred(0, 8, kHeaderW, 30, 18, "― どうする？ ―", Argb(255, 230, 230, 255));
    Save(header, "parts/choice.tga", 32, true);
    Canvas bar(kBarW, 44);
    bar.RoundRect(0, 0, kBarW, 44, 10, Argb(220, 40, 60, 120));
    bar.FrameRect(6, 6, kBarW - 12, 32, 1, Argb(120, 200, 210, 255));
    Save(bar, "parts/choicebar.tga", 32, true);
    Canvas over(kBarW, 44);
    over.RoundRect(0, 0, kBarW, 44, 10, Argb(240, 230, 170, 80));
    over.Glow(kBarW / 2.0f, 22, kBarW / 2.0f, Argb(120, 255, 255, 220));
    Save(over, "parts/choicebar_over.tga", 32, false);

    Canvas log = Panel(640, 480, "履歴");
    log.RoundRect(540, 8, 30, 22, 4, Argb(255, 180, 60, 70));
    log.TextCentred(540, 8, 30, 22, 14, "×", Argb(255, 255, 255, 255));
    log.FillRect(568, 40, 7, 412, Argb(255, 50, 60, 100));
    Save(log, "parts/backlog.tga", 32, true);

    // The save and load pages. The slot labels are drawn in dark grey (0x333333) in both paths,
    // so each stands on an opaque light card: about 11:1 against the grey, with no help from
    // the software path's text shadow.
    for (int page = 0; page < 2; ++page) {
        Canvas p = Panel(640, 480, page == 0 ? "セーブ" : "ロード", 255);
        for (int i = 0; i < 6; ++i) {
            const int x = 42 + 306 * (i % 2), y = 72 + 120 * (i / 2);
            p.FrameRect(x - 3, y - 3, 134, 98, 2, Argb(255, 120, 140, 210));
            p.RoundRect(x + 132, y - 4, 142, 100, 6, kLabelCard); // corners outside the label's rectangle
            p.FillRect(x + 134, y + 94, 138, 1, Argb(255, 200, 190, 160));
        }
        p.Text(24, 446, 14, "右クリック長押しで戻ります", Argb(200, 200, 210, 240));
        Save(p, page == 0 ? "parts/save.tga" : "parts/load.tga", 32, true);
    }
    Canvas nodata(129, 92, Argb(255, 30, 34, 60));
    nodata.TextCentred(0, 0, 129, 92, 16, "NO DATA", Argb(255, 150, 160, 200));
    Save(nodata, "parts/save_load_nodata.tga", 24, false);

    Canvas arrows(96, 36);
    arrows.Polygon({{28, 4}, {28, 32}, {6, 18}}, Argb(255, 230, 230, 255));
    arrows.Polygon({{68, 4}, {68, 32}, {90, 18}}, Argb(255, 230, 230, 255));
    Save(arrows, "parts/galleryparts.tga", 32, false);
    Canvas empty(144, 108, Argb(255, 40, 44, 70));
    empty.FrameRect(0, 0, 144, 108, 2, Argb(255, 90, 100, 150));
    empty.TextCentred(0, 0, 144, 108, 40, "？", Argb(255, 120, 130, 180));
    Save(empty, "parts/empty.tga", 24, true);

    // Title-menu buttons: the lit picture and the one at rest.
    const char* const buttons[][2] = {{"start", "はじめから"}, {"load", "つづきから"}, {"qload", "クイックロード"},
                                      {"cg", "CGモード"},      {"scene", "シーン回想"}, {"quit", "終了"},
                                      {"back", "もどる"}};
    for (const auto& b : buttons) {
        Canvas rest(200, 36), lit(200, 36);
        rest.RoundRect(0, 0, 200, 36, 10, Argb(150, 20, 30, 70));
        rest.TextCentred(0, 0, 200, 36, 18, b[1], Argb(255, 220, 225, 255));
        lit.RoundRect(0, 0, 200, 36, 10, Argb(230, 230, 170, 80));
        lit.TextCentred(0, 0, 200, 36, 18, b[1], Argb(255, 255, 255, 255));
        Save(rest, std::string("parts/btn_") + b[0] + ".tga", 32, true);
        Save(lit, std::string("parts/btn_") + b[0] + "_on.tga", 32, true);
    }
}

void EffectSheets()
{
    Canvas e(256, 128);
    e.Line(4, 1, 4, 31, 2, Argb(255, 200, 220, 255));               // rain (0, 0, 8, 32)
    e.Ellipse(12, 4, 3.5f, 3.5f, Argb(255, 255, 255, 255));            // snow (8, 0, 8, 8)
    e.Polygon({{22, 78}, {60, 10}, {130, 2}, {100, 40}, {126, 44}, {70, 70}}, Argb(220, 255, 255, 255)); // wing (21, 0, 111, 79)
    e.Line(26, 76, 110, 14, 2, Argb(255, 220, 220, 230));
    Save(e, "effects/effect01.tga", 32, false);
    // The festival's lanterns, added to the picture by their cover: every glow stays whole
    // inside the sheet, which is clear at its edges, so the quads show no seam where they end.
    Canvas crowd(256, 256, Argb(0, 0, 0, 0));
    Random r(41);
    for (int i = 0; i < 24; ++i) {
        const float radius = r.Range(10, 26);
        const float cx = r.Range(radius + 4, 252 - radius), cy = r.Range(radius + 4, 252 - radius);
        const uint32_t warm = Argb(255, 255, int(r.Range(150, 220)), 90);
        crowd.Glow(cx, cy, radius, warm);
        crowd.Ellipse(cx, cy, radius * 0.28f, radius * 0.36f, Argb(255, 255, 236, 190)); // the lantern
    }
    Save(crowd, "effects/crowd.tga", 32, true);
    // The umbrellas' shadows. The picture is stretched to a quad six times wider than it is
    // high (3048 by 512), so the figures are drawn six times narrower than they stand, and as
    // tall as the picture, umbrellas at its top: the shadows stand on the street below the
    // screen's middle and rise from there into sight. The picture is its own mirror image, as
    // the quad's negative width mirrors it in the 3D path and not in software.
    Canvas shadow(256, 256);
    for (int i = 0; i < 6; ++i) {
        const float x = 10 + i * 21.0f + r.Range(-3, 3), top = r.Range(6, 30);
        std::vector<std::pair<float, float>> canopy;
        for (int k = 0; k <= 16; ++k) {
            const float t = 3.14159265f * float(k) / 16.0f;
            canopy.push_back({x - 7 * std::cos(t), top + 22 - 20 * std::sin(t)});
        }
        shadow.Polygon(canopy, Argb(255, 0, 0, 0));                                   // the canopy
        shadow.Line(x, top + 20, x, top + 52, 1, Argb(255, 0, 0, 0));                 // the handle
        shadow.Ellipse(x - 1, top + 44, 2.5f, 10, Argb(255, 0, 0, 0));               // the head
        shadow.Polygon({{x - 4, top + 54}, {x + 3, top + 54}, {x + 5, 250}, {x - 5, 250}}, Argb(255, 0, 0, 0));
    }
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 128; ++x) shadow.At(255 - x, y) = shadow.At(x, y);
    Save(shadow, "effects/crowdshadow.tga", 32, true);
    Canvas leaf(32, 32);
    leaf.Polygon({{2, 30}, {8, 10}, {28, 2}, {24, 22}}, Argb(255, 220, 120, 40));
    leaf.Line(3, 29, 26, 4, 1, Argb(255, 150, 70, 20));
    Save(leaf, "effects/etcparts.tga", 32, false);
    Canvas sun(256, 128, Argb(255, 0, 0, 0));
    sun.Glow(64, 64, 64, Argb(255, 255, 240, 200));
    sun.Ellipse(64, 64, 10, 10, Argb(255, 255, 255, 255));
    for (int k = 0; k < 5; ++k) sun.Ellipse(150 + k * 22.0f, 30 + k * 18.0f, 6 + k * 3.0f, 6 + k * 3.0f, Argb(120, 200, 230, 255));
    Save(sun, "effects/sun.tga", 24, false);
}

void Pictures()
{
    const Canvas title = TitleBackground(), sea = Seaside(), town = Town(), room = Room(), night = Night();
    Save(title, "bg/title.tga", 24, true);
    Save(sea, "bg/sea.tga", 24, false);
    Save(town, "bg/town.tga", 24, true);
    Save(room, "bg/room.tga", 32, false);
    Save(night, "bg/night.tga", 24, true);
    Save(Character(Argb(255, 90, 50, 40), Argb(255, 230, 230, 240), Argb(255, 200, 60, 80), true), "chara/akari.tga", 32, true);
    Save(Character(Argb(255, 30, 30, 40), Argb(255, 50, 70, 110), Argb(255, 230, 230, 230), false), "chara/ren.tga", 32, true);
    const Canvas ev01 = EventLight(), ev02 = EventHome();
    Save(ev01, "event/ev01.tga", 24, true);
    Save(ev02, "event/ev02.tga", 24, false);
    Save(ev01.Scaled(144, 108), "thumbnail/ev01.tga", 24, false);
    Save(ev02.Scaled(144, 108), "thumbnail/ev02.tga", 24, false);
    Save(night.Scaled(144, 108), "thumbnail/scene01.tga", 24, true);
    Save(room.Scaled(144, 108), "thumbnail/scene02.tga", 24, true);
    Save(TextWindow(), "parts/textwindow.tga", 32, true);
    Save(Emergency(), "parts/emergency.tga", 24, true);
    Save(SystemParts(), "parts/systemparts.tga", 32, false);
    SidebarSheets();
    TextLayerParts();
    EffectSheets();
}

// --- Sounds -----------------------------------------------------------------------------------

void SaveSound(const Sound& s, const std::string& name)
{
    const fs::path path = fs::path(gOut) / name;
    fs::create_directories(path.parent_path());
    if (!s.SaveWav(path.string())) {
        fprintf(stderr, "demogen: cannot write %s\n", path.c_str());
        gFailed = true;
    }
}

float Midi(int n) { return 440.0f * std::pow(2.0f, float(n - 69) / 12.0f); }

// A melody over a bass line, notes as MIDI numbers (0 a rest), one beat each.
Sound Music(const std::vector<int>& melody, const std::vector<int>& bass, float beat, float brightness)
{
    Sound s(22050);
    for (size_t i = 0; i < melody.size(); ++i)
        if (melody[i]) s.Note(float(i) * beat, Midi(melody[i]), beat * 1.8f, 0.28f, brightness);
    for (size_t i = 0; i < bass.size(); ++i)
        if (bass[i]) s.Note(float(i) * beat * 4, Midi(bass[i]), beat * 4, 0.22f, 0.1f);
    s.samples.resize(size_t(float(melody.size()) * beat * float(s.rate))); // loops cleanly
    return s;
}

void Sounds()
{
    struct Blip {
        const char* name;
        float from, to, length;
    };
    const Blip blips[] = {{"twopen", 400, 900, 0.25f},  {"twclose", 900, 400, 0.25f}, {"nextline", 1200, 1200, 0.06f},
                          {"bover", 1500, 1800, 0.05f}, {"bpush", 700, 1400, 0.12f},  {"switch", 2000, 1000, 0.08f},
                          {"volume", 1000, 1000, 0.05f}, {"mclick", 1600, 1300, 0.07f}, {"sdopen", 300, 700, 0.3f},
                          {"sdclose", 700, 300, 0.3f}};
    for (const Blip& b : blips) {
        Sound s;
        s.Sweep(0, b.from, b.to, b.length, 0.5f);
        SaveSound(s, std::string("systemse/") + b.name + ".wav");
    }
    Sound bell;
    for (int k : {0, 4, 7}) bell.Note(0.0f + k * 0.05f, Midi(84 + k), 1.5f, 0.25f, 0.6f);
    SaveSound(bell, "se/bell.wav");
    Sound door;
    door.Noise(0, 0.35f, 0.8f, 0.08f, 3);
    door.Note(0.02f, 70, 0.3f, 0.5f, 0.2f);
    SaveSound(door, "se/door.wav");
    Sound rain;
    rain.Noise(0, 3.0f, 0.5f, 0.5f, 9);
    SaveSound(rain, "se/rain.wav");
    Sound wave;
    wave.Noise(0, 2.5f, 0.6f, 0.05f, 17);
    SaveSound(wave, "se/wave.wav");

    const float beat = 0.3f;
    SaveSound(Music({72, 0, 76, 79, 77, 76, 74, 0, 72, 74, 76, 0, 74, 72, 71, 0, 69, 0, 72, 76, 74, 72, 71, 0, 72, 0, 0, 0, 0, 0, 0, 0},
                    {48, 53, 55, 48, 45, 53, 55, 48}, beat, 0.3f),
              "bgm-src/title.wav");
    SaveSound(Music({67, 69, 71, 72, 74, 72, 71, 69, 67, 0, 64, 67, 69, 0, 67, 0, 65, 67, 69, 71, 72, 71, 69, 67, 64, 0, 62, 64, 60, 0, 0, 0},
                    {48, 43, 45, 41, 48, 43, 41, 48}, beat * 0.8f, 0.5f),
              "bgm-src/daily.wav");
    SaveSound(Music({64, 0, 67, 0, 72, 0, 71, 69, 67, 0, 0, 0, 65, 0, 69, 0, 72, 0, 74, 72, 71, 0, 0, 0, 72, 0, 0, 0, 0, 0, 0, 0},
                    {45, 41, 43, 48, 45, 41, 43, 48}, beat * 1.2f, 0.2f),
              "bgm-src/ending.wav");
}

void Movie()
{
    const int frames = 60; // two seconds at 30 frames a second
    for (int f = 0; f < frames; ++f) {
        const float t = float(f) / float(frames - 1);
        Canvas c(320, 240, Argb(255, 0, 0, 0));
        c.VerticalGradient(0, 240, Mix(Argb(255, 10, 10, 40), Argb(255, 250, 170, 90), t), Argb(255, 10, 20, 60));
        c.Glow(160, 200 - 120 * t, 60, Argb(255, 255, 240, 200));
        c.Polygon({{0, 180}, {320, 180}, {320, 240}, {0, 240}}, Argb(255, 10, 30, 70));
        c.TextCentred(0, 90, 320, 40, 24, "夜明け", Argb(int(255 * std::min(1.0f, t * 2)), 255, 255, 255));
        char name[32];
        snprintf(name, sizeof name, "frame%03d.ppm", f);
        const fs::path path = fs::path(gOut) / name;
        fs::create_directories(path.parent_path());
        if (!c.SavePpm(path.string())) gFailed = true;
    }
    Sound tone(44100);
    for (int k = 0; k < 4; ++k) tone.Note(k * 0.5f, Midi(60 + 4 * k), 0.6f, 0.3f, 0.3f);
    SaveSound(tone, "tone.wav");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "sidebar-ini") {
        PrintSidebarSettings();
        return 0;
    }
    if (argc != 3) {
        fprintf(stderr, "usage: demogen pictures|sounds|movie OUT, or demogen sidebar-ini\n");
        return 2;
    }
    const std::string what = argv[1];
    gOut = argv[2];
    if (what == "pictures") Pictures();
    else if (what == "sounds") Sounds();
    else if (what == "movie") Movie();
    else {
        fprintf(stderr, "demogen: unknown part %s\n", what.c_str());
        return 2;
    }
    return gFailed ? 1 : 0;
}
