// Recording runtime for the script machine's tests.
#include "VmHost.h"

#include "platform/Kiln.h"
#include "platform/ShiftJis.h"
#include "runtime/GameState.h"
#include "script/CScriptCompiler.h"
#include "script/ScriptCommands.h"
#include "script/ScriptMemory.h"

#include <cstdio>
#include <cstring>

namespace VmHost {

// Stands in for the runtime behind ScriptDriver: the driver's calls arrive through a Host table,
// and nearly all of them become lines of text in shared vectors. Boot stores a script and clears
// the earlier state, then Reboot fills the table, installs the hooks and starts the script;
// StepMessages then advances it. Questions about input are answered from plain globals that a test
// sets between steps. All of this is namespace-wide state, so there is one machine at a time and
// each test should begin with Boot.
std::vector<std::string> gCalls;
std::vector<std::string> gMessages;
std::vector<std::string> gBoxes;
std::vector<std::string> gTraces;
bool gAdvance = false;
bool gSkip = false;
int gChoice = -1;
int gButton = -1;
const GameState* gQuickSave = nullptr;

namespace {

// Kept after Boot returns, so that Reboot can compile the same text again.
std::string gSource;

bool LoadSource(const char* name, std::vector<uint8_t>& out)
{
    // Must agree with the "test" that Reboot passes to Start; for any other name the load fails
    // and out is left as it was.
    if (strcmp(name, "test.txt") != 0) return false;
    out.assign(gSource.begin(), gSource.end());
    return true;
}

int RecordBox(uint32_t, const char* caption, const char* text)
{
    // Both texts must be non-null, as they are built into one string. The box is answered at once,
    // so a run never waits for a user.
    gBoxes.push_back(std::string(caption) + "|" + text);
    return Kiln::IDOK;
}

std::string Join(const ScriptValue* first, int n)
{
    // Values are joined without a separator: 12 and 3 give "123", just as 1 and 23 do. A null text
    // adds nothing, and n = 0 gives an empty string.
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (first[i].type == ValueInt) out += std::to_string(first[i].value);
        else if (const char* t = ScriptDriver::TextOf(first[i])) out += t;
    }
    return out;
}

void Record(const std::string& what) { gCalls.push_back(what); }

// The space after the name stays even without arguments, so a bare CmdBgm is recorded as "CmdBgm "
// and CountCalls must be given that space too.
#define VM_HANDLER(name)                                                                             \
    void name(const ScriptValue* first, int n) { Record(std::string(#name " ") + Join(first, n)); }
VM_HANDLER(CmdInclude)
VM_HANDLER(CmdSelect)
VM_HANDLER(CmdMovie)
VM_HANDLER(CmdBgm)
VM_HANDLER(CmdBgmOnce)
VM_HANDLER(CmdSe)
VM_HANDLER(CmdLoopSe)
VM_HANDLER(CmdStopSe)
VM_HANDLER(CmdVoicePrefix)
VM_HANDLER(CmdPicture)
VM_HANDLER(CmdOverlap)
VM_HANDLER(CmdMove)
VM_HANDLER(CmdSetKey)
VM_HANDLER(CmdCamera)
VM_HANDLER(CmdFadeIn)
VM_HANDLER(CmdFadeOut)
VM_HANDLER(CmdFade)
VM_HANDLER(CmdBlack)
VM_HANDLER(CmdBlackIn)
VM_HANDLER(CmdBlackOut)
VM_HANDLER(CmdWhite)
VM_HANDLER(CmdWhiteIn)
VM_HANDLER(CmdWhiteOut)
VM_HANDLER(CmdSetButton)
VM_HANDLER(CmdAutoPlayOn)
VM_HANDLER(CmdBgc)
#undef VM_HANDLER

// The press is used up, as KilnInput::Refresh makes it.
void RefreshInput()
{
    // A test has to set gAdvance again for each press, while gSkip stays as set until the test
    // changes it.
    gAdvance = false;
    Record("RefreshInput");
}

void ShowMessage(const ScriptValue* first, int n)
{
    const std::string text = Join(first, n);
    // As the message display does: in novel mode a message that starts a page clears the mark.
    if (LiveState().novelMode) LiveState().newPage = 0;
    // Stored twice: the plain text for StepMessages, and a "msg " line that keeps its place among
    // the other calls.
    gMessages.push_back(text);
    Record("msg " + text);
}

// "wait" is the real handler, recorded.
void CmdWait(const ScriptValue* first, int n)
{
    // Runs before the record is made, so anything it records itself comes ahead of the "CmdWait"
    // line.
    ScriptDriver::CmdWait(first, n);
    Record("CmdWait " + Join(first, n));
}

// Unlike the handlers with arguments, these records are the bare name with no trailing space.
#define VM_CALL(name)                                                                                \
    void name() { Record(#name); }
VM_CALL(CmdOpenWindow)
VM_CALL(CmdCloseWindow)
VM_CALL(ResetMessageText)
VM_CALL(ShowWholeMessage)
VM_CALL(StartMessageClock)
VM_CALL(StartLeaf)
VM_CALL(StartSnow)
VM_CALL(StartRain)
VM_CALL(StartCrowd)
VM_CALL(StartCrowdShadow)
VM_CALL(StartSun)
VM_CALL(StartFilm)
VM_CALL(StartWing)
VM_CALL(StopAllEffects)
VM_CALL(FadeOutBgm)
VM_CALL(StopVoice)
VM_CALL(ResetButtonResult)
VM_CALL(CgOpen)
VM_CALL(CgClose)
VM_CALL(SceneOpen)
VM_CALL(SceneClose)
VM_CALL(ForgetBuiltPage)
VM_CALL(Quit)
VM_CALL(CloseSidebar)
#undef VM_CALL

void FillHost()
{
    ScriptDriver::Host& h = ScriptDriver::GetHost();
    // Starts from a default table, so no entry survives from an earlier fill.
    h = ScriptDriver::Host{};
    h.ShowMessage = ShowMessage;
    h.CmdInclude = CmdInclude;
    h.CmdWait = CmdWait;
    h.CmdSelect = CmdSelect;
    h.CmdMovie = CmdMovie;
    h.CmdBgm = CmdBgm;
    h.CmdBgmOnce = CmdBgmOnce;
    h.CmdSe = CmdSe;
    h.CmdLoopSe = CmdLoopSe;
    h.CmdStopSe = CmdStopSe;
    h.CmdVoicePrefix = CmdVoicePrefix;
    h.CmdPicture = CmdPicture;
    h.CmdOverlap = CmdOverlap;
    h.CmdMove = CmdMove;
    h.CmdSetKey = CmdSetKey;
    h.CmdCamera = CmdCamera;
    h.CmdFadeIn = CmdFadeIn;
    h.CmdFadeOut = CmdFadeOut;
    h.CmdFade = CmdFade;
    h.CmdBlack = CmdBlack;
    h.CmdBlackIn = CmdBlackIn;
    h.CmdBlackOut = CmdBlackOut;
    h.CmdWhite = CmdWhite;
    h.CmdWhiteIn = CmdWhiteIn;
    h.CmdWhiteOut = CmdWhiteOut;
    h.CmdSetButton = CmdSetButton;
    h.CmdAutoPlayOn = CmdAutoPlayOn;
    h.CmdBgc = CmdBgc;
    h.CmdOpenWindow = CmdOpenWindow;
    h.CmdCloseWindow = CmdCloseWindow;
    // The global is read at each call, so a change made between steps takes effect without filling
    // the table again.
    h.IsAdvanceRequested = [] { return gAdvance; };
    h.IsSkipHeld = [] { return gSkip; };
    h.RefreshInput = RefreshInput;
    h.ResetMessageText = ResetMessageText;
    h.SetLineSpacing = [](int s) { Record("SetLineSpacing " + std::to_string(s)); };
    h.IsMessageShown = [] { return true; };
    h.ShowWholeMessage = ShowWholeMessage;
    h.StartMessageClock = StartMessageClock;
    h.ReloadMessageFont = [](bool novel) { Record(novel ? "ReloadMessageFont novel" : "ReloadMessageFont normal"); };
    h.ClearLayer = [](int layer) { Record("ClearLayer " + std::to_string(layer)); };
    h.Quake = [](float s, int f, float r) {
        char text[64];
        // Floats are rounded to one decimal: 2, 30 and 0.5 give "Quake 2.0 30 0.5".
        snprintf(text, sizeof text, "Quake %.1f %d %.1f", s, f, r);
        Record(text);
    };
    h.SetColorFilter = [](int r, int g, int b) {
        Record("SetColorFilter " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b));
    };
    h.StartLeaf = StartLeaf;
    h.StartSnow = StartSnow;
    h.StartRain = StartRain;
    h.StartCrowd = StartCrowd;
    h.StartCrowdShadow = StartCrowdShadow;
    h.StartSun = StartSun;
    h.StartFilm = StartFilm;
    h.StartWing = StartWing;
    h.StopAllEffects = StopAllEffects;
    h.FadeOutBgm = FadeOutBgm;
    h.StopSe = [](int ch) { Record("StopSe " + std::to_string(ch)); };
    h.StopVoice = StopVoice;
    h.UsesDirect3D = [] { return true; };
    h.IsMoviePlaying = [](int) { return false; };
    h.StopMovie = [](int slot) { Record("StopMovie " + std::to_string(slot)); };
    h.GetChoiceResult = [] { return gChoice; };
    h.ResetButtonResult = ResetButtonResult;
    h.GetButtonResult = [] { return gButton; };
    h.ClearButton = [](int b) { Record("ClearButton " + std::to_string(b)); };
    h.HasSceneKey = [](const char* key) {
        Record(std::string("HasSceneKey ") + key);
        // A fixed answer: only "seen" is known, and a key passed to AddSceneKey is recorded but
        // does not become known.
        return strcmp(key, "seen") == 0;
    };
    h.AddSceneKey = [](const char* key) { Record(std::string("AddSceneKey ") + key); };
    h.CgAddEntry = [](const char* name) { Record(std::string("CgAddEntry ") + name); };
    h.CgOpen = CgOpen;
    h.CgClose = CgClose;
    h.SceneSetEntryKey = [](const char* key) { Record(std::string("SceneSetEntryKey ") + key); };
    h.SceneAddEntry = [](const char* name) { Record(std::string("SceneAddEntry ") + name); };
    h.SceneOpen = SceneOpen;
    h.SceneClose = SceneClose;
    h.ForgetBuiltPage = ForgetBuiltPage;
    h.LoadGame = [](const char* path) {
        Record(std::string("LoadGame ") + path);
        if (!gQuickSave) return false;
        // The whole block must be in place before Restore, which rebuilds the machine from it. A
        // refusal shows only in the record; the return value just says that a save existed.
        LiveState() = *gQuickSave;
        Record(ScriptDriver::Restore() ? "Restore ok" : "Restore refused");
        return true;
    };
    h.Quit = Quit;
    h.CloseSidebar = CloseSidebar;
    h.Trace = [](const char* text) { gTraces.push_back(text); };
}

} // namespace

void ClearRecords()
{
    gCalls.clear();
    gMessages.clear();
    gBoxes.clear();
    gTraces.clear();
}

bool Reboot()
{
    // The old machine is released before its table is replaced, and the hooks are set before Start
    // because compiling needs the loader. Records and answers are not cleared here, so a second
    // run's calls follow the first's.
    ScriptDriver::Release();
    FillHost();
    Kiln::SetMessageBoxHook(RecordBox);
    CScriptCompiler::SetSourceLoader(LoadSource);
    if (!ScriptDriver::Init()) return false;
    return ScriptDriver::Start("test");
}

bool Boot(const std::string& source)
{
    gSource = source;
    ClearRecords();
    gAdvance = false;
    gSkip = false;
    gChoice = -1;
    gButton = -1;
    gQuickSave = nullptr;
    // Zeroing bytes works only while GameState is plain data; a member with a constructor, such as
    // std::string, would break it.
    memset(&LiveState(), 0, sizeof(GameState));
    memset(&SavePointState(), 0, sizeof(GameState));
    return Reboot();
}

std::vector<std::string> StepMessages()
{
    // With 3 messages held and 2 shown by the step, the last 2 are returned. Nothing may clear
    // gMessages during the step, or this start would lie past the end.
    const size_t before = gMessages.size();
    ScriptDriver::Step();
    return std::vector<std::string>(gMessages.begin() + static_cast<long>(before), gMessages.end());
}

int CountCalls(const std::string& call)
{
    int n = 0;
    // Only whole records match: "ClearLayer 3" does not count "ClearLayer 30".
    for (const std::string& c : gCalls) n += c == call;
    return n;
}

std::string Sj(const char* utf8) { return Sjis::FromUtf8(utf8); }

} // namespace VmHost
