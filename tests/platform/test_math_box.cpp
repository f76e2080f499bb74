// KilnMath's generator and 16-bit angles, and the message box's bound and headless answers.
#include "platform/Kiln.h"
#include "platform/KilnMath.h"
#include "platform/ShiftJis.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(Math, TheGeneratorIsSeedableAndStaysInRange)
{
    KilnMath::Seed(42);
    int first[8];
    for (int& v : first) v = KilnMath::Rand(1000);
    KilnMath::Seed(42);
    for (int v : first) EXPECT_EQ(KilnMath::Rand(1000), v);
    for (int i = 0; i < 2000; ++i) {
        const int r = KilnMath::Rand(7);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 7);
        const float f = KilnMath::RandFloat(2.5f);
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 2.5f);
    }
    EXPECT_EQ(KilnMath::Rand(0), 0);
    EXPECT_EQ(KilnMath::Rand(-5), 0);
}

TEST(Math, SixteenBitAngles)
{
    const struct {
        uint16_t angle;
        float sin, cos;
    } table[] = {{0, 0, 1}, {16384, 1, 0}, {32768, 0, -1}, {49152, -1, 0}, {8192, 0.70710678f, 0.70710678f}};
    for (const auto& row : table) {
        EXPECT_NEAR(KilnMath::Sin(row.angle), row.sin, 1e-4) << row.angle;
        EXPECT_NEAR(KilnMath::Cos(row.angle), row.cos, 1e-4) << row.angle;
    }
    EXPECT_EQ(KilnMath::Atan(0, 1), 0);
    EXPECT_EQ(KilnMath::Atan(1, 0), 16384);
    EXPECT_EQ(KilnMath::Atan(0, -1), 32768);
    EXPECT_EQ(KilnMath::Atan(-1, 0), 49152);
}

std::string gText;
int Capture(uint32_t, const char*, const char* text)
{
    gText = text;
    return Kiln::IDYES;
}

TEST(MessageBox, TextIsBoundedTo1024Bytes)
{
    Kiln::SetMessageBoxHook(Capture);
    const std::string longText(3000, 'x');
    EXPECT_EQ(Kiln::MessageBox(Kiln::MB_OK, "c", "%s", longText.c_str()), Kiln::IDYES);
    EXPECT_EQ(gText.size(), 1024u);
    Kiln::SetMessageBoxHook(nullptr);
}

TEST(MessageBox, HeadlessAnswersComeFromTheAutomationSettings)
{
    setenv("SABLE_HEADLESS", "1", 1);
    const char* question = SJ("表示設定");
    const struct {
        const char* renderer;
        const char* answer;
        int rendererReply, otherReply;
    } table[] = {
        {nullptr, nullptr, Kiln::IDYES, Kiln::IDYES},
        {"soft", nullptr, Kiln::IDNO, Kiln::IDYES},
        {"d3d", "no", Kiln::IDYES, Kiln::IDNO},
    };
    for (const auto& row : table) {
        if (row.renderer) setenv("SABLE_RENDERER", row.renderer, 1); else unsetenv("SABLE_RENDERER");
        if (row.answer) setenv("SABLE_ANSWER", row.answer, 1); else unsetenv("SABLE_ANSWER");
        EXPECT_EQ(Kiln::MessageBox(Kiln::MB_YESNO, question, "?"), row.rendererReply);
        EXPECT_EQ(Kiln::MessageBox(Kiln::MB_YESNO, "other", "?"), row.otherReply);
        EXPECT_EQ(Kiln::MessageBox(Kiln::MB_OK, "other", "!"), Kiln::IDOK);
    }
    unsetenv("SABLE_RENDERER");
    unsetenv("SABLE_ANSWER");
}

} // namespace
