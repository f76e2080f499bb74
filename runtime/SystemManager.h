// SystemManager: the spine of the system. It hands the game library its three callbacks (Init,
// Main, MessageHook), runs one frame of the whole system, owns the system flags, the settings
// read from "sablewick.ini" and the seen lists of "picture.ini" and "scene.ini".
#pragma once
#include <cstdint>

#include "files/CIniFile.h"

struct GameState;

// One side-bar button: where it sits (x offset from the side bar's left edge, y, width, height
// on the screen), where its picture sits in the side-bar sheet, and its tooltip picture path.
struct SidebarButton {
    int x, y, width, height;
    int partX, partY, partWidth, partHeight;
    char tips[64];
};

// Every setting of "sablewick.ini", named as in the file: gSettings.Effect.Speed is Effect/Speed.
struct SystemSettings {
    struct {
        char Title[256];
        int WorkMemory;
        bool DebugMode, RecordLog, EmulationMode;
        int PictureQuality;
        int SavePage;      // 0..98
        int LoadPage;
        bool UseNetwork, UseHardwareCursor, UseVSync;
    } System;
    struct {
        int Width, Height;
        bool Window;
    } Screen;
    struct {
        char Script[256], Emergency[256], SystemParts[256];
        bool UseNovelMode;
    } Adventure;
    struct {
        char Fonts[256];
        bool FastText;
    } Text;
    struct {
        char Window[256];
        int X, Y;
    } TextWindow;
    struct {
        int Speed; // 1..3
        bool Switch;
    } Effect;
    struct {
        int Speed;
        bool Switch;
    } Automode;
    struct {
        int Volume; // 0..100
    } Volume;
    struct {
        int Volume;
        bool Switch;
    } Se, Bgm;
    struct {
        int Volume;
        bool Switch;
        int MaxVoices; // 0..16
        bool CharaVoice[16];
    } Voice;
    struct {
        int Picture, MaxPicture; // Picture <= MaxPicture <= 1000
    } Pictures;
    struct {
        int Scene, MaxScene; // Scene <= MaxScene <= 200
    } Scenes;
    // Only read, never written back.
    struct {
        int TextWindow[8]; // the message window's backlog button: x, y, width, height; four unused
        char BacklogSwitchTips[64], BacklogQuitSwitchTips[64];
    } Backlog;
    struct {
        SidebarButton Title, Quit, Network, Emergency, SkipAll, SkipRead, MessageSpeedNormal,
            MessageSpeedFast, ModeWindow, ModeFull, EffectSwitch, EffectHigh, EffectMid, EffectLow,
            AutoVolume, AutoSwitch, VoiceVolume, VoiceSwitch, SeVolume, SeSwitch, BgmVolume,
            BgmSwitch, Skip, Auto, Save, Load, Volume, QuickSave, QuickLoad;
        char CharaVoiceTips[256];
        SidebarButton CharaVoice[16]; // tips unused: the voice buttons share CharaVoiceTips
    } Sidebar;
};

extern SystemSettings gSettings;

namespace SystemManager {

constexpr int PictureKeyCount = 1000;
constexpr int SceneKeyCount = 200;
constexpr int KeySize = 80;

// --- System flags ----------------------------------------------------------------------------
extern uint8_t UseDirect3D;      // 1 Direct3D (OpenGL here), 0 software surfaces
extern uint8_t ScriptStarted;
extern uint8_t SkipMode;
extern uint8_t WindowHidden;
extern uint8_t EmergencyShown;
extern int EmergencyImage;       // ImageHandle, -1 while not loaded
extern uint8_t SavePageOpen;
extern uint8_t LoadPageOpen;
extern uint8_t ThumbnailCapture;
extern int WheelBaseline;
extern int TextureQuality;

// --- Settings files and seen lists -----------------------------------------------------------
extern CIniFile SettingsIni; // "sablewick.ini"
extern CIniFile SceneIni;    // "scene.ini"
extern CIniFile PictureIni;  // "picture.ini"
extern char PictureKeys[PictureKeyCount][KeySize];
extern char SceneKeys[SceneKeyCount][KeySize];

// The header comment of the three files.
extern const char* const SettingsComment;

// --- The callbacks -----------------------------------------------------------------------------
bool Init();
void Main();
bool MessageHook(uint32_t message, uintptr_t wParam, intptr_t lParam);

// One frame of the whole system. Re-entered from inside its own update calls (the slot save's
// thumbnail, the compiler's error report).
void Frame();

// The components' failure texts go here; they end up in the log, never on screen.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- Settings ----------------------------------------------------------------------------------
// Effect/Speed as the frame uses it: 1, 2 or 3 (the frame rate is 60 / it); a value outside that
// range (settings not read yet, a hostile file) counts as the nearest of them.
int EffectSpeed();
// direction CIniFile::Read (1) or CIniFile::Write (0). Reading returns false at the first
// missing required key, after the missing-setting box.
bool ExchangeSettings(int direction);
void ReportMissingSetting(const char* section, const char* key);
// Empties every slot of both seen lists.
void ClearSeenLists();

// Seen pictures (lower-cased) and scenes (as given). A new key rewrites its file.
void AddPictureKey(const char* path);
void AddSceneKey(const char* name);
bool HasPictureKey(const char* path);
bool HasSceneKey(const char* name);

// The scene as this frame will show it, without the side bar and its pages (ThumbnailCapture is
// set by the caller), drawn and read back as width x height 32-bit pixels before the frame draws;
// nothing is presented, stepped or read from input. False when nothing could be read.
bool CaptureScene(uint32_t* out, int width, int height);

// The player sees the game: the message window is not hidden and the emergency picture is not
// over it. What is not seen is neither updated nor takes input.
bool Visible();

// --- Saved games ---------------------------------------------------------------------------------
// Reads the saved game at path (a system name such as "savedata\data007.sav") into the live
// block and has every component rebuild from it. False, with the running game untouched, when
// the file is missing, is not exactly one block (or a whole quick save), or holds a script
// snapshot that does not fit the compiled script.
bool LoadGame(const char* path);
// The block of a slot file (exactly 88,088 bytes) or of a quick save (its scrambled form,
// checked whole) into out; false leaves out untouched only in part: callers read into scratch.
bool ReadSaveFile(const char* path, GameState* out);
// Cuts every text of a block read from a file to its field (never leaving half a character),
// makes its layer records safe (CPictureStage::MakeLoadedLayerSafe) and drops every slot number
// it holds (tracks, the movie's media slot).
void SanitizeLoadedState(GameState& state);
// The text's printable ASCII (0x20-0x7D) as full-width Shift-JIS characters, in place within
// capacity bytes (cut on a character boundary); two-byte characters stay. Returns the length.
size_t ToFullWidth(char* text, size_t capacity);

// --- Pieces of the frame kept apart so they can be tested alone ----------------------------
// Moves an overlay level by its step, stopping at 0 and 255. With novelStop, a level that
// meets or crosses 128 stops there (the half-black dim of novel mode, at every effect speed).
void StepOverlayLevel(int* level, int* step, bool novelStop);
// Black level (with the novel-mode stop) and white level of one frame.
void StepOverlays(GameState& state);

} // namespace SystemManager
