// The image table: slot ranges of sheets and textures in software mode, failed loads, slot
// numbers outside the table, sizes in both modes, saving the screen and frame capture.
#include <fstream>

#include "RenderFixture.h"
#include "platform/KilnLog.h"
#include "platform/KilnSheet.h"
#include "runtime/CLayerManager.h"
#include "runtime/CRenderer.h"
#include "tests/TestFiles.h"

namespace {

// Exercises the image table through CLayerManager and checks draws through CRenderer: the slot
// each load returns, the result of a failed load, the reported sizes, and the BMP files written
// from the screen. SetUp writes one good and one broken picture, and each test then calls
// StartPath to choose the software or library path before it loads anything. StartPath also
// releases what the previous scene left, and the tests that expect exact slot numbers such as 10
// and 0 depend on that. Pixel checks read the finished frame back with ReadFrame.
class ImageTableTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        WriteResource("img\\a.tga", EncodeTga(PatternPicture(100, 60, 1), false));
        // Five bytes are fewer than the 18 of a TGA header, so this file can be found and read but
        // not decoded, a different failure from a missing file.
        WriteResource("img\\bad.tga", std::vector<uint8_t>{0, 0, 2, 0, 0});
    }
};

std::vector<uint8_t> ReadFile(const char* path)
{
    // Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty vector,
    // so callers must check the size before they index into it.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST_F(ImageTableTest, SheetsTakeSlotsFrom10TexturesFrom0)
{
    StartPath(false);
    EXPECT_EQ(CLayerManager::LoadSheet("img\\a.tga"), 10);
    EXPECT_EQ(CLayerManager::LoadTexture("img\\a.tga"), 0);
    // Loading the same file again takes a new slot instead of sharing the first one.
    EXPECT_EQ(CLayerManager::LoadSheet("img\\a.tga"), 11);
    EXPECT_EQ(CLayerManager::LoadTexture("img\\a.tga"), 1);
}

TEST_F(ImageTableTest, FullSheetRangeLeavesTexturesTheirSlots)
{
    StartPath(false);
    // Sheets fill slots 10 to 127, which is 118 loads of the same picture.
    for (int i = 10; i < 128; ++i) ASSERT_EQ(CLayerManager::LoadSheet("img\\a.tga"), i);
    // The sheet load fails although slots 0 to 9 are still free: sheets do not fall back to the
    // low slots.
    EXPECT_EQ(CLayerManager::LoadSheet("img\\a.tga"), -1);
    EXPECT_EQ(CLayerManager::LoadTexture("img\\a.tga"), 0);
    for (int i = 1; i < 10; ++i) ASSERT_EQ(CLayerManager::LoadTexture("img\\a.tga"), i);
    EXPECT_EQ(CLayerManager::LoadTexture("img\\a.tga"), -1);
    CLayerManager::ReleaseSheet(57);
    // With 0 to 9 taken, a texture gets the freed slot 57, so textures may also use the range
    // where sheets start. The rule is one-sided.
    EXPECT_EQ(CLayerManager::LoadTexture("img\\a.tga"), 57);
    CLayerManager::ReleaseAll();
    EXPECT_EQ(CLayerManager::CountUsed(), 0);
}

TEST_F(ImageTableTest, FailedLoadLeavesTheSlotForTheNextLoad)
{
    StartPath(false);
    EXPECT_EQ(CLayerManager::LoadSheet("img\\missing.tga"), -1);
    EXPECT_EQ(CLayerManager::LoadSheet("img\\bad.tga"), -1);
    // Neither failure may keep a slot marked as used; otherwise the next sheet would get 11 or 12
    // instead of 10.
    EXPECT_EQ(CLayerManager::CountUsed(), 0);
    EXPECT_EQ(CLayerManager::LoadSheet("img\\a.tga"), 10);
    EXPECT_EQ(CLayerManager::LoadTexture("img\\bad.tga"), -1);
    EXPECT_EQ(CLayerManager::LoadTexture("img\\a.tga"), 0);
    EXPECT_EQ(CLayerManager::LoadSheet(nullptr), -1);
}

// A picture that cannot be loaded is reported to the log in either path, naming the file.
TEST_F(ImageTableTest, FailedLoadsAreLoggedInBothPaths)
{
    ASSERT_TRUE(KilnLog::Open("loadlog"));
    StartPath(false);
    EXPECT_EQ(CLayerManager::LoadSheet("img\\soft_missing.tga"), -1);
    EXPECT_EQ(CLayerManager::LoadTexture("img\\bad.tga"), -1);
    StartPath(true);
    EXPECT_EQ(CLayerManager::LoadSheet("img\\library_missing.tga"), -1);
    // A separate name for the library path, so its log entry can be told from the one the software
    // path made for img\bad.tga.
    WriteResource("img\\library_bad.tga", std::vector<uint8_t>{0, 0, 2, 0, 0});
    EXPECT_EQ(CLayerManager::LoadSheet("img\\library_bad.tga"), -1); // read, but not decoded
    // The log is closed before its file is searched, so that the entries are complete on disk.
    // Open was given the name without the .html ending.
    KilnLog::Close();
    EXPECT_GE(testfiles::CountInFile("loadlog.html", "soft_missing.tga"), 1);
    EXPECT_GE(testfiles::CountInFile("loadlog.html", "bad.tga"), 1);
    EXPECT_GE(testfiles::CountInFile("loadlog.html", "library_missing.tga"), 1);
    EXPECT_GE(testfiles::CountInFile("loadlog.html", "library_bad.tga"), 1);
}

TEST_F(ImageTableTest, LibraryLoadsFailCleanly)
{
    StartPath(true);
    EXPECT_EQ(CLayerManager::LoadSheet("img\\missing.tga"), -1);
    EXPECT_EQ(CLayerManager::LoadSheet("img\\bad.tga"), -1);
    EXPECT_EQ(CLayerManager::LoadTexture("img\\bad.tga"), -1);
    EXPECT_EQ(CLayerManager::LoadSheet("..\\escape.tga"), -1);
    // Only a non-negative slot is required here; the exact numbers 10 and 0 are checked in
    // software mode alone.
    EXPECT_GE(CLayerManager::LoadSheet("img\\a.tga"), 0);
}

TEST_F(ImageTableTest, PictureSizesInBothModes)
{
    for (bool library : {false, true}) {
        StartPath(library);
        const ImageHandle sheet = CLayerManager::LoadSheet("img\\a.tga");
        const ImageHandle tex = CLayerManager::LoadTexture("img\\a.tga");
        ASSERT_GE(sheet, 0);
        ASSERT_GE(tex, 0);
        EXPECT_EQ(CLayerManager::GetSheetWidth(sheet), 100) << library;
        EXPECT_EQ(CLayerManager::GetSheetHeight(sheet), 60);
        EXPECT_EQ(CLayerManager::GetImageWidth(tex), 100);
        EXPECT_EQ(CLayerManager::GetImageHeight(tex), 60);
        // The texture keeps the picture's own size in both modes.
        EXPECT_EQ(CLayerManager::GetTextureWidth(tex), 100);
        // Neither 100 nor 60 is a power of two, so a texture rounded up to 128 x 64 would fail
        // here.
        EXPECT_EQ(CLayerManager::GetTextureHeight(tex), 60);
    }
}

// Every slot number outside the table, -1 included, does nothing in every operation.
TEST_F(ImageTableTest, SlotsOutsideTheTableDoNothing)
{
    for (bool library : {false, true}) {
        StartPath(library);
        const ImageHandle kept = CLayerManager::LoadSheet("img\\a.tga");
        ASSERT_GE(kept, 0);
        // The table has slots 0 to 127, so 128 is the first number past its end, and -1 is what a
        // failed load returns.
        for (int slot : {-1, -2, 128, 129, 100000, -100000}) {
            CLayerManager::ReleaseSheet(slot);
            CLayerManager::ReleaseTexture(slot);
            EXPECT_EQ(CLayerManager::GetSheetWidth(slot), 0) << slot;
            EXPECT_EQ(CLayerManager::GetSheetHeight(slot), 0);
            EXPECT_EQ(CLayerManager::GetTextureWidth(slot), 0);
            EXPECT_EQ(CLayerManager::GetTextureHeight(slot), 0);
            EXPECT_EQ(CLayerManager::GetImageWidth(slot), 0);
            EXPECT_EQ(CLayerManager::GetImageHeight(slot), 0);
            CRenderer::DrawImage(slot, 0, 0, 0xFFFFFFFF);
            CRenderer::DrawImageScaled(slot, 0, 0, 2.0f, 0xFFFFFFFF);
            CRenderer::DrawImageRotated(slot, 0, 0, 100, 2.0f, 0, 0, 0xFFFFFFFF);
            const RectF r{0, 0, 50, 50};
            CRenderer::DrawTexture(slot, &r, &r, 0xFFFFFFFF);
        }
        // The releases above must not have touched the one loaded sheet.
        EXPECT_EQ(CLayerManager::GetSheetWidth(kept), 100);
        // An empty slot inside the table is the same.
        EXPECT_EQ(CLayerManager::GetSheetWidth(kept + 1), 0);
        CRenderer::DrawImage(kept + 1, 0, 0, 0xFFFFFFFF);
        const Picture f = ReadFrame();
        // Nothing was cleared or drawn, so the pixel is still black; the 50 x 50 box passed to
        // DrawTexture would have covered it.
        EXPECT_EQ(f.at(10, 10) & 0xFFFFFF, 0u) << library;
    }
}

TEST_F(ImageTableTest, AlphaZeroDrawsNothingInSoftwareMode)
{
    StartPath(false);
    const ImageHandle sheet = CLayerManager::LoadSheet("img\\a.tga");
    const ImageHandle tex = CLayerManager::LoadTexture("img\\a.tga");
    CRenderer::DrawImage(sheet, 0, 0, 0x00FFFFFF);
    CRenderer::DrawImageScaled(sheet, 0, 0, 2.0f, 0x00FFFFFF);
    const RectF r{0, 0, 50, 50};
    CRenderer::DrawTexture(tex, &r, &r, 0x00FFFFFF);
    // All three draws would cover (10, 10) if they were visible; the scaled one would run from
    // (-50, -30) to (149, 89).
    EXPECT_EQ(ReadFrame().at(10, 10) & 0xFFFFFF, 0u);
}

TEST_F(ImageTableTest, SoftwareScaledDrawStaysCentred)
{
    StartPath(false);
    const ImageHandle sheet = CLayerManager::LoadSheet("img\\a.tga");
    // The picture is scaled about its own centre: 100 x 60 placed at (10, 20) has its centre at
    // (60, 50), and that point stays put.
    CRenderer::DrawImageScaled(sheet, 10, 20, 2.0f, 0xFFFFFFFF);
    const Picture f = ReadFrame();
    // 200 x 120 from (-40, -10): the right edge is at x 159, the bottom at y 109.
    EXPECT_NE(f.at(159, 109) & 0xFFFFFF, 0u);
    // The first column right of the picture and the first row below it stay black.
    EXPECT_EQ(f.at(160, 50) & 0xFFFFFF, 0u);
    EXPECT_EQ(f.at(50, 110) & 0xFFFFFF, 0u);
}

TEST_F(ImageTableTest, SaveScreenAndCaptureWriteBmpFiles)
{
    StartPath(false);
    CRenderer::Clear(1, 0xFF123456, 1.0f, 0, nullptr);
    ASSERT_TRUE(CLayerManager::SaveScreen("screen.bmp"));
    std::vector<uint8_t> bmp = ReadFile("screen.bmp");
    // 54 bytes of headers, then three bytes a pixel. A row is 1920 bytes, already a multiple of
    // four, so it needs no padding.
    ASSERT_GE(bmp.size(), 54u + 640u * 480u * 3u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[28], 24);
    // Pixels are stored blue, green, red, so 0x123456 reads back as 56 34 12. The screen has one
    // colour, so it does not matter which row the file stores first.
    EXPECT_EQ(bmp[54], 0x56);
    EXPECT_EQ(bmp[55], 0x34);
    EXPECT_EQ(bmp[56], 0x12);

    StartPath(true);
    // SaveScreen works only in software mode; in the library path the frame is saved with
    // CRenderer::SaveFrame.
    EXPECT_FALSE(CLayerManager::SaveScreen("never.bmp"));
    CRenderer::Clear(1, 0xFF654321, 1.0f, 0, nullptr);
    ASSERT_TRUE(CRenderer::SaveFrame("frame.bmp"));
    bmp = ReadFile("frame.bmp");
    ASSERT_GE(bmp.size(), 54u + 640u * 480u * 3u);
    EXPECT_EQ(bmp[28], 24);
    EXPECT_EQ(bmp[54], 0x21);
    EXPECT_EQ(bmp[55], 0x43);
    EXPECT_EQ(bmp[56], 0x65);
}

// A BMP drawn as a texture keeps its top-left colour clear in the software path (the kit's colour
// key), except when loaded as an opaque texture: a thumbnail of the screen shows whole.
TEST_F(ImageTableTest, OpaqueTexturesKeepTheirTopLeftColour)
{
    Picture shot = SolidPicture(40, 30, 0xFF3070B0);
    // The field and the top-left pixel share one colour, so the colour key clears the whole field
    // and leaves only this 20 x 10 block.
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 30; ++x) shot.at(x, y) = 0xFFFFE000;
    WriteResource("img\\shot.bmp", EncodeBmp24(shot));
    for (bool opaque : {false, true}) {
        StartPath(false);
        const ImageHandle t = opaque ? CLayerManager::LoadOpaqueTexture("img\\shot.bmp") : CLayerManager::LoadTexture("img\\shot.bmp");
        ASSERT_NE(t, -1);
        const RectF dest{100, 100, 40, 30}, src{0, 0, 40, 30};
        CRenderer::DrawTexture(t, &dest, &src, 0xFFFFFFFF);
        const Picture f = ReadFrame();
        // Screen (102, 102) is picture pixel (2, 2), in the field; (115, 115) is pixel (15, 15),
        // in the block, which shows in both cases.
        EXPECT_EQ(f.at(102, 102) & 0xFFFFFF, opaque ? 0x3070B0u : 0u) << (opaque ? "opaque" : "keyed");
        EXPECT_EQ(f.at(115, 115) & 0xFFFFFF, 0xFFE000u);
    }
}
