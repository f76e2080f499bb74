// KilnMath's generator and 16-bit angles, and the message box's bound, headless answers, and
// the box as it is shown outside headless mode: Japanese labels, Enter and Esc, no silent answer.
#include "platform/Kiln.h"
#include "platform/KilnMath.h"
#include "platform/ShiftJis.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// What the shown-box hook saw, and what it answers.
struct ShownBox {
    std::string caption, text;
    std::vector<Kiln::BoxButton> buttons;
    std::vector<std::string> labels;
};
ShownBox gShown;
int gShownAnswer = 0;

int RecordShown(const char* caption, const char* text, const Kiln::BoxButton* buttons, int count)
{
    gShown = ShownBox{caption, text, {buttons, buttons + count}, {}};
    for (int i = 0; i < count; ++i) gShown.labels.push_back(buttons[i].label);
    return gShownAnswer;
}

struct ShownBoxTest : ::testing::Test {
    void SetUp() override
    {
        unsetenv("SABLE_HEADLESS");
        unsetenv("SABLE_RENDERER");
        unsetenv("SABLE_ANSWER");
        Kiln::SetShownBoxHook(RecordShown);
    }
    void TearDown() override { Kiln::SetShownBoxHook(nullptr); }
};

// The buttons are labelled as a Japanese system labels them; Enter presses the default (Yes,
// OK) and Esc the cancel (No, OK); the answer is the button pressed, and a box closed without
// one is the cancel answer.
TEST_F(ShownBoxTest, ButtonsAreLabelledInJapaneseWithEnterAndEscBound)
{
    gShownAnswer = Kiln::IDNO;
    EXPECT_EQ(Kiln::MessageBox(Kiln::MB_YESNO, SJ("表示設定"), "%s", SJ("描画にDirect3Dを使いますか？")), Kiln::IDNO);
    EXPECT_EQ(gShown.caption, "表示設定"); // handed over as UTF-8
    EXPECT_EQ(gShown.text, "描画にDirect3Dを使いますか？");
    ASSERT_EQ(gShown.buttons.size(), 2u);
    EXPECT_EQ(gShown.labels, (std::vector<std::string>{"はい", "いいえ"}));
    EXPECT_EQ(gShown.buttons[0].answer, Kiln::IDYES);
    EXPECT_TRUE(gShown.buttons[0].enterKey);
    EXPECT_FALSE(gShown.buttons[0].escapeKey);
    EXPECT_EQ(gShown.buttons[1].answer, Kiln::IDNO);
    EXPECT_FALSE(gShown.buttons[1].enterKey);
    EXPECT_TRUE(gShown.buttons[1].escapeKey);
    gShownAnswer = Kiln::IDYES;
    EXPECT_EQ(Kiln::MessageBox(Kiln::MB_YESNO | Kiln::MB_ICONQUESTION, "q", "?"), Kiln::IDYES);
    gShownAnswer = 0; // closed by the window manager
    EXPECT_EQ(Kiln::MessageBox(Kiln::MB_YESNO, "q", "?"), Kiln::IDNO);

    gShownAnswer = Kiln::IDOK;
    EXPECT_EQ(Kiln::MessageBox(Kiln::MB_OK | Kiln::MB_ICONERROR, "ERROR", "!"), Kiln::IDOK);
    ASSERT_EQ(gShown.buttons.size(), 1u);
    EXPECT_EQ(gShown.labels[0], "OK");
    EXPECT_TRUE(gShown.buttons[0].enterKey);
    EXPECT_TRUE(gShown.buttons[0].escapeKey);
}

// A box that cannot be shown is an error on standard error with its caption, its text and the
// answer taken, never a silent answer.
TEST_F(ShownBoxTest, ABoxThatCannotBeShownIsSaidOnStandardError)
{
    gShownAnswer = -1;
    setenv("SABLE_RENDERER", "soft", 1);
    ::testing::internal::CaptureStderr();
    const int answer = Kiln::MessageBox(Kiln::MB_YESNO, SJ("表示設定"), "%s", SJ("描画にDirect3Dを使いますか？"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, Kiln::IDNO);
    EXPECT_NE(err.find("sablewick: error: a message box could not be shown; answered No: [表示設定] 描画にDirect3Dを使いますか？"),
              std::string::npos) << err;
    unsetenv("SABLE_RENDERER");
}

} // namespace

namespace {

// The start-up question, as the box shows it (UTF-8).
const std::string kQuestion =
    "描画にDirect3Dを使いますか？\n【はい】/テクスチャとポリゴンを使い描画します。スペックの低いマシンでも対応グラフィックボー"
    "ドがあれば高速に描画できます。\n【いいえ】自力で描画します。マシンスペックに左右されますが、グラフィックボードに依存しない描画をします。";

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines(1);
    for (char c : text)
        if (c == '\n') lines.emplace_back();
        else lines.back() += c;
    return lines;
}

// A line's width in the box's face as measured on an X server at 96 dots an inch: 16 pixels a
// full-width character, 8 a half-width one.
int MeasuredWidth(const std::string& line)
{
    int w = 0;
    for (size_t i = 0; i < line.size();) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        w += n == 1 ? 8 : 16;
        i += n;
    }
    return w;
}

} // namespace

// The start-up question fits each screen width: every line is narrower than the screen less
// the box's frame, no character is lost or added (only line feeds), the lines the text had
// stay, no line starts with closing punctuation and "Direct3D" is never cut; a narrower screen
// takes more lines.
TEST(MessageBox, TextIsLaidOutToFitTheScreen)
{
    size_t lastLines = 0;
    for (int screen : {1280, 1024, 800, 640}) {
        SCOPED_TRACE(screen);
        const std::string laid = Kiln::LayOutBoxText(kQuestion, screen);
        std::string joined;
        for (const std::string& line : LinesOf(laid)) {
            EXPECT_LE(MeasuredWidth(line), screen - 40) << line;
            for (const char* closing : {"。", "、", "」", "】", "？", "ー"}) EXPECT_NE(line.rfind(closing, 0), 0u) << line;
            joined += line;
        }
        std::string original = kQuestion;
        std::erase(original, '\n');
        EXPECT_EQ(joined, original);
        for (const std::string& line : LinesOf(kQuestion)) EXPECT_NE(laid.find(line.substr(0, 12)), std::string::npos);
        EXPECT_NE(laid.find("Direct3D"), std::string::npos) << laid;
        EXPECT_GE(LinesOf(laid).size(), lastLines);
        lastLines = LinesOf(laid).size();
    }
    EXPECT_GE(lastLines, 5u) << "on a 640-pixel screen both long lines are broken";
    EXPECT_EQ(Kiln::LayOutBoxText("短い文です。\n二行目", 1024), "短い文です。\n二行目");
    EXPECT_EQ(Kiln::LayOutBoxText("", 1024), "");
}
