// The backlog: cutting messages into lines, the full table, the wheel and the scroll bar, the
// thumb, closing, and replaying a line's voice.
#include "platform/KilnInput.h"
#include "platform/ShiftJis.h"
#include "runtime/CBacklog.h"
#include "runtime/SystemManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// n two-byte characters ("あ" is 0x82 0xA0).
std::string Wide(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += "\x82\xA0";
    return s;
}

std::vector<std::string> Texts()
{
    std::vector<std::string> out;
    for (int i = 0; i < CBacklog::Count(); ++i) out.push_back(CBacklog::Line(i)->text);
    return out;
}

class Backlog : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = gSettings;
        gSettings.Effect.Speed = 1;
        gSettings.TextWindow.Y = 320;
        KilnInput::Reset();
        SystemManager::WheelBaseline = 0;
        CBacklog::Clear();
        CBacklog::BacklogOpen = 0;
    }
    void TearDown() override { gSettings = saved; }
    SystemSettings saved;
    int wheel = 0;

    // One frame of the page's input: the events, a refresh, the update.
    template <class Events> void Frame(Events events)
    {
        KilnInput::BeginPass();
        events();
        KilnInput::Refresh();
        CBacklog::Update();
    }
    void Turn(int notches) // positive away from the player
    {
        Frame([&] { KilnInput::AddMouseWheel(120 * notches); });
    }
    void Fill(int lines) // one-line messages: each adds a line and a separator
    {
        for (int i = 0; i < lines / 2; ++i) CBacklog::Add(Wide(1).c_str(), nullptr);
    }
};

TEST_F(Backlog, FiftyCharactersMakeThreeLinesAndASeparator)
{
    CBacklog::Add(Wide(50).c_str(), "v001");
    EXPECT_EQ(Texts(), (std::vector<std::string>{Wide(21), Wide(21), Wide(8), ""}));
    EXPECT_STREQ(CBacklog::Line(0)->voice, "v001");
    for (int i = 1; i <= 4; ++i) EXPECT_STREQ(CBacklog::Line(i)->voice, "") << i;
    EXPECT_EQ(CBacklog::ScrollPosition(), 4);
}

TEST_F(Backlog, CuttingTable)
{
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } table[] = {
        {Wide(2) + "\n", {Wide(2), ""}},                      // a final newline adds no line
        {Wide(1) + "\n\n" + Wide(1), {Wide(1), "", Wide(1), ""}}, // two newlines: an empty line
        // One-byte characters are kept in the full-width forms the message window shows:
        // "ab" + W + "c!" + W reads ａｂ W ｃ！ W; "1" is １, "O" is Ｏ, half-width ｶﾞ is ガ.
        {"ab" + Wide(1) + "c!" + Wide(1), {"\x82\x81\x82\x82" + Wide(1) + "\x82\x83\x81\x49" + Wide(1), ""}},
        {"\x81\x5c\x81\x5c\x91\xe6" "1" "\x8f\xcd", {"\x81\x5c\x81\x5c\x91\xe6\x82\x50\x8f\xcd", ""}},
        {"O" + Wide(1), {"\x82\x6e" + Wide(1), ""}},
        {"\xb6\xde" + Wide(1), {"\x83\x4b" + Wide(1), ""}},
        {Wide(20) + "ab", {Wide(20) + "\x82\x81", "\x82\x82", ""}}, // a one-byte character also fills a line
        // Inline tags move the pen or place a picture: no character of theirs was read.
        {"[x=10]" + Wide(1) + "[t=2]" + Wide(1), {Wide(2), ""}},
        {Wide(1) + "[x=5" + Wide(1), {Wide(1), ""}},          // a tag without "]" ends the text
        {Wide(21), {Wide(21), ""}},                           // exactly one full line
        {Wide(1) + "\x82", {Wide(1), ""}},                    // a lead byte without its pair
        {"", {""}},
    };
    for (const auto& row : table) {
        CBacklog::Clear();
        CBacklog::Add(row.text.c_str(), nullptr);
        EXPECT_EQ(Texts(), row.lines) << Sjis::ToUtf8(row.text);
    }
}

TEST_F(Backlog, FullTableDropsTheOldestLines)
{
    CBacklog::Add(Wide(22).c_str(), "first"); // two lines and a separator
    Fill(996);
    ASSERT_EQ(CBacklog::Count(), 999);
    EXPECT_STREQ(CBacklog::Line(0)->voice, "first");
    CBacklog::Add(Wide(3).c_str(), "last");
    EXPECT_EQ(CBacklog::Count(), 999);
    // Two lines went (the line and the separator): the old first message is gone.
    EXPECT_STREQ(CBacklog::Line(0)->voice, "");
    EXPECT_EQ(std::string(CBacklog::Line(997)->text), Wide(3));
    EXPECT_STREQ(CBacklog::Line(997)->voice, "last");
    EXPECT_STREQ(CBacklog::Line(998)->text, "");
    EXPECT_EQ(CBacklog::ScrollPosition(), 999);
}

TEST_F(Backlog, OverlongVoiceNameIsLeftOut)
{
    const std::string name(40, 'v');
    CBacklog::Add(Wide(1).c_str(), name.c_str());
    EXPECT_STREQ(CBacklog::Line(0)->voice, "");
    CBacklog::Add(Wide(1).c_str(), std::string(31, 'w').c_str());
    EXPECT_EQ(std::string(CBacklog::Line(2)->voice), std::string(31, 'w'));
}

TEST_F(Backlog, WheelTable)
{
    const struct {
        int lines;
        int start;
        int notches;
        int scroll;
        bool open;
    } table[] = {
        {100, 100, 1, 98, true},  // one notch away: two lines up
        {100, 50, -1, 51, true},  // one notch towards: one line down
        {100, 99, -1, 100, true}, // onto the newest line
        {100, 100, -1, 100, false}, // past it: the page closes
        {100, 20, 3, 17, true},   // stops where the page starts at line 0
        {100, 17, 1, 17, true},
        {10, 10, 5, 10, true},    // a short history never scrolls before its first line
    };
    for (const auto& row : table) {
        CBacklog::Clear();
        Fill(row.lines);
        CBacklog::Open();
        CBacklog::SetScrollPosition(row.start);
        Turn(row.notches);
        EXPECT_EQ(CBacklog::ScrollPosition(), row.scroll) << row.lines << " " << row.start << " " << row.notches;
        EXPECT_EQ(CBacklog::BacklogOpen != 0, row.open) << row.lines << " " << row.start << " " << row.notches;
        EXPECT_GE(CBacklog::FirstPageLine(), 0);
    }
}

TEST_F(Backlog, ThumbStaysInItsBar)
{
    const struct {
        int lines;
        int scroll;
        int length;
        int position;
    } table[] = {
        {0, 0, 412, 0},
        {10, 10, 412, 0},    // shorter than a page: the thumb fills the bar
        {100, 100, 70, 342}, // 17 / 100 x 412 = 70.04
        {100, 17, 70, 0},
        {998, 998, 7, 405},  // floating point: 7.01, not 0
    };
    for (const auto& row : table) {
        CBacklog::Clear();
        Fill(row.lines);
        CBacklog::Open();
        CBacklog::SetScrollPosition(row.scroll);
        Frame([] {});
        EXPECT_EQ(CBacklog::ThumbLength(), row.length) << row.lines;
        EXPECT_EQ(CBacklog::ThumbPosition(), row.position) << row.lines;
        EXPECT_LE(CBacklog::ThumbPosition() + CBacklog::ThumbLength(), CBacklog::kBarLength) << row.lines;
    }
}

TEST_F(Backlog, DraggingTheThumbToTheTopShowsTheFirstLine)
{
    Fill(100);
    CBacklog::Open();
    Frame([] {
        KilnInput::SetMousePosition(570, 41);
        KilnInput::SetMouseButton(0, true);
    });
    Frame([] {}); // held
    EXPECT_EQ(CBacklog::ScrollPosition(), 17);
    EXPECT_EQ(CBacklog::FirstPageLine(), 0);
    Frame([] { KilnInput::SetMousePosition(570, 451); });
    EXPECT_EQ(CBacklog::ScrollPosition(), 100);
    EXPECT_TRUE(CBacklog::BacklogOpen); // dragging to the end does not close
}

TEST_F(Backlog, RightButtonHeldAndCloseButtonClose)
{
    Fill(20);
    CBacklog::Open();
    EXPECT_EQ(CBacklog::Slide(), 320.0f); // rises from the message window
    Frame([] { KilnInput::SetMouseButton(1, true); });
    EXPECT_TRUE(CBacklog::BacklogOpen); // a press alone does not close
    Frame([] {});
    EXPECT_FALSE(CBacklog::BacklogOpen);

    KilnInput::Reset();
    CBacklog::Open();
    Frame([] {
        KilnInput::SetMousePosition(540, 20); // on the edge: outside
        KilnInput::SetMouseButton(0, true);
    });
    Frame([] {});
    EXPECT_TRUE(CBacklog::BacklogOpen);
    Frame([] { KilnInput::SetMousePosition(541, 20); });
    EXPECT_FALSE(CBacklog::BacklogOpen);
}

TEST_F(Backlog, VoiceReplayFromThePage)
{
    CBacklog::Add(Wide(30).c_str(), "a001"); // lines 0, 1 and the separator 2
    CBacklog::Add(Wide(1).c_str(), nullptr); // 3, 4
    CBacklog::Add(Wide(1).c_str(), "b002");  // 5, 6
    CBacklog::Open();
    for (int i = 0; i < 200; ++i) CBacklog::Draw(); // the page has come up
    EXPECT_LT(CBacklog::Slide(), 0.5f);
    EXPECT_STREQ(CBacklog::VoiceAt(40, 50), "a001");
    EXPECT_EQ(CBacklog::VoiceAt(40, 74), nullptr);        // the message's second line
    EXPECT_EQ(CBacklog::VoiceAt(40, 40 + 24 * 3 + 5), nullptr); // a message without a voice
    EXPECT_STREQ(CBacklog::VoiceAt(40, 40 + 24 * 5 + 5), "b002");
    EXPECT_EQ(CBacklog::VoiceAt(32, 50), nullptr);        // the icon's edge

    // A scrolled page: 100 lines at position 99 show lines 82-98, line 82 at the top.
    CBacklog::Clear();
    for (int j = 0; j < 50; ++j) CBacklog::Add(Wide(1).c_str(), j == 41 ? "c082" : nullptr);
    CBacklog::SetScrollPosition(99);
    EXPECT_EQ(CBacklog::FirstPageLine(), 82);
    EXPECT_STREQ(CBacklog::VoiceAt(40, 50), "c082");

    CBacklog::Close();
    EXPECT_EQ(CBacklog::VoiceAt(40, 50), nullptr); // nothing while closed
}

} // namespace
