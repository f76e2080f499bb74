// Kiln: our stand-in for the game library the system stands on. It owns the process boot
// (init callback, main callback, window-message hook), the window and its message pump, frame
// timing, message boxes and the headless automation mode the tests drive the program with.
#pragma once
#include <cstdint>
#include <string>

struct SDL_Window;

namespace Kiln {

// Message box flags and answers, with the values the callers use.
constexpr uint32_t MB_OK = 0x00;
constexpr uint32_t MB_YESNO = 0x04;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Window messages the hook sees (Windows values) and the virtual keys it tests.
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t VK_ESCAPE = 0x1B;
constexpr uint32_t VK_F1 = 0x70;

// printf-style box, text at most 1024 bytes (Shift-JIS caption and text), written to the log.
// Outside headless mode it is shown with SDL's message box, its buttons labelled "はい" and
// "いいえ" (Enter answers Yes, Esc No) or "OK"; a box that cannot be shown is an error line on
// standard error with its caption, text and the answer taken. In headless mode the text goes
// to standard error and the answer comes from the automation settings (Yes unless
// SABLE_ANSWER=no; the renderer question captioned "表示設定" is answered by SABLE_RENDERER).
// Returns IDOK, IDYES or IDNO.
int MessageBox(uint32_t flags, const char* caption, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Tests can see every box: the hook gets the flags, caption and formatted text and returns
// the answer. Null restores the normal behaviour. Returns the previous hook.
using MessageBoxHook = int (*)(uint32_t flags, const char* caption, const char* text);
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// One button of a shown box: its answer, its UTF-8 label, and whether Enter or Esc press it.
struct BoxButton {
    int answer;
    const char* label;
    bool enterKey;
    bool escapeKey;
};

// Tests can see the box as it would be shown outside headless mode: the hook stands in for
// SDL's box and gets the UTF-8 caption and text and the buttons; it returns the answer of the
// button pressed, 0 for a box closed without one, or -1 when it cannot show the box. Null
// restores SDL's box. Returns the previous hook.
using ShownBoxHook = int (*)(const char* caption, const char* text, const BoxButton* buttons, int count);
ShownBoxHook SetShownBoxHook(ShownBoxHook hook);

// A box's UTF-8 text laid out to fit a screen of the given width: its lines broken where they
// would run wider, between characters (not before closing punctuation such as "。" or "」", not
// after an opening bracket, not inside a word of Latin letters and digits). Line feeds already
// in the text stay; nothing else changes. Widths are estimated for the box's 12-point face.
std::string LayOutBoxText(const std::string& utf8, int screenWidth);

// True when SABLE_HEADLESS is set (offscreen video, dummy audio, virtual clock, scripted input).
bool IsHeadless();

// --- Boot -------------------------------------------------------------------------------------
using InitCallback = bool (*)();
using MainCallback = void (*)();
using MessageHookCallback = bool (*)(uint32_t message, uintptr_t wParam, intptr_t lParam);

// The process entry: makes the program's folder the current directory (unless headless mode asks
// to stay), starts SDL's video (outside headless mode a display is required), starts KilnFile
// with "data" and "data.bin", runs init, opens the log, the window and the pool, then runs
// main. Returns the process exit code: 0 after a normal run, 1 when start-up failed, 2 when an
// automation setting or input line could not be read, 3 when a capture could not be made, 4
// when the settings could not be written back at exit. SIGXFSZ is ignored, so that a write past
// a file-size limit fails as one on a full disk does.
int Run(InitCallback init, MainCallback main, MessageHookCallback hook);

// Start-up parameters handed over by the init callback.
void SetWorkMemory(uint32_t bytes, uint32_t reserved);
void SetLogFileName(const char* name);
void SetApplicationName(const char* title);
void SetScreenInfo(int width, int height, bool windowed);
void SetDrawBootMessage(int on);
void SetOption(uint32_t services);
void KeepCursorVisible();

// Starts the services (device, sound, media, input); false skips straight to Finalize.
bool StartSystems();
// A start-up step of the main callback failed (its box has been shown): Run returns 1.
void FailStart();
// The settings could not be written back at exit (their box has been shown): Run returns 4.
void FailWriteBack();
void Finalize();

// One pass of the message pump; false once the quit message has come.
bool PumpMessages();
// Posts the quit message (Esc, the Quit button, the script's quit command).
void Exit();
// Switches between window and full screen.
void ChangeScreenMode();
// Shows the window at width x height in the window (windowed) or full screen; the mode asked for
// becomes the mode IsWindowed reports.
void ChangeScreenSize(int width, int height, bool windowed);

// Waits until 1/fps seconds have passed since the last return (fps <= 0: only yields). In
// headless mode the clock is virtual and nothing waits.
void SyncFrame(int fps);
// Nominal seconds of one frame at the set effect speed (Effect/Speed / 60).
float GetFrameTime();
void SetEffectSpeed(int speed);
// Frames run so far: the number of the current frame, counting from 1.
uint32_t GetFrameCount();

// Seconds of frames run so far at their nominal rate (the virtual clock of headless mode).
double GetClock();

// Automation: the OS path to save the finished picture of this frame to, else null.
const char* CapturePath();
// The picture could not be saved there: said on standard error, and the run ends with exit
// code 3 (as does a capture frame that never ran).
void ReportCaptureFailure(const char* path);

SDL_Window* GetWindowHandle();
int GetScreenWidth();
int GetScreenHeight();
bool IsWindowed();
bool UsesDirect3D();

} // namespace Kiln
