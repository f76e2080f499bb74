// The script machine's text: the message display (speaker, label, novel pages, auto delays,
// voices, "voiceprefix") and the advance and skip tests with their input tables.
#include "TextWorld.h"

#include "platform/ShiftJis.h"
#include "runtime/CBacklog.h"
#include "runtime/CSystemParts.h"
#include "runtime/CTooltip.h"
#include "script/ScriptDriver.h"
#include "script/ScriptMemory.h"
#include "script/ScriptMessage.h"
#include "script/ScriptWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gPlayed;
bool gVoicePlaying = false;
uint32_t gFrame = 1;

class ScriptText : public ::testing::Test {
protected:
    void SetUp() override
    {
        textworld::Enter();
        ASSERT_TRUE(ScriptDriver::Init());
        gGameState.autoSpeed = 50;
        saved = ScriptDriver::GetHost();
        ScriptDriver::Host& h = ScriptDriver::GetHost();
        h.PlayVoice = [](const char* path) { gPlayed.push_back(path); };
        h.IsVoicePlaying = [] { return gVoicePlaying; };
        gPlayed.clear();
        gVoicePlaying = false;
        gFrame = 1;
        ScriptDriver::SetFrameClock([] { return gFrame; });
    }
    void TearDown() override
    {
        ScriptDriver::SetFrameClock(nullptr);
        ScriptDriver::GetHost() = saved;
        ScriptDriver::Release();
        KilnInput::Reset();
    }

    // A script text value holding s.
    static ScriptValue Text(const std::string& s)
    {
        const ScriptAddr at = ScriptMemory::Alloc(uint32_t(s.size() + 1));
        memcpy(ScriptMemory::At<char>(at), s.c_str(), s.size() + 1);
        ScriptValue v{};
        v.type = ValueString;
        v.value = int32_t(at);
        return v;
    }
    static ScriptValue Int(int i)
    {
        ScriptValue v{};
        v.type = ValueInt;
        v.value = i;
        return v;
    }
    static void Show(const std::string& s)
    {
        const ScriptValue v = Text(s);
        ScriptDriver::ShowMessage(&v, 1);
    }
    static void VoicePrefix(const std::string& name, const std::string& prefix)
    {
        const ScriptValue v[2] = {Text(name), Text(prefix)};
        ScriptDriver::CmdVoicePrefix(v, 2);
    }
    static std::string Shown() { return CMessageWindow::Text()->FullText(); }
    static std::string Speaker() { return gGameState.speakerShown ? gGameState.speakerName : "(none)"; }

    ScriptDriver::Host saved{};
};

TEST(SpeakerParsing, Table)
{
    const struct {
        std::string text;
        bool found;
        std::string name, shown;
    } table[] = {
        {SJ("アン「やあ」と言った"), true, SJ("アン"), SJ("やあ")},
        {SJ("アン「やあ"), true, SJ("アン"), SJ("やあ")},                      // no closing bracket
        {"abcdefghijk" + std::string(SJ("「x」")), true, "abcdefghijk", "x"},   // 11 bytes
        {"abcdefghijkl" + std::string(SJ("「x」")), false, "", ""},             // 12 bytes
        {SJ("「やあ」"), true, "", SJ("やあ")},                                 // empty name
        {SJ("（考え）"), true, "", SJ("（考え）")},                             // the paren stays
        {SJ("アン（考え）です"), true, SJ("アン"), SJ("（考え）です")},
        // a name too long for "「": only the part before it is searched for "（"
        {"abcdefghijkl" + std::string(SJ("「x（y」")), false, "", ""},
        {"abc" + std::string(SJ("（x")) + "defghijkl" + std::string(SJ("「y」")), true, "abc", SJ("（x") + std::string("defghijkl") + SJ("「y」")},
        // a trail byte followed by the next byte is no bracket
        {"\x88\x81\x75\x82\xa0", false, "", ""},
        {SJ("ただの地の文"), false, "", ""},
    };
    for (const auto& row : table) {
        const ScriptDriver::SpeakerParse s = ScriptDriver::FindSpeaker(row.text);
        EXPECT_EQ(s.found, row.found) << row.text;
        if (!s.found || !row.found) continue;
        EXPECT_EQ(row.text.substr(0, s.nameEnd), row.name) << row.text;
        EXPECT_EQ(row.text.substr(s.shownBegin, s.shownEnd - s.shownBegin), row.shown) << row.text;
    }
}

TEST_F(ScriptText, NormalModeShowsTheWordsAndKeepsTheSpeaker)
{
    Show(SJ("アン「やあ」と言った"));
    EXPECT_EQ(Shown(), SJ("やあ"));
    EXPECT_EQ(Speaker(), SJ("アン"));
    EXPECT_STREQ(gGameState.label, SJ("アン「やあ」と言った"));
    Show(SJ("地の文です"));
    EXPECT_EQ(Shown(), SJ("地の文です"));
    EXPECT_EQ(Speaker(), "(none)");
    // Arguments are joined: integers as digits, references left out.
    ScriptValue ref{};
    ref.type = ValueRef;
    const ScriptValue args[3] = {Text("a"), Int(-12), ref};
    ScriptDriver::ShowMessage(args, 3);
    EXPECT_EQ(Shown(), "a-12");
}

TEST_F(ScriptText, TheSlotLabelIsBoundedOnACharacterBoundary)
{
    std::string text = "a";
    for (int i = 0; i < 150; ++i) text += "\x82\xa0";
    Show(text);
    EXPECT_EQ(strnlen(gGameState.label, sizeof gGameState.label), 255u);
    EXPECT_EQ(gGameState.label[255], 0);
    EXPECT_EQ(text.compare(0, 255, gGameState.label), 0);
}

TEST_F(ScriptText, NovelPagesFillUntilTheTextPassesY340)
{
    gGameState.novelMode = 1;
    gGameState.newPage = 1;
    CMessageWindow::Text()->SetLineSpacing(8);
    Show(SJ("アン「最初の段落」"));
    EXPECT_EQ(Shown(), SJ("アン「最初の段落」")); // never cut in novel mode
    EXPECT_EQ(Speaker(), SJ("アン"));
    EXPECT_EQ(gGameState.newPage, 0);
    int messages = 1;
    int lastEnd = CMessageWindow::EndY();
    while (!gGameState.newPage && messages < 40) {
        EXPECT_LE(lastEnd, 340);
        Show(std::string("\n\n") + SJ("イ「つづき」"));
        lastEnd = CMessageWindow::EndY();
        ++messages;
        EXPECT_EQ(Speaker(), SJ("イ")); // the name without the leading newlines
    }
    // The 11-byte limit counts the leading newlines: ten bytes of name after two are too many.
    Show(std::string("\n\n") + "abcdefghij" + SJ("「x」"));
    EXPECT_EQ(Speaker(), "(none)");
    ++messages;
    lastEnd = CMessageWindow::EndY();
    while (!gGameState.newPage && messages < 40) {
        Show(std::string("\n\n") + SJ("つづき"));
        lastEnd = CMessageWindow::EndY();
        ++messages;
    }
    ASSERT_TRUE(gGameState.newPage);
    EXPECT_GT(lastEnd, 340);
    EXPECT_GT(messages, 3);
    EXPECT_EQ(CMessageWindow::Text()->Chars().First()->Next() != nullptr, true);
    // The next message starts a page, without its leading newlines; so do label and backlog.
    Show(std::string("\n\n") + SJ("新しい頁"));
    EXPECT_EQ(Shown(), SJ("新しい頁"));
    EXPECT_STREQ(gGameState.label, SJ("新しい頁"));
    EXPECT_EQ(gGameState.newPage, 0);
}

TEST_F(ScriptText, CountedVoicesAndVoiceonce)
{
    VoicePrefix(SJ("アン"), "A00100");
    Show(SJ("アン「一」"));
    Show(SJ("アン「二」"));
    gGameState.voiceOnceSet = 1;
    strcpy(gGameState.voiceOnceName, "B_special");
    Show(SJ("アン「三」"));
    EXPECT_EQ(gGameState.voiceOnceSet, 0);
    Show(SJ("アン「四」"));
    const std::vector<std::string> expected = {"voice\\A00100.mp3", "voice\\A00101.mp3", "voice\\B_special.mp3",
                                               "voice\\A00102.mp3"};
    EXPECT_EQ(gPlayed, expected);
    // While skipping nothing plays but the numbers go on.
    KilnInput::SetKey(KilnInput::DIK_RCONTROL, true);
    KilnInput::Refresh();
    Show(SJ("アン「五」"));
    KilnInput::BeginPass();
    KilnInput::SetKey(KilnInput::DIK_RCONTROL, false);
    KilnInput::Refresh();
    Show(SJ("アン「六」"));
    EXPECT_EQ(gPlayed.back(), "voice\\A00104.mp3");
    EXPECT_EQ(gPlayed.size(), 5u);
    // A message without a speaker plays nothing and leaves a voiceonce pending.
    gGameState.voiceOnceSet = 1;
    Show(SJ("地の文"));
    EXPECT_EQ(gPlayed.size(), 5u);
    EXPECT_EQ(gGameState.voiceOnceSet, 1);
}

TEST_F(ScriptText, VoiceSwitchesByLetter)
{
    gSettings.Voice.CharaVoice[1] = false;
    const struct {
        const char* prefix;
        bool plays;
    } table[] = {
        {"A00001", true},  // switch 00
        {"B00001", false}, // switch 01 off
        {"D00001", true},  // switch 03, the last of MaxVoices 4
        {"E00001", false}, // past MaxVoices: no switch
        {"@00001", false}, // below A
        {"a00001", false},
    };
    for (const auto& row : table) {
        gPlayed.clear();
        VoicePrefix(SJ("アン"), row.prefix);
        Show(SJ("アン「はい」"));
        EXPECT_EQ(!gPlayed.empty(), row.plays) << row.prefix;
    }
}

// A line that opens with its quote (or its parenthesis) has a speaker without a name: a pending
// voiceonce plays on it, and no counted voice does, so the next named line has its own voice and
// the speaker's count is not shifted.
TEST_F(ScriptText, ANamelessSpeakerTakesThePendingVoiceonceAndNoCountedVoice)
{
    VoicePrefix(SJ("灯"), "A00001");
    ::VoicePrefix before[32];
    memcpy(before, gGameState.voicePrefixes, sizeof before);
    gGameState.voiceOnceSet = 1;
    strcpy(gGameState.voiceOnceName, "A90001");
    Show(SJ("「名前のない台詞」"));
    EXPECT_EQ(Speaker(), "");
    EXPECT_EQ(gGameState.voiceOnceSet, 0);
    EXPECT_EQ(memcmp(before, gGameState.voicePrefixes, sizeof before), 0) << "no record moves for an empty name";
    // The message's one line, then the separator the backlog puts after every message.
    ASSERT_EQ(CBacklog::Count(), 2);
    EXPECT_STREQ(CBacklog::Line(0)->voice, "voice\\A90001.mp3");
    Show(SJ("灯「…」"));
    // Without a pending voiceonce a nameless line has no voice and counts nothing.
    Show(SJ("「もう一つ」"));
    Show(SJ("（独り言）"));
    Show(SJ("灯「次」"));
    const std::vector<std::string> expected = {"voice\\A90001.mp3", "voice\\A00001.mp3", "voice\\A00002.mp3"};
    EXPECT_EQ(gPlayed, expected);
    EXPECT_EQ(gGameState.voicePrefixes[0].nextNumber, 3);
    // A voiceonce pending over a nameless parenthesis plays there too.
    gGameState.voiceOnceSet = 1;
    strcpy(gGameState.voiceOnceName, "A90002");
    Show(SJ("（心の声）"));
    EXPECT_EQ(gPlayed.back(), "voice\\A90002.mp3");
}

TEST_F(ScriptText, FieldsFromASavedGameAreReadWithinTheirBounds)
{
    // A record whose name and prefix fill their fields without a NUL, then the speaker's own.
    memset(gGameState.voicePrefixes[0].speaker, 'a', 64);
    memset(gGameState.voicePrefixes[0].prefix, 'A', 64);
    strcpy(gGameState.voicePrefixes[1].speaker, SJ("アン"));
    strcpy(gGameState.voicePrefixes[1].prefix, "A00007");
    gGameState.voicePrefixes[1].nextNumber = 7;
    Show(SJ("アン「はい」"));
    ASSERT_EQ(gPlayed.size(), 1u);
    EXPECT_EQ(gPlayed[0], "voice\\A00007.mp3");
    // A voiceonce name of 256 bytes without its NUL.
    gGameState.voiceOnceSet = 1;
    memset(gGameState.voiceOnceName, 'A', sizeof gGameState.voiceOnceName);
    gGameState.padF249[0] = 'X';
    Show(SJ("アン「はい」"));
    ASSERT_EQ(gPlayed.size(), 2u);
    EXPECT_EQ(gPlayed[1], "voice\\" + std::string(256, 'A') + ".mp3");
}

TEST_F(ScriptText, VoiceprefixRegistersReplacesAndStopsWhenFull)
{
    VoicePrefix(SJ("アン"), "A00100");
    VoicePrefix(SJ("イ"), "B00005");
    EXPECT_EQ(gGameState.voicePrefixes[1].nextNumber, 5);
    VoicePrefix(SJ("アン"), "C00020"); // replaces and restarts
    EXPECT_STREQ(gGameState.voicePrefixes[0].prefix, "C00020");
    EXPECT_EQ(gGameState.voicePrefixes[0].nextNumber, 20);
    EXPECT_EQ(gGameState.voicePrefixes[2].speaker[0], 0);
    for (int i = 2; i < 32; ++i) VoicePrefix("n" + std::to_string(i), "A1");
    EXPECT_STREQ(gGameState.voicePrefixes[31].speaker, "n31");
    VoicePrefix("full", "A1");
    for (const ::VoicePrefix& r : gGameState.voicePrefixes) EXPECT_STRNE(r.speaker, "full");
    // A name longer than its field is cut, terminated.
    memset(gGameState.voicePrefixes, 0, sizeof gGameState.voicePrefixes);
    VoicePrefix(std::string(100, 'x'), std::string(100, 'A'));
    EXPECT_EQ(strnlen(gGameState.voicePrefixes[0].speaker, 64), 63u);
    EXPECT_EQ(strnlen(gGameState.voicePrefixes[0].prefix, 64), 63u);
}

TEST_F(ScriptText, AutoDelaysPerMessage)
{
    const std::string forty(40, 'a');
    const struct {
        int scriptSpeed, userSpeed, effectSpeed, scriptDelay, userDelay;
    } table[] = {
        {50, 50, 1, 78, 78},
        {50, 0, 2, 39, 2000},
        {-1, -5, 1, 4000, 4000},   // clamped: no division by zero
        {1000, 100, 3, 13, 13},
    };
    for (const auto& row : table) {
        gGameState.autoSpeed = row.scriptSpeed;
        gSettings.Automode.Speed = row.userSpeed;
        textworld::SetSpeed(row.effectSpeed);
        Show(forty);
        EXPECT_EQ(ScriptDriver::ScriptAutoDelay(), row.scriptDelay) << row.scriptSpeed;
        EXPECT_EQ(ScriptDriver::UserAutoDelay(), row.userDelay) << row.userSpeed;
        EXPECT_EQ(gGameState.autoSpeed, row.scriptSpeed); // the script's speed keeps its value
    }
}

// --- The input tests --------------------------------------------------------------------------

void Press(int x, int y)
{
    KilnInput::SetMousePosition(x, y);
    KilnInput::SetMouseButton(0, true);
    KilnInput::Refresh();
}

TEST_F(ScriptText, AdvanceInputTable)
{
    const struct {
        const char* what;
        void (*act)();
        bool advances;
    } table[] = {
        {"nothing", [] { KilnInput::Refresh(); }, false},
        {"click", [] { Press(100, 100); }, true},
        {"click at the last allowed x", [] { Press(575, 100); }, true},
        {"click in the right-hand 64 pixels", [] { Press(576, 100); }, false},
        {"button held", [] { Press(100, 100); KilnInput::Refresh(); }, false},
        {"Enter", [] { ScriptDriver::BindKeys(); KilnInput::SetKey(KilnInput::DIK_RETURN, true); KilnInput::Refresh(); }, true},
        {"joystick button 0", [] { ScriptDriver::BindKeys(); KilnInput::SetJoyButton(0, 0, true); KilnInput::Refresh(); }, true},
        {"wheel towards the player", [] { KilnInput::AddMouseWheel(-120); KilnInput::Refresh(); }, true},
        {"wheel away", [] { KilnInput::AddMouseWheel(120); KilnInput::Refresh(); }, false},
        {"wheel away with a click", [] { KilnInput::AddMouseWheel(120); Press(100, 100); }, true},
        {"click with the window hidden", [] { SystemManager::WindowHidden = 1; Press(100, 100); }, false},
        {"click with the save page", [] { SystemManager::SavePageOpen = 1; Press(100, 100); }, false},
        {"click with the load page", [] { SystemManager::LoadPageOpen = 1; Press(100, 100); }, false},
        {"click with the emergency screen", [] { SystemManager::EmergencyShown = 1; Press(100, 100); }, false},
        {"click in script auto mode", [] { gGameState.autoMode = 1; ScriptDriver::SetAutoDelays(50, 50); Press(100, 100); }, false},
        {"click in user auto mode", [] { gSettings.Automode.Switch = true; ScriptDriver::SetAutoDelays(50, 50); Press(100, 100); }, true},
        {"click on the log button", [] { gGameState.windowAnim.state = 1; Press(430, 350); }, false},
        {"click beside the log button", [] { gGameState.windowAnim.state = 1; Press(430, 370); }, true},
        {"click on the closed frame's log button", [] { gGameState.windowAnim.state = 0; Press(430, 350); }, true},
    };
    for (const auto& row : table) {
        textworld::Enter();
        CBacklog::Close(); // the wheel turned away opens it
        const int button[4] = {400, 8, 60, 20}; // x, y, width, height from the frame at (0, 336)
        memcpy(gSettings.Backlog.TextWindow, button, sizeof button);
        ++gFrame;
        row.act();
        EXPECT_EQ(ScriptDriver::IsAdvanceRequested(), row.advances) << row.what;
    }
}

// The advance test only looks: asked again it answers as before and moves nothing. The wait that
// acts on the advance spends it (TakeAdvance), the press and the wheel turn together.
TEST_F(ScriptText, TheAdvanceTestSpendsNothingTakingTheAdvanceDoes)
{
    const struct {
        const char* what;
        void (*act)();
    } table[] = {
        {"wheel towards the player", [] { KilnInput::AddMouseWheel(-240); KilnInput::Refresh(); }},
        {"click", [] { Press(100, 100); }},
        {"Enter", [] { ScriptDriver::BindKeys(); KilnInput::SetKey(KilnInput::DIK_RETURN, true); KilnInput::Refresh(); }},
    };
    for (const auto& row : table) {
        textworld::Enter();
        ++gFrame;
        row.act();
        for (int ask = 0; ask < 3; ++ask) EXPECT_TRUE(ScriptDriver::IsAdvanceRequested()) << row.what << " " << ask;
        EXPECT_EQ(SystemManager::WheelBaseline, 0) << row.what;
        EXPECT_FALSE(CBacklog::BacklogOpen) << row.what;
        ScriptDriver::TakeAdvance();
        EXPECT_FALSE(ScriptDriver::IsAdvanceRequested()) << row.what;
    }
    EXPECT_EQ(SystemManager::WheelBaseline, 0); // Enter left the wheel alone
    KilnInput::AddMouseWheel(-120);
    KilnInput::Refresh();
    ScriptDriver::TakeAdvance();
    EXPECT_EQ(SystemManager::WheelBaseline, -120);
}

// A turn away from the player opens the backlog once a frame in the window's update, where a
// click could advance the text; a turn nothing took is used up there; a covered or skirted text
// leaves the backlog shut.
TEST_F(ScriptText, TheWheelTurnedAwayOpensTheBacklogInTheWindowUpdate)
{
    const struct {
        const char* what;
        void (*set)();
        int turn;
        bool opens;
    } table[] = {
        {"away", [] {}, 120, true},
        {"towards, not taken", [] {}, -120, false},
        {"away in the right-hand 64 pixels", [] { KilnInput::SetMousePosition(600, 100); }, 120, false},
        {"away in script auto mode", [] { gGameState.autoMode = 1; }, 120, false},
        {"away with the save page open", [] { SystemManager::SavePageOpen = 1; }, 120, false},
        {"away with no window (a title menu of buttons)", [] { gGameState.windowAnim.state = 0; }, 120, false},
        {"away on a novel page", [] { gGameState.windowAnim.state = 0, gGameState.novelMode = 1; }, 120, true},
    };
    for (const auto& row : table) {
        textworld::Enter();
        gGameState.windowAnim.state = 1; // the message window shown
        CBacklog::Close();
        KilnInput::SetMousePosition(100, 100);
        row.set();
        KilnInput::AddMouseWheel(row.turn);
        KilnInput::Refresh();
        const bool advance = ScriptDriver::IsAdvanceRequested();
        EXPECT_FALSE(CBacklog::BacklogOpen) << row.what; // the test opens nothing
        ScriptDriver::UpdateWindow();
        EXPECT_EQ(CBacklog::BacklogOpen != 0, row.opens) << row.what;
        // The page reads its own wheel while open; otherwise the turn is gone.
        const bool pageReads = SystemManager::SavePageOpen != 0;
        EXPECT_EQ(SystemManager::WheelBaseline, pageReads ? 0 : row.turn) << row.what;
        if (!pageReads) {
            EXPECT_FALSE(advance && ScriptDriver::IsAdvanceRequested()) << row.what;
        }
    }
    CBacklog::Close();
}

// The log button: its rectangle is x, y, width, height from the frame; while the backlog is open
// (its scroll thumb dragged across the button) it neither reopens the page nor shows its tip.
TEST_F(ScriptText, TheLogButtonIsItsRectangleAndRestsWhileTheBacklogIsOpen)
{
    gGameState.windowAnim.state = 1;
    snprintf(gSettings.Backlog.BacklogSwitchTips, sizeof gSettings.Backlog.BacklogSwitchTips, "parts\\tip.tga");
    const struct {
        int x, y;
        bool on;
    } edges[] = {{560, 354, false}, {561, 354, true}, {619, 354, true}, {620, 354, false},
                 {590, 344, false}, {590, 345, true}, {590, 363, true}, {590, 364, false}};
    for (const auto& e : edges) {
        MouseData m{};
        m.x = e.x;
        m.y = e.y;
        EXPECT_EQ(ScriptDriver::IsOnLogButton(m), e.on) << e.x << "," << e.y;
    }
    CBacklog::Close();
    KilnInput::SetMousePosition(590, 354);
    KilnInput::SetMouseButton(0, true);
    KilnInput::Refresh();
    KilnInput::Refresh(); // held
    ScriptDriver::UpdateWindow();
    ASSERT_TRUE(CBacklog::BacklogOpen);
    // Held on across the button with the page open: no hand cursor, no tooltip asked for.
    CSystemParts::SetCursorState(0);
    CTooltip::Reset();
    KilnInput::Refresh();
    ScriptDriver::UpdateWindow();
    EXPECT_EQ(CSystemParts::CursorState(), 0);
    EXPECT_EQ(CTooltip::Counter(), 0);
    CBacklog::Close();
}

TEST_F(ScriptText, HoldingEnterRepeatsAfter33FramesThenEvery3)
{
    ScriptDriver::BindKeys();
    KilnInput::SetKey(KilnInput::DIK_RETURN, true);
    std::vector<int> fired;
    for (int frame = 0; frame < 41; ++frame) {
        KilnInput::Refresh();
        if (ScriptDriver::IsAdvanceRequested()) fired.push_back(frame);
    }
    EXPECT_EQ(fired, (std::vector<int>{0, 33, 36, 39}));
}

TEST_F(ScriptText, ScriptAutoModeWaitsForTheDelayAndTheVoice)
{
    gGameState.autoMode = 1;
    ScriptDriver::SetAutoDelays(2, 50);
    CMessageWindow::SetText(0, "\x82\xa0");
    KilnInput::Refresh();
    EXPECT_FALSE(ScriptDriver::IsAdvanceRequested()); // still appearing: no count
    EXPECT_EQ(ScriptDriver::ScriptAutoDelay(), 2);
    CMessageWindow::Text()->ForNew(CMessageWindow::OnPlain);
    // However many ask in one frame, the delay goes down once.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(ScriptDriver::IsAdvanceRequested());
    EXPECT_EQ(ScriptDriver::ScriptAutoDelay(), 1);
    ++gFrame;
    gVoicePlaying = true;
    EXPECT_FALSE(ScriptDriver::IsAdvanceRequested());
    ++gFrame;
    EXPECT_FALSE(ScriptDriver::IsAdvanceRequested());
    EXPECT_EQ(ScriptDriver::ScriptAutoDelay(), -1); // counting on below 0
    gVoicePlaying = false;
    EXPECT_TRUE(ScriptDriver::IsAdvanceRequested());
    EXPECT_TRUE(ScriptDriver::IsAdvanceRequested());
    EXPECT_EQ(ScriptDriver::ScriptAutoDelay(), -1);
}

TEST_F(ScriptText, UserAutoModeAdvancesWhenTheDelayRunsDown)
{
    gSettings.Automode.Switch = true;
    ScriptDriver::SetAutoDelays(50, 2);
    KilnInput::Refresh();
    EXPECT_FALSE(ScriptDriver::IsAdvanceRequested());
    ++gFrame;
    gVoicePlaying = true;
    EXPECT_FALSE(ScriptDriver::IsAdvanceRequested()); // run down, but a voice plays
    gVoicePlaying = false;
    ++gFrame;
    EXPECT_TRUE(ScriptDriver::IsAdvanceRequested());
    EXPECT_EQ(ScriptDriver::UserAutoDelay(), -1);
}

TEST_F(ScriptText, SkipInputTable)
{
    const struct {
        const char* what;
        void (*act)();
        bool skips;
    } table[] = {
        {"nothing", [] { KilnInput::Refresh(); }, false},
        {"left Ctrl", [] { KilnInput::SetKey(KilnInput::DIK_LCONTROL, true); KilnInput::Refresh(); }, true},
        {"right Ctrl", [] { KilnInput::SetKey(KilnInput::DIK_RCONTROL, true); KilnInput::Refresh(); }, true},
        {"middle pressed", [] { KilnInput::SetMouseButton(2, true); KilnInput::Refresh(); }, false},
        {"middle held", [] { KilnInput::SetMouseButton(2, true); KilnInput::Refresh(); KilnInput::Refresh(); }, true},
        {"skip mode", [] { SystemManager::SkipMode = 1; KilnInput::Refresh(); }, true},
        {"Ctrl, window hidden", [] { SystemManager::WindowHidden = 1; KilnInput::SetKey(KilnInput::DIK_LCONTROL, true); KilnInput::Refresh(); }, false},
        {"skip mode, emergency screen", [] { SystemManager::EmergencyShown = 1; SystemManager::SkipMode = 1; }, false},
    };
    for (const auto& row : table) {
        textworld::Enter();
        row.act();
        EXPECT_EQ(ScriptDriver::IsSkipHeld(), row.skips) << row.what;
    }
}

} // namespace
