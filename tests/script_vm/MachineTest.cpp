// The machine's own opcodes, calls, errors and its step, run on scripts compiled by the real
// compiler through the recording host.
#include "VmHost.h"

#include "runtime/GameState.h"
#include "runtime/SystemManager.h"
#include "script/ScriptDriver.h"
#include "script/ScriptMachine.h"
#include "script/ScriptMemory.h"
#include "script/ScriptStrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using VmHost::Boot;
using VmHost::Sj;
using VmHost::StepMessages;
using Messages = std::vector<std::string>;

namespace {

std::string PrintMain(const std::string& expr) { return "def main()\n  print " + expr + ";\nend\n"; }

const char kNonInteger[] = "実行中にエラーが発生しました";

bool HasBox(const std::string& captionUtf8, const std::string& textUtf8)
{
    const std::string want = Sj(captionUtf8.c_str()) + "|" + Sj(textUtf8.c_str());
    for (const std::string& b : VmHost::gBoxes)
        if (b.find(want) != std::string::npos) return true;
    return false;
}

bool HasTrace(const std::string& textUtf8)
{
    for (const std::string& t : VmHost::gTraces)
        if (t == Sj(textUtf8.c_str())) return true;
    return false;
}

} // namespace

struct ArithmeticCase {
    const char* expr;
    const char* result;
    const char* trace; // expected trace line (UTF-8) or null
};

class Arithmetic : public ::testing::TestWithParam<ArithmeticCase> {};

TEST_P(Arithmetic, PrintsResult)
{
    const ArithmeticCase& c = GetParam();
    ASSERT_TRUE(Boot(PrintMain(c.expr))) << c.expr;
    EXPECT_EQ(StepMessages(), Messages{c.result}) << c.expr;
    EXPECT_FALSE(ScriptMemory::HasError()) << c.expr;
    EXPECT_TRUE(VmHost::gBoxes.empty()) << c.expr;
    if (c.trace) EXPECT_TRUE(HasTrace(c.trace)) << c.expr;
    else EXPECT_TRUE(VmHost::gTraces.empty()) << c.expr;
}

INSTANTIATE_TEST_SUITE_P(Table, Arithmetic, ::testing::Values(
    ArithmeticCase{"2 + 3 * 4", "14", nullptr},
    ArithmeticCase{"(2 + 3) * 4", "20", nullptr},
    ArithmeticCase{"2147483647 + 1", "-2147483648", nullptr},
    ArithmeticCase{"-2147483647 - 2", "2147483647", nullptr},
    ArithmeticCase{"65537 * 65537", "131073", nullptr},
    ArithmeticCase{"65536 * 65536", "0", nullptr},
    ArithmeticCase{"7 / 2", "3", nullptr},
    ArithmeticCase{"-7 / 2", "-3", nullptr},
    ArithmeticCase{"7 / -2", "-3", nullptr},
    ArithmeticCase{"7 % 3", "1", nullptr},
    ArithmeticCase{"-7 % 3", "-1", nullptr},
    ArithmeticCase{"7 % -3", "1", nullptr},
    ArithmeticCase{"-7 % -3", "-1", nullptr},
    ArithmeticCase{"5 / 0", "0", "スクリプト実行エラーです (Divide by 0)"},
    ArithmeticCase{"5 % 0", "0", "スクリプト実行エラーです (Modulo by 0)"},
    ArithmeticCase{"(-2147483647 - 1) / -1", "-2147483648", nullptr},
    ArithmeticCase{"(-2147483647 - 1) % -1", "0", nullptr},
    ArithmeticCase{"-(-2147483647 - 1)", "-2147483648", nullptr},
    ArithmeticCase{"--5", "5", nullptr},
    ArithmeticCase{"3 < 4", "1", nullptr},
    ArithmeticCase{"4 <= 4", "1", nullptr},
    ArithmeticCase{"5 > 6", "0", nullptr},
    ArithmeticCase{"2 >= 3", "0", nullptr},
    ArithmeticCase{"1 == 1", "1", nullptr},
    ArithmeticCase{"1 != 1", "0", nullptr},
    ArithmeticCase{"1 < 2 < 3", "1", nullptr},
    ArithmeticCase{"3 > 2 > 1", "0", nullptr}));

TEST(Machine, ShortCircuitsSkipTheRightOperand)
{
    const std::string source = R"(
def side(v)
  print "side";
  return v;
end
def main()
  print 0 && side(1);
  print 1 && side(5);
  print 1 || side(2);
  print 0 || side(7);
  print 0 || side(0);
end
)";
    ASSERT_TRUE(Boot(source));
    EXPECT_EQ(StepMessages(), (Messages{"0", "side", "5", "1", "side", "7", "side", "0"}));
}

TEST(Machine, IfElseAndWhile)
{
    const std::string source = R"(
def main()
  var i, sum;
  i = 0;
  sum = 0;
  while i < 10 do
    i = i + 1;
    if i % 2 == 0 then
      continue;
    end
    if i > 7 then
      break;
    end else
      sum = sum + i;
    end
  end
  print sum, " ", i;
end
)";
    ASSERT_TRUE(Boot(source));
    EXPECT_EQ(StepMessages(), Messages{"16 9"}); // 1 + 3 + 5 + 7, stopped at 9
}

TEST(Machine, StringsConcatenateAndCompare)
{
    const std::string source = R"(
def main()
  var a, b, c;
  a = "x";
  b = "y";
  c = a + b;
  print a, "|", b, "|", c;
  print c == "xy", c != "xy", a == b, a != b;
  print "" + "" == "";
  c = c + c + "!";
  print c;
end
)";
    ASSERT_TRUE(Boot(source));
    EXPECT_EQ(StepMessages(), (Messages{"x|y|xy", "1001", "1", "xyxy!"}));
    EXPECT_FALSE(ScriptMemory::HasError());
}

TEST(Machine, ConcatenationIsBoundedAndCutOnCharacters)
{
    // Twelve doublings of a two-byte character and "xxx" make 20,480 bytes; the limit (5436)
    // falls on the second byte of the 1088th character, so the text stops one byte short of it:
    // 1087 whole "あxxx".
    static_assert(ScriptDriver::kMaxConcatBytes == 5436);
    const std::string source = "def main()\n  var s, i;\n  s = \"" + Sj("あ") + "xxx\";\n  i = 0;\n"
                               "  while i < 12 do\n    s = s + s;\n    i = i + 1;\n  end\n  print s;\nend\n";
    ASSERT_TRUE(Boot(source));
    const Messages got = StepMessages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 5435u);
    EXPECT_EQ(got[0].back(), 'x');
    EXPECT_FALSE(ScriptMemory::HasError());
}

namespace {

// Runs steps until the script shows a message or stops (at most maxSteps steps).
Messages StepUntilMessage(int maxSteps = 100)
{
    Messages got;
    for (int step = 0; step < maxSteps && got.empty() && !ScriptMemory::HasError(); ++step) got = StepMessages();
    return got;
}

} // namespace

TEST(Machine, SelfAppendRunsOnAtTheLimit)
{
    // The old text stays on the stack while the new one is made: two texts of the limit must fit.
    const std::string source = R"(
def main()
  var s, i;
  s = "";
  while i < 20000 do
    s = s + "x";
    i = i + 1;
  end
  print s;
  keywait;
end
)";
    ScriptDriver::SetStepBudget(200000);
    ASSERT_TRUE(Boot(source));
    const Messages got = StepUntilMessage(5000);
    ScriptDriver::SetStepBudget(0);
    EXPECT_FALSE(ScriptMemory::HasError()) << (VmHost::gTraces.empty() ? "" : VmHost::gTraces[0]);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::string(ScriptDriver::kMaxConcatBytes, 'x'));
}

TEST(Machine, TwoLongTextsLiveSideBySide)
{
    const std::string source = R"(
def main()
  var a, b, i;
  a = "";
  while i < 9000 do
    a = a + "a";
    i = i + 1;
  end
  b = "b" + a;
  print a;
  print b;
  print a == b, b == b;
  keywait;
end
)";
    ASSERT_TRUE(Boot(source));
    Messages got = StepUntilMessage();
    for (int step = 0; step < 10 && got.size() < 3; ++step) {
        const Messages more = StepMessages();
        got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_FALSE(ScriptMemory::HasError()) << (VmHost::gTraces.empty() ? "" : VmHost::gTraces[0]);
    const size_t limit = ScriptDriver::kMaxConcatBytes;
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], std::string(limit, 'a'));
    EXPECT_EQ(got[1], "b" + std::string(limit - 1, 'a'));
    EXPECT_EQ(got[2], "01");
}

TEST(Machine, TwoLongTextsAreEachReplacedInALoop)
{
    // Both texts reach the limit, then each is replaced again and again: the new text is made
    // while the old one and the other long text are still alive.
    const std::string source = R"(
def main()
  var a, b, i;
  a = "";
  b = "";
  while i < 6000 do
    a = a + "a";
    b = b + "b";
    i = i + 1;
  end
  i = 0;
  while i < 40 do
    a = "c" + a;
    b = "d" + b;
    i = i + 1;
  end
  print a;
  print b;
  keywait;
end
)";
    ASSERT_TRUE(Boot(source));
    Messages got = StepUntilMessage();
    for (int step = 0; step < 10 && got.size() < 2; ++step) {
        const Messages more = StepMessages();
        got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_FALSE(ScriptMemory::HasError()) << (VmHost::gTraces.empty() ? "" : VmHost::gTraces[0]);
    const size_t limit = ScriptDriver::kMaxConcatBytes;
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::string(40, 'c') + std::string(limit - 40, 'a'));
    EXPECT_EQ(got[1], std::string(40, 'd') + std::string(limit - 40, 'b'));
}

TEST(Machine, StoreSqueezesDeadTextsAndReportsWhenFull)
{
    // A loop that makes a new 40-byte text each pass keeps running: dead texts are squeezed out.
    const std::string loop = R"(
def main()
  var s, i;
  i = 0;
  while i < 5000 do
    s = "0123456789012345678901234567890123456789" + "";
    i = i + 1;
  end
  print s;
end
)";
    ASSERT_TRUE(Boot(loop));
    EXPECT_EQ(StepMessages(), Messages{"0123456789012345678901234567890123456789"});
    EXPECT_FALSE(ScriptMemory::HasError());

    // Live texts that outgrow the store are a fatal run-time error.
    const std::string grow = R"(
def main()
  var a[9], i;
  a[0] = "0123456789012345678901234567890123456789012345678901234567890123";
  i = 1;
  while i < 9 do
    a[i] = a[i - 1] + a[i - 1];
    i = i + 1;
  end
  print "done";
end
)";
    ASSERT_TRUE(Boot(grow));
    EXPECT_EQ(StepMessages(), Messages{});
    EXPECT_TRUE(ScriptMemory::HasError());
    EXPECT_TRUE(HasTrace("スクリプト実行エラーです (文字列領域が一杯です)"));
    EXPECT_EQ(StepMessages(), Messages{});
}

TEST(Machine, ByReferenceParametersReachIntoArrays)
{
    const std::string source = R"(
def put(r&, i, v)
  r[i] = v;
  return r[i] * 10;
end
def bump(x&)
  x = x + 1;
end
def main()
  var a[3], n;
  n = 4;
  print put(a, 0, 5), " ", put(a, 2, 7);
  bump(n);
  bump(a[1]);
  bump(a);
  print a[0], a[1], a[2], " ", n;
end
)";
    ASSERT_TRUE(Boot(source));
    EXPECT_EQ(StepMessages(), (Messages{"50 70", "617 5"}));
}

TEST(Machine, IndexOutsideItsFrameIsFatal)
{
    // main's frame has 3 slots; element 5 through the reference lies outside it.
    const std::string viaRef = R"(
def put(r&, i)
  r[i] = 1;
end
def main()
  var a[3];
  print "before";
  put(a, 5);
  print "after";
end
)";
    ASSERT_TRUE(Boot(viaRef));
    EXPECT_EQ(StepMessages(), Messages{"before"});
    EXPECT_TRUE(ScriptMemory::HasError());
    EXPECT_TRUE(HasBox(kNonInteger, "[test.txt](3行目) put: スクリプト実行エラーです (変数の範囲外の参照)\n"));
    EXPECT_EQ(StepMessages(), Messages{});

    const std::string direct = "def main()\n  var a[2], b;\n  a[-1] = 3;\n  print \"after\";\nend\n";
    ASSERT_TRUE(Boot(direct));
    EXPECT_EQ(StepMessages(), Messages{});
    EXPECT_TRUE(ScriptMemory::HasError());

    // Inside the frame but past the array's declared size is allowed (it is b).
    const std::string inFrame = "def main()\n  var a[2], b;\n  a[2] = 9;\n  print b;\nend\n";
    ASSERT_TRUE(Boot(inFrame));
    EXPECT_EQ(StepMessages(), Messages{"9"});
}

TEST(Machine, FunctionFallingOffItsEndReturnsZero)
{
    const std::string source = R"(
def f(x)
  var y;
  y = x;
end
def g()
end
def main()
  print f(3), g(), f(4) + 1;
end
)";
    ASSERT_TRUE(Boot(source));
    EXPECT_EQ(StepMessages(), Messages{"001"});
}

TEST(Machine, LocalsStartAtZeroInEveryCall)
{
    // The second call's frame lies where the first one's did, its local still holding 5 there.
    ASSERT_TRUE(Boot("def f(n)\n  var t;\n  t = t + n;\n  return t;\nend\n"
                     "def main()\n  var x;\n  x = f(5);\n  x = f(1);\n  print x;\nend\n"));
    EXPECT_EQ(StepMessages(), Messages{"1"});
}

TEST(Machine, MainEndingRestartsAndEndsTheStep)
{
    ASSERT_TRUE(Boot("def main()\n  var n;\n  n = n + 1;\n  print \"pass \", n;\nend\n"));
    VmHost::ClearRecords();
    EXPECT_EQ(StepMessages(), Messages{"pass 1"});
    // The restart cleared the stage the way a return to the title does.
    EXPECT_EQ(VmHost::CountCalls("ClearLayer 0"), 1);
    EXPECT_EQ(VmHost::CountCalls("ClearLayer 63"), 1);
    EXPECT_EQ(VmHost::CountCalls("ClearButton 31"), 1);
    EXPECT_EQ(VmHost::CountCalls("StopSe 31"), 1);
    EXPECT_EQ(VmHost::CountCalls("FadeOutBgm"), 1);
    EXPECT_EQ(VmHost::CountCalls("StopAllEffects"), 1);
    EXPECT_EQ(VmHost::CountCalls("CloseSidebar"), 1);
    EXPECT_EQ(VmHost::CountCalls("ReloadMessageFont normal"), 1);
    // Locals start from 0 again: the stack was emptied.
    EXPECT_EQ(StepMessages(), Messages{"pass 1"});
    EXPECT_EQ(ScriptDriver::StackTop(), 1u);
    EXPECT_EQ(ScriptDriver::CallDepth(), 0);
}

TEST(Machine, RestartClearsTheStageFlags)
{
    ASSERT_TRUE(Boot("def main()\n  keywait;\nend\n"));
    GameState& gs = LiveState();
    gs.novelMode = gs.clickWaitMark1 = gs.clickWaitMark2 = gs.speakerShown = gs.choiceActive = 1;
    gs.blackLevel = gs.blackStep = gs.whiteLevel = gs.whiteStep = 9;
    ScriptDriver::Restart();
    EXPECT_EQ(gs.novelMode + gs.clickWaitMark1 + gs.clickWaitMark2 + gs.speakerShown + gs.choiceActive, 0);
    EXPECT_EQ(gs.blackLevel + gs.blackStep + gs.whiteLevel + gs.whiteStep, 0);
    EXPECT_EQ(gs.machineRunning, 1);
}

TEST(Machine, RecursionToDepth32AndOneMore)
{
    const std::string recurse = R"(
def r(n)
  if n > 0 then
    return r(n - 1) + 1;
  end
  return 0;
end
def main()
  print r(DEPTH);
end
)";
    std::string ok = recurse;
    ok.replace(ok.find("DEPTH"), 5, "31"); // main at depth 0, r(0) at depth 32
    ASSERT_TRUE(Boot(ok));
    EXPECT_EQ(StepMessages(), Messages{"31"});
    EXPECT_FALSE(ScriptMemory::HasError());

    std::string deep = recurse;
    deep.replace(deep.find("DEPTH"), 5, "32");
    ASSERT_TRUE(Boot(deep));
    EXPECT_EQ(StepMessages(), Messages{});
    EXPECT_TRUE(ScriptMemory::HasError());
    EXPECT_EQ(ScriptDriver::CallDepth(), 32);
    EXPECT_TRUE(HasBox(kNonInteger, "[test.txt](4行目) r: スクリプト実行エラーです (関数呼び出しが深すぎます)\n"));
    EXPECT_EQ(StepMessages(), Messages{});
}

TEST(Machine, StackOverflowIsFatal)
{
    // Twenty frames of 100 slots fill the 2048 values before the depth limit.
    const std::string source = R"(
def f(n)
  var pad[100];
  return f(n + 1);
end
def main()
  print f(0);
end
)";
    ASSERT_TRUE(Boot(source));
    EXPECT_EQ(StepMessages(), Messages{});
    EXPECT_TRUE(ScriptMemory::HasError());
    EXPECT_TRUE(HasTrace("スクリプト実行エラーです (スタックのオーバーフロー)"));
    EXPECT_LT(ScriptDriver::CallDepth(), 32);
    EXPECT_LE(ScriptDriver::StackTop(), 2048u);
}

TEST(Machine, NonIntegerOperandStopsTheScript)
{
    struct Case {
        const char* expr;
        int boxes;
    };
    for (const Case c : {Case{"s + 1", 1}, Case{"1 + s", 1}, Case{"s - 1", 1}, Case{"s * s", 2},
                         Case{"s < \"b\"", 2}, Case{"1 == s", 1}, Case{"-s", 1}, Case{"a[s]", 1}}) {
        const std::string source = std::string("def main()\n  var s, a[2];\n  s = \"abc\";\n  print \"before\";\n  print ") +
                                   c.expr + ";\n  print \"after\";\nend\n";
        ASSERT_TRUE(Boot(source)) << c.expr;
        EXPECT_EQ(StepMessages(), Messages{"before"}) << c.expr;
        EXPECT_TRUE(ScriptMemory::HasError()) << c.expr;
        ASSERT_EQ(static_cast<int>(VmHost::gBoxes.size()), c.boxes) << c.expr;
        EXPECT_EQ(VmHost::gBoxes[0], Sj(kNonInteger) + "|" + Sj("[test.txt](5行目) main: 整数でないオペランド\n")) << c.expr;
        EXPECT_EQ(StepMessages(), Messages{}) << c.expr;
    }
}

TEST(Machine, NonIntegerBoxNamesTheCurrentFunctionAndLine)
{
    ASSERT_TRUE(Boot("def bad(x)\n  return x + 1;\nend\ndef main()\n  print bad(\"t\");\nend\n"));
    StepMessages();
    ASSERT_EQ(VmHost::gBoxes.size(), 1u);
    EXPECT_EQ(VmHost::gBoxes[0], Sj(kNonInteger) + "|" + Sj("[test.txt](2行目) bad: 整数でないオペランド\n"));
}

TEST(Machine, TextsAreTrueInConditions)
{
    ASSERT_TRUE(Boot("def main()\n  if \"\" then\n    print \"yes\";\n  end\n  print \"\" && 3, 0 || \"t\";\nend\n"));
    EXPECT_EQ(StepMessages(), (Messages{"yes", "3t"}));
}

TEST(Machine, StepBudgetYieldsTheFrame)
{
    ASSERT_TRUE(Boot("def main()\n  while 1 do\n  end\nend\n"));
    const uint64_t before = ScriptDriver::InstructionCount();
    ScriptDriver::Step(); // returns: the loop never waits
    const uint64_t first = ScriptDriver::InstructionCount() - before;
    EXPECT_EQ(first, static_cast<uint64_t>(ScriptDriver::kStepBudget));
    ScriptDriver::Step();
    EXPECT_EQ(ScriptDriver::InstructionCount() - before, 2 * first);
    EXPECT_FALSE(ScriptMemory::HasError());

    // A long loop carries on over several frames and finishes with the right count.
    ASSERT_TRUE(Boot("def main()\n  var i;\n  while i < 600000 do\n    i = i + 1;\n  end\n  print i;\nend\n"));
    int steps = 0;
    Messages got;
    while (got.empty() && steps < 100) {
        got = StepMessages();
        ++steps;
    }
    EXPECT_EQ(got, Messages{"600000"});
    EXPECT_GT(steps, 1);
}

TEST(Machine, JoinedBytesAreChargedAgainstTheBudget)
{
    // One join of two 64-byte texts: 128 bytes joined and 128 copied into the store cost 32 units
    // beyond the instructions.
    const std::string t64(64, 'q');
    ASSERT_TRUE(Boot("def main()\n  var s;\n  s = \"" + t64 + "\" + \"" + t64 + "\";\n  keywait;\nend\n"));
    ScriptDriver::Step();
    EXPECT_EQ(ScriptDriver::BudgetUnitsSpent() - ScriptDriver::InstructionCount(),
              2u * 128 / ScriptDriver::kBytesPerBudgetUnit);

    // A self-append at the limit copies kilobytes an instruction: the step ends once the bytes
    // have spent its budget, after far fewer instructions, and overshoots by one join at most.
    ASSERT_TRUE(Boot("def main()\n  var s;\n  s = \"\";\n  while 1 do\n    s = s + \"x\";\n  end\nend\n"));
    ScriptDriver::SetStepBudget(200000);
    ScriptDriver::Step(); // the text grows to the limit
    const uint64_t units = ScriptDriver::BudgetUnitsSpent();
    const uint64_t instructions = ScriptDriver::InstructionCount();
    ScriptDriver::Step();
    const uint64_t stepUnits = ScriptDriver::BudgetUnitsSpent() - units;
    const uint64_t stepInstructions = ScriptDriver::InstructionCount() - instructions;
    ScriptDriver::SetStepBudget(0);
    const uint64_t oneJoin = 4 * (ScriptStrings::kCapacity + 64 * 8) / ScriptDriver::kBytesPerBudgetUnit;
    EXPECT_GE(stepUnits, 200000u);
    EXPECT_LT(stepUnits, 200000u + oneJoin);
    EXPECT_LT(stepInstructions * 50, stepUnits);
    EXPECT_FALSE(ScriptMemory::HasError());
}

TEST(Machine, WaitingCommandsKeepTheirNode)
{
    ASSERT_TRUE(Boot("def main()\n  print \"one\";\n  keywait;\n  print \"two\";\n  keywait;\nend\n"));
    EXPECT_EQ(StepMessages(), Messages{"one"});
    const ScriptAddr waiting = ScriptDriver::CurrentNode();
    EXPECT_EQ(StepMessages(), Messages{});
    EXPECT_EQ(ScriptDriver::CurrentNode(), waiting);
    VmHost::gAdvance = true;
    VmHost::ClearRecords();
    EXPECT_EQ(StepMessages(), Messages{"two"});
    EXPECT_EQ(VmHost::CountCalls("RefreshInput"), 1);
}

TEST(Machine, GetSelectWaitsForTheChoice)
{
    ASSERT_TRUE(Boot("def main()\n  select \"a\", \"b\";\n  print \"got \", getselect;\n  keywait;\nend\n"));
    EXPECT_EQ(StepMessages(), Messages{});
    EXPECT_EQ(VmHost::CountCalls("CmdSelect ab"), 1);
    EXPECT_EQ(StepMessages(), Messages{});
    EXPECT_EQ(VmHost::CountCalls("RefreshInput"), 0); // waiting spends nothing
    VmHost::gChoice = 1;
    EXPECT_EQ(StepMessages(), Messages{"got 1"});
    EXPECT_EQ(VmHost::CountCalls("CmdSelect ab"), 1);
    // The press that answered is spent before the script goes on: the keywait after it waits.
    EXPECT_EQ(VmHost::CountCalls("RefreshInput"), 1);
}

// getbutton spends the press that gave its result, as getselect and the line's end do; the
// empty answer of a script without buttons had no press to spend.
TEST(Machine, GetButtonSpendsThePressOfItsResult)
{
    const struct {
        int button;
        bool hasButtons;
        const char* message;
        int refreshes;
    } table[] = {{4, true, "got 4", 1}, {-1, false, "got -1", 0}};
    for (const auto& row : table) {
        ASSERT_TRUE(Boot("def main()\n  print \"got \", getbutton;\n  keywait;\nend\n"));
        VmHost::gButton = row.button;
        if (!row.hasButtons) ScriptDriver::GetHost().HasButtons = [] { return false; };
        EXPECT_EQ(StepMessages(), Messages{row.message}) << row.message;
        EXPECT_EQ(VmHost::CountCalls("RefreshInput"), row.refreshes) << row.message;
    }
    VmHost::gButton = -1;
}

TEST(Machine, WaitCountsFrames)
{
    ASSERT_TRUE(Boot("def main()\n  print \"a\";\n  wait 3;\n  print \"b\";\n  wait 1;\n  print \"c\";\n  keywait;\nend\n"));
    EXPECT_EQ(StepMessages(), Messages{"a"});
    EXPECT_EQ(StepMessages(), Messages{});
    EXPECT_EQ(StepMessages(), (Messages{"b", "c"})); // 3 set in one frame goes on 2 frames later
}

TEST(Machine, CommandsWithoutArgumentsAndWithOne)
{
    ASSERT_TRUE(Boot("def main()\n  leaf;\n  leaf 1;\n  clearpicture 3;\n  quake;\n  colorfilter 1, 2, 3;\n"
                     "  sidebaroff;\n  print \"x\";\n  keywait;\nend\n"));
    VmHost::ClearRecords();
    EXPECT_EQ(StepMessages(), Messages{"x"});
    EXPECT_EQ(VmHost::CountCalls("StartLeaf"), 1);
    EXPECT_EQ(VmHost::CountCalls("ClearLayer 3"), 1);
    EXPECT_EQ(VmHost::CountCalls("ClearLayer 0"), 0);
    EXPECT_EQ(VmHost::CountCalls("Quake 1.0 20 32.0"), 1);
    EXPECT_EQ(VmHost::CountCalls("SetColorFilter 1 2 3"), 1);
    EXPECT_EQ(LiveState().sidebarEnabled, 0);
    // "leaf 1" left nothing behind: only the print's argument was ever above main's slots.
    EXPECT_EQ(ScriptDriver::StackTop(), 0u);
}

TEST(Machine, SceneCommandsGatherTheirTexts)
{
    ASSERT_TRUE(Boot("def main()\n  checkscene \"se\", 5, \"en\";\n  setscene \"a\", 1, \"b\";\n"
                     "  scenemode \"k1\", \"s1\", \"k2\", \"s2\";\n  voiceonce \"v\", 3;\n  keywait;\nend\n"));
    StepMessages();
    EXPECT_EQ(VmHost::CountCalls("HasSceneKey seen"), 1);
    EXPECT_EQ(ScriptDriver::StackTop(), 0u); // the statement's 1 was dropped
    EXPECT_EQ(VmHost::CountCalls("AddSceneKey ab"), 1);
    const std::vector<std::string> wantOrder = {"SceneSetEntryKey k1", "SceneAddEntry s1", "SceneSetEntryKey k2",
                                                "SceneAddEntry s2", "SceneOpen"};
    auto it = std::search(VmHost::gCalls.begin(), VmHost::gCalls.end(), wantOrder.begin(), wantOrder.end());
    EXPECT_NE(it, VmHost::gCalls.end());
    EXPECT_STREQ(LiveState().voiceOnceName, "v");
    EXPECT_EQ(LiveState().voiceOnceSet, 1);
}

TEST(Machine, CompileErrorNeverRuns)
{
    EXPECT_TRUE(Boot("def main(x)\n  print \"never\";\nend\n"));
    EXPECT_TRUE(ScriptMemory::HasError());
    EXPECT_EQ(StepMessages(), Messages{});
    EXPECT_FALSE(Boot("def other()\nend\n"));
    EXPECT_EQ(StepMessages(), Messages{});
}

TEST(Machine, NextLineWaitsForTheAdvanceAndPassesOneLinePerFrameWhileSkipping)
{
    const char script[] = "def main()\n  print \"a\";\n  nextline;\n  print \"b\";\n  nextline;\n  print \"c\";\n"
                          "  nextline;\n  keywait;\nend\n";
    ASSERT_TRUE(Boot(script));
    VmHost::ClearRecords();
    EXPECT_EQ(StepMessages(), Messages{"a"});
    EXPECT_EQ(LiveState().clickWaitMark1, 1);
    EXPECT_EQ(VmHost::CountCalls("StartMessageClock"), 1);
    EXPECT_EQ(StepMessages(), Messages{});
    EXPECT_EQ(VmHost::CountCalls("StartMessageClock"), 1); // only the first time the line is complete
    VmHost::gAdvance = true;
    EXPECT_EQ(StepMessages(), Messages{"b"});
    EXPECT_EQ(VmHost::CountCalls("StopVoice"), 1);

    // Skipping: the waiting line passes and the step ends; the next frame shows one more line.
    VmHost::gSkip = true;
    EXPECT_EQ(StepMessages(), Messages{});
    EXPECT_EQ(StepMessages(), Messages{"c"});
    EXPECT_EQ(LiveState().clickWaitMark1, 0);
    EXPECT_EQ(VmHost::CountCalls("ShowWholeMessage"), 2);
}

// Node of the save point's snapshot at each message.
static std::vector<ScriptAddr> gSavePointAtMessage;

TEST(Machine, NovelModeSnapshotsOnlyAtTheFirstMessageOfAPage)
{
    const bool useNovel = gSettings.Adventure.UseNovelMode;
    gSettings.Adventure.UseNovelMode = true;
    const char script[] = "def main()\n  novelmode;\n  print \"p1\";\n  print \"p2\";\n  nextpage;\n"
                          "  print \"p3\";\n  keywait;\nend\n";
    ASSERT_TRUE(Boot(script));
    gSavePointAtMessage.clear();
    ScriptDriver::GetHost().ShowMessage = [](const ScriptValue* first, int n) {
        LiveState().newPage = 0;
        VmHost::gMessages.push_back(ScriptDriver::TextOf(first[0]));
        gSavePointAtMessage.push_back(SavePointState().snapshot.currentNode);
    };
    EXPECT_EQ(StepMessages(), (Messages{"p1", "p2", "p3"}));
    ASSERT_EQ(gSavePointAtMessage.size(), 3u);
    EXPECT_NE(gSavePointAtMessage[0], 0u);
    EXPECT_EQ(gSavePointAtMessage[1], gSavePointAtMessage[0]); // p2 continued the page
    EXPECT_NE(gSavePointAtMessage[2], gSavePointAtMessage[1]); // p3 started a new one
    EXPECT_EQ(LiveState().novelMode, 1);
    gSettings.Adventure.UseNovelMode = useNovel;
}

TEST(Machine, CombinedRunsLeaveWhatTheirNodesLeave)
{
    // The step runs common runs of nodes as one ("i = i + 1", "x op constant", a comparison and
    // its jump, a store and its pop), but only when the budget holds all of them: with a budget
    // of one instruction every node runs alone. Both ways must leave the same machine, down to
    // the stack's bytes above the top and the operand registers that a save carries. The
    // statements after the loop start each remaining combined run at a node the step reaches.
    const std::string source = R"(
def f(n)
  if n < 2 then
    return n;
  end
  return f(n - 1) + f(n - 2);
end
def k()
  return 7;
end
def main()
  var i, s, t, c, a[4], z, u, v, w;
  while i < 50 do
    s = (s + i * 3) % 1003;
    t = t - 7;
    t = i * 5 - t / 3;
    c = i == 7;
    a[i % 4] = a[i % 4] + i;
    if i >= 10 && i != 12 then
      s = s + 1;
    end
    i = i + 1;
  end
  u = 5;
  v = u;
  v = v * 3 - 1;
  print u + v;
  print u - v;
  print u * v;
  print u > v;
  w = 0;
  print w + u * v;
  print (w + 1) + 2;
  if u < v then
    w = 4;
  end
  print i == 3 || w;
  print f(u + 1);
  print k();
  z = s + t * 7 + c * 11 + f(10) * 13 + (a[0] + a[1] * 2 + a[2] * 3 + a[3] * 4) * 17 + (5 > i) * 19 + (i <= 50) * 23;
  s = s + 2;
  print z;
  keywait;
end
)";
    const auto run = [&](int budget, Messages* got) {
        ScriptDriver::SetStepBudget(budget);
        EXPECT_TRUE(Boot(source));
        if (budget == 0) {
            // The fixture holds every combined run, so the comparison covers each of them.
            std::vector<bool> used(ScriptDriver::kHandlerCount, false);
            for (const ScriptDriver::Insn& in : ScriptDriver::gCode) used[in.handler] = true;
            for (int h = ScriptDriver::kSingleHandlerCount; h < ScriptDriver::kHandlerCount; ++h)
                EXPECT_TRUE(used[h]) << "combined handler " << h << " is not in the fixture";
        }
        for (int step = 0; step < 200000 && got->size() < 10 && !ScriptMemory::HasError(); ++step) {
            const Messages shown = StepMessages();
            got->insert(got->end(), shown.begin(), shown.end());
        }
        ScriptDriver::SetStepBudget(0);
        return ScriptDriver::InstructionCount();
    };
    Messages alone, combined;
    const uint64_t aloneCount = run(1, &alone);
    auto saved = std::make_unique<GameState>(SavePointState());
    const uint64_t combinedCount = run(0, &combined);
    // s 705, t 187, c 0, f(10) 55, the array's sum 3026, the flags 0 and 1.
    ASSERT_EQ(alone, (Messages{"19", "-9", "70", "0", "70", "3", "4", "8", "7",
                               std::to_string(705 + 187 * 7 + 55 * 13 + 3026 * 17 + 23)}));
    EXPECT_EQ(combined, alone);
    EXPECT_EQ(combinedCount, aloneCount + 1); // the keywait that waits after the message, same step
    EXPECT_EQ(memcmp(saved.get(), &SavePointState(), sizeof(GameState)), 0);
    EXPECT_FALSE(ScriptMemory::HasError());
}
