// The demo game played through headless, as a player would, in each render path: the title
// menu's "はじめから", the first message, Ctrl held to skip the morning, the evening's long
// message, the umbrellas' shadows passing while the window steps aside, Ctrl again to the
// choice, a quick save from the open side bar, a save into the first slot of the save page
// opened from the closed bar's tab, the first ending, the title menu's "クイックロード" back to
// the choice, the second ending, the title menu's CG and scene galleries, and its "終了". A
// handful of frames is captured in both paths and compared; the captures stay in
// build/tests/demo-captures for a person to look at.
//
// What is compared, and why not exactly: the software path draws glyphs in cells of the font's
// size (the OpenGL path spaces them by each glyph's own widths), ignores rotation and 3D turns
// (the window's opening turn, the side bar's switch particles) and adds additive quads without
// their colour. So a frame passes when its mean difference is at most kMeanLimit (of 255, over
// every channel) and at most kFarLimit of its pixels differ by more than kFar in some channel:
// a picture in the wrong place, a missing window or a wrong scene shows as tens of percent.
#include "tests/e2e/Headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kMeanLimit = 6.0;
constexpr int kFar = 64;
constexpr double kFarLimit = 0.05;

// The run's input, the same for both paths (the benches play it too).
const std::string kInputFile = SABLE_SOURCE_DIR "/demo/play/both-endings.txt";

// The frames compared, with what they show.
struct Shot {
    int frame;
    const char* what;
    double meanLimit = kMeanLimit, farLimit = kFarLimit;
};
// The evening's rain: its drops (0xFF808080, added) are added without their colour in software,
// twice as bright as in the 3D path, and they fall over much of the frame.
constexpr double kRainMeanLimit = 10.0, kRainFarLimit = 0.08;
const Shot kShots[] = {
    {240, "title menu"},
    {370, "the first message"},
    {500, "the long message, four lines, the side bar closed to its tab", kRainMeanLimit, kRainFarLimit},
    {640, "the umbrellas' shadows on the street, the window aside", kRainMeanLimit, kRainFarLimit},
    {815, "the choice, the side bar out after the quick save"},
    {1030, "the save page, its first slot saved"},
    {1470, "the choice again after the quick load"},
    {1850, "the title menu after both endings"},
    {1890, "the CG gallery with both endings' pictures"},
    {2010, "the scene gallery with both endings' scenes"},
};
const Shot kLongMessage = kShots[2], kSavePage = kShots[5];

// The slot labels' rectangles on the save page (left, top, right, bottom) and their colour.
constexpr int kLabelRects[6][4] = {{176, 73, 306, 163}, {482, 73, 612, 163}, {176, 193, 306, 283},
                                   {482, 193, 612, 283}, {176, 313, 306, 403}, {482, 313, 612, 403}};
constexpr uint32_t kLabelColour = 0x333333;

const std::string kData = SABLE_DEMO_DATA;
const std::string kCaptures = SABLE_BUILD_DIR "/tests/demo-captures";

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> bgr; // rows top to bottom
};

// The captures are 24-bit bottom-up BMP files.
Picture ReadBmp(const std::string& path)
{
    const std::string b = e2e::ReadFile(path);
    Picture p;
    if (b.size() < 54 || b.compare(0, 2, "BM") != 0) return p;
    auto u32 = [&b](size_t at) { return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24; };
    const uint32_t offset = u32(10);
    const int w = int(u32(18)), h = int(u32(22));
    if (w <= 0 || h <= 0 || uint8_t(b[28]) != 24) return p;
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    if (b.size() < offset + stride * h) return p;
    p.width = w;
    p.height = h;
    p.bgr.resize(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        memcpy(&p.bgr[size_t(y) * w * 3], b.data() + offset + stride * (h - 1 - y), size_t(w) * 3);
    return p;
}

struct Difference {
    double mean = 0;    // mean absolute difference per channel, of 255
    double far = 0;     // share of pixels with a channel more than kFar apart
    double average = 0; // the first picture's mean level, of 255
};

Difference Compare(const Picture& a, const Picture& b)
{
    Difference d;
    const size_t pixels = size_t(a.width) * a.height;
    uint64_t sum = 0, level = 0, far = 0;
    for (size_t i = 0; i < pixels; ++i) {
        int most = 0;
        for (int c = 0; c < 3; ++c) {
            const int x = a.bgr[i * 3 + c], y = b.bgr[i * 3 + c];
            sum += std::abs(x - y);
            level += x;
            most = std::max(most, std::abs(x - y));
        }
        far += most > kFar;
    }
    d.mean = double(sum) / double(pixels * 3);
    d.far = double(far) / double(pixels);
    d.average = double(level) / double(pixels * 3);
    return d;
}

// WCAG's relative luminance of an sRGB colour, and the contrast ratio of two.
double Luminance(int r, int g, int b)
{
    auto lin = [](int c) {
        const double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// What stands behind a slot label: the commonest colour of its rectangle (the label's glyphs
// cover far less of it than the page does), and the share of the rectangle that colour fills.
struct Backdrop {
    int r = 0, g = 0, b = 0;
    double share = 0;
};
Backdrop BackdropOf(const Picture& p, const int rect[4])
{
    std::map<uint32_t, int> counts;
    for (int y = rect[1]; y < rect[3]; ++y)
        for (int x = rect[0]; x < rect[2]; ++x) {
            const uint8_t* px = &p.bgr[(size_t(y) * p.width + x) * 3];
            ++counts[uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0]];
        }
    const auto most = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
    Backdrop d{int(most->first >> 16), int(most->first >> 8 & 0xFF), int(most->first & 0xFF)};
    d.share = double(most->second) / double((rect[2] - rect[0]) * (rect[3] - rect[1]));
    return d;
}

// Bright pixels (text is white) in a band of rows inside the text's columns.
int BrightPixels(const Picture& p, int top, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 16; x < 570; ++x) {
            const uint8_t* px = &p.bgr[(size_t(y) * p.width + x) * 3];
            n += px[0] > 200 && px[1] > 200 && px[2] > 200;
        }
    return n;
}

// One path's run of the whole demo in a fresh copy of its data.
struct Play {
    std::string renderer;
    e2e::GameFolder game{SABLE_DEMO_DATA};
    e2e::GameFolder::Running running;
    e2e::Result result;

    explicit Play(const std::string& path) : renderer(path)
    {
        EXPECT_EQ(std::system(("'" SABLE_SOURCE_DIR "/scripts/lay-out-game.sh' '" + kData + "' '" + game.path + "' >/dev/null").c_str()), 0);
        game.Put("input.txt", e2e::ReadFile(kInputFile));
        std::string captures;
        for (const Shot& s : kShots) captures += (captures.empty() ? "" : ";") + std::to_string(s.frame) + ":" + Capture(s);
        running = game.Start({{"SABLE_RENDERER", renderer}, {"SABLE_FRAMES", "3000"}, {"SABLE_INPUT", "input.txt"},
                              {"SABLE_CAPTURE", captures}});
    }
    std::string Capture(const Shot& s) const { return kCaptures + "/" + renderer + "-" + std::to_string(s.frame) + ".bmp"; }
};

// The save page's slot labels are dark grey on the page: each label stands on a backdrop that
// contrasts with its colour by at least 4.5 to 1 in both paths, from the page's art alone (the
// 3D path draws no text shadow), and the labels were drawn (the darkest pixels of the
// rectangle are near their colour). The long message keeps its four lines inside the window:
// no text below the fourth line's row, where a fifth would stand half cut.
void ExpectReadableLabelsAndAWholeLongMessage()
{
    for (const char* path : {"soft", "d3d"}) {
        SCOPED_TRACE(path);
        const std::string prefix = kCaptures + "/" + path + "-";
        const Picture page = ReadBmp(prefix + std::to_string(kSavePage.frame) + ".bmp");
        ASSERT_EQ(page.width, 640);
        const double label = Luminance(kLabelColour >> 16, kLabelColour >> 8 & 0xFF, kLabelColour & 0xFF);
        for (const auto& rect : kLabelRects) {
            const Backdrop d = BackdropOf(page, rect);
            EXPECT_GT(d.share, 0.5) << "slot label at " << rect[0] << "," << rect[1] << ": no even backdrop";
            const double ratio = Contrast(label, Luminance(d.r, d.g, d.b));
            EXPECT_GE(ratio, 4.5) << "slot label at " << rect[0] << "," << rect[1] << " on " << d.r << "," << d.g << "," << d.b;
            int darkest = 255 * 3;
            for (int y = rect[1]; y < rect[3]; ++y)
                for (int x = rect[0]; x < rect[2]; ++x) {
                    const uint8_t* px = &page.bgr[(size_t(y) * page.width + x) * 3];
                    darkest = std::min(darkest, px[0] + px[1] + px[2]);
                }
            EXPECT_LE(darkest, 3 * 0x40) << "slot label at " << rect[0] << "," << rect[1] << " was not drawn";
            printf("%s: slot label at %d,%d: contrast %.1f:1\n", path, rect[0], rect[1], ratio);
        }
        const Picture message = ReadBmp(prefix + std::to_string(kLongMessage.frame) + ".bmp");
        ASSERT_EQ(message.width, 640);
        EXPECT_GT(BrightPixels(message, 440, 464), 200) << "the long message has no fourth line";
        // The rain shows through the window as a few thin streaks; a fifth line lights hundreds.
        EXPECT_LT(BrightPixels(message, 470, 480), 100) << "text below the fourth line";
    }
}

} // namespace

// Both endings are reached in each path, through a quick save from the side bar and a quick
// load from the title menu; each run ends by the title menu's quit button, not by the frame
// limit; the captured frames of the two paths agree within the tolerance above; and the save
// page's labels and the long message read as the helper above checks.
TEST(DemoPlay, BothEndingsInEachPathWithFramesThatAgree)
{
    ASSERT_TRUE(fs::is_directory(kData)) << kData << " is missing: the demo_data target makes it";
    fs::create_directories(kCaptures);
    for (const Shot& s : kShots)
        for (const char* path : {"soft", "d3d"}) fs::remove(kCaptures + "/" + path + "-" + std::to_string(s.frame) + ".bmp");
    Play soft("soft"), gl("d3d"); // the two run side by side
    for (Play* play : {&soft, &gl}) {
        SCOPED_TRACE(play->renderer);
        play->result = e2e::GameFolder::Wait(play->running, 300);
        const e2e::Result& r = play->result;
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("sablewick: 2101 frames"), std::string::npos) << "the quit button was not reached on its frame: " << r.out;
        // The seen lists, written back at exit, hold both endings' scenes and the second one's picture.
        const std::string scenes = e2e::ReadFile(play->game.File("scene.ini"));
        const std::string pictures = e2e::ReadFile(play->game.File("picture.ini"));
        EXPECT_NE(scenes.find("scene01"), std::string::npos) << scenes;
        EXPECT_NE(scenes.find("scene02"), std::string::npos) << scenes;
        EXPECT_NE(pictures.find("event\\ev02.tga"), std::string::npos) << "the second ending's picture was never shown\n" << pictures;
        EXPECT_TRUE(e2e::Exists(play->game.File("savedata/quicksave.sav"))) << "no quick save was written";
        EXPECT_EQ(r.err.find("rror"), std::string::npos) << r.err;
    }
    for (const Shot& s : kShots) {
        const Picture a = ReadBmp(soft.Capture(s)), b = ReadBmp(gl.Capture(s));
        ASSERT_TRUE(a.width == 640 && b.width == 640 && a.height == 480 && b.height == 480) << s.what << ": not captured";
        const Difference d = Compare(a, b);
        EXPECT_GT(d.average, 8.0) << s.what << ": the frame is black";
        EXPECT_LE(d.mean, s.meanLimit) << s.what << " (frame " << s.frame << ")";
        EXPECT_LE(d.far, s.farLimit) << s.what << " (frame " << s.frame << ")";
        printf("frame %d (%s): mean difference %.2f of 255, %.2f%% of pixels more than %d apart\n", s.frame, s.what,
               d.mean, d.far * 100.0, kFar);
    }
    ExpectReadableLabelsAndAWholeLongMessage();
}

