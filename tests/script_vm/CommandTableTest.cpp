// Every command of the language through the machine: the statement, the effect speed, skip and
// the effect switch against the runtime calls the recording host saw and the GameState fields
// the handlers left. Commands whose handlers live in other components are checked up to their
// Host entry; the handlers of this file's commands run for real.
#include "VmHost.h"

#include "files/KilnFile.h"
#include "platform/KilnMovie.h"
#include "runtime/CChoiceWindow.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"
#include "script/ScriptCommands.h"
#include "script/ScriptDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// The answer the HasButtons entry gives. The getbutton row sets it to false, with which getbutton
// prints -1 within the same step. It is a global because the host entry is a lambda without
// captures, and it is put back to true before each row and after each test.
bool gHasButtons = true;

ScriptValue Int(int32_t v) { return ScriptValue{ValueInt, {}, v}; }

// A name as a script literal: backslashes doubled.
std::string ScriptEscape(const char* name)
{
    // A script literal reads a backslash as the start of an escape, so a single one in the name
    // has to be written twice in the source. The name a\b goes into the script as a\\b, which the
    // compiler turns back into a\b.
    std::string out;
    for (const char* p = name; *p; ++p) {
        if (*p == '\\') out += '\\';
        out += *p;
    }
    return out;
}

// The real handlers of the commands built here, and recorders for the Host entries they reach.
void UseRealHandlers()
{
    // The entries are written into the live host table through a reference, so they replace
    // whatever was set there before. Tests call this after Boot, and a test that wants its own
    // version of one of these entries must set it after this call.
    ScriptDriver::Host& h = ScriptDriver::GetHost();
    h.CmdSelect = ScriptDriver::CmdSelect;
    h.GetChoiceResult = CChoiceWindow::GetResult;
    // Reads the live state at the moment of the call, so a test can close the window by clearing
    // choiceActive between two steps.
    h.IsChoiceOpen = [] { return LiveState().choiceActive != 0; };
    h.CmdMovie = ScriptDriver::CmdMovie;
    h.CmdBlack = ScriptDriver::CmdBlack;
    h.CmdBlackIn = ScriptDriver::CmdBlackIn;
    h.CmdBlackOut = ScriptDriver::CmdBlackOut;
    h.CmdWhite = ScriptDriver::CmdWhite;
    h.CmdWhiteIn = ScriptDriver::CmdWhiteIn;
    h.CmdWhiteOut = ScriptDriver::CmdWhiteOut;
    h.CmdSetButton = ScriptDriver::CmdSetButton;
    h.CmdAutoPlayOn = ScriptDriver::CmdAutoPlayOn;
    // gHasButtons is read when the machine asks, not when the entry is installed, so a row's
    // prepare step can still change the answer.
    h.HasButtons = [] { return gHasButtons; };
    // The arguments are joined with single spaces into one line, and the rows must spell that line
    // exactly. An empty picture name would leave a trailing space, which is why the row without a
    // picture forbids "SetButton 1 2 3 4 " with the space at its end.
    h.SetButton = [](int number, int x, int y, int hidden, const char* p) {
        VmHost::gCalls.push_back("SetButton " + std::to_string(number) + " " + std::to_string(x) + " " +
                                 std::to_string(y) + " " + std::to_string(hidden) + " " + p);
    };
    h.SetHoverButton = [](int number, int x, int y, int hidden, const char* p, const char* o) {
        VmHost::gCalls.push_back("SetHoverButton " + std::to_string(number) + " " + std::to_string(x) + " " +
                                 std::to_string(y) + " " + std::to_string(hidden) + " " + p + " " + o);
    };
    // Only "cg01" is a known key. This lets the checkcg row tell both answers apart in one
    // message: "cg" and "01" are joined to "cg01" and give 1, "cg02" gives 0, so the message is
    // "10".
    h.HasPictureKey = [](const char* key) {
        VmHost::gCalls.push_back(std::string("HasPictureKey ") + key);
        return strcmp(key, "cg01") == 0;
    };
}

// One statement with the conditions it runs under and what one step must leave behind. The fields
// are filled by position and the trailing ones have defaults, so a row stops at the last field it
// needs, and a new field belongs at the end.
struct Row {
    const char* statement;
    int speed = 1;
    bool skip = false;
    bool effects = true;
    // Runs after Boot and UseRealHandlers and before the records are cleared. It may therefore
    // change the state or replace host entries, and calls it causes are not counted as the
    // statement's own.
    void (*prepare)() = nullptr;
    Calls calls;                    // each must have been recorded
    void (*check)() = nullptr;      // GameState fields
    Calls absent = {};              // must not have been recorded
};

// Sets both overlays moving, black upwards and white downwards, so a row can show that setting one
// overlay stops the fades: after "white 100;" the black step must be 0 as well.
void PresetOverlays()
{
    GameState& gs = LiveState();
    gs.blackLevel = 40;
    gs.blackStep = 3;
    gs.whiteLevel = 60;
    gs.whiteStep = -3;
}

// Each row runs in a freshly booted script, so the order of the rows carries no meaning. Numbers
// in the expectations are those after exactly one step: "wait 30;" at speed 2 becomes 30 / 2 = 15
// frames, and the step that runs the command already counts one, which leaves 14.
const Row kRows[] = {
    {"include \"other.txt\";", 1, false, true, nullptr, {"CmdInclude other.txt"}},
    {"novelmode;", 1, false, true, nullptr, {"ResetMessageText", "SetLineSpacing 8", "ReloadMessageFont novel"},
     [] { EXPECT_EQ(LiveState().novelMode, 1); }},
    {"normalmode;", 1, false, true, [] { LiveState().novelMode = 1; }, {"SetLineSpacing 0", "ReloadMessageFont normal"},
     [] { EXPECT_EQ(LiveState().novelMode, 0); }},
    {"nextpage;", 1, false, true, nullptr, {"ResetMessageText"}, [] { EXPECT_EQ(LiveState().newPage, 1); }},
    {"nextline;", 1, false, true, [] { VmHost::gAdvance = true; }, {"RefreshInput", "StopVoice", "msg after"}},
    {"nextline;", 1, true, true, nullptr, {"ShowWholeMessage", "StopVoice"}, nullptr, {"msg after"}},
    {"wait 30;", 2, false, true, nullptr, {"CmdWait 30"}, [] { EXPECT_EQ(LiveState().waitFrames, 14); }},
    {"wait;", 3, true, true, nullptr, {"CmdWait ", "msg after"}, [] { EXPECT_EQ(LiveState().waitFrames, 0); }},
    {"select \"yes\", 3, \"no\";", 1, false, true, nullptr, {}, [] {
         // Only the two texts become items. The number 3 between them is passed over, so the count
         // is 2 and "no" has index 1, not 2.
         EXPECT_EQ(LiveState().choiceActive, 1);
         ASSERT_EQ(CChoiceWindow::Count(), 2);
         EXPECT_STREQ(CChoiceWindow::Item(0).text, "yes");
         EXPECT_STREQ(CChoiceWindow::Item(1).text, "no");
     }},
    {"print getselect;", 1, false, true, nullptr, {"msg -1"}}, // no window: -1 at once
    {"movie \"movie\\\\op.mpg\";", 1, false, true,
     [] {
         // Replaces the UsesDirect3D entry for this row alone. The slot is set to -1 first so that
         // the check can tell that no slot was taken.
         LiveState().movieSlot = -1;
         ScriptDriver::GetHost().UsesDirect3D = [] { return false; };
     },
     {},
     [] { // software mode: only the flag
         EXPECT_EQ(LiveState().moviePlaying, 1);
         EXPECT_EQ(LiveState().movieSlot, -1);
     }},
    {"stopmovie;", 1, false, true,
     [] {
         // Slot 3 is a value the handler could not produce by accident. The recorded "StopMovie 3"
         // shows that the slot is handed over before it is reset to -1.
         LiveState().moviePlaying = 1;
         LiveState().movieSlot = 3;
     },
     {"StopMovie 3"},
     [] {
         EXPECT_EQ(LiveState().moviePlaying, 0);
         EXPECT_EQ(LiveState().movieSlot, -1);
     }},
    {"bgm \"bgm01\";", 1, false, true, nullptr, {"CmdBgm bgm01"}},
    {"bgmonce \"bgm02\";", 1, false, true, nullptr, {"CmdBgmOnce bgm02"}},
    {"stopbgm;", 1, false, true, nullptr, {"FadeOutBgm"}},
    {"se 1, \"se01\";", 1, false, true, nullptr, {"CmdSe 1se01"}},
    {"loopse 2, \"se02\";", 1, false, true, nullptr, {"CmdLoopSe 2se02"}},
    {"stopse 2;", 1, false, true, nullptr, {"CmdStopSe 2"}},
    {"voice \"v\";", 1, false, true, nullptr, {}, nullptr, {"msg v"}},
    {"voiceprefix \"a\", \"b\";", 1, false, true, nullptr, {"CmdVoicePrefix ab"}},
    {"voiceonce \"v01\", 2;", 1, false, true, nullptr, {}, [] { EXPECT_STREQ(LiveState().voiceOnceName, "v01"); }},
    {"picture 1, \"bg01\";", 1, false, true, nullptr, {"CmdPicture 1bg01"}},
    {"overlap 2, 0, 0, 0, \"ev01\";", 1, false, true, nullptr, {"CmdOverlap 2000ev01"}},
    {"clearpicture 3;", 1, false, true, nullptr, {"ClearLayer 3"}},
    {"clearpicture 64;", 1, false, true, nullptr, {}, nullptr, {"ClearLayer 64", "ClearLayer 0"}},
    {"clearpicture -1;", 1, false, true, nullptr, {}, nullptr, {"ClearLayer -1", "ClearLayer 0"}},
    {"clearpicture \"3\";", 1, false, true, nullptr, {}, nullptr, {"ClearLayer 0"}},
    {"clearpicture;", 1, false, true, nullptr, {"ClearLayer 0", "ClearLayer 63"}, nullptr, {"ClearLayer 64"}},
    {"move 1, 2, 1;", 1, false, true, nullptr, {"CmdMove 121"}},
    {"setkey 1, 2, 3, 4, 5;", 1, false, true, nullptr, {"CmdSetKey 12345"}},
    {"camera 1, 2, 3, 4, 5;", 1, false, true, nullptr, {"CmdCamera 12345"}},
    {"leaf;", 1, false, true, nullptr, {"StartLeaf"}},
    {"snow;", 1, false, true, nullptr, {"StartSnow"}},
    {"rain;", 1, false, true, nullptr, {"StartRain"}},
    {"crowd;", 1, false, true, nullptr, {"StartCrowd"}},
    {"crowdshadow;", 1, false, true, nullptr, {"StartCrowdShadow"}},
    {"sun;", 1, false, true, nullptr, {"StartSun"}},
    {"film;", 1, false, true, nullptr, {"StartFilm"}},
    {"wing;", 1, false, true, nullptr, {"StartWing"}},
    {"wing 1;", 1, false, true, nullptr, {}, nullptr, {"StartWing"}},
    {"effectoff;", 1, false, true, nullptr, {"StopAllEffects"}},
    {"quake;", 1, false, true, nullptr, {"Quake 1.0 20 32.0"}},
    {"colorfilter 10, 20, 30;", 1, false, true, nullptr, {"SetColorFilter 10 20 30"}},
    {"fadein 1, 4;", 1, false, true, nullptr, {"CmdFadeIn 14"}},
    {"fadeout 1;", 1, false, true, nullptr, {"CmdFadeOut 1"}},
    {"fade 3;", 1, false, true, nullptr, {"CmdFade 3"}},
    // Black and white overlays: levels, steps, speed, skip and the effect switch.
    {"black;", 1, false, true, PresetOverlays, {}, [] {
         // Without a level the overlay goes to full, 255. The presets had both fades running, and
         // both steps must now be 0. The rows below give a level: 128 is taken as it stands, 900
         // is limited to 255.
         EXPECT_EQ(LiveState().blackLevel, 255);
         EXPECT_EQ(LiveState().blackStep, 0);
         EXPECT_EQ(LiveState().whiteStep, 0);
     }},
    {"black 128;", 1, false, true, PresetOverlays, {}, [] { EXPECT_EQ(LiveState().blackLevel, 128); }},
    {"black 900;", 1, false, true, PresetOverlays, {}, [] { EXPECT_EQ(LiveState().blackLevel, 255); }},
    {"white 100;", 1, false, true, PresetOverlays, {}, [] {
         // The black overlay's step is cleared too, although the command sets only the white
         // level.
         EXPECT_EQ(LiveState().whiteLevel, 100);
         EXPECT_EQ(LiveState().blackStep, 0);
     }},
    {"blackin;", 2, false, true, nullptr, {}, [] { EXPECT_EQ(LiveState().blackStep, -10); }},
    {"blackin 3;", 2, false, true, nullptr, {}, [] { EXPECT_EQ(LiveState().blackStep, -6); }},
    {"blackin 3;", 3, false, true, [] { LiveState().blackLevel = 90; LiveState().blackStep = -2; }, {}, [] {
         // A fade's step is its count times the effect speed, negative for a fade-in: 3 at speed 3
         // gives -9, and 3 at speed 2 gives -6. Without a count the base is 5, so the bare
         // "blackin;" at speed 2 gives -10 and "blackout;" at speed 3 gives 15.
         EXPECT_EQ(LiveState().blackLevel, 0); // the running fade-in is finished first
         EXPECT_EQ(LiveState().blackStep, -9);
     }},
    {"blackin;", 1, true, true, [] { LiveState().blackLevel = 200; }, {}, [] {
         // While skipping, the fade goes to its end value at once and no step remains, so later
         // frames have nothing to move.
         EXPECT_EQ(LiveState().blackLevel, 0);
         EXPECT_EQ(LiveState().blackStep, 0);
     }},
    {"blackout;", 3, false, true, nullptr, {}, [] { EXPECT_EQ(LiveState().blackStep, 15); }},
    {"blackout 4;", 2, false, true, [] { LiveState().blackLevel = 30; LiveState().blackStep = 1; }, {}, [] {
         // The same rule in the other direction: the fade-out running from 30 is finished at 255
         // first, then the new step is 4 * 2 = 8.
         EXPECT_EQ(LiveState().blackLevel, 255);
         EXPECT_EQ(LiveState().blackStep, 8);
     }},
    {"blackout;", 1, false, false, nullptr, {}, [] {
         // With effects switched off a fade-out ends at once, just as it does while skipping.
         EXPECT_EQ(LiveState().blackLevel, 255);
         EXPECT_EQ(LiveState().blackStep, 0);
     }},
    {"whitein 2;", 3, false, true, nullptr, {}, [] { EXPECT_EQ(LiveState().whiteStep, -6); }},
    {"whitein;", 1, false, false, [] { LiveState().whiteLevel = 9; }, {}, [] { EXPECT_EQ(LiveState().whiteLevel, 0); }},
    {"whiteout;", 2, false, true, nullptr, {}, [] { EXPECT_EQ(LiveState().whiteStep, 10); }},
    {"whiteout 7;", 1, true, true, nullptr, {}, [] {
         // The given count of 7 has no effect here, because skipping leaves no fade to run.
         EXPECT_EQ(LiveState().whiteLevel, 255);
         EXPECT_EQ(LiveState().whiteStep, 0);
     }},
    {"reverse 100;", 1, false, true, nullptr, {}, [] { EXPECT_EQ(LiveState().reverseLevel, 100); }},
    {"sidebaroff;", 1, false, true, nullptr, {}, [] { EXPECT_EQ(LiveState().sidebarEnabled, 0); }},
    {"sidebaron;", 1, false, true, nullptr, {}, [] { EXPECT_EQ(LiveState().sidebarEnabled, 1); }},
    {"openwindow;", 1, false, true, nullptr, {"CmdOpenWindow"}},
    {"closewindow;", 1, false, true, nullptr, {"CmdCloseWindow"}},
    {"setbutton 1, 2, 3, 4, \"b.tga\";", 1, false, true, nullptr, {"SetButton 1 2 3 4 b.tga"}},
    {"setbutton 1, 2, 3, 4, \"b.tga\", \"h.tga\";", 1, false, true, nullptr, {"SetHoverButton 1 2 3 4 b.tga h.tga"}},
    {"setbutton 1, 2, 3, 4;", 1, false, true, nullptr, {}, nullptr, {"SetButton 1 2 3 4 "}},
    {"setbutton 1, 2, 3, 4, \"b\", \"h\", \"x\";", 1, false, true, nullptr, {}, nullptr,
     {"SetHoverButton 1 2 3 4 b h"}},
    {"print getbutton;", 1, false, true, [] { gHasButtons = false; }, {"ResetButtonResult", "msg -1"}},
    {"clearbutton 5;", 1, false, true, nullptr, {"ClearButton 5"}},
    {"clearbutton 32;", 1, false, true, nullptr, {}, nullptr, {"ClearButton 32", "ClearButton 0"}},
    {"clearbutton;", 1, false, true, nullptr, {"ClearButton 0", "ClearButton 31"}},
    {"checkcg \"cg01\";", 1, false, true, nullptr, {"HasPictureKey cg01"}, nullptr, {"HasSceneKey cg01"}},
    {"print checkcg(\"cg\", \"01\"), checkcg(\"cg02\");", 1, false, true, nullptr, {"msg 10"}},
    {"print checkscene(\"seen\");", 1, false, true, nullptr, {"HasSceneKey seen", "msg 1"}},
    {"checkscene \"seen\";", 1, false, true, nullptr, {"HasSceneKey seen"}},
    {"setscene \"s01\";", 1, false, true, nullptr, {"AddSceneKey s01"}},
    {"cgmode \"a\", \"b\";", 1, false, true, nullptr, {"CgAddEntry a", "CgAddEntry b", "CgOpen"}},
    {"cgmodeend;", 1, false, true, nullptr, {"CgClose"}},
    {"scenemode \"k\", \"s\";", 1, false, true, nullptr, {"SceneSetEntryKey k", "SceneAddEntry s", "SceneOpen"}},
    {"scenemodeend;", 1, false, true, nullptr, {"SceneClose"}},
    {"load;", 1, false, true, nullptr, {"ForgetBuiltPage"}, [] { EXPECT_EQ(SystemManager::LoadPageOpen, 1); }},
    {"quickload;", 1, false, true, nullptr, {"LoadGame savedata\\quicksave.sav"}},
    {"autoplayon;", 2, false, true, [] { SystemManager::SkipMode = 1; }, {}, [] {
         // Turning auto play on also ends skip mode, which the prepare step had set. The interval
         // is divided by the effect speed: the next two rows store 30 as 30 at speed 1 and as 10
         // at speed 3.
         EXPECT_EQ(LiveState().autoMode, 1);
         EXPECT_EQ(LiveState().autoSpeed, 25);
         EXPECT_EQ(SystemManager::SkipMode, 0);
     }},
    {"autoplayon 30;", 1, false, true, nullptr, {}, [] { EXPECT_EQ(LiveState().autoSpeed, 30); }},
    {"autoplayon 30;", 3, false, true, nullptr, {}, [] { EXPECT_EQ(LiveState().autoSpeed, 10); }},
    {"autoplayoff;", 1, false, true, [] { LiveState().autoMode = 1; }, {}, [] { EXPECT_EQ(LiveState().autoMode, 0); }},
    {"bgc \"a001\";", 1, false, true, nullptr, {"CmdBgc a001"}},
    {"setglobalflag 1;", 1, false, true, nullptr, {}},
    {"getglobalflag 1;", 1, false, true, nullptr, {}},
    {"quit;", 1, false, true, nullptr, {"Quit"}},
    {"keywait;", 1, false, true, [] { VmHost::gAdvance = true; }, {"RefreshInput", "msg after"}},
};

// gSettings and the SystemManager flags are globals shared by the whole test program. The fixture
// copies the settings before each test and puts them back afterwards, so a speed or effect switch
// set by one test does not reach the next.
class CommandTable : public ::testing::Test {
protected:
    void SetUp() override { saved = gSettings; }
    void TearDown() override
    {
        // These are restored here and not at the end of a test body, because a failed ASSERT
        // leaves the body early while TearDown still runs.
        gSettings = saved;
        SystemManager::LoadPageOpen = SystemManager::SkipMode = 0;
        gHasButtons = true;
    }
    SystemSettings saved;
};

// Compares whole recorded lines, not parts of them: "ClearLayer 6" is not found in "ClearLayer
// 64". An entry in a row's absent list therefore rules out that exact spelling and nothing else.
// Neither order nor number of calls is looked at.
bool Has(const std::string& call)
{
    return std::find(VmHost::gCalls.begin(), VmHost::gCalls.end(), call) != VmHost::gCalls.end();
}

TEST_F(CommandTable, EveryCommand)
{
    // Set once for the whole table. The novelmode row expects the mode to be entered with this
    // setting on.
    gSettings.Adventure.UseNovelMode = true;
    for (const Row& row : kRows) {
        // The message "after" shows whether the step got past the statement. Rows list it under
        // calls when the script must run on, and under absent when the statement must end the
        // step, as nextline does while skipping. The closing nextline gives the step a place to
        // stop.
        const std::string script = std::string("def main()\n  ") + row.statement + "\n  print \"after\";\n  nextline;\nend\n";
        // A script that did not start leaves nothing to step, so this ends the test instead of
        // only marking the row.
        ASSERT_TRUE(VmHost::Boot(script)) << row.statement;
        UseRealHandlers();
        // Earlier rows change these: the getbutton row clears the flag, the load row opens the
        // page, and the select row leaves items in the window. The sidebar starts enabled so that
        // the sidebaroff row has something to change.
        gHasButtons = true;
        SystemManager::LoadPageOpen = 0;
        LiveState().sidebarEnabled = 1;
        CChoiceWindow::Clear();
        gSettings.Effect.Speed = row.speed;
        gSettings.Effect.Switch = row.effects;
        VmHost::gSkip = row.skip;
        if (row.prepare) row.prepare();
        // Must come after the prepare step and directly before Step, so that the records hold this
        // one step and nothing from booting or preparing.
        VmHost::ClearRecords();
        ScriptDriver::Step();
        const std::string label = std::string(row.statement) + " (speed " + std::to_string(row.speed) +
                                  (row.skip ? ", skip" : "") + (row.effects ? "" : ", effects off") + ")";
        for (const std::string& call : row.calls) EXPECT_TRUE(Has(call)) << label << ": no " << call;
        for (const std::string& call : row.absent) EXPECT_FALSE(Has(call)) << label << ": " << call;
        // The message after << is only evaluated when the expectation fails. Then there is at
        // least one box, so front() is never called on an empty list.
        EXPECT_TRUE(VmHost::gBoxes.empty()) << label << ": " << VmHost::gBoxes.front();
        if (row.check) {
            // The check functions take no arguments and cannot name their row, so the trace adds
            // the label to failures inside them.
            SCOPED_TRACE(label);
            row.check();
        }
    }
}

// Every keyword of the language has a row.
TEST_F(CommandTable, CoversEveryKeyword)
{
    const char* const keywords[] = {
        "include", "novelmode", "normalmode", "nextpage", "nextline", "keywait", "wait", "select", "getselect",
        "movie", "stopmovie", "bgm", "bgmonce", "stopbgm", "se", "loopse", "stopse", "voice", "voiceprefix",
        "voiceonce", "picture", "overlap", "clearpicture", "move", "setkey", "camera", "leaf", "snow", "rain",
        "crowd", "crowdshadow", "sun", "effectoff", "quake", "film", "wing", "colorfilter", "fadein", "fadeout",
        "fade", "black", "blackin", "blackout", "white", "whitein", "whiteout", "reverse", "sidebaron",
        "sidebaroff", "openwindow", "closewindow", "setbutton", "getbutton", "clearbutton", "checkcg",
        "checkscene", "setscene", "cgmode", "cgmodeend", "scenemode", "scenemodeend", "load", "quickload",
        "autoplayon", "autoplayoff", "bgc", "quit", "setglobalflag", "getglobalflag"};
    for (const char* k : keywords) {
        bool found = false;
        for (const Row& row : kRows) {
            const std::string s = row.statement;
            // Only the first place where the keyword occurs in a statement is looked at.
            const size_t at = s.find(k);
            if (at == std::string::npos) continue;
            const size_t end = at + strlen(k);
            // The keyword must stand as a whole word: at the start or after a space, and not
            // followed by a letter. "wait" inside "keywait;" fails on the 'y' before it, and
            // "black" inside "blackin;" fails on the 'i' after it, so neither counts as a row for
            // the shorter keyword. The cast is needed because isalpha is undefined for negative
            // char values.
            const bool whole = (at == 0 || s[at - 1] == ' ') && (end == s.size() || !isalpha(static_cast<unsigned char>(s[end])));
            found = found || whole;
        }
        EXPECT_TRUE(found) << k;
    }
}

TEST_F(CommandTable, GetSelectWaitsOnAnOpenWindowAndAnswersEnter)
{
    ASSERT_TRUE(VmHost::Boot("def main()\n  select \"a\", \"b\";\n  print getselect;\n  keywait;\nend\n"));
    UseRealHandlers();
    // One step opens the window and reaches getselect, which holds the script there. The print has
    // not run, so there is no message yet.
    ScriptDriver::Step();
    EXPECT_TRUE(VmHost::gMessages.empty()); // waiting on the window
    EXPECT_EQ(LiveState().choiceActive, 1);
    // No key is bound in this test: the window is closed by hand, as a decision does. Then the
    // machine no longer waits for a window that is gone.
    LiveState().choiceActive = 0;
    // IsChoiceOpen now answers false, so getselect takes its result at once. No item was decided
    // on, which gives -1.
    ScriptDriver::Step();
    EXPECT_EQ(VmHost::gMessages, (std::vector<std::string>{"-1"}));
}

TEST_F(CommandTable, KeyWaitOnAMovieEndsAtItsEndOrOnAnAdvance)
{
    // Static, because the IsMoviePlaying entry is a lambda without captures and can only read a
    // variable with static storage.
    static bool playing;
    const struct {
        bool direct3d;
        bool advance;
        bool moviePlays;
        bool waits;
    } table[] = {
        {true, false, true, true},   // the movie runs: wait
        {true, false, false, false}, // it has ended: stop, release, go on
        {true, true, true, false},   // a click ends it
        {false, false, true, false}, // software mode: the flag goes at once
    };
    // Every row boots anew, since a keywait that has been passed cannot be tried again in the same
    // script.
    for (const auto& row : table) {
        ASSERT_TRUE(VmHost::Boot("def main()\n  keywait;\n  print \"after\";\n  keywait;\nend\n"));
        playing = row.moviePlays;
        ScriptDriver::Host& h = ScriptDriver::GetHost();
        // The two lambdas have different types, and the unary plus turns each into a plain
        // function pointer, which gives the conditional expression one common type.
        h.UsesDirect3D = row.direct3d ? +[] { return true; } : +[] { return false; };
        h.IsMoviePlaying = [](int) { return playing; };
        // The movie is set up directly in the state, without a movie statement, so the test covers
        // keywait alone. Slot 2 is the number that must come back in "StopMovie 2".
        LiveState().moviePlaying = 1;
        LiveState().movieSlot = 2;
        VmHost::gAdvance = row.advance;
        ScriptDriver::Step();
        // An empty message list means the first keywait held the script, because the print comes
        // straight after it.
        EXPECT_EQ(VmHost::gMessages.empty(), row.waits);
        EXPECT_EQ(LiveState().moviePlaying, row.waits ? 1 : 0);
        // With Direct3D the movie must be stopped exactly once, when it has ended or was clicked
        // away. In software mode there is no call, and the slot keeps its 2 while the playing flag
        // still goes to 0.
        EXPECT_EQ(VmHost::CountCalls("StopMovie 2"), row.direct3d && !row.waits ? 1 : 0);
        EXPECT_EQ(LiveState().movieSlot, row.direct3d && !row.waits ? -1 : 2);
    }
}

TEST_F(CommandTable, MovieThatCannotBeOpenedIsTracedAndSkipped)
{
    KilnFile::Init("data", "data.bin");
    // A missing file, a path that climbs out of its folder and a path from the root. All three
    // must end the same way: no slot, and a script that runs on.
    const char* const names[] = {"movie\\none.mpg", "..\\..\\etc\\passwd", "\\etc\\passwd"};
    for (const char* name : names) {
        ASSERT_TRUE(VmHost::Boot(std::string("def main()\n  movie \"") + ScriptEscape(name) + "\";\n  keywait;\n"
                                 "  print \"after\";\n  keywait;\nend\n"));
        UseRealHandlers();
        // The real query is used here, so keywait's answer does not come from a recorder. Trace is
        // emptied as well, so the movie handler has to manage without that entry.
        ScriptDriver::GetHost().IsMoviePlaying = KilnMedia::IsPlay;
        ScriptDriver::GetHost().Trace = nullptr;
        ScriptDriver::Step();
        EXPECT_EQ(LiveState().movieSlot, -1) << name;
        EXPECT_EQ(VmHost::gMessages, (std::vector<std::string>{"after"})) << name; // keywait passed at once
    }
}

TEST_F(CommandTable, GatheringKeepsItsLimits)
{
    ASSERT_TRUE(VmHost::Boot("def main()\n  keywait;\nend\n"));
    std::vector<ScriptValue> args;
    for (int i = 0; i < 20; ++i) args.push_back(Int(i + 1));
    ScriptDriver::Gathered g;
    // Twenty numbers are offered and sixteen are kept. Argument i holds i + 1, so the last slot,
    // 15, reads 16. GatheredInt answers 0 for indexes 16 and 99, which lie outside the slots.
    ScriptDriver::Gather(args.data(), 20, g);
    EXPECT_EQ(ScriptDriver::GatheredInt(g, 15), 16);
    EXPECT_EQ(ScriptDriver::GatheredInt(g, 16), 0);
    EXPECT_EQ(ScriptDriver::GatheredInt(g, 99), 0);
    EXPECT_STREQ(g.text, "");
    // In this form the first four arguments keep their positions and the rest are joined as text,
    // so 5 and 6 become "56". The same g is used again on purpose: slot 4 was filled by the call
    // before, and has[4] must be false now.
    ScriptDriver::Gather(args.data(), 6, g, ScriptDriver::GatherForm::FourPositions);
    EXPECT_EQ(ScriptDriver::GatheredInt(g, 3), 4);
    EXPECT_FALSE(g.has[4]);
    EXPECT_STREQ(g.text, "56");
    // Here all arguments go into the text, numbers included, and no slot is marked, not even slot
    // 0 that the previous call had filled.
    ScriptDriver::Gather(args.data(), 3, g, ScriptDriver::GatherForm::Joined);
    EXPECT_STREQ(g.text, "123");
    EXPECT_FALSE(g.has[0]);
}

TEST_F(CommandTable, JoinedTextStopsAt4095BytesOnACharacter)
{
    // Three texts of 2001 bytes ("x" and 1000 two-byte characters) joined by a real script.
    std::string text = "x";
    // 1 + 1000 * 2 = 2001 bytes. The odd first byte shifts the two-byte characters, so the place
    // of the cut depends on how the three copies add up.
    for (int i = 0; i < 1000; ++i) text += "\x82\xA0";
    ASSERT_TRUE(VmHost::Boot("def main()\n  var s;\n  s = \"" + text + "\";\n  setscene s, s, s;\n  keywait;\nend\n"));
    ScriptDriver::Step();
    // The next line reads the first record, so the test must stop here if there is none. Exactly
    // one call also shows that the three arguments became one key.
    ASSERT_EQ(VmHost::gCalls.size(), 1u);
    const std::string got = VmHost::gCalls[0].substr(strlen("AddSceneKey "));
    // 2001 + 2001 = 4002, then "x" and 46 characters: 4095 bytes exactly.
    EXPECT_EQ(got.size(), 4095u);
    // The first copy must arrive unchanged; the cut may only touch the third.
    EXPECT_EQ(got.substr(0, 2001), text);
}

TEST_F(CommandTable, SlotsCutTextsAndCountSixteen)
{
    std::vector<ScriptValue> args;
    for (int i = 0; i < 20; ++i) args.push_back(Int(i));
    ScriptDriver::GatheredSlots s;
    // Here argument i holds i itself, so slot 15 reads 15. The four arguments beyond the sixteenth
    // are dropped.
    ScriptDriver::GatherSlots(args.data(), 20, s);
    EXPECT_EQ(s.ints[15], 15);
    ASSERT_TRUE(VmHost::Boot("def main()\n  keywait;\nend\n"));
    static std::string seen;
    ScriptDriver::GetHost().SetButton = [](int, int, int, int, const char* p) { seen = p; };
    ScriptDriver::GetHost().CmdSetButton = ScriptDriver::CmdSetButton;
    std::string longName(300, 'p');
    ASSERT_TRUE(VmHost::Boot("def main()\n  setbutton 1, 2, 3, 4, \"" + longName + "\";\n  keywait;\nend\n"));
    UseRealHandlers();
    // Has to follow UseRealHandlers, which installs its own SetButton recorder and would otherwise
    // replace this one.
    ScriptDriver::GetHost().SetButton = [](int, int, int, int, const char* p) { seen = p; };
    ScriptDriver::Step();
    // A text of 300 bytes arrives as its first 255.
    EXPECT_EQ(seen, std::string(255, 'p'));
}

} // namespace

namespace {

TEST_F(CommandTable, WaitCountFramesByEffectSpeed)
{
    const struct {
        int speed;
        const char* wait;
        int frame; // the frame in which the script goes on
    } table[] = {{1, "wait;", 60}, {2, "wait;", 30}, {3, "wait;", 20}, {1, "wait 10;", 10},
                 {3, "wait 10;", 3}, {2, "wait 1;", 1}, {1, "wait 1;", 1}};
    // The count is divided by the speed as a whole number, and a bare wait counts 60: 60 / 3 = 20,
    // and 10 / 3 = 3. The result is at least one frame: 1 / 2 would be 0, yet the script goes on
    // in frame 1.
    for (const auto& row : table) {
        gSettings.Effect.Speed = row.speed;
        ASSERT_TRUE(VmHost::Boot(std::string("def main()\n  ") + row.wait + "\n  print \"on\";\n  keywait;\nend\n"));
        int frame = 0;
        // The frame is counted before the step, so it is the number of the step in which the
        // message appears. The limit of 100 lies above the longest wait of 60 and ends the loop if
        // the script never goes on.
        while (VmHost::gMessages.empty() && frame < 100) {
            ++frame;
            ScriptDriver::Step();
        }
        EXPECT_EQ(frame, row.frame) << row.wait << " at speed " << row.speed;
    }
}

// The message machine of a text block's nextline: skip, every character shown, still coming.
TEST_F(CommandTable, NextLineStateMachine)
{
    static bool shown;
    const struct {
        bool skip, shown, advance;
        bool passes;         // the script reached the next message in this step
        bool leftNode;       // the node was left (the next step starts after it)
        Calls calls;
    } table[] = {
        // Shown whole by the skip, the message sets the clock a novel page's next text goes on from.
        {true, false, false, false, true, {"ShowWholeMessage", "StartMessageClock", "StopVoice"}},
        {false, true, false, false, false, {"StartMessageClock"}},
        {false, true, true, true, true, {"StartMessageClock", "RefreshInput", "StopVoice"}},
        {false, false, true, false, false, {"ShowWholeMessage", "RefreshInput"}},
        {false, false, false, false, false, {}},
    };
    for (const auto& row : table) {
        ASSERT_TRUE(VmHost::Boot("def main()\n  print \"one\";\n  nextline;\n  print \"two\";\n  keywait;\nend\n"));
        shown = row.shown;
        // Set after Boot, and it reads the static variable, so the answer can be changed between
        // the two steps of a row.
        ScriptDriver::GetHost().IsMessageShown = [] { return shown; };
        VmHost::gSkip = row.skip;
        VmHost::gAdvance = row.advance;
        ScriptDriver::Step();
        const std::string label = std::string("skip ") + (row.skip ? "1" : "0") + " shown " + (row.shown ? "1" : "0") +
                                  " advance " + (row.advance ? "1" : "0");
        // The skip row shows the difference between passes and leftNode: the node is left, but the
        // frame ends there, so "two" does not come until the next step.
        EXPECT_EQ(Has("msg two"), row.passes) << label;
        for (const std::string& c : row.calls) EXPECT_TRUE(Has(c)) << label << ": no " << c;
        // The first entry of calls decides this: a row that does not begin with ShowWholeMessage
        // must not record it at all, so the order within calls matters here.
        if (!row.calls.empty() && row.calls[0] != "ShowWholeMessage") {
            EXPECT_EQ(VmHost::CountCalls("ShowWholeMessage"), 0) << label;
        }
        // The click mark is on only while the whole text is shown and nobody has advanced. Text
        // that is still coming, a click or a skip leaves it at 0.
        EXPECT_EQ(LiveState().clickWaitMark1, row.shown && !row.advance ? 1 : 0) << label;
        // One more step with nothing pressed: a left node shows "two" now (unless it already did).
        VmHost::gSkip = false;
        VmHost::gAdvance = false;
        // With the text reported as shown, a node that was not left now waits for a click. In the
        // row where advance came while text was still appearing, that first press only completed
        // the text, so "two" must still be missing. The records are not cleared between the steps,
        // so a message from the first one counts too.
        shown = true;
        ScriptDriver::Step();
        EXPECT_EQ(Has("msg two"), row.leftNode) << label;
    }
}

TEST_F(CommandTable, FiveTextBlocksWhileSkippingTakeFiveFrames)
{
    const std::string a = VmHost::Sj("あ"), b = VmHost::Sj("い"), c = VmHost::Sj("う"), d = VmHost::Sj("え"),
                      e = VmHost::Sj("お");
    // The blank lines separate the text blocks, and each block brings its own wait for the next
    // line.
    ASSERT_TRUE(VmHost::Boot("def main()\n" + a + "\n\n" + b + "\n\n" + c + "\n\n" + d + "\n\n" + e +
                             "\n\n  print \"end\";\n  keywait;\nend\n"));
    VmHost::gSkip = true;
    std::vector<std::vector<std::string>> frames;
    // Each entry holds the messages of one step. Skipping passes a block's wait but ends the frame
    // there, so five blocks need five frames and the print comes in the sixth.
    for (int i = 0; i < 6; ++i) frames.push_back(VmHost::StepMessages());
    EXPECT_EQ(frames[0], (std::vector<std::string>{a}));
    EXPECT_EQ(frames[1], (std::vector<std::string>{b}));
    EXPECT_EQ(frames[2], (std::vector<std::string>{c}));
    EXPECT_EQ(frames[3], (std::vector<std::string>{d}));
    EXPECT_EQ(frames[4], (std::vector<std::string>{e}));
    EXPECT_EQ(frames[5], (std::vector<std::string>{"end"})); // the fifth block's line passed in frame 5
}

} // namespace

namespace {

TEST_F(CommandTable, CheckInAnExpressionNeedsParentheses)
{
    // Within an expression the brackets are required, even around an empty argument list. The form
    // without them is accepted only as a statement of its own, as the checkcg row of the command
    // table uses it.
    const struct {
        const char* line;
        bool compiles;
    } table[] = {
        {"print checkcg(\"a\");", true},
        {"print checkscene();", true},
        {"if checkcg(\"a\", 1) == 0 then print \"no\"; end", true},
        {"print checkcg \"a\";", false},
        {"print checkscene(\"a\";", false},
    };
    for (const auto& row : table) {
        // The result of Boot is not looked at, because two of the lines are meant to fail. Whether
        // a message box was recorded decides instead.
        VmHost::Boot(std::string("def main()\n  ") + row.line + "\n  keywait;\nend\n");
        EXPECT_EQ(VmHost::gBoxes.empty(), row.compiles) << row.line;
    }
}

} // namespace
