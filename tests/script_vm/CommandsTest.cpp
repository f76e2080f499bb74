// The built-in command handlers: their readings of the arguments and the state they leave, called
// directly and through scripts run by the machine.
#include "VmHost.h"

#include "runtime/GameState.h"
#include "runtime/SystemManager.h"
#include "script/ScriptCommands.h"
#include "script/ScriptDriver.h"
#include "script/ScriptMemory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using VmHost::Boot;
using VmHost::StepMessages;
using Messages = std::vector<std::string>;

namespace {

// Each test sets Effect/Speed itself; the settings go back to what they were afterwards.
class Commands : public ::testing::Test {
protected:
    void SetUp() override { saved = gSettings; }
    void TearDown() override { gSettings = saved; }
    SystemSettings saved;
};

ScriptValue Int(int32_t v) { return ScriptValue{ValueInt, {}, v}; }

} // namespace

TEST_F(Commands, WaitCounterFollowsTheEffectSpeed)
{
    const struct {
        int speed;
        int args;       // 0: "wait"; 1: "wait <value>"
        int32_t value;
        bool skip;
        int32_t counter;
    } table[] = {
        {1, 1, 90, false, 90}, {2, 1, 90, false, 45}, {3, 1, 90, false, 30},
        {1, 0, 0, false, 60},  {2, 0, 0, false, 30},  {3, 0, 0, false, 20},
        {2, 1, 1, false, 0},   {3, 1, 2, false, 0},   {2, 1, -7, false, -3},
        {1, 1, 90, true, 1},   {3, 0, 0, true, 1},
        // Settings not read yet (0) and out of range count as the nearest speed.
        {0, 1, 90, false, 90}, {7, 1, 90, false, 30},
    };
    ASSERT_TRUE(Boot("def main()\n  keywait;\nend\n"));
    for (const auto& row : table) {
        gSettings.Effect.Speed = row.speed;
        VmHost::gSkip = row.skip;
        LiveState().waitFrames = 12345;
        const ScriptValue arg = Int(row.value);
        ScriptDriver::CmdWait(&arg, row.args);
        EXPECT_EQ(LiveState().waitFrames, row.counter)
            << "speed " << row.speed << " args " << row.args << " value " << row.value << " skip " << row.skip;
    }
}

TEST_F(Commands, WaitWithATextCountWaitsOneSecond)
{
    gSettings.Effect.Speed = 2;
    ASSERT_TRUE(Boot("def main()\n  keywait;\nend\n"));
    const ScriptValue text{ValueString, {}, static_cast<int32_t>(ScriptMemory::kCodeStart)};
    ScriptDriver::CmdWait(&text, 1);
    EXPECT_EQ(LiveState().waitFrames, 30);
    const ScriptValue two[2] = {Int(5), Int(9)}; // the compiler refuses two; the handler reads none
    ScriptDriver::CmdWait(two, 2);
    EXPECT_EQ(LiveState().waitFrames, 30);
}

TEST_F(Commands, TheDefaultHostWaits)
{
    EXPECT_EQ(ScriptDriver::DefaultHost().CmdWait, &ScriptDriver::CmdWait);
}

TEST_F(Commands, WaitHoldsTheScriptForItsFrames)
{
    const std::string source = "def main()\n  print \"a\";\n  wait 6;\n  print \"b\";\n  wait 1;\n"
                               "  print \"c\";\n  wait;\n  print \"d\";\n  keywait;\nend\n";
    gSettings.Effect.Speed = 2;
    ASSERT_TRUE(Boot(source));
    // 6 / 2 = 3 frames set in the first frame: the script goes on two frames later; "wait 1"
    // comes out as 0 and continues at once.
    EXPECT_EQ(StepMessages(), Messages{"a"});
    EXPECT_EQ(StepMessages(), Messages{});
    EXPECT_EQ(StepMessages(), (Messages{"b", "c"}));
    // "wait" alone is one second, 30 frames at speed 2, counted from the frame that set it.
    for (int frame = 1; frame < 29; ++frame) ASSERT_EQ(StepMessages(), Messages{}) << "frame " << frame;
    EXPECT_EQ(StepMessages(), Messages{"d"});

    // Holding skip lets every wait pass in the frame that reaches it.
    gSettings.Effect.Speed = 1;
    ASSERT_TRUE(Boot(source));
    VmHost::gSkip = true;
    EXPECT_EQ(StepMessages(), (Messages{"a", "b", "c", "d"}));
}

TEST_F(Commands, AWaitingLoopSpendsNoInstructionsWhileItWaits)
{
    gSettings.Effect.Speed = 1;
    ASSERT_TRUE(Boot("def main()\n  var i;\n  while 1 do\n    wait 60;\n    i = i + 1;\n  end\nend\n"));
    ScriptDriver::Step();
    const uint64_t first = ScriptDriver::InstructionCount();
    EXPECT_LT(first, 100u);
    for (int frame = 0; frame < 10; ++frame) ScriptDriver::Step();
    EXPECT_LT(ScriptDriver::InstructionCount() - first, 100u);
}
