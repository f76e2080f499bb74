// Sound that belongs to a scene ends with it, heard through SDL's disk audio driver: a voiceonce
// on a line without a speaker's name and the named line after it each with their own voice; a
// looping voice after the side bar's タイトルへ and after a quick load; stopse without a channel
// ending two looping effects; and the warning a sound command without a channel writes. Also a
// movie in the Direct3D path that タイトルへ takes away, so that the title shows as without it.
#include "Headless.h"
#include "tests/MovieFiles.h"
#include "tests/sound/SoundFixtures.h"

#include "platform/ShiftJis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using e2e::Bmp;
using e2e::GameFolder;
using e2e::ReadFile;
using e2e::Result;
using e2e::SolidTga;

constexpr int kRate = 44100;

// Frames of the virtual clock (60 a second) as frames of the recording.
long At(int frame) { return long(frame) * kRate / 60; }

std::vector<int16_t> Recording(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    std::vector<int16_t> pcm(bytes.size() / 2);
    memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

// The fixture's side bar (tests/e2e/fixture/sablewick.ini): it comes out when the pointer touches
// the right edge above y 305 and is out some 40 frames later; its buttons are 134 x 14 at x 12 of
// the bar: Title at y 8, QuickSave at 413, QuickLoad at 428.
std::string OpenBar(int frame)
{
    return std::to_string(frame) + " move 620 100\n" + std::to_string(frame + 2) + " move 520 200\n";
}
std::string PressBarButton(int frame, int y)
{
    return std::to_string(frame) + " move 500 " + std::to_string(y) + "\n" + std::to_string(frame + 1) + " click left\n";
}
constexpr int kTitleY = 15, kQuickSaveY = 420, kQuickLoadY = 435;

// One scene of the table: its script (UTF-8, made Shift-JIS), its input and the frames it runs.
struct Scene {
    const char* name;
    std::string script;
    std::string input;
    int frames;
    // What must be heard: a tone of freq Hz from its onset; checked by the test below.
    void (*check)(const std::vector<int16_t>& heard);
};

double Level(const std::vector<int16_t>& heard, long from, double freq)
{
    if (from < 0 || size_t(from + kRate / 10) * 2 > heard.size()) return -1;
    return soundfix::LevelOf(heard.data(), size_t(from), kRate / 10, freq);
}

// The loudest tenth of a second of a tone between two places of the recording (a loaded machine
// may leave a gap in what the driver writes, so one window alone says little).
double Loudest(const std::vector<int16_t>& heard, long from, long to, double freq)
{
    double loudest = -1;
    for (long at = from; at < to; at += kRate / 20) loudest = std::max(loudest, Level(heard, at, freq));
    return loudest;
}

// The tones: three voices, a looping voice and two looping effects.
constexpr double kOnceTone = 700, kFirstCounted = 1100, kSecondCounted = 1500, kLoopVoice = 1300;
constexpr double kRainTone = 600, kWindTone = 900;

void PutSounds(const GameFolder& game)
{
    const auto voice = [](double f, double seconds) { return soundfix::Mp3(soundfix::Tone(f, 44100, seconds, 1, 12000), 44100, 1); };
    game.Put("voice/A90001.mp3", voice(kOnceTone, 0.5));
    game.Put("voice/A00001.mp3", voice(kFirstCounted, 0.5));
    game.Put("voice/A00002.mp3", voice(kSecondCounted, 0.5));
    game.Put("voice/B90001.mp3", voice(kLoopVoice, 1.0));
    game.Put("se/rain.wav", soundfix::Wave16(soundfix::Tone(kRainTone, 44100, 0.5, 2, 12000), 44100, 2));
    game.Put("se/wind.wav", soundfix::Wave16(soundfix::Tone(kWindTone, 44100, 0.5, 2, 12000), 44100, 2));
    game.Put("parts/sidebar.tga", SolidTga(215, 480, 0xE0E000));
    mkdir(game.File("savedata").c_str(), 0755);
}

// The first message (a save point) waits for a click; the looping voice then starts.
const char kLoopVoiceScript[] = "def main()\n"
                                " if checkscene(\"begun\") then\n"
                                "  wait 60000;\n" // the title: nothing sounds
                                " end\n"
                                " setscene \"begun\";\n"
                                " 最初の頁\n\n"
                                " bgc \"B90001\";\n"
                                " wait 60000;\n"
                                "end\n";

const Scene kScenes[] = {
    {"a voiceonce on a nameless line, then the named line",
     "def main()\n"
     " voiceprefix \"灯\", \"A00001\";\n"
     " voiceonce \"A90001\";\n"
     " 「名前のない台詞」\n\n"
     " 灯「…」\n\n"
     " 灯「二つ目」\n\n"
     " wait 60000;\n"
     "end\n",
     "1 move 320 240\n60 click left\n120 click left\n", 190,
     [](const std::vector<int16_t>& heard) {
         // Each line its own voice: the voiceonce at once, the speaker's first and second counted
         // voices at the two clicks (none of them a line late, none left out).
         const long once = soundfix::OnsetOf(heard, kOnceTone, 1000);
         const long first = soundfix::OnsetOf(heard, kFirstCounted, 1000);
         const long second = soundfix::OnsetOf(heard, kSecondCounted, 1000);
         ASSERT_GE(once, 0) << "the voiceonce was not heard";
         ASSERT_GE(first, 0) << "the speaker's first voice was not heard";
         ASSERT_GE(second, 0) << "the speaker's second voice was not heard";
         EXPECT_NEAR(double(first - once) / kRate, 1.0, 0.3);
         EXPECT_NEAR(double(second - first) / kRate, 1.0, 0.3);
     }},
    {"タイトルへ during a looping voice", kLoopVoiceScript,
     "1 move 320 240\n30 click left\n" + OpenBar(120) + PressBarButton(170, kTitleY) + "190 move 300 240\n", 300,
     [](const std::vector<int16_t>& heard) {
         const long voice = soundfix::OnsetOf(heard, kLoopVoice, 1000);
         ASSERT_GE(voice, 0) << "the looping voice was not heard";
         // Heard on its second pass, before the title; silent at the end, over the title.
         EXPECT_GT(Loudest(heard, voice + kRate * 11 / 10, voice + kRate * 17 / 10, kLoopVoice), 1000);
         const long end = long(heard.size() / 2) - kRate / 2;
         EXPECT_LT(Level(heard, end, kLoopVoice), 100) << "the voice goes on over the title";
     }},
    {"a quick load during a looping voice", kLoopVoiceScript,
     "1 move 320 240\n" + OpenBar(20) + PressBarButton(70, kQuickSaveY) + "90 move 300 240\n130 click left\n" +
         OpenBar(200) + PressBarButton(250, kQuickLoadY) + "270 move 300 240\n",
     390,
     [](const std::vector<int16_t>& heard) {
         const long voice = soundfix::OnsetOf(heard, kLoopVoice, 1000);
         ASSERT_GE(voice, 0) << "the looping voice was not heard";
         EXPECT_GT(Loudest(heard, voice + kRate * 11 / 10, voice + kRate * 15 / 10, kLoopVoice), 1000);
         // The loaded game stands at its first message, before the voice: silence.
         const long end = long(heard.size() / 2) - kRate / 2;
         EXPECT_LT(Level(heard, end, kLoopVoice), 100) << "the voice goes on in the loaded game";
     }},
    {"stopse without a channel ends two looping effects",
     "def main()\n"
     " loopse 0, \"se\\\\rain.wav\";\n"
     " loopse 5, \"se\\\\wind.wav\";\n"
     " wait 90;\n"
     " stopse;\n"
     " wait 60000;\n"
     "end\n",
     "", 180,
     [](const std::vector<int16_t>& heard) {
         const long rain = soundfix::OnsetOf(heard, kRainTone, 1000);
         const long wind = soundfix::OnsetOf(heard, kWindTone, 1000);
         ASSERT_GE(rain, 0) << "the first effect was not heard";
         ASSERT_GE(wind, 0) << "the second effect was not heard";
         // Both still loop after their first pass; both are silent at the end.
         EXPECT_GT(Loudest(heard, rain + kRate * 6 / 10, rain + kRate * 9 / 10, kRainTone), 1000);
         EXPECT_GT(Loudest(heard, wind + kRate * 6 / 10, wind + kRate * 9 / 10, kWindTone), 1000);
         const long end = long(heard.size() / 2) - kRate / 2;
         EXPECT_LT(Level(heard, end, kRainTone), 100);
         EXPECT_LT(Level(heard, end, kWindTone), 100);
     }},
};

TEST(HeadlessSoundScenes, SoundEndsWithTheSceneItBelongsTo)
{
    // The disk driver plays in real time: the scenes run side by side, each in its own folder.
    std::vector<std::unique_ptr<GameFolder>> games;
    std::vector<GameFolder::Running> runs;
    for (const Scene& scene : kScenes) {
        games.push_back(std::make_unique<GameFolder>());
        const GameFolder& game = *games.back();
        PutSounds(game);
        game.Put("script/main.txt", SJ(scene.script.c_str()));
        game.Put("input.txt", scene.input);
        runs.push_back(game.Start({{"SABLE_FRAMES", std::to_string(scene.frames)},
                                   {"SABLE_INPUT", "input.txt"},
                                   {"SDL_AUDIODRIVER", "disk"},
                                   {"SDL_DISKAUDIOFILE", game.File("heard.raw")}}));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const Scene& scene = kScenes[i];
        SCOPED_TRACE(scene.name);
        const Result r = GameFolder::Wait(runs[i]);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<int16_t> heard = Recording(games[i]->File("heard.raw"));
        ASSERT_GT(heard.size() / 2, size_t(At(scene.frames) - kRate / 2)) << "the disk driver wrote too little";
        scene.check(heard);
    }
}

// A sound command that cannot do what it says writes a warning naming itself, its arguments and
// its line, to the log and to standard error; the game goes on.
TEST(HeadlessSoundScenes, ASoundCommandWithoutAChannelSaysSo)
{
    GameFolder game;
    PutSounds(game);
    game.Put("script/main.txt", "def main()\n"
                                " wait 2;\n"
                                " se \"se\\\\rain.wav\";\n"
                                " loopse 40, \"se\\\\rain.wav\";\n"
                                " se 1, \"se\\\\none.wav\";\n"
                                " wait 60000;\n"
                                "end\n");
    const Result r = game.Run({{"SABLE_FRAMES", "20"}});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const char* line : {"se \"se\\rain.wav\" [script\\main.txt](3行目) main: no channel (0-31) is given; nothing is done",
                             "loopse 40, \"se\\rain.wav\" [script\\main.txt](4行目) main: channel 40 is outside 0-31",
                             "se 1, \"se\\none.wav\" [script\\main.txt](5行目) main: the sound cannot be opened"}) {
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
        // The log holds the same line, its quotes written for HTML.
        std::string logged = line;
        for (size_t at = logged.find('"'); at != std::string::npos; at = logged.find('"', at + 6)) logged.replace(at, 1, "&quot;");
        EXPECT_EQ(testfiles::CountInFile(game.File("log.html"), logged), 1) << logged;
    }
}

// タイトルへ while a movie plays in the Direct3D path: the title afterwards is the title as it
// shows when no movie ever played (the movie's last picture does not stay over it).
TEST(HeadlessSoundScenes, TheTitleAfterAMovieShowsNoMovie)
{
    const auto run = [](bool withMovie, Bmp* title) {
        GameFolder game;
        PutSounds(game);
        game.Put("movie/.keep", "");
        ASSERT_TRUE(testfiles::MakeColourMovie(game.File("movie/m.mp4"))) << "ffmpeg could not make the movie";
        game.Put("cg/title.tga", SolidTga(640, 480, 0x406080));
        game.Put("script/main.txt", std::string("def main()\n"
                                                " if checkscene(\"begun\") then\n"
                                                "  picture 0, \"cg\\\\title.tga\";\n"
                                                "  wait 60000;\n"
                                                " end\n"
                                                " setscene \"begun\";\n") +
                                        (withMovie ? " movie \"movie\\\\m.mp4\";\n keywait;\n" : "") +
                                        " wait 60000;\nend\n");
        // タイトルへ at frame 71, 1.2 s into the three-second movie; the title at frame 160.
        game.Put("input.txt", OpenBar(20) + PressBarButton(70, kTitleY) + "90 move 300 240\n");
        const Result r = game.Run({{"SABLE_FRAMES", "161"},
                                   {"SABLE_RENDERER", "d3d"},
                                   {"SABLE_INPUT", "input.txt"},
                                   {"SABLE_CAPTURE", "50:during.bmp;160:title.bmp"}});
        ASSERT_EQ(r.code, 0) << r.err;
        Bmp during;
        ASSERT_TRUE(during.Load(game.File("during.bmp")));
        if (withMovie) {
            EXPECT_NE(testfiles::MovieColourOf(during.At(200, 240)), -1) << "the movie did not play";
        }
        ASSERT_TRUE(title->Load(game.File("title.bmp")));
    };
    Bmp withMovie, without;
    run(true, &withMovie);
    run(false, &without);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(without.At(200, 240), 0x406080u) << "the title shows its picture";
    int differing = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) differing += withMovie.At(x, y) != without.At(x, y);
    EXPECT_EQ(differing, 0);
}

} // namespace
