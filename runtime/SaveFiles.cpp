// Saved games on disk: slot pairs written whole, the quick save, and the slot labels.
#include "runtime/SaveFiles.h"

#include "diblib/Dib.h"
#include "files/AtomicFile.h"
#include "files/KilnFile.h"
#include "files/LsdFile.h"
#include "platform/ShiftJis.h"
#include "runtime/GameState.h"
#include "runtime/SystemManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace SaveFiles {

namespace {

bool gSavePoint = false;

// The label text shown of a saved game: at most this many bytes, then "・・・".
constexpr size_t kLabelShown = 80;

std::string SlotPath(int n, const char* extension)
{
    char name[64];
    snprintf(name, sizeof name, "savedata\\data%03d.%s", n, extension);
    return name;
}

// The thumbnail of the frame as a whole BMP file, or empty when it cannot be made.
std::string EncodeThumbnail(const uint32_t* frame, int width, int height)
{
    if (!frame || width < 2 || height < 2) return {};
    Dib dib;
    if (!dib.Create(width, height, 32)) return {};
    for (int y = 0; y < height; ++y) memcpy(dib.GetRow(y), frame + size_t(y) * width, size_t(width) * 4);
    if (!dib.Resize(kThumbnailWidth, kThumbnailHeight) || !dib.ConvertTo24()) return {};
    size_t size = 0;
    uint8_t* bytes = dib.EncodeBmp(&size);
    if (!bytes) return {};
    std::string file(reinterpret_cast<const char*>(bytes), size);
    Dib::FreeBlock(bytes);
    return file;
}

// The names the save folder's files have: "data" and three digits with ".sav" or ".bmp", and
// "quicksave.sav", in any letter case (the file layer finds them so).
bool IsSaveFileName(const char* name)
{
    if (strcasecmp(name, "quicksave.sav") == 0) return true;
    if (strlen(name) != 11 || strncasecmp(name, "data", 4) != 0) return false;
    for (int i = 4; i < 7; ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return strcasecmp(name + 7, ".sav") == 0 || strcasecmp(name + 7, ".bmp") == 0;
}

} // namespace

int RemoveLeftovers()
{
    const std::string folder = KilnFile::ToOsPath("savedata");
    return AtomicFile::RemoveTemporaries(folder.c_str(), IsSaveFileName);
}

int SlotNumber(int page, int slot)
{
    if (page < 0 || page >= kPages || slot < 0 || slot >= kSlotsPerPage) return -1;
    return page * kSlotsPerPage + slot;
}

std::string SavePath(int n) { return SlotPath(n, "sav"); }
std::string ThumbnailPath(int n) { return SlotPath(n, "bmp"); }

bool HasSavePoint() { return gSavePoint; }
void SetSavePoint(bool exists) { gSavePoint = exists; }

bool WriteSlot(int n, const GameState& block, const uint32_t* frame, int width, int height)
{
    if (n < 0 || n >= kSlots) return false;
    const std::string sav = KilnFile::ToOsPath(SavePath(n).c_str());
    const std::string bmp = KilnFile::ToOsPath(ThumbnailPath(n).c_str());
    const std::string thumbnail = EncodeThumbnail(frame, width, height);
    if (thumbnail.empty()) {
        SystemManager::Trace("SaveFiles: no thumbnail could be made for slot %d", n);
        return false;
    }
    // Both files whole on disk before either replaces anything.
    const std::string stagedSav = AtomicFile::Stage(sav.c_str(), &block, sizeof block);
    const std::string stagedBmp = stagedSav.empty() ? std::string() : AtomicFile::Stage(bmp.c_str(), thumbnail.data(), thumbnail.size());
    if (stagedSav.empty() || stagedBmp.empty()) {
        AtomicFile::Discard(stagedSav);
        AtomicFile::Discard(stagedBmp);
        SystemManager::Trace("SaveFiles: slot %d cannot be written; the old save stays", n);
        return false;
    }
    // The old thumbnail goes first: stopped at any point, the slot holds the old save with its
    // thumbnail or without one, or the new save without one or with its own.
    if (unlink(bmp.c_str()) != 0 && errno != ENOENT) {
        AtomicFile::Discard(stagedSav);
        AtomicFile::Discard(stagedBmp);
        SystemManager::Trace("SaveFiles: the old thumbnail of slot %d cannot be replaced", n);
        return false;
    }
    if (!AtomicFile::Commit(stagedSav, sav.c_str())) {
        AtomicFile::Discard(stagedBmp);
        return false;
    }
    AtomicFile::Commit(stagedBmp, bmp.c_str()); // a save without its thumbnail still loads
    return true;
}

bool WriteQuickSave(const GameState& block)
{
    return LsdFile::Write(kQuickSavePath, &block, LsdFile::kQuickSaveBytes, LsdFile::kQuickSaveKey);
}

bool SlotLabel(int n, char* out, size_t capacity)
{
    if (!out || capacity == 0) return false;
    out[0] = 0;
    const std::string path = KilnFile::ToOsPath(SavePath(n).c_str());
    struct stat st {};
    if (n < 0 || n >= kSlots || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Sjis::CopyBounded(out, capacity, SJ("００００／００／００\n　　　　　　００：００\n\nＮＯ　ＤＡＴＡ"));
        return false;
    }
    std::tm local {};
    const time_t written = st.st_mtime;
    localtime_r(&written, &local);
    char date[64], time[64];
    snprintf(date, sizeof date, "%04d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    snprintf(time, sizeof time, "      %02d:%02d", local.tm_hour, local.tm_min);
    SystemManager::ToFullWidth(date, sizeof date);
    SystemManager::ToFullWidth(time, sizeof time);
    std::string label = std::string(date) + "\n" + time + "\n";

    // The label text is the block's first 256 bytes, terminated or not.
    char text[257] = {};
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        const size_t got = std::fread(text, 1, 256, f);
        std::fclose(f);
        text[got] = 0;
        const size_t len = strlen(text);
        size_t cut = 0;
        while (cut < len) {
            const size_t step = Sjis::CharLen(text + cut, len - cut);
            if (cut + step > kLabelShown) break;
            cut += step;
        }
        label.append(text, cut);
        if (len > kLabelShown) label += SJ("・・・");
    }
    Sjis::CopyBounded(out, capacity, label.c_str());
    return true;
}

} // namespace SaveFiles
