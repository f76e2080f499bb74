// The demo's effect scenes in both render paths: the winter letter's sepia filter under the snow,
// and the whiteout, on the demo's own pictures (a script of the test's own holds each scene long
// enough to capture). The software path differs from the OpenGL path in two ways the README
// states, and the comparison allows for exactly those, with the demo play test's tolerance
// (a mean difference of at most 6 of 255 over every channel, at most 5 % of pixels more than 64
// apart in some channel) for everything else:
//
// - the colour filter has no visible effect in software mode: the software capture, tinted by
//   the filter (each channel times its level / 255), is what the OpenGL path shows;
// - a white fade adds white in software mode (p + 255 a, saturating) where the OpenGL path
//   blends towards white (p + (255 - p) a): the fade's level a is read from the OpenGL capture
//   against the frame before the fade, and the software capture must be p + 255 a.
//
// The side bar's strip at the right edge (x 576 and up) is not a picture layer: it is left out.
#include "tests/e2e/Headless.h"

#include "platform/ShiftJis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using e2e::GameFolder;
using e2e::Result;

constexpr double kMeanLimit = 6.0;
constexpr int kFar = 64;
constexpr double kFarLimit = 0.05;
constexpr int kRight = 576; // the pictures' part of the screen

// Sepia (the letters' filter) and the snow from frame 1 to 60, the plain room from 61 to 90, the
// whiteout from 91.
const char* const kScript = "def main()\r\n"
                            "  picture 0, 0, 0, 0, \"bg\\\\room.tga\";\r\n"
                            "  picture 1, 380, 40, 0, \"chara\\\\ren.tga\";\r\n"
                            "  colorfilter 255, 224, 176;\r\n"
                            "  snow;\r\n"
                            "  wait 60;\r\n"
                            "  effectoff;\r\n"
                            "  colorfilter 255, 255, 255;\r\n"
                            "  wait 30;\r\n"
                            "  whiteout;\r\n"
                            "  wait 60;\r\n"
                            "end\r\n";
constexpr int kSnow = 50, kPlain = 88, kWhite = 98;
const double kFilter[3] = {255 / 255.0, 224 / 255.0, 176 / 255.0}; // red, green, blue

struct Frame {
    std::vector<double> rgb; // kRight x 480, three channels
    bool Load(const std::string& path)
    {
        e2e::Bmp b;
        if (!b.Load(path) || b.width != 640 || std::abs(b.height) != 480) return false;
        rgb.resize(size_t(kRight) * 480 * 3);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < kRight; ++x) {
                const uint32_t c = b.At(x, y);
                double* p = &rgb[(size_t(y) * kRight + x) * 3];
                p[0] = double(c >> 16);
                p[1] = double((c >> 8) & 0xFF);
                p[2] = double(c & 0xFF);
            }
        return true;
    }
};

struct Difference {
    double mean = 0, far = 0;
};

Difference Compare(const std::vector<double>& a, const std::vector<double>& b)
{
    Difference d;
    const size_t pixels = a.size() / 3;
    double sum = 0;
    size_t far = 0;
    for (size_t i = 0; i < pixels; ++i) {
        double most = 0;
        for (int c = 0; c < 3; ++c) {
            const double e = std::abs(a[i * 3 + c] - b[i * 3 + c]);
            sum += e;
            most = std::max(most, e);
        }
        far += most > kFar;
    }
    d.mean = sum / double(pixels * 3);
    d.far = double(far) / double(pixels);
    return d;
}

struct PathRun {
    Frame snow, plain, white;
};

void RunPath(const char* renderer, PathRun* run)
{
    const std::string data = SABLE_DEMO_DATA;
    ASSERT_TRUE(std::filesystem::is_directory(data)) << data << " is missing: the demo_data target makes it";
    GameFolder game(SABLE_DEMO_DATA);
    ASSERT_EQ(std::system(("'" SABLE_SOURCE_DIR "/scripts/lay-out-game.sh' '" + data + "' '" + game.path + "' >/dev/null").c_str()), 0);
    game.Put("script/main.txt", SJ(kScript));
    const std::string captures = std::to_string(kSnow) + ":snow.bmp;" + std::to_string(kPlain) + ":plain.bmp;" +
                                 std::to_string(kWhite) + ":white.bmp";
    const Result r = game.Run({{"SABLE_FRAMES", std::to_string(kWhite + 2)}, {"SABLE_RENDERER", renderer},
                               {"SABLE_CAPTURE", captures}});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(run->snow.Load(game.File("snow.bmp"))) << renderer;
    ASSERT_TRUE(run->plain.Load(game.File("plain.bmp"))) << renderer;
    ASSERT_TRUE(run->white.Load(game.File("white.bmp"))) << renderer;
    for (const char* name : {"snow", "plain", "white"})
        std::filesystem::copy_file(game.File(std::string(name) + ".bmp"),
                                   SABLE_BUILD_DIR "/tests/demo_effects_" + std::string(renderer) + "_" + name + ".bmp",
                                   std::filesystem::copy_options::overwrite_existing);
}

void ExpectAgree(const std::vector<double>& ours, const std::vector<double>& gl, const char* what)
{
    const Difference d = Compare(ours, gl);
    printf("%s: mean difference %.2f of 255, %.2f%% of pixels more than %d apart\n", what, d.mean, d.far * 100.0, kFar);
    EXPECT_LE(d.mean, kMeanLimit) << what;
    EXPECT_LE(d.far, kFarLimit) << what;
}

TEST(DemoEffects, SepiaSnowAndTheWhiteoutAgreeAcrossPathsOnceTheStatedDifferencesAreAllowedFor)
{
    PathRun gl, soft;
    RunPath("d3d", &gl);
    if (HasFatalFailure()) return;
    RunPath("soft", &soft);
    if (HasFatalFailure()) return;

    // The plain room: no allowance at all.
    ExpectAgree(soft.plain.rgb, gl.plain.rgb, "the room");

    // Sepia under the snow: the software capture tinted by the filter it does not apply.
    std::vector<double> tinted = soft.snow.rgb;
    for (size_t i = 0; i < tinted.size(); ++i) tinted[i] *= kFilter[i % 3];
    ExpectAgree(tinted, gl.snow.rgb, "sepia and snow, the software capture tinted");
    const Difference untinted = Compare(soft.snow.rgb, gl.snow.rgb);
    printf("sepia and snow untinted: mean difference %.2f of 255\n", untinted.mean);
    EXPECT_GT(untinted.mean, kMeanLimit) << "the filter has no visible effect in software mode (the README says so)";

    // The whiteout: its level from the OpenGL capture, where the room stood before it.
    std::vector<double> levels;
    for (size_t i = 0; i < gl.plain.rgb.size(); ++i)
        if (gl.plain.rgb[i] < 200) levels.push_back((gl.white.rgb[i] - gl.plain.rgb[i]) / (255.0 - gl.plain.rgb[i]));
    ASSERT_FALSE(levels.empty());
    std::nth_element(levels.begin(), levels.begin() + ptrdiff_t(levels.size() / 2), levels.end());
    const double a = levels[levels.size() / 2];
    printf("the whiteout's level at frame %d: %.3f\n", kWhite, a);
    EXPECT_GT(a, 0.1) << "the fade has begun";
    EXPECT_LT(a, 0.9) << "the fade has not ended";
    std::vector<double> added = soft.plain.rgb;
    for (double& v : added) v = std::min(255.0, v + 255.0 * a);
    ExpectAgree(soft.white.rgb, added, "the whiteout, the software capture against its room plus white");
    std::vector<double> blended = soft.plain.rgb;
    for (double& v : blended) v = v + (255.0 - v) * a;
    ExpectAgree(blended, gl.white.rgb, "the whiteout, the software room blended as the OpenGL path blends");
}

} // namespace
