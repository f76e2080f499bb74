// The picture commands' handlers as the script machine calls them: argument positions, the loop
// rule of "move", the fades' steps at each effect speed and with skip, and layer numbers outside
// the table.
#include "StageRecorder.h"

#include "script/ScriptCommands.h"

namespace {

using namespace stage;

// Turns short integer lists into script values, calls the command handlers directly and checks the
// shared game state they change. The fixture zeroes that state and sets effect speed 1 with no
// skip, so a test changes just the settings it is about. Pictures are loaded through the recorder,
// which also shows whether a refused command asked for one.
std::vector<ScriptValue> Ints(std::initializer_list<int> values)
{
    std::vector<ScriptValue> out;
    for (int v : values) out.push_back({ValueInt, {}, v});
    return out;
}

void Call(void (*handler)(const ScriptValue*, int), std::initializer_list<int> values)
{
    const auto args = Ints(values);
    handler(args.data(), int(args.size()));
}

TEST_F(StageTest, MoveLoopsWithFourArgumentsOrANonZeroThird)
{
    ASSERT_TRUE(CPictureStage::LoadPicture(2, 0, 0, 0, "ch\\a.tga"));
    // The arguments are layer, time, x, y and z; at effect speed 1 the time is stored unchanged.
    Call(ScriptDriver::CmdSetKey, {2, 1, 10, 20, 30});
    const LayerKey& key = gGameState.layers[2].keys[0];
    EXPECT_FLOAT_EQ(key.time, 1);
    EXPECT_FLOAT_EQ(key.z, 30);
    // A fourth argument makes the motion loop even when it and the third are 0. With three, the
    // third decides, and with two there is no loop.
    const struct {
        std::initializer_list<int> args;
        int loop;
    } table[] = {{{2, 1, 0, 0}, 1}, {{2, 1, 0}, 0}, {{2, 1, 5}, 1}, {{2, 1}, 0}};
    for (const auto& row : table) {
        Call(ScriptDriver::CmdMove, row.args);
        EXPECT_EQ(gGameState.layers[2].moving, 1);
        EXPECT_EQ(gGameState.layers[2].loop, row.loop) << row.args.size() << " arguments";
        EXPECT_EQ(gGameState.layers[2].animationKind, 1);
    }
}

TEST_F(StageTest, CameraCommandGlidesForItsDuration)
{
    gSettings.Effect.Speed = 2;
    Call(ScriptDriver::CmdCamera, {2, 1, 100, 0, 0});
    // The target is stored at once; the glide lives in the motion fields. Two seconds at speed 2
    // end at 1.0, and a duration of 0 jumps without starting a motion.
    EXPECT_EQ(gGameState.camera.x, 100);
    EXPECT_EQ(gGameState.camera.moving, 1);
    EXPECT_FLOAT_EQ(gGameState.camera.motionEnd, 1.0f);
    Call(ScriptDriver::CmdCamera, {0, 1, 7, 8, 9});
    EXPECT_EQ(gGameState.camera.moving, 0);
    EXPECT_EQ(gGameState.camera.setZ, 9);
}

TEST_F(StageTest, FadeCommandsSetTheLayerAlphaAndStep)
{
    // Steps are the given or default amount times the speed: 8 * 2 = 16 and 4 * 3 = 12, negative
    // for fading out. With skip held the alpha goes straight to its end, 255 or 0, and the step
    // becomes 0.
    const struct {
        void (*handler)(const ScriptValue*, int);
        std::initializer_list<int> args;
        int speed;
        bool skip;
        int alpha, step;
    } table[] = {
        {ScriptDriver::CmdFade, {3}, 1, false, 0, 5},          // the step is not touched
        {ScriptDriver::CmdFade, {3, 128}, 1, false, 128, 5},
        {ScriptDriver::CmdFade, {3, 1, 2}, 1, false, 200, 5}, // other counts: nothing
        {ScriptDriver::CmdFadeIn, {3}, 1, false, 200, 8},
        {ScriptDriver::CmdFadeIn, {3}, 2, false, 200, 16},
        {ScriptDriver::CmdFadeIn, {3, 4}, 3, false, 200, 12},
        {ScriptDriver::CmdFadeIn, {3, 4}, 1, true, 255, 0},
        {ScriptDriver::CmdFadeOut, {3}, 2, false, 200, -16},
        {ScriptDriver::CmdFadeOut, {3, 5}, 1, false, 200, -5},
        {ScriptDriver::CmdFadeOut, {3}, 1, true, 0, 0},
    };
    for (const auto& row : table) {
        // Both fields are reset for each row, so an untouched 200 or 5 proves the handler left it
        // alone.
        gGameState.layers[3].alpha = 200;
        gGameState.layers[3].alphaStep = 5;
        gSettings.Effect.Speed = row.speed;
        gSkipHeld = row.skip;
        Call(row.handler, row.args);
        EXPECT_EQ(gGameState.layers[3].alpha, row.alpha) << row.args.size() << " arguments, speed " << row.speed;
        EXPECT_EQ(gGameState.layers[3].alphaStep, row.step) << row.args.size() << " arguments, speed " << row.speed;
    }
}

TEST_F(StageTest, CommandsOnLayersOutsideTheTableChangeNothing)
{
    static GameState before;
    memcpy(&before, &gGameState, sizeof before);
    // The table ends at layer 63, so 64 is the first number past it.
    for (int layer : {-1, 64, 100000}) {
        Call(ScriptDriver::CmdFade, {layer, 9});
        Call(ScriptDriver::CmdFadeIn, {layer});
        Call(ScriptDriver::CmdFadeOut, {layer, 3});
        Call(ScriptDriver::CmdSetKey, {layer, 1, 2, 3, 4});
        Call(ScriptDriver::CmdMove, {layer, 1, 1});
        Call(ScriptDriver::CmdPicture, {layer});
    }
    // Comparing the whole array also catches a write that landed on some other layer.
    EXPECT_EQ(memcmp(&before.layers, &gGameState.layers, sizeof before.layers), 0);
    EXPECT_TRUE(Rec().loads.empty());
}

} // namespace
