// The picture stage inside the whole program: a script shows a background with "picture" and
// crossfades a second picture over it with "overlap"; frames captured before, during and after
// the crossfade are checked against the pictures' own colours and compared between the two render
// paths. The paths may differ by 2 levels per channel where a picture is blended (their alpha
// arithmetic rounds differently) and must agree exactly where it is opaque.
#include "Headless.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using e2e::GameFolder;
using e2e::ReadFile;
using e2e::Result;
using e2e::Tga;

constexpr int kTolerance = 2;

// Pictures of flat 16 x 16 blocks (e2e::Tga) so that any misplaced picture shows.
uint32_t Back(int x, int y) { return ((x / 16 + y / 16) % 2) ? 0x2040A0 : 0xC08020; }
uint32_t Over(int, int y) { return y < 50 ? 0xF0F0F0 : 0x10E010; }

// A 24-bit bottom-up BMP capture of 640 x 480.
struct Shot {
    std::string bytes;
    bool Ok() const { return bytes.size() == 54u + 640 * 480 * 3; }
    uint32_t At(int x, int y) const
    {
        const size_t at = 54 + (size_t(479 - y) * 640 + x) * 3;
        return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 | uint32_t(uint8_t(bytes[at + 2])) << 16;
    }
};

int Channel(uint32_t c, int i) { return int((c >> (8 * i)) & 0xFF); }
int Largest(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(Channel(a, i) - Channel(b, i)));
    return d;
}

const int kFrames[] = {3, 20, 80};

std::vector<Shot> RunStage(const char* renderer)
{
    GameFolder game;
    game.Put("cg/back.tga", Tga(640, 480, Back));
    game.Put("cg/over.tga", Tga(200, 100, Over));
    game.Put("script/main.txt", "def main()\n"
                                " picture 0, \"cg\\\\back.tga\";\n"
                                " wait 5;\n"
                                " overlap 1, 100, 60, 0, \"cg\\\\over.tga\";\n"
                                " wait 6000;\n"
                                "end\n");
    std::string capture;
    for (int f : kFrames) capture += (capture.empty() ? "" : ";") + std::to_string(f) + ":" + game.File("f" + std::to_string(f) + ".bmp");
    const Result r = game.Run({{"SABLE_FRAMES", "82"}, {"SABLE_RENDERER", renderer}, {"SABLE_CAPTURE", capture}});
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<Shot> shots;
    for (int f : kFrames) shots.push_back({ReadFile(game.File("f" + std::to_string(f) + ".bmp"))});
    return shots;
}

TEST(HeadlessStage, PictureAndOverlapInBothRenderPaths)
{
    const std::vector<Shot> soft = RunStage("soft");
    const std::vector<Shot> lib = RunStage("d3d");
    for (size_t i = 0; i < soft.size(); ++i) {
        ASSERT_TRUE(soft[i].Ok()) << "soft frame " << kFrames[i];
        ASSERT_TRUE(lib[i].Ok()) << "d3d frame " << kFrames[i];
    }
    const struct {
        int x, y;
    } inside[] = {{150, 80}, {101, 61}, {299, 159}, {200, 140}}, outside[] = {{5, 5}, {99, 60}, {300, 160}, {639, 479}};
    for (const Shot* shots : {&soft[0], &lib[0]}) {
        const bool isSoft = shots == &soft[0];
        // Before the overlap: the background alone, exactly.
        for (const auto& p : inside) EXPECT_EQ(shots[0].At(p.x, p.y), Back(p.x, p.y)) << (isSoft ? "soft" : "d3d");
        // Mid-fade: strictly between the two pictures' colours.
        for (const auto& p : inside) {
            const uint32_t c = shots[1].At(p.x, p.y), a = Back(p.x, p.y), b = Over(p.x - 100, p.y - 60);
            for (int ch = 0; ch < 3; ++ch) {
                const int lo = std::min(Channel(a, ch), Channel(b, ch)), hi = std::max(Channel(a, ch), Channel(b, ch));
                if (lo == hi) continue;
                EXPECT_GT(Channel(c, ch), lo) << p.x << "," << p.y << (isSoft ? " soft" : " d3d");
                EXPECT_LT(Channel(c, ch), hi) << p.x << "," << p.y << (isSoft ? " soft" : " d3d");
            }
        }
        // After it: the new picture at (100, 60), exactly, the background around it.
        for (const auto& p : inside) EXPECT_EQ(shots[2].At(p.x, p.y), Over(p.x - 100, p.y - 60)) << (isSoft ? "soft" : "d3d");
        for (const auto& p : outside)
            for (int i = 0; i < 3; ++i) EXPECT_EQ(shots[i].At(p.x, p.y), Back(p.x, p.y)) << (isSoft ? "soft" : "d3d");
    }
    // The two paths, every pixel of every captured frame.
    for (size_t i = 0; i < soft.size(); ++i) {
        int off = 0, largest = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const int d = Largest(soft[i].At(x, y), lib[i].At(x, y));
                largest = std::max(largest, d);
                off += d > kTolerance ? 1 : 0;
            }
        EXPECT_EQ(off, 0) << "frame " << kFrames[i] << ": largest difference " << largest;
    }
}

} // namespace

namespace {

// A pool too small for the script and the track table: the start stops with a box naming the
// setting, before any script runs, and the run fails.
TEST(HeadlessStage, APoolWithoutRoomForTheTracksStopsTheStart)
{
    GameFolder game;
    game.Edit("sablewick.ini", "System", "WorkMemory", "65536");
    game.Put("script/main.txt", "def main()\n wait 10;\nend\n");
    const Result r = game.Run({{"SABLE_FRAMES", "3"}, {"SABLE_RENDERER", "soft"}});
    EXPECT_NE(r.err.find("System/WorkMemory"), std::string::npos) << r.err;
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.find("sablewick: 3 frames"), std::string::npos) << r.out;
}

} // namespace
