// Loading a saved game: the file is read and checked in a scratch block before anything of the
// running game is touched; only a block whose size, form and script snapshot are right replaces
// the live one, after which each component rebuilds what a block cannot hold (pictures, effect
// particles, music, the message font). Also the full-width conversion of the save-slot labels.
#include "runtime/SystemManager.h"

#include "files/KilnFile.h"
#include "files/LsdFile.h"
#include "platform/Kiln.h"
#include "platform/KilnMemory.h"
#include "platform/KilnMovie.h"
#include "platform/ShiftJis.h"
#include "runtime/CBacklog.h"
#include "runtime/CButtonManager.h"
#include "runtime/CEffectManager.h"
#include "runtime/CPictureStage.h"
#include "runtime/CSidebar.h"
#include "runtime/CSoundManager.h"
#include "runtime/GameState.h"
#include "runtime/SaveFiles.h"
#include "script/ScriptCommands.h"
#include "script/ScriptDriver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace SystemManager {

namespace {

constexpr size_t kBlockBytes = sizeof(GameState);

// A saved game's path: nothing there, something that is not a regular file, or a file.
enum class Found { Nothing, NotAFile, File };

Found Look(const char* path)
{
    if (!path || !KilnFile::IsSafeName(path)) return Found::Nothing;
    struct stat st {};
    if (stat(KilnFile::ToOsPath(path).c_str(), &st) != 0) return Found::Nothing;
    return S_ISREG(st.st_mode) ? Found::File : Found::NotAFile;
}

// Why a save that is there cannot be loaded, in the player's words.
enum class Refusal { Damaged, AnotherScript };

// A save that is there but cannot be loaded is the player's to know about: the game goes on
// as it was, and the box says why nothing happened.
void TellRefused(const char* path, const char* why, Refusal refusal)
{
    Trace("SystemManager/LoadGame: %s %s; the game goes on as it was", path, why);
    if (refusal == Refusal::AnotherScript)
        Kiln::MessageBox(Kiln::MB_OK | Kiln::MB_ICONERROR, SJ("ロード"),
                         SJ("%sを読み込めませんでした。別のバージョンのスクリプトで作られたセーブデータです"
                            "（Adventure/UseNovelModeの設定が違うときも同じです）。"),
                         path);
    else
        Kiln::MessageBox(Kiln::MB_OK | Kiln::MB_ICONERROR, SJ("ロード"),
                         SJ("%sを読み込めませんでした。壊れているか、このゲームのセーブデータではありません。"), path);
}

// Fields of a block read from a file that the game would use unchecked. Null when they are
// usable, else what is wrong.
const char* BlockFault(const GameState& g)
{
    // The message-window frame stands on or beside the screen; a position far off it is no
    // position the game ever saved, and the frame's hit test adds sizes to it.
    const int64_t w = gSettings.Screen.Width, h = gSettings.Screen.Height;
    if (g.windowX < -w || g.windowX > w || g.windowY < -h || g.windowY > h) return "holds a message-window position off the screen";
    return nullptr;
}

} // namespace

bool ReadSaveFile(const char* path, GameState* out)
{
    // Only a regular file is opened: a FIFO or a device would block the frame (or worse) in the
    // open or the read. The open file is checked again, in case the name changed in between.
    if (!out || Look(path) != Found::File) return false;
    const int fd = KilnFile::OpenReadOnly(path);
    if (fd < 0) return false;
    struct stat st {};
    const bool raw = fstat(fd, &st) == 0 && uint64_t(st.st_size) == kBlockBytes;
    auto scratch = std::make_unique<uint8_t[]>(kBlockBytes);
    const bool read = raw && KilnFile::ReadAt(fd, 0, scratch.get(), kBlockBytes);
    close(fd);
    if (raw) {
        if (read) memcpy(out, scratch.get(), kBlockBytes);
        return read;
    }
    // Not a raw block: the quick save's scrambled form, checked whole by its reader.
    return LsdFile::Read(path, out, LsdFile::kQuickSaveBytes, LsdFile::kQuickSaveKey);
}

void SanitizeLoadedState(GameState& g)
{
    // Every text ends inside its field and every slot number is dropped: they named images,
    // tracks and media of the run that saved, and a damaged or foreign file could hold anything.
    for (PictureLayer& layer : g.layers) CPictureStage::MakeLoadedLayerSafe(layer);
    Sjis::TerminateField(g.bgmName, sizeof g.bgmName);
    Sjis::TerminateField(g.speakerName, sizeof g.speakerName);
    Sjis::TerminateField(g.voiceOnceName, sizeof g.voiceOnceName);
    for (VoicePrefix& vp : g.voicePrefixes) {
        Sjis::TerminateField(vp.speaker, sizeof vp.speaker);
        Sjis::TerminateField(vp.prefix, sizeof vp.prefix);
    }
    // A movie does not survive a save: its media slot belonged to the run that saved.
    g.moviePlaying = 0;
    g.movieSlot = -1;
}

bool LoadGame(const char* path)
{
    // Read and check first, in a scratch block: a file that is missing, of the wrong size or
    // form, or whose script snapshot does not fit the compiled script changes nothing.
    auto loaded = std::make_unique<GameState>();
    if (!ReadSaveFile(path, loaded.get())) {
        if (Look(path) != Found::Nothing) {
            TellRefused(path, "is not a saved game", Refusal::Damaged);
        } else {
            Trace("SystemManager/LoadGame: %s does not exist", path ? path : "");
            // An empty slot shows itself on the load page; the quick save has no page.
            if (path && strcmp(path, SaveFiles::kQuickSavePath) == 0)
                Kiln::MessageBox(Kiln::MB_OK, SJ("クイックロード"), "%s", SJ("クイックセーブのデータがありません。"));
        }
        return false;
    }
    SanitizeLoadedState(*loaded);

    if (const char* fault = BlockFault(*loaded)) {
        TellRefused(path, fault, Refusal::Damaged);
        return false;
    }
    if (ScriptDriver::SnapshotOfAnotherScript(*loaded)) {
        TellRefused(path, "was made by another version of the script", Refusal::AnotherScript);
        return false;
    }
    if (!ScriptDriver::SnapshotFits(*loaded)) {
        TellRefused(path, "does not fit this script", Refusal::Damaged);
        return false;
    }
    // The block is good. The running game's pieces are taken down against the state they
    // belong to, then the loaded block goes in.
    GameState& live = LiveState();
    CSidebar::ClosePage(); // the pages and what they built; they are built anew when they open
    for (int i = 0; i < CPictureStage::kLayerCount; ++i) CPictureStage::ClearLayer(i);
    CEffectManager::StopAll();
    for (int i = 0; i < CButtonManager::kButtons; ++i) CButtonManager::ClearButton(i);
    CBacklog::Close(); // a load from the side bar may come while the backlog is open
    CBacklog::Clear();
    KilnMedia::ReleaseMovies(); // a movie playing before the load stops
    for (int i = 0; i < CSoundManager::SeChannelCount; ++i) CSoundManager::StopSe(i);
    // The block keeps no playing voice, so none of the running game's goes on in the loaded one.
    CSoundManager::StopAllVoices();
    live = *loaded;
    ScriptDriver::Restore(); // it fits: checked above
    CPictureStage::ReloadLayers();
    CEffectManager::Reseed();
    CSoundManager::ResumeBgm();

    // The message font and mode follow the loaded novel-mode flag, when novel mode is allowed.
    ScriptDriver::SetNovelMode(live.novelMode && gSettings.Adventure.UseNovelMode);

    return true;
}

size_t ToFullWidth(char* text, size_t capacity)
{
    if (!text || capacity == 0) return 0;
    // Full-width forms of 0x20..0x7D; the five that are not U+FF01 + (c - 0x21) come first.
    const auto fullWidth = [](uint8_t c, char out[2]) {
        uint16_t sj = 0;
        switch (c) {
        case 0x20: sj = 0x8140; break;
        case 0x22: sj = 0x8168; break;
        case 0x27: sj = 0x8166; break;
        case 0x5C: sj = 0x818F; break;
        case 0x60: sj = 0x8165; break;
        default: {
            char utf8[4];
            const uint32_t u = 0xFF01u + (c - 0x21u);
            utf8[0] = char(0xE0 | (u >> 12));
            utf8[1] = char(0x80 | ((u >> 6) & 0x3F));
            utf8[2] = char(0x80 | (u & 0x3F));
            utf8[3] = 0;
            const std::string s = Sjis::FromUtf8(utf8);
            if (s.size() == 2) sj = uint16_t(uint8_t(s[0]) << 8 | uint8_t(s[1]));
        }
        }
        out[0] = char(sj >> 8);
        out[1] = char(sj & 0xFF);
        return sj != 0;
    };
    const size_t len = strnlen(text, capacity - 1);
    std::string result;
    result.reserve(len * 2);
    for (size_t i = 0; i < len;) {
        const uint8_t c = uint8_t(text[i]);
        const size_t step = Sjis::CharLen(text + i, len - i);
        char wide[2];
        if (step == 1 && c >= 0x20 && c <= 0x7D && fullWidth(c, wide)) {
            result.append(wide, 2);
        } else {
            result.append(text + i, step); // two-byte characters and the rest stay as they are
        }
        i += step;
    }
    return Sjis::CopyBounded(text, capacity, result.c_str());
}

} // namespace SystemManager
