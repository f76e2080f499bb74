// The program started on a machine without a sound card, through SDL's ALSA driver: the player
// reads one line saying that the game plays without sound, and none of alsa-lib's own lines.
#include "Headless.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

TEST(NoSoundCard, OneLineSaysTheGamePlaysWithoutSound)
{
    if (std::filesystem::exists("/dev/snd")) GTEST_SKIP() << "this machine has a sound card";
    e2e::GameFolder game;
    game.Put("script/main.txt", "def main()\n wait 100000;\nend\n");
    const e2e::Result r = game.Run({{"SABLE_FRAMES", "5"}, {"SDL_AUDIODRIVER", "alsa"}});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << r.err;
    int silent = 0, sound = 0;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
        silent += line.find("plays on silently") != std::string::npos;
        sound += line.find("KilnSound") != std::string::npos || line.find("alsa") != std::string::npos ||
                 line.find("ALSA") != std::string::npos;
    }
    EXPECT_EQ(silent, 1) << r.err;
    EXPECT_EQ(sound, 1) << "only the one line speaks of sound:\n" << r.err;
}
