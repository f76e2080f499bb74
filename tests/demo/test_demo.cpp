// The demo game's generated data (build/demo-data): the script compiles and uses every command
// of the language, every file the settings and the script name can be loaded the way the
// runtime loads it (loose file, else the folder's pack), and every picture, sound, piece of
// music, voice and pack in it reads back with our own readers.
#include "diblib/Dib.h"
#include "diblib/TGALoader.h"
#include "files/CIniFile.h"
#include "files/CResourceLoader.h"
#include "files/KilnFile.h"
#include "mpegaudio/MpegStream.h"
#include "platform/Kiln.h"
#include "platform/KilnMemory.h"
#include "platform/ShiftJis.h"
#include "runtime/SystemManager.h"

#include "script/ScriptDisasm.h"
#include "script/ScriptTypes.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kData = SABLE_DEMO_DATA;
const std::string kTools = SABLE_BUILD_DIR;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a command; its standard output and exit code.
int RunCommand(const std::string& command, std::string* output)
{
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    output->clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One instruction of the compiled listing: its opcode name, its argument count (commands) and
// the constants pushed for it, texts in Shift-JIS.
struct Instruction {
    std::string op;
    std::vector<std::string> texts;
    std::vector<int> ints;
};

std::string Unquote(const std::string& quoted)
{
    std::string out;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 2 < quoted.size()) {
            const char c = quoted[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
            out += quoted[i];
        }
    }
    return Sjis::FromUtf8(out);
}

// The demo script's listing, compiled by scriptdis as the game compiles it (novel mode on).
struct Listing {
    int exitCode = -1;
    std::string text;
    std::vector<Instruction> code; // every command with the constants pushed for it, in order
    std::set<std::string> opcodes;
};

const Listing& DemoListing()
{
    static Listing listing = [] {
        Listing l;
        l.exitCode = RunCommand(kTools + "/scriptdis --novel --root '" + kData + "' '" + kData + "/script/main.txt' 2>&1", &l.text);
        std::istringstream lines(l.text);
        std::string line;
        const std::regex instruction(R"(^\s+\d+\s+(\w+)\s*(.*)$)");
        std::vector<std::pair<bool, std::string>> pushed; // (is text, value)
        for (std::smatch m; std::getline(lines, line);) {
            if (!std::regex_match(line, m, instruction)) continue;
            const std::string op = m[1], rest = m[2];
            l.opcodes.insert(op);
            if (op == "PushConst") {
                if (rest.rfind("str ", 0) == 0) pushed.push_back({true, Unquote(rest.substr(4))});
                else if (rest.rfind("int ", 0) == 0) pushed.push_back({false, rest.substr(4)});
                continue;
            }
            std::smatch a;
            const std::regex args(R"(args (\d+))");
            Instruction ins{op, {}, {}};
            if (std::regex_search(rest, a, args)) {
                const size_t n = std::min(pushed.size(), size_t(std::stoi(a[1])));
                for (size_t k = pushed.size() - n; k < pushed.size(); ++k) {
                    if (pushed[k].first) ins.texts.push_back(pushed[k].second);
                    else ins.ints.push_back(std::stoi(pushed[k].second));
                }
            }
            pushed.clear();
            l.code.push_back(ins);
        }
        return l;
    }();
    return listing;
}

// The command keywords of the language with their opcode names, from the compiler's table.
// Every command statement of the language (the command table) and the name its opcode has in
// the listings.
std::map<std::string, std::string> CommandKeywords()
{
    std::map<std::string, std::string> out;
    for (const ScriptCommand& c : kScriptCommands)
        if (c.form != CommandForm::NoStatement) out[c.keyword] = ScriptDisasm::OpcodeName(c.opcode);
    return out;
}

// The message display's speaker test: the text before a 「 (or else a （) of at most 11 bytes.
bool HasSpeaker(const std::string& text, std::string* name)
{
    const std::string open = SJ("「"), paren = SJ("（");
    const size_t k = text.find(open);
    if (k != std::string::npos && k <= 11) return *name = text.substr(0, k), true;
    const size_t p = text.substr(0, k).find(paren);
    if (p != std::string::npos && p <= 11) return *name = text.substr(0, p), true;
    return false;
}

// The voice files the story's messages play, following the numbering of "voiceprefix" and the
// single names of "voiceonce" and "bgc", in the order the functions are written.
std::vector<std::string> VoiceFiles(const Listing& l)
{
    std::vector<std::string> files;
    std::map<std::string, std::pair<char, int>> prefixes;
    std::string once;
    for (const Instruction& ins : l.code) {
        if (ins.op == "VoicePrefix" && ins.texts.size() == 2) {
            prefixes[ins.texts[0]] = {ins.texts[1][0], std::atoi(ins.texts[1].c_str() + 1)};
        } else if (ins.op == "VoiceOnce" && !ins.texts.empty()) {
            once = ins.texts[0];
        } else if (ins.op == "Bgc" && !ins.texts.empty()) {
            files.push_back("voice\\" + ins.texts[0] + ".mp3");
        } else if (ins.op == "Print") {
            std::string text, who;
            for (const std::string& t : ins.texts) text += t;
            if (!HasSpeaker(text, &who)) continue;
            if (!once.empty()) {
                files.push_back("voice\\" + once + ".mp3");
                once.clear();
            } else if (auto it = prefixes.find(who); it != prefixes.end()) {
                char name[32];
                snprintf(name, sizeof name, "voice\\%c%05d.mp3", it->second.first, it->second.second++);
                files.push_back(name);
            }
        }
    }
    return files;
}

// Every picture, sound and file the script names, as resource paths.
std::set<std::string> ScriptResources(const Listing& l)
{
    std::set<std::string> paths;
    for (const Instruction& ins : l.code) {
        if (ins.op == "CgMode")
            for (const std::string& t : ins.texts) paths.insert("event\\" + t + ".tga"), paths.insert("thumbnail\\" + t + ".tga");
        if (ins.op == "SceneMode")
            for (size_t k = 1; k < ins.texts.size(); k += 2) paths.insert("thumbnail\\" + ins.texts[k] + ".tga");
        if (ins.op == "Include" || ins.op == "Picture" || ins.op == "Overlap" || ins.op == "SetButton" || ins.op == "Bgm" ||
            ins.op == "BgmOnce" || ins.op == "Se" || ins.op == "LoopSe" || ins.op == "Movie")
            for (const std::string& t : ins.texts) paths.insert(t);
    }
    for (const std::string& v : VoiceFiles(l)) paths.insert(v);
    return paths;
}

// The pictures and sounds the runtime itself names (not the settings or the script).
const char* const kSystemFiles[] = {
    "systemse\\twopen.wav", "systemse\\twclose.wav", "systemse\\nextline.wav", "systemse\\bover.wav",
    "systemse\\bpush.wav", "systemse\\switch.wav", "systemse\\volume.wav", "systemse\\mclick.wav",
    "systemse\\sdopen.wav", "systemse\\sdclose.wav",
    "parts\\choice.tga", "parts\\choicebar.tga", "parts\\choicebar_over.tga", "parts\\backlog.tga",
    "parts\\sidebar.tga", "parts\\sidebarparts.tga", "parts\\save.tga", "parts\\load.tga",
    "parts\\save_load_nodata.tga", "parts\\galleryparts.tga", "parts\\empty.tga",
    "effects\\effect01.tga", "effects\\crowd.tga", "effects\\crowdshadow.tga", "effects\\etcparts.tga",
    "effects\\sun.tga",
    "fonts\\sablewick.lfd", "fonts\\sablewick.lag", "fonts\\novel.lfd", "fonts\\novel.lag",
    "fonts\\number.lfd", "fonts\\number.lag",
};

// The settings file of the demo, as sections of key/value lines.
std::map<std::string, std::map<std::string, std::string>> Settings()
{
    std::map<std::string, std::map<std::string, std::string>> out;
    std::istringstream in(ReadText(kData + "/sablewick.ini"));
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 2 && line[0] == '[') section = line.substr(1, line.find(']') - 1);
        else if (const size_t eq = line.find('='); eq != std::string::npos && line[0] != '/')
            out[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

// Runs in the game's folder, as the program does, with the file layer started.
class DemoData : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::is_directory(kData)) << kData << " is missing: the demo_data target makes it";
        old_ = fs::current_path();
        fs::current_path(kData);
        ASSERT_TRUE(KilnFile::Init("data", "data.bin"));
    }
    void TearDown() override
    {
        KilnFile::Shutdown();
        fs::current_path(old_);
    }
    // The resource's bytes, or empty when neither a loose file nor a pack entry holds it.
    static std::vector<uint8_t> Load(const std::string& path)
    {
        void* buffer = nullptr;
        size_t size = 0;
        if (!CResourceLoader::Load(path.c_str(), &buffer, &size)) return {};
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
        KilnMemory::QuickFree(buffer);
        return bytes;
    }
    fs::path old_;
};

} // namespace

TEST(DemoScript, CompilesAndUsesEveryCommand)
{
    const Listing& l = DemoListing();
    ASSERT_EQ(l.exitCode, 0) << l.text;
    const std::map<std::string, std::string> keywords = CommandKeywords();
    ASSERT_EQ(keywords.size(), 70u) << "print and the 69 other commands";
    for (const auto& [word, op] : keywords) EXPECT_TRUE(l.opcodes.count(op)) << "the demo never uses \"" << word << "\"";
    // The statements that are not commands, too.
    const std::string source = ReadText(kData + "/script/main.txt") + ReadText(kData + "/script/story.txt");
    for (const char* word : {"def", "begin", "var", "if", "else", "while", "break", "continue", "print", "return"})
        EXPECT_TRUE(std::regex_search(source, std::regex(std::string("(^|\\s)") + word + "[\\s;(]"))) << word;
}

TEST(DemoScript, IsShiftJisWithCrLfAndOneIncludeLine)
{
    for (const char* name : {"main.txt", "story.txt"}) {
        const std::string text = ReadText(kData + "/script/" + name);
        ASSERT_FALSE(text.empty()) << name;
        int bareLineFeeds = 0;
        for (size_t i = 0; i < text.size(); ++i) bareLineFeeds += text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
        EXPECT_EQ(bareLineFeeds, 0) << name << " has lines not ended by CR LF";
        EXPECT_EQ(Sjis::FromUtf8(Sjis::ToUtf8(text)), text) << name << " is not clean Shift-JIS";
    }
    EXPECT_NE(Sjis::ToUtf8(ReadText(kData + "/script/story.txt")).find("灯台"), std::string::npos);
    // Every "@" byte of the main file starts an include line, a trail byte as much as any other.
    const std::string main = ReadText(kData + "/script/main.txt");
    EXPECT_EQ(std::count(main.begin(), main.end(), '@'), 1);
    EXPECT_NE(main.find("@include \"script\\story.txt\""), std::string::npos);
}

TEST_F(DemoData, SettingsReadCompletely)
{
    SystemManager::SettingsIni = CIniFile();
    SystemManager::SceneIni = CIniFile();
    SystemManager::PictureIni = CIniFile();
    ASSERT_TRUE(SystemManager::SettingsIni.Load("sablewick.ini"));
    ASSERT_TRUE(SystemManager::SceneIni.Load("scene.ini"));
    ASSERT_TRUE(SystemManager::PictureIni.Load("picture.ini"));
    std::vector<std::string> boxes;
    static std::vector<std::string>* sink;
    sink = &boxes;
    Kiln::SetMessageBoxHook([](uint32_t, const char*, const char* text) {
        sink->push_back(Sjis::ToUtf8(text));
        return int(Kiln::IDOK);
    });
    EXPECT_TRUE(SystemManager::ExchangeSettings(CIniFile::Read));
    Kiln::SetMessageBoxHook(nullptr);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(gSettings.Screen.Width, 640);
    EXPECT_EQ(gSettings.Screen.Height, 480);
    EXPECT_TRUE(gSettings.Adventure.UseNovelMode) << "the demo has a novel-mode passage";
}

TEST_F(DemoData, EveryNamedFileLoads)
{
    std::set<std::string> paths = ScriptResources(DemoListing());
    ASSERT_GT(paths.size(), 40u);
    for (const char* p : kSystemFiles) paths.insert(p);
    const auto settings = Settings();
    paths.insert(settings.at("Adventure").at("Script") + ".txt");
    for (const auto& [section, keys] : settings)
        for (const auto& [key, value] : keys)
            if (value.size() > 4 && value.compare(value.size() - 4, 4, ".tga") == 0) paths.insert(value);
    for (const std::string& p : paths) EXPECT_FALSE(Load(p).empty()) << p << " is named but cannot be loaded";
    EXPECT_TRUE(fs::is_directory("savedata")) << "slot saves are written into savedata";
    // The CG gallery's full-screen view names its picture in capitals.
    EXPECT_FALSE(Load("EVENT\\EV01.TGA").empty());
}

TEST_F(DemoData, VoicesFollowTheScript)
{
    const std::vector<std::string> voices = VoiceFiles(DemoListing());
    ASSERT_GE(voices.size(), 15u);
    std::set<std::string> onDisk;
    for (const auto& e : fs::directory_iterator("voice")) onDisk.insert("voice\\" + e.path().filename().string());
    EXPECT_EQ(onDisk, std::set<std::string>(voices.begin(), voices.end())) << "a voice file nobody plays, or one missing";
    MpegAudio::Init();
    for (const std::string& v : voices) {
        const std::vector<uint8_t> mp3 = Load(v);
        const MpegStream::Decoded d = MpegStream::Decode(mp3);
        EXPECT_TRUE(d.started) << v;
        EXPECT_GT(d.frames, 10) << v;
        EXPECT_EQ(d.failures, 0) << v;
        EXPECT_FALSE(d.pcm.empty()) << v;
    }
}

// Every picture decodes, and the sheets cover the cells and rectangles the runtime cuts.
TEST_F(DemoData, PicturesDecodeAndCoverTheirCells)
{
    std::map<std::string, std::pair<int, int>> sizes;
    int rle = 0;
    std::vector<std::string> pictures;
    for (const auto& e : fs::recursive_directory_iterator("."))
        if (e.path().extension() == ".tga") {
            const fs::path rel = fs::relative(e.path(), ".");
            pictures.push_back(rel.parent_path().string() + "\\" + rel.filename().string());
        }
    pictures.push_back("event\\ev01.tga"); // inside event.bin
    pictures.push_back("event\\ev02.tga");
    for (const std::string& p : pictures) {
        const std::vector<uint8_t> bytes = Load(p);
        ASSERT_GE(bytes.size(), TGALoader::kHeaderSize) << p;
        rle += bytes[2] == 10;
        Dib dib;
        ASSERT_TRUE(TGALoader::LoadFromMemory(bytes.data(), bytes.size(), dib)) << p;
        sizes[p] = {dib.Width(), dib.AbsHeight()};
    }
    EXPECT_GE(rle, 5) << "some pictures are run-length coded";
    EXPECT_FALSE(fs::exists("event")) << "the event pictures live only in event.bin";

    auto covers = [&](const std::string& p, int w, int h) {
        ASSERT_TRUE(sizes.count(p)) << p;
        EXPECT_GE(sizes[p].first, w) << p;
        EXPECT_GE(sizes[p].second, h) << p;
    };
    for (const char* p : {"bg\\title.tga", "bg\\sea.tga", "bg\\town.tga", "bg\\room.tga", "bg\\night.tga",
                          "event\\ev01.tga", "event\\ev02.tga", "parts\\emergency.tga", "parts\\save.tga",
                          "parts\\load.tga", "parts\\backlog.tga"})
        EXPECT_EQ(sizes[p], std::make_pair(640, 480)) << p;
    EXPECT_EQ(sizes["parts\\save_load_nodata.tga"], std::make_pair(129, 92));
    covers("parts\\systemparts.tga", 96, 72);     // click-wait, four cursors, voice icon
    covers("parts\\galleryparts.tga", 96, 36);    // arrows at x 0 and 64
    covers("effects\\effect01.tga", 132, 79);     // rain, snow, wing
    covers("effects\\crowd.tga", 256, 256);
    covers("effects\\crowdshadow.tga", 256, 256);
    covers("effects\\etcparts.tga", 32, 32);
    covers("effects\\sun.tga", 256, 128);
    // Gallery thumbnails share the size of the empty slot's picture.
    for (const char* t : {"thumbnail\\ev01.tga", "thumbnail\\ev02.tga", "thumbnail\\scene01.tga", "thumbnail\\scene02.tga"})
        EXPECT_EQ(sizes[t], sizes["parts\\empty.tga"]) << t;

    // The message-window frame fills the width under TextWindow/Y, and every side-bar control's
    // picture lies inside the parts sheet and on the bar.
    const auto settings = Settings();
    const int frameY = std::stoi(settings.at("TextWindow").at("Y"));
    EXPECT_EQ(sizes[settings.at("TextWindow").at("Window")], std::make_pair(640, 480 - frameY));
    const auto sheet = sizes["parts\\sidebarparts.tga"], bar = sizes["parts\\sidebar.tga"];
    int controls = 0;
    for (const auto& [key, value] : settings.at("Sidebar")) {
        int v[8];
        if (sscanf(value.c_str(), "%d,%d,%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) != 8) continue;
        ++controls;
        EXPECT_LE(v[4] + v[6], sheet.first) << key;
        EXPECT_LE(v[5] + v[7], sheet.second) << key;
        EXPECT_LE(v[0] + v[2], bar.first) << key;
        EXPECT_LE(v[1] + v[3], bar.second) << key;
    }
    EXPECT_EQ(controls, 29 + 4);
}

// The WAVE files are 16-bit PCM with a data chunk that fits the file.
TEST_F(DemoData, SoundsAndMusicParse)
{
    std::vector<std::string> waves;
    for (const auto& e : fs::directory_iterator("systemse")) waves.push_back("systemse\\" + e.path().filename().string());
    for (const char* se : {"se\\bell.wav", "se\\door.wav", "se\\rain.wav", "se\\wave.wav"}) waves.push_back(se);
    EXPECT_EQ(waves.size(), 14u);
    for (const std::string& w : waves) {
        const std::vector<uint8_t> b = Load(w);
        ASSERT_GE(b.size(), 44u) << w;
        EXPECT_EQ(memcmp(b.data(), "RIFF", 4), 0) << w;
        EXPECT_EQ(memcmp(b.data() + 8, "WAVEfmt ", 8), 0) << w;
        uint16_t format, bits;
        uint32_t dataBytes;
        memcpy(&format, b.data() + 20, 2);
        memcpy(&bits, b.data() + 34, 2);
        memcpy(&dataBytes, b.data() + 40, 4);
        EXPECT_EQ(format, 1) << w;
        EXPECT_EQ(bits, 16) << w;
        EXPECT_EQ(memcmp(b.data() + 36, "data", 4), 0) << w;
        EXPECT_EQ(size_t(dataBytes) + 44, b.size()) << w;
        EXPECT_GT(dataBytes, 1000u) << w;
    }
    for (const char* m : {"bgm\\title.ogg", "bgm\\daily.ogg", "bgm\\ending.ogg"}) {
        struct Memory {
            std::vector<uint8_t> bytes;
            size_t at = 0;
        } mem{Load(m)};
        ASSERT_FALSE(mem.bytes.empty()) << m;
        ov_callbacks io{};
        io.read_func = [](void* out, size_t size, size_t n, void* src) -> size_t {
            auto* s = static_cast<Memory*>(src);
            const size_t take = std::min(size * n, s->bytes.size() - s->at);
            memcpy(out, s->bytes.data() + s->at, take);
            s->at += take;
            return size ? take / size : 0;
        };
        io.seek_func = [](void* src, ogg_int64_t offset, int whence) -> int {
            auto* s = static_cast<Memory*>(src);
            const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(s->at) : ogg_int64_t(s->bytes.size());
            if (base + offset < 0 || base + offset > ogg_int64_t(s->bytes.size())) return -1;
            s->at = size_t(base + offset);
            return 0;
        };
        io.tell_func = [](void* src) -> long { return long(static_cast<Memory*>(src)->at); };
        OggVorbis_File vf;
        ASSERT_EQ(ov_open_callbacks(&mem, &vf, nullptr, 0, io), 0) << m;
        EXPECT_GT(ov_pcm_total(&vf, -1), 22050 * 5) << m << ": music of a few seconds at least";
        char pcm[4096];
        int section = 0;
        EXPECT_GT(ov_read(&vf, pcm, sizeof pcm, 0, 2, 1, &section), 0) << m;
        ov_clear(&vf);
    }
}

// A 32-bit picture of the demo's data, as ARGB words, top row first.
struct Argb32 {
    int width = 0, height = 0;
    std::vector<uint32_t> px;
    uint32_t At(int x, int y) const { return px[size_t(y) * width + x]; }
};

Argb32 ReadPicture(const std::vector<uint8_t>& bytes)
{
    Argb32 p;
    Dib dib;
    if (bytes.empty() || !TGALoader::LoadFromMemory(bytes.data(), bytes.size(), dib) || dib.Depth() < 24) return p;
    p.width = dib.Width();
    p.height = dib.AbsHeight();
    const int step = dib.Depth() / 8;
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* row = dib.GetRow(y);
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* q = row + x * step;
            p.px.push_back(uint32_t(step == 4 ? q[3] : 0xFF) << 24 | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0]);
        }
    }
    return p;
}

double Luminance(uint32_t rgb)
{
    auto lin = [](uint32_t c) {
        const double v = double(c & 0xFF) / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(rgb >> 16) + 0.7152 * lin(rgb >> 8) + 0.0722 * lin(rgb);
}

std::vector<int> Ints(const std::string& value)
{
    std::vector<int> v;
    std::stringstream in(value);
    for (std::string part; std::getline(in, part, ',');) v.push_back(std::stoi(part));
    return v;
}

// The side bar's art and settings agree with how the bar works: every control of a closed bar
// (Skip to QuickLoad and Volume) lies whole inside the 57-pixel tab and below the band where
// the pointer opens the bar, and every other control lies whole right of the tab, so no label
// is cut at the screen's edge; the bar reaches the right edge when open; a switch's particle
// when it turns off is cut 35 pixels (a voice switch 16) left of its picture, inside the sheet,
// where the lit lamp stands (it differs from the unlit picture); and the settings' [Sidebar]
// section is the one demogen prints for its art.
TEST_F(DemoData, SideBarTabAndSwitchesFitTheBar)
{
    const auto settings = Settings();
    const Argb32 bar = ReadPicture(Load("parts\\sidebar.tga")), sheet = ReadPicture(Load("parts\\sidebarparts.tga"));
    ASSERT_GT(bar.width, 0);
    ASSERT_GT(sheet.width, 0);
    EXPECT_GE(bar.width, 640 - 425) << "an open bar stands at x 425";
    const std::set<std::string> tab = {"Skip", "Auto", "Save", "Load", "QuickSave", "QuickLoad", "Volume"};
    const std::set<std::string> switches = {"BgmSwitch", "VoiceSwitch", "SeSwitch", "AutoSwitch", "EffectSwitch"};
    int checkedSwitches = 0;
    for (const auto& [key, value] : settings.at("Sidebar")) {
        if (key.find("Tips") != std::string::npos) continue;
        const std::vector<int> v = Ints(value);
        ASSERT_EQ(v.size(), 8u) << key;
        if (v[2] == 0) continue; // a record without a control
        if (tab.count(key)) {
            EXPECT_LE(v[0] + v[2], 57) << key << " is cut by the closed bar's edge";
            EXPECT_GE(v[1], 305) << key << " stands where the pointer opens the bar";
        } else {
            EXPECT_GE(v[0], 57) << key << " shows in the closed bar's strip";
        }
        const bool voice = key.rfind("CharaVoice[", 0) == 0;
        if (!voice && !switches.count(key)) continue;
        const int shift = voice ? 16 : 35;
        ASSERT_GE(v[4] - shift, 0) << key << ": the particle of a switch turned off lies outside the sheet";
        int differing = 0;
        for (int y = 0; y < v[7]; ++y)
            for (int x = 0; x < v[6]; ++x) differing += sheet.At(v[4] + x, v[5] + y) != sheet.At(v[4] - shift + x, v[5] + y);
        EXPECT_GT(differing, v[6] * v[7] / 4) << key << ": the lit lamp left of the unlit one is missing";
        ++checkedSwitches;
    }
    EXPECT_EQ(checkedSwitches, 5 + 4);

    std::string printed;
    ASSERT_EQ(RunCommand("'" + kTools + "/demogen' sidebar-ini", &printed), 0);
    const std::string ini = ReadText(kData + "/sablewick.ini");
    EXPECT_NE(ini.find(printed), std::string::npos) << "demo/sablewick.ini's [Sidebar] is not the one demogen draws:\n" << printed;
}

// The text layer keeps clear of the closed bar's tab (x 583 and right): the message window's
// picture, its log button and the text's rectangle (which ends at 570), and the choices, whose
// header is centred on x 320 and whose text wraps at the header's width, inside its bar.
TEST_F(DemoData, TextLayerKeepsClearOfTheTab)
{
    const auto settings = Settings();
    const Argb32 frame = ReadPicture(Load(settings.at("TextWindow").at("Window")));
    ASSERT_GT(frame.width, 0);
    const int windowX = std::stoi(settings.at("TextWindow").at("X"));
    for (int y = 0; y < frame.height; ++y)
        for (int x = 583 - windowX; x < frame.width; ++x)
            ASSERT_EQ(frame.At(x, y) >> 24, 0u) << "the message window shows under the tab at " << x << "," << y;
    const std::vector<int> log = Ints(settings.at("Backlog").at("TextWindow"));
    ASSERT_GE(log.size(), 4u);
    EXPECT_LE(windowX + log[0] + log[2], 583) << "the log button lies under the tab";
    const Argb32 header = ReadPicture(Load("parts\\choice.tga")), bar = ReadPicture(Load("parts\\choicebar.tga"));
    ASSERT_GT(header.width, 0);
    EXPECT_LE(320 + header.width / 2, 583) << "the choices stand under the tab";
    EXPECT_GE(320 + bar.width / 2, header.width) << "a long choice's text runs past its bar";
}

// The save and load pages: under every slot label's rectangle the page is opaque and contrasts
// with the labels' dark grey (0x333333) by at least 4.5 to 1. The lanterns' sheet is clear at
// its edges (no seam where a quad ends), and the shadows' sheet is its own mirror image (its
// quad is mirrored in the 3D path only).
TEST_F(DemoData, PagesAndEffectSheetsDrawWhatTheEffectsNeed)
{
    constexpr int kLabels[6][4] = {{176, 73, 306, 163}, {482, 73, 612, 163}, {176, 193, 306, 283},
                                   {482, 193, 612, 283}, {176, 313, 306, 403}, {482, 313, 612, 403}};
    const double label = Luminance(0x333333);
    for (const char* page : {"parts\\save.tga", "parts\\load.tga"}) {
        const Argb32 p = ReadPicture(Load(page));
        ASSERT_EQ(p.width, 640) << page;
        double worst = 100;
        for (const auto& r : kLabels)
            for (int y = r[1]; y < r[3]; ++y)
                for (int x = r[0]; x < r[2]; ++x) {
                    ASSERT_EQ(p.At(x, y) >> 24, 0xFFu) << page << " is not opaque under a label at " << x << "," << y;
                    const double l = Luminance(p.At(x, y));
                    worst = std::min(worst, (std::max(l, label) + 0.05) / (std::min(l, label) + 0.05));
                }
        EXPECT_GE(worst, 4.5) << page;
    }
    const Argb32 crowd = ReadPicture(Load("effects\\crowd.tga"));
    ASSERT_GT(crowd.width, 0);
    for (int i = 0; i < crowd.width; ++i)
        for (const auto& [x, y] : {std::pair{i, 0}, std::pair{i, crowd.height - 1}, std::pair{0, i}, std::pair{crowd.width - 1, i}})
            if (y < crowd.height) {
                EXPECT_EQ(crowd.At(x, y) & 0xFFFFFF, 0u) << "a lantern's glow is cut at " << x << "," << y;
            }
    const Argb32 shadow = ReadPicture(Load("effects\\crowdshadow.tga"));
    ASSERT_GT(shadow.width, 0);
    for (int y = 0; y < shadow.height; ++y)
        for (int x = 0; x < shadow.width / 2; ++x)
            ASSERT_EQ(shadow.At(x, y), shadow.At(shadow.width - 1 - x, y)) << "the shadows' sheet is not symmetric at " << x << "," << y;
}

TEST(DemoPacks, ListTheirEntries)
{
    const std::map<std::string, std::vector<std::string>> packs = {
        {"bgm.bin", {"title.ogg", "daily.ogg", "ending.ogg"}},
        {"se.bin", {"bell.wav", "door.wav", "rain.wav", "wave.wav"}},
        {"fonts.bin", {"sablewick.lfd", "sablewick.lag", "novel.lfd", "novel.lag", "number.lfd", "number.lag"}},
        {"event.bin", {"ev01.tga", "ev02.tga"}},
    };
    for (const auto& [pack, entries] : packs) {
        std::string out;
        ASSERT_EQ(RunCommand(kTools + "/packtool list '" + kData + "/" + pack + "'", &out), 0) << pack << "\n" << out;
        std::istringstream lines(out);
        std::set<std::string> listed;
        for (std::string line; std::getline(lines, line);) {
            EXPECT_NE(line.find(" ok "), std::string::npos) << pack << ": " << line;
            listed.insert(line.substr(line.rfind(' ') + 1));
        }
        EXPECT_EQ(listed, std::set<std::string>(entries.begin(), entries.end())) << pack;
    }
}

TEST(DemoMovie, IsAnMpegProgramStream)
{
    const std::string movie = ReadText(kData + "/movie/dawn.mpg");
    ASSERT_GT(movie.size(), 10000u);
    EXPECT_EQ(movie.compare(0, 4, std::string("\x00\x00\x01\xBA", 4)), 0) << "a pack header first";
}
