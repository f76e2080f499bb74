// Software sprites and the sprite table: table limits, the shared quad queue (4096 quads, a
// full queue logged once), releasing a sprite with queued quads, mirrored and flipped quads,
// rendering twice, and CSpriteManager's entries and size queries in both modes.

#include "RenderFixture.h"
#include "platform/KilnLog.h"
#include "platform/KilnSprite.h"
#include "runtime/CLayerManager.h"
#include "runtime/CRenderer.h"
#include "runtime/CSpriteManager.h"
#include "tests/TestFiles.h"

namespace {

// The solid picture is 0x40 in each colour channel, so adding it to itself gives 0x80 and does not
// saturate. RenderingTwiceDrawsTwice depends on that value.
class SpriteTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        WriteResource("sp\\white.tga", EncodeTga(SolidPicture(32, 32, 0xFF404040), false));
        WriteResource("sp\\pic.tga", EncodeTga(PatternPicture(100, 60, 2), false));
    }
};

// The whole of white.tga, so a 32 x 32 destination shows it at its own size.
const RectF kSrc{0, 0, 32, 32};

using testfiles::CountInFile;

} // namespace

TEST_F(SpriteTest, TwoAndThreeDSpritesShareTheSoftwareTable)
{
    StartPath(false);
    // Handles count up from 0 on an empty table, so the loop index is also the expected handle.
    // 300 2D and 212 3D sprites fill the 512 places together.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(CRenderer::CreateSprite(1024, 1, 0), i);
    for (int i = 300; i < 512; ++i) ASSERT_EQ(CRenderer::CreateSprite3D(1024, 1), i);
    EXPECT_EQ(CRenderer::CreateSprite(1024, 1, 0), -1);
    EXPECT_EQ(CRenderer::CreateSprite3D(1024, 1), -1);
    // A place is not tied to a kind: the one a 2D sprite gives up goes to the next 3D sprite.
    CRenderer::ReleaseSprite(5);
    EXPECT_EQ(CRenderer::CreateSprite3D(1024, 1), 5);
    // ReleaseSprite also takes the handles made by CreateSprite3D, here 5 and 300 to 511.
    for (int i = 0; i < 512; ++i) CRenderer::ReleaseSprite(i);
}

TEST_F(SpriteTest, QuadQueueHolds4096Quads)
{
    StartPath(false);
    const SpriteHandle a = CRenderer::CreateSprite(1024, 1, 0);
    const SpriteHandle b = CRenderer::CreateSprite(1024, 1, 0);
    const RectF d{0, 0, 1, 1};
    // 4000 quads here and 96 below make 4096, so the limit is reached although neither sprite
    // holds that many itself.
    for (int i = 0; i < 4000; ++i) ASSERT_TRUE(CRenderer::DrawSprite(a, &d, 32767.0f, &kSrc, 0xFFFFFFFF, 1)) << i;
    for (int i = 0; i < 96; ++i) ASSERT_TRUE(CRenderer::DrawSprite(b, &d, 32767.0f, &kSrc, 0xFFFFFFFF, 1)) << i;
    EXPECT_FALSE(CRenderer::DrawSprite(b, &d, 32767.0f, &kSrc, 0xFFFFFFFF, 1));
    EXPECT_FALSE(CRenderer::DrawSprite(a, &d, 32767.0f, &kSrc, 0xFFFFFFFF, 1));
    // Refused quads leave the counts as they were.
    EXPECT_EQ(CRenderer::CountQueuedQuads(a), 4000);
    EXPECT_EQ(CRenderer::CountQueuedQuads(b), 96);
    // Resetting one sprite returns its 4000 places to the common queue, which lets the other
    // sprite draw again.
    CRenderer::ResetSprite(a);
    EXPECT_EQ(CRenderer::CountQueuedQuads(a), 0);
    EXPECT_TRUE(CRenderer::DrawSprite(b, &d, 32767.0f, &kSrc, 0xFFFFFFFF, 1));
}

TEST_F(SpriteTest, ReleasingASpriteFreesItsQueuedQuads)
{
    for (bool library : {false, true}) {
        StartPath(library);
        const ImageHandle t = CLayerManager::LoadTexture("sp\\white.tga");
        const SpriteHandle s = CRenderer::CreateSprite(1024, 1, 0);
        CRenderer::SetSpriteTexture(s, 0, t);
        const RectF d{10, 10, 32, 32};
        CRenderer::DrawSprite(s, &d, 32767.0f, &kSrc, 0xFFFFFFFF, 1);
        CRenderer::CommitSprite(s);
        CRenderer::ReleaseSprite(s);
        // The new sprite must get the same handle, or the checks below would look at a different
        // sprite and prove nothing about leftover quads.
        const SpriteHandle again = CRenderer::CreateSprite(1024, 1, 0);
        ASSERT_EQ(again, s);
        // With the picture set again, a leftover quad would have something to draw, so a black
        // pixel means that no quad was left.
        CRenderer::SetSpriteTexture(again, 0, t);
        EXPECT_EQ(CRenderer::CountQueuedQuads(again), 0) << library;
        CRenderer::CommitSprite(again);
        CRenderer::RenderSprite(again);
        // The released quad covered 10 to 41 both ways, so (20, 20) would be lit if it had
        // survived.
        EXPECT_EQ(ReadFrame().at(20, 20) & 0xFFFFFF, 0u) << library;
    }
}

TEST_F(SpriteTest, QuadsOfUnknownSpritesAreDropped)
{
    StartPath(false);
    const RectF d{0, 0, 8, 8};
    // 0 and 511 lie inside the table but were not created; the other three lie outside it.
    for (int s : {-1, 0, 511, 512, 100000}) EXPECT_FALSE(CRenderer::DrawSprite(s, &d, 32767.0f, &kSrc, 0xFFFFFFFF, 1));
    // These calls return nothing that is checked: the test is that they come back and leave the
    // table empty, as the handle 0 below shows.
    for (int s : {-1, 512, 100000}) {
        CRenderer::SetSpriteTexture(s, 0, 0);
        CRenderer::ReleaseSprite(s);
        CRenderer::ResetSprite(s);
        CRenderer::RenderSprite(s);
        CRenderer::RenderSprite3D(s);
    }
    EXPECT_EQ(CRenderer::CreateSprite(1024, 1, 0), 0);
}

TEST_F(SpriteTest, NegativeSizesInSoftwareMode)
{
    StartPath(false);
    const ImageHandle t = CLayerManager::LoadTexture("sp\\pic.tga");
    const SpriteHandle s = CRenderer::CreateSprite(1024, 1, 0);
    CRenderer::SetSpriteTexture(s, 0, t);
    // The source part has the same size as both quads, so screen pixels can be compared with
    // picture pixels one to one.
    const RectF src{0, 0, 32, 20};
    const RectF mirrored{100, 10, -32, 20}, flipped{200, 50, 32, -20};
    CRenderer::DrawSprite(s, &mirrored, 32767.0f, &src, 0xFFFFFFFF, 1);
    CRenderer::DrawSprite(s, &flipped, 32767.0f, &src, 0xFFFFFFFF, 1);
    CRenderer::SetBlendMode(1);
    CRenderer::RenderSprite(s);
    const Picture f = ReadFrame();
    const Picture pic = PatternPicture(100, 60, 2);
    // Alpha mode: the mirrored quad lies over x 68-99 unmirrored.
    EXPECT_EQ(f.at(68, 10) & 0xFFFFFF, pic.at(0, 0) & 0xFFFFFF);
    // x 99 is 68 + 31, the last source column. A mirrored quad would show column 0 here.
    EXPECT_EQ(f.at(99, 10) & 0xFFFFFF, pic.at(31, 0) & 0xFFFFFF);
    EXPECT_EQ(f.at(100, 10) & 0xFFFFFF, 0u);
    // A negative height is drawn downwards from y, not flipped.
    EXPECT_EQ(f.at(200, 50) & 0xFFFFFF, pic.at(0, 0) & 0xFFFFFF);
    // Source row 19 lands on 50 + 19 = 69. Row 49 below must stay black, since a quad drawn
    // upwards would cover 30 to 49.
    EXPECT_EQ(f.at(200, 69) & 0xFFFFFF, pic.at(0, 19) & 0xFFFFFF);
    EXPECT_EQ(f.at(200, 70) & 0xFFFFFF, 0u);
    EXPECT_EQ(f.at(200, 49) & 0xFFFFFF, 0u);
}

TEST_F(SpriteTest, RenderingTwiceDrawsTwice)
{
    StartPath(false);
    const ImageHandle t = CLayerManager::LoadTexture("sp\\white.tga");
    const SpriteHandle s = CRenderer::CreateSprite(1024, 1, 0);
    CRenderer::SetSpriteTexture(s, 0, t);
    const RectF d{0, 0, 32, 32};
    CRenderer::DrawSprite(s, &d, 32767.0f, &kSrc, 0xFFFFFFFF, 1);
    // Mode 2 adds to the frame: 0x40 + 0x40 = 0x80 after two renders. A single 0x40 would mean
    // that the first render had emptied the queue.
    CRenderer::SetBlendMode(2);
    CRenderer::RenderSprite(s);
    CRenderer::RenderSprite(s);
    EXPECT_EQ(ReadFrame().at(5, 5) & 0xFFFFFF, 0x808080u);
}

TEST_F(SpriteTest, SpriteManagerRemembersThePicturesOwnSize)
{
    for (bool library : {false, true}) {
        StartPath(library);
        // Entries are then filled from 0: the 3D sprite takes entry 0 and the 2D sprite entry 1,
        // which is why entry 2 is checked after the failed creations.
        CSpriteManager::Clear();
        const Sprite3DHandle s3 = CSpriteManager::CreateSprite3D("sp\\white.tga");
        const SpriteHandle s = CSpriteManager::CreateSprite("sp\\pic.tga");
        ASSERT_GE(s3, 0);
        ASSERT_GE(s, 0);
        // Sizes are looked up by the sprite handle, not by the entry number.
        EXPECT_EQ(CSpriteManager::GetWidth(s), 100) << library;
        EXPECT_EQ(CSpriteManager::GetHeight(s), 60);
        // -1, and numbers no entry holds, find nothing, although the 3D entry's sprite is -1.
        for (int h : {-1, -2, 1000, 5000}) {
            EXPECT_EQ(CSpriteManager::GetWidth(h), 0) << h;
            EXPECT_EQ(CSpriteManager::GetHeight(h), 0) << h;
        }
        EXPECT_EQ(CSpriteManager::CreateSprite(""), -1);
        EXPECT_EQ(CSpriteManager::CreateSprite3D(""), -1);
        EXPECT_EQ(CSpriteManager::CreateSprite("sp\\missing.tga"), -1);
        EXPECT_EQ(CSpriteManager::GetEntry(2).image, -1);
        CSpriteManager::ReleaseAll();
        EXPECT_EQ(CSpriteManager::GetEntry(0).image, -1);
    }
}

TEST_F(SpriteTest, SpriteManagerTableLimit)
{
    StartPath(true);
    CSpriteManager::Clear();
    // 2D sprites alone use up the entries, and the 3D creation below fails too, so both kinds draw
    // on one table.
    for (int i = 0; i < CSpriteManager::kEntryCount; ++i) ASSERT_GE(CSpriteManager::CreateSprite("sp\\white.tga"), 0) << i;
    EXPECT_EQ(CSpriteManager::CreateSprite("sp\\white.tga"), -1);
    EXPECT_EQ(CSpriteManager::CreateSprite3D("sp\\white.tga"), -1);
    CSpriteManager::ReleaseAll();
}

// When the renderer has no sprite left, the entry and its picture are given back.
TEST_F(SpriteTest, SpriteManagerGivesThePictureBackWhenNoSpriteIsLeft)
{
    StartPath(false);
    CSpriteManager::Clear();
    // The sprites are made directly in the renderer, so its table is full while the manager's is
    // still empty.
    for (int i = 0; i < CRenderer::kSoftSpriteCount; ++i) ASSERT_EQ(CRenderer::CreateSprite(1024, 1, 0), i);
    // Taken before the failing calls, so a picture kept by either of them would raise the later
    // count.
    const int images = CLayerManager::CountUsed();
    EXPECT_EQ(CSpriteManager::CreateSprite("sp\\white.tga"), -1);
    EXPECT_EQ(CSpriteManager::CreateSprite3D("sp\\white.tga"), -1);
    EXPECT_EQ(CLayerManager::CountUsed(), images);
    EXPECT_EQ(CSpriteManager::GetEntry(0).image, -1);
    CRenderer::ReleaseSprite(7);
    // The manager returns the renderer's handle, 7, while the entry used is 0: the two numbers are
    // independent.
    EXPECT_EQ(CSpriteManager::CreateSprite("sp\\white.tga"), 7);
    EXPECT_EQ(CSpriteManager::GetEntry(0).sprite, 7);
    CSpriteManager::ReleaseAll();
}

// A full queue is never silent, and logs once however many quads it drops.
TEST_F(SpriteTest, FullQueuesAreLoggedOnce)
{
    ASSERT_TRUE(KilnLog::Open("queuelog"));
    StartPath(false);
    const SpriteHandle a = CRenderer::CreateSprite(1024, 1, 0);
    const RectF d{0, 0, 1, 1};
    // 4096 quads fill the queue and the last 50 are refused, so a message for each refusal would
    // be counted 50 times.
    for (int i = 0; i < 4096 + 50; ++i) CRenderer::DrawSprite(a, &d, 32767.0f, &kSrc, 0xFFFFFFFF, 1);
    StartPath(true);
    const SpriteHandle b = KilnSprite::Create(1024, 1, 0);
    for (int i = 0; i < 4096 + 50; ++i) KilnSprite::DrawSquare(b, &d, 32767.0f, &kSrc, 0xFFFFFFFF, 1);
    // The log is closed before its file is read. Neither phrase searched for contains the other,
    // so each count stands for one message only.
    KilnLog::Close();
    EXPECT_EQ(CountInFile("queuelog.html", "sprite quad queue is full"), 1);
    EXPECT_EQ(CountInFile("queuelog.html", "the quad queue is full"), 1);
}
