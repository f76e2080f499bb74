// The settings exchange between "sablewick.ini" and gSettings, and the seen lists of
// "picture.ini" and "scene.ini". Every key is required (the code has no defaults) except the
// per-character voice switches, the seen-list entries and the tooltip paths.
#include "runtime/SystemManager.h"

#include "platform/Kiln.h"
#include "platform/KilnLog.h"
#include "platform/ShiftJis.h"
#include "script/ScriptCommands.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

SystemSettings gSettings{};

namespace SystemManager {

CIniFile SettingsIni;
CIniFile SceneIni;
CIniFile PictureIni;
char PictureKeys[PictureKeyCount][KeySize];
char SceneKeys[SceneKeyCount][KeySize];

const char* const SettingsComment = " Sablewick settings. Rewritten by the game: comments and key order are not kept.";

namespace {

// The side-bar buttons in the order their keys are read.
SidebarButton* SidebarButtonByIndex(int i)
{
    SidebarButton* all[] = {
        &gSettings.Sidebar.Title, &gSettings.Sidebar.Quit, &gSettings.Sidebar.Network,
        &gSettings.Sidebar.Emergency, &gSettings.Sidebar.SkipAll, &gSettings.Sidebar.SkipRead,
        &gSettings.Sidebar.MessageSpeedNormal, &gSettings.Sidebar.MessageSpeedFast,
        &gSettings.Sidebar.ModeWindow, &gSettings.Sidebar.ModeFull, &gSettings.Sidebar.EffectSwitch,
        &gSettings.Sidebar.EffectHigh, &gSettings.Sidebar.EffectMid, &gSettings.Sidebar.EffectLow,
        &gSettings.Sidebar.AutoVolume, &gSettings.Sidebar.AutoSwitch, &gSettings.Sidebar.VoiceVolume,
        &gSettings.Sidebar.VoiceSwitch, &gSettings.Sidebar.SeVolume, &gSettings.Sidebar.SeSwitch,
        &gSettings.Sidebar.BgmVolume, &gSettings.Sidebar.BgmSwitch, &gSettings.Sidebar.Skip,
        &gSettings.Sidebar.Auto, &gSettings.Sidebar.Save, &gSettings.Sidebar.Load,
        &gSettings.Sidebar.Volume, &gSettings.Sidebar.QuickSave, &gSettings.Sidebar.QuickLoad,
    };
    return all[i];
}

const char* const kSidebarNames[] = {
    "Title", "Quit", "Network", "Emergency", "SkipAll", "SkipRead", "MessageSpeedNormal",
    "MessageSpeedFast", "ModeWindow", "ModeFull", "EffectSwitch", "EffectHigh", "EffectMid",
    "EffectLow", "AutoVolume", "AutoSwitch", "VoiceVolume", "VoiceSwitch", "SeVolume", "SeSwitch",
    "BgmVolume", "BgmSwitch", "Skip", "Auto", "Save", "Load", "Volume", "QuickSave", "QuickLoad",
};
constexpr int kSidebarCount = sizeof kSidebarNames / sizeof kSidebarNames[0];

// The file's own name, as the player knows it.
const char* FileName(const CIniFile& ini)
{
    const std::string& path = ini.Path();
    const size_t slash = path.find_last_of("/\\");
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// A value that is read otherwise than it is written (a number that is not one, a switch that
// is not 0 or 1, a value out of its range) is a mistake in the file: it keeps its reading, and
// the log says which file, section, key and value, and how it was taken.
void WarnValue(const CIniFile& ini, const char* section, const char* key, const char* problem, int taken)
{
    std::string value;
    ini.GetValue(section, key, &value);
    KilnLog::Warning("%s [%s] %s=%s %s; taken as %d", FileName(ini), section, key, value.c_str(), problem, taken);
}

// Decimal digits with an optional sign, nothing else, within 32 bits.
bool IsDecimal(const std::string& text)
{
    const size_t digits = text.find_first_not_of("+-") == 1 ? 1 : 0;
    if (text.size() <= digits || text.size() - digits > 10) return false;
    if (text.find_first_not_of("0123456789", digits) != std::string::npos) return false;
    const long long v = std::stoll(text);
    return v >= INT32_MIN && v <= INT32_MAX;
}

void CheckInt(const CIniFile& ini, const char* section, const char* key, int v)
{
    std::string value;
    if (ini.GetValue(section, key, &value) && !IsDecimal(value)) WarnValue(ini, section, key, "is not a number", v);
}

void CheckBool(const CIniFile& ini, const char* section, const char* key, bool v)
{
    std::string value;
    if (ini.GetValue(section, key, &value) && value != "0" && value != "1") WarnValue(ini, section, key, "is not 0 or 1", v);
}

// Brings a value that would crash or corrupt a table into range, with a warning.
void Clamp(const CIniFile& ini, const char* section, const char* key, int* v, int lo, int hi)
{
    if (*v >= lo && *v <= hi) return;
    *v = *v < lo ? lo : hi;
    char problem[64];
    snprintf(problem, sizeof problem, "is outside %d..%d", lo, hi);
    WarnValue(ini, section, key, problem, *v);
}

// Exchanges one required key; a missing one is reported.
struct Exchange {
    int direction;
    CIniFile& ini;
    bool ok = true;

    bool Report(const char* section, const char* key)
    {
        ReportMissingSetting(section, key);
        ok = false;
        return false;
    }
    bool Bool(const char* section, const char* key, bool* v)
    {
        if (!ok || !(ini.ExchangeBool(direction, section, key, v) || Report(section, key))) return false;
        if (direction == CIniFile::Read) CheckBool(ini, section, key, *v);
        return true;
    }
    bool Int(const char* section, const char* key, int* v)
    {
        if (!ok || !(ini.ExchangeInt(direction, section, key, v) || Report(section, key))) return false;
        if (direction == CIniFile::Read) CheckInt(ini, section, key, *v);
        return true;
    }
    bool Text(const char* section, const char* key, char* buffer, size_t size)
    {
        return ok && (ini.ExchangeString(direction, section, key, buffer, size) || Report(section, key));
    }
};

// The eight integers of a button or layout value. Fewer than eight numbers count as missing.
bool ParseEightInts(const char* text, int out[8])
{
    int v[8];
    if (sscanf(text, "%d,%d,%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) != 8)
        return false;
    memcpy(out, v, sizeof v);
    return true;
}

bool ReadEightInts(const char* section, const char* key, int out[8])
{
    char text[1024] = {};
    if (!SettingsIni.ExchangeString(CIniFile::Read, section, key, text, sizeof text) || !ParseEightInts(text, out)) {
        ReportMissingSetting(section, key);
        return false;
    }
    return true;
}

bool ReadButton(const char* key, SidebarButton* button)
{
    int v[8];
    if (!ReadEightInts("Sidebar", key, v)) return false;
    button->x = v[0];
    button->y = v[1];
    button->width = v[2];
    button->height = v[3];
    button->partX = v[4];
    button->partY = v[5];
    button->partWidth = v[6];
    button->partHeight = v[7];
    return true;
}

bool ExchangeMainKeys(int direction)
{
    SystemSettings& s = gSettings;
    Exchange x{direction, SettingsIni};
    x.Text("System", "Title", s.System.Title, sizeof s.System.Title);
    x.Int("System", "WorkMemory", &s.System.WorkMemory);
    x.Bool("System", "DebugMode", &s.System.DebugMode);
    x.Bool("System", "RecordLog", &s.System.RecordLog);
    x.Bool("System", "EmulationMode", &s.System.EmulationMode);
    x.Int("System", "PictureQuality", &s.System.PictureQuality);
    x.Int("System", "SavePage", &s.System.SavePage);
    x.Int("System", "LoadPage", &s.System.LoadPage);
    x.Bool("System", "UseNetwork", &s.System.UseNetwork);
    x.Bool("System", "UseHardwareCursor", &s.System.UseHardwareCursor);
    x.Bool("System", "UseVSync", &s.System.UseVSync);
    x.Int("Screen", "Width", &s.Screen.Width);
    x.Int("Screen", "Height", &s.Screen.Height);
    x.Bool("Screen", "Window", &s.Screen.Window);
    x.Text("Adventure", "Script", s.Adventure.Script, sizeof s.Adventure.Script);
    x.Text("Adventure", "Emergency", s.Adventure.Emergency, sizeof s.Adventure.Emergency);
    x.Text("Adventure", "SystemParts", s.Adventure.SystemParts, sizeof s.Adventure.SystemParts);
    x.Bool("Adventure", "UseNovelMode", &s.Adventure.UseNovelMode);
    x.Text("Text", "Fonts", s.Text.Fonts, sizeof s.Text.Fonts);
    x.Bool("Text", "FastText", &s.Text.FastText);
    x.Text("TextWindow", "Window", s.TextWindow.Window, sizeof s.TextWindow.Window);
    x.Int("TextWindow", "X", &s.TextWindow.X);
    x.Int("TextWindow", "Y", &s.TextWindow.Y);
    x.Int("Effect", "Speed", &s.Effect.Speed);
    x.Bool("Effect", "Switch", &s.Effect.Switch);
    x.Int("Automode", "Speed", &s.Automode.Speed);
    x.Bool("Automode", "Switch", &s.Automode.Switch);
    x.Int("Volume", "Volume", &s.Volume.Volume);
    x.Int("Se", "Volume", &s.Se.Volume);
    x.Bool("Se", "Switch", &s.Se.Switch);
    x.Int("Bgm", "Volume", &s.Bgm.Volume);
    x.Bool("Bgm", "Switch", &s.Bgm.Switch);
    x.Int("Voice", "Volume", &s.Voice.Volume);
    x.Bool("Voice", "Switch", &s.Voice.Switch);
    x.Int("Voice", "MaxVoices", &s.Voice.MaxVoices);
    if (!x.ok) return false;

    if (direction == CIniFile::Read) {
        // Values that would crash or corrupt a table are brought into range.
        CIniFile& ini = SettingsIni;
        Clamp(ini, "Effect", "Speed", &s.Effect.Speed, 1, 3);
        Clamp(ini, "Volume", "Volume", &s.Volume.Volume, 0, 100);
        Clamp(ini, "Se", "Volume", &s.Se.Volume, 0, 100);
        Clamp(ini, "Bgm", "Volume", &s.Bgm.Volume, 0, 100);
        Clamp(ini, "Voice", "Volume", &s.Voice.Volume, 0, 100);
        Clamp(ini, "Voice", "MaxVoices", &s.Voice.MaxVoices, 0, 16);
        Clamp(ini, "System", "SavePage", &s.System.SavePage, 0, 98);
    }
    for (int i = 0; i < s.Voice.MaxVoices; ++i) {
        char key[32];
        snprintf(key, sizeof key, "CharaVoice[%02d]", i);
        if (direction == CIniFile::Read && !SettingsIni.ExchangeBool(direction, "Voice", key, &s.Voice.CharaVoice[i]))
            s.Voice.CharaVoice[i] = false;
        else if (direction == CIniFile::Read)
            CheckBool(SettingsIni, "Voice", key, s.Voice.CharaVoice[i]);
        else if (direction == CIniFile::Write)
            SettingsIni.ExchangeBool(direction, "Voice", key, &s.Voice.CharaVoice[i]);
    }
    return true;
}

// A seen list whose counts are missing or are not counts cannot say which slots it fills: start-up
// stops with a box that names the file and what is wrong in it, and the file stays as it is.
bool ReadSeenCount(const CIniFile& ini, const char* section, const char* key, int* v)
{
    std::string value;
    if (!ini.GetValue(section, key, &value)) {
        if (ini.Sections().empty())
            Kiln::MessageBox(Kiln::MB_OK, SJ("初期化エラー"), SJ("%sに設定がありません (%s/%sが設定されていません)"), FileName(ini),
                             section, key);
        else
            Kiln::MessageBox(Kiln::MB_OK, SJ("初期化エラー"), SJ("%sの%s/%sが設定されていません"), FileName(ini), section, key);
        return false;
    }
    if (!IsDecimal(value) || value[0] == '-') {
        Kiln::MessageBox(Kiln::MB_OK, SJ("初期化エラー"), SJ("%sの%s/%s=%sは0以上の整数ではありません"), FileName(ini),
                         section, key, CIniFile::Visible(value).c_str());
        return false;
    }
    *v = std::stoi(value);
    return true;
}

// One seen list: the filled count, the usable slots, then the Key lines of the filled count.
bool ExchangeSeenList(int direction, CIniFile& ini, const char* section, const char* countKey,
                      const char* maxKey, int* count, int* max, char (*keys)[KeySize], int tableSize)
{
    if (direction == CIniFile::Read) {
        if (!ReadSeenCount(ini, section, countKey, count) || !ReadSeenCount(ini, section, maxKey, max)) return false;
    } else {
        ini.ExchangeInt(direction, section, countKey, count);
        ini.ExchangeInt(direction, section, maxKey, max);
    }
    if (direction == CIniFile::Read) {
        Clamp(ini, section, maxKey, max, 0, tableSize);
        Clamp(ini, section, countKey, count, 0, *max);
    }
    for (int i = 0; i < *count; ++i) {
        char key[32];
        snprintf(key, sizeof key, "Key[%03d]", i);
        ini.ExchangeString(direction, section, key, keys[i], KeySize);
    }
    return true;
}

bool ReadOnlyKeys()
{
    SystemSettings& s = gSettings;
    if (!ReadEightInts("Backlog", "TextWindow", s.Backlog.TextWindow)) return false;
    s.Backlog.BacklogSwitchTips[0] = 0;
    s.Backlog.BacklogQuitSwitchTips[0] = 0;
    SettingsIni.ExchangeString(CIniFile::Read, "Backlog", "BacklogSwitchTips", s.Backlog.BacklogSwitchTips, 64);
    SettingsIni.ExchangeString(CIniFile::Read, "Backlog", "BacklogQuitSwitchTips", s.Backlog.BacklogQuitSwitchTips, 64);

    for (int i = 0; i < kSidebarCount; ++i) {
        const char* name = kSidebarNames[i];
        SidebarButton* button = SidebarButtonByIndex(i);
        button->tips[0] = 0;
        if (strcmp(name, "SkipAll") != 0 && strcmp(name, "SkipRead") != 0) {
            char key[64];
            snprintf(key, sizeof key, "%sTips", name);
            SettingsIni.ExchangeString(CIniFile::Read, "Sidebar", key, button->tips, sizeof button->tips);
        }
        if (!ReadButton(name, button)) return false;
    }
    s.Sidebar.CharaVoiceTips[0] = 0;
    SettingsIni.ExchangeString(CIniFile::Read, "Sidebar", "CharaVoiceTips", s.Sidebar.CharaVoiceTips,
                               sizeof s.Sidebar.CharaVoiceTips);
    for (int i = 0; i < s.Voice.MaxVoices; ++i) {
        char key[32];
        snprintf(key, sizeof key, "CharaVoice[%02d]", i);
        if (!ReadButton(key, &s.Sidebar.CharaVoice[i])) return false;
    }
    return true;
}

// Registers key in the first free slot unless a slot holds it already. True when it was new.
// The count is the number of slots the file lists: a file with holes (Key lines missing or
// empty) already counts the hole, so the count covers the slot used and never outgrows max.
bool AddKey(char (*keys)[KeySize], int max, int* count, const char* key, const CIniFile& ini)
{
    if (strlen(key) >= KeySize) {
        KilnLog::Error("SystemManager: seen-list key of %zu bytes refused: %s", strlen(key), CIniFile::Visible(key).c_str());
        return false;
    }
    // A line break would write the rest of the name into the file as lines of their own (a
    // second section, a changed count); such a name is not stored, and the author is told where.
    if (!CIniFile::IsWritableValue(key)) {
        const std::string place = ScriptDriver::CommandPlace();
        Kiln::MessageBox(Kiln::MB_OK | Kiln::MB_ICONERROR, SJ("スクリプトの警告"), SJ("%s%s\"%s\"は改行か制御文字を含むので%sに記録されません"),
                         place.c_str(), place.empty() ? "" : ": ", CIniFile::Visible(key).c_str(), FileName(ini));
        return false;
    }
    for (int i = 0; i < max; ++i) {
        if (strcmp(keys[i], key) == 0) return false;
        if (keys[i][0] == 0) {
            memcpy(keys[i], key, strlen(key) + 1);
            if (*count < i + 1) *count = i + 1;
            return true;
        }
    }
    return false;
}

bool HasKey(char (*keys)[KeySize], int max, const char* key)
{
    if (key[0] == 0) return false; // an empty name is never a seen item, even with free slots
    for (int i = 0; i < max; ++i)
        if (strcmp(keys[i], key) == 0) return true;
    return false;
}

// Byte-wise lower-casing, trail bytes included (picture keys are stored this way).
void LowerBytes(const char* in, char* out, size_t cap)
{
    size_t i = 0;
    for (; in[i] && i + 1 < cap; ++i) {
        const char c = in[i];
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out[i] = 0;
}

} // namespace

void ReportMissingSetting(const char* section, const char* key)
{
    Kiln::MessageBox(Kiln::MB_OK, SJ("初期化エラー"), SJ("%s/%sが設定されていません"), section, key);
}

int EffectSpeed()
{
    const int s = gSettings.Effect.Speed;
    return s < 1 ? 1 : s > 3 ? 3 : s;
}

bool ExchangeSettings(int direction)
{
    if (!ExchangeMainKeys(direction)) return false;
    if (!ExchangeSeenList(direction, PictureIni, "Pictures", "Picture", "MaxPicture", &gSettings.Pictures.Picture,
                          &gSettings.Pictures.MaxPicture, PictureKeys, PictureKeyCount))
        return false;
    if (!ExchangeSeenList(direction, SceneIni, "Scenes", "Scene", "MaxScene", &gSettings.Scenes.Scene,
                          &gSettings.Scenes.MaxScene, SceneKeys, SceneKeyCount))
        return false;
    if (direction == CIniFile::Read) return ReadOnlyKeys();
    return true;
}

void ClearSeenLists()
{
    for (auto& key : PictureKeys) key[0] = 0;
    for (auto& key : SceneKeys) key[0] = 0;
}

void AddPictureKey(const char* path)
{
    if (!path) return;
    char key[KeySize + 1];
    if (strlen(path) >= KeySize) {
        KilnLog::Error("SystemManager: picture key of %zu bytes refused: %s", strlen(path), CIniFile::Visible(path).c_str());
        return;
    }
    LowerBytes(path, key, sizeof key);
    if (!AddKey(PictureKeys, gSettings.Pictures.MaxPicture, &gSettings.Pictures.Picture, key, PictureIni)) return;
    ExchangeSettings(CIniFile::Write);
    if (!PictureIni.Save(nullptr, SettingsComment)) Trace("SystemManager: cannot write %s", PictureIni.Path().c_str());
}

void AddSceneKey(const char* name)
{
    if (!name) return;
    if (!AddKey(SceneKeys, gSettings.Scenes.MaxScene, &gSettings.Scenes.Scene, name, SceneIni)) return;
    ExchangeSettings(CIniFile::Write);
    if (!SceneIni.Save(nullptr, SettingsComment)) Trace("SystemManager: cannot write %s", SceneIni.Path().c_str());
}

bool HasPictureKey(const char* path)
{
    if (!path || strlen(path) >= KeySize) return false;
    char key[KeySize + 1];
    LowerBytes(path, key, sizeof key);
    return HasKey(PictureKeys, gSettings.Pictures.MaxPicture, key);
}

bool HasSceneKey(const char* name)
{
    if (!name || strlen(name) >= KeySize) return false;
    return HasKey(SceneKeys, gSettings.Scenes.MaxScene, name);
}

} // namespace SystemManager
