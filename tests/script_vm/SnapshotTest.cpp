// The machine's snapshot: a round trip into a fresh machine, its byte layout inside the game
// state, and the corrupt snapshots that Restore refuses without touching the running machine.
#include "VmHost.h"

#include "runtime/GameState.h"
#include "script/CScriptCompiler.h"
#include "script/ScriptDriver.h"
#include "script/ScriptMemory.h"
#include "script/ScriptStrings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Messages = std::vector<std::string>;
using VmHost::StepMessages;

namespace {

// main keeps a literal and a concatenated text across a call; g is entered with a text made by
// concatenation and shows a message (the snapshot) before it waits. main calls two before g, so
// that it holds a call node of another function.
const char kScript[] = R"(
def two()
  return 2;
end
def g(x)
  var t;
  t = x + "!";
  print "in g ", t;
  keywait;
  return 2;
end
def main()
  var r, s, k, u;
  k = 40 + two();
  s = "he" + "llo";
  u = "lit";
  print "start";
  r = g(s);
  print "back ", r, " ", s, " ", u, " ", k;
  keywait;
end
)";

uint32_t U32At(const GameState& gs, size_t offset)
{
    uint32_t v;
    memcpy(&v, reinterpret_cast<const uint8_t*>(&gs) + offset, 4);
    return v;
}

// Boots kScript and runs to the message inside g; returns the save-point block.
std::unique_ptr<GameState> RunIntoG()
{
    EXPECT_TRUE(VmHost::Boot(kScript));
    EXPECT_EQ(StepMessages(), (Messages{"start", "in g hello!"}));
    EXPECT_EQ(ScriptDriver::CallDepth(), 1);
    auto saved = std::make_unique<GameState>();
    *saved = SavePointState();
    return saved;
}

// What a test compares to see that a refused restore changed nothing.
struct MachineImage {
    ScriptAddr node, function;
    uint32_t top;
    int depth;
    std::vector<uint8_t> stack;
    std::vector<uint8_t> store;

    static MachineImage Take()
    {
        MachineImage m;
        m.node = ScriptDriver::CurrentNode();
        m.function = ScriptDriver::CurrentFunction();
        m.top = ScriptDriver::StackTop();
        m.depth = ScriptDriver::CallDepth();
        const uint8_t* s = reinterpret_cast<const uint8_t*>(ScriptDriver::Stack());
        m.stack.assign(s, s + ScriptDriver::kStackValues * sizeof(ScriptValue));
        m.store.assign(ScriptStrings::Bytes(), ScriptStrings::Bytes() + ScriptStrings::UsedBytes());
        return m;
    }
    bool operator==(const MachineImage&) const = default;
};

} // namespace

TEST(Snapshot, RoundTripIntoAFreshMachine)
{
    const std::unique_ptr<GameState> saved = RunIntoG();
    const ScriptAddr inG = ScriptDriver::CurrentFunction();

    // The original machine goes on.
    EXPECT_EQ(StepMessages(), Messages{});
    VmHost::gAdvance = true;
    const Messages original = StepMessages();
    EXPECT_EQ(original, Messages{"back 2 hello lit 42"});

    // A later run of the program: the same script compiled anew, the save read into the block.
    ASSERT_TRUE(VmHost::Reboot());
    VmHost::ClearRecords();
    VmHost::gAdvance = false;
    LiveState() = *saved;
    ASSERT_TRUE(ScriptDriver::Restore());
    EXPECT_EQ(ScriptDriver::CallDepth(), 1);
    EXPECT_EQ(ScriptDriver::CurrentFunction(), inG);
    // The saved message is shown again, then the script waits where it waited.
    EXPECT_EQ(StepMessages(), Messages{"in g hello!"});
    EXPECT_EQ(StepMessages(), Messages{});
    VmHost::gAdvance = true;
    EXPECT_EQ(StepMessages(), original);
    EXPECT_EQ(ScriptDriver::CallDepth(), 0);
    EXPECT_FALSE(ScriptMemory::HasError());
}

TEST(Snapshot, RestoredCurrentFunctionNamesRunTimeErrors)
{
    const char script[] = R"(
def h(v)
  print "h";
  keywait;
  return v + 1;
end
def main()
  print h("text");
end
)";
    ASSERT_TRUE(VmHost::Boot(script));
    EXPECT_EQ(StepMessages(), Messages{"h"});
    const GameState saved = SavePointState();
    ASSERT_TRUE(VmHost::Reboot());
    LiveState() = saved;
    ASSERT_TRUE(ScriptDriver::Restore());
    VmHost::gAdvance = true;
    VmHost::ClearRecords();
    StepMessages();
    EXPECT_EQ(StepMessages(), Messages{});
    ASSERT_FALSE(VmHost::gBoxes.empty());
    EXPECT_NE(VmHost::gBoxes[0].find(VmHost::Sj("h: 整数でないオペランド")), std::string::npos);
}

TEST(Snapshot, ByteOffsetsInsideTheBlock)
{
    // Bytes the snapshot does not write keep what the live block held.
    ASSERT_TRUE(VmHost::Boot(kScript));
    memset(LiveState().snapshot.frames[0].reserved264, 0xAB, 16);
    memset(LiveState().snapshot.frames[0].reserved284, 0xCD, 4);
    memset(LiveState().unused9900, 0xEF, sizeof LiveState().unused9900);
    EXPECT_EQ(StepMessages(), (Messages{"start", "in g hello!"}));
    const GameState& gs = SavePointState();
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&gs);

    // main: r s k u in slots 0-3; the assignment's reference at 4, g's frame from 5 (x, t), then
    // the message's two arguments.
    EXPECT_EQ(U32At(gs, 0x1326C), 9u * 8);                      // stack top
    const ScriptNode* printNode = ScriptMemory::At<ScriptNode>(U32At(gs, 0x13274));
    EXPECT_EQ(printNode->opcode, OpPrint); // the message about to be shown
    EXPECT_EQ(printNode->next, ScriptDriver::CurrentNode()); // the keywait after it
    EXPECT_EQ(U32At(gs, 0x13278), 5u * 8);                      // frame base
    EXPECT_STREQ(reinterpret_cast<const char*>(raw + 0x1327C), "g");
    const size_t frame0 = 0x1337C;
    EXPECT_STREQ(reinterpret_cast<const char*>(raw + frame0), "main");
    EXPECT_EQ(U32At(gs, frame0 + 256), ScriptDriver::MainFunction());
    EXPECT_EQ(U32At(gs, frame0 + 260), 6u * 8); // stack top at the call, argument included
    const ScriptAddr call = U32At(gs, frame0 + 280);
    EXPECT_EQ(ScriptMemory::At<ScriptNode>(call)->opcode, OpCall);
    EXPECT_EQ(U32At(gs, frame0 + 288), 0u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(raw[frame0 + 264 + i], 0xAB);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(raw[frame0 + 284 + i], 0xCD);
    EXPECT_EQ(raw[0x9900], 0xEF);
    EXPECT_EQ(U32At(gs, 0x157FC), 1u);                          // call depth
    EXPECT_EQ(U32At(gs, 0x15808), 2u);                          // right operand of 40 + 2
    EXPECT_EQ(U32At(gs, 0x1580C), 40u);                         // left operand

    // The stack image: type byte at +0, value word at +4.
    const size_t stack = 0xF26C;
    EXPECT_EQ(raw[stack + 0 * 8], ValueInt);
    EXPECT_EQ(raw[stack + 1 * 8], ValueString);
    EXPECT_GE(U32At(gs, stack + 1 * 8 + 4), ScriptStrings::kStoreBase); // "hello" lives in the store
    EXPECT_EQ(raw[stack + 2 * 8], ValueInt);
    EXPECT_EQ(U32At(gs, stack + 2 * 8 + 4), 42u);
    EXPECT_EQ(raw[stack + 3 * 8], ValueString);
    const uint32_t literal = U32At(gs, stack + 3 * 8 + 4);
    EXPECT_LT(literal, ScriptMemory::kBlockBytes);
    EXPECT_STREQ(ScriptMemory::At<char>(literal), "lit");
    EXPECT_EQ(raw[stack + 4 * 8], ValueRef);
    EXPECT_EQ(U32At(gs, stack + 4 * 8 + 4), 0u); // the reference to r, slot 0

    // What the machine adds in the spare bytes: the fingerprint, the current function and the
    // text store with its length.
    uint64_t fp;
    memcpy(&fp, raw + 0x15800, 8);
    EXPECT_EQ(fp, ScriptDriver::Fingerprint());
    EXPECT_EQ(U32At(gs, 0x15810), ScriptDriver::CurrentFunction());
    const uint32_t used = U32At(gs, 0x13270);
    EXPECT_EQ(used, (2u + 5 + 1) + (2u + 6 + 1)); // "hello" and "hello!"
    EXPECT_EQ(memcmp(raw + 0x9B21 + 2, "hello", 6), 0);
    EXPECT_EQ(U32At(gs, stack + 1 * 8 + 4), ScriptStrings::kStoreBase + 2);

    // The save-point copy is the whole live block.
    EXPECT_EQ(memcmp(&SavePointState(), &LiveState(), sizeof(GameState)), 0);
}

TEST(Snapshot, NameFieldFollowsStartAndCalls)
{
    ASSERT_TRUE(VmHost::Boot(kScript));
    EXPECT_STREQ(LiveState().snapshot.functionName, "main");
    StepMessages();
    EXPECT_STREQ(LiveState().snapshot.functionName, "g");
    VmHost::gAdvance = true;
    StepMessages(); // back in main
    EXPECT_STREQ(LiveState().snapshot.functionName, "g");
}

TEST(Snapshot, NameFieldIsWrittenAtTheCallItself)
{
    // No message (so no snapshot) between the call and the wait: the field names the callee at
    // once, and keeps it over the return, while the live machine moves on.
    ASSERT_TRUE(VmHost::Boot("def quiet()\n  keywait;\nend\ndef main()\n  quiet();\n  keywait;\nend\n"));
    StepMessages();
    EXPECT_EQ(ScriptDriver::CallDepth(), 1);
    EXPECT_STREQ(LiveState().snapshot.functionName, "quiet");
    VmHost::gAdvance = true;
    ScriptDriver::Step();
    EXPECT_STREQ(LiveState().snapshot.functionName, "quiet");
}

// Start compiles afresh: the call frames of the script that ran before (their functions are
// offsets into the old code) and its concatenated texts are gone, and the next snapshot holds
// none of them.
TEST(Snapshot, StartOfAnotherScriptForgetsTheOldCallFrames)
{
    const std::unique_ptr<GameState> saved = RunIntoG();
    ASSERT_STREQ(saved->snapshot.frames[0].callerName, "main");
    CScriptCompiler::SetSourceLoader([](const char*, std::vector<uint8_t>& out) {
        const std::string other = "def main()\n  print \"other\";\n  keywait;\nend\n";
        out.assign(other.begin(), other.end());
        return true;
    });
    ASSERT_GT(ScriptStrings::UsedBytes(), 0u); // "hello!" and the rest of the old run
    ASSERT_TRUE(ScriptDriver::Start("other"));
    EXPECT_EQ(ScriptStrings::UsedBytes(), 0u); // no texts of the old script in the new one's saves
    EXPECT_EQ(StepMessages(), (Messages{"other"}));
    const GameState& gs = SavePointState();
    EXPECT_EQ(gs.snapshot.callDepth, 0);
    for (const CallFrame& f : gs.snapshot.frames) {
        EXPECT_STREQ(f.callerName, "");
        EXPECT_EQ(f.callerFunction, 0u);
        EXPECT_EQ(f.returnNode, 0u);
    }
    EXPECT_TRUE(VmHost::Boot(kScript)); // the test host's loader back
}

// A Start whose script cannot be read forgets the old script all the same: a snapshot taken
// then names no function of the old code.
TEST(Snapshot, AFailedStartForgetsTheOldCallFrames)
{
    const std::unique_ptr<GameState> saved = RunIntoG();
    CScriptCompiler::SetSourceLoader([](const char*, std::vector<uint8_t>&) { return false; });
    EXPECT_FALSE(ScriptDriver::Start("missing"));
    EXPECT_FALSE(ScriptDriver::IsRunning());
    ScriptDriver::Snapshot();
    const GameState& gs = SavePointState();
    EXPECT_EQ(gs.snapshot.callDepth, 0);
    EXPECT_EQ(gs.snapshot.stackTop, 0u);
    for (const CallFrame& f : gs.snapshot.frames) EXPECT_STREQ(f.callerName, "");
    EXPECT_EQ(ScriptStrings::UsedBytes(), 0u);
    EXPECT_TRUE(VmHost::Boot(kScript)); // the test host's loader back
}

// The frame hook runs a whole frame, the script's step included, after each compile-error box.
// While Start compiles a new script the old machine must not run: its registers name nodes and
// functions of code that is being written over.
TEST(Snapshot, TheOldMachineDoesNotRunWhileStartCompiles)
{
    const std::unique_ptr<GameState> saved = RunIntoG();
    static uint64_t stepped;
    stepped = 0;
    ScriptMemory::SetFrameHook([] {
        const uint64_t before = ScriptDriver::InstructionCount();
        ScriptDriver::Step();
        stepped += ScriptDriver::InstructionCount() - before;
    });
    CScriptCompiler::SetSourceLoader([](const char*, std::vector<uint8_t>& out) {
        const std::string broken = "def main()\n  var a;\n  a = ;\n  keywait;\nend\n";
        out.assign(broken.begin(), broken.end());
        return true;
    });
    ScriptDriver::Start("broken");
    ScriptMemory::SetFrameHook(nullptr);
    EXPECT_FALSE(VmHost::gBoxes.empty()); // the compile error was shown, and the hook ran
    EXPECT_EQ(stepped, 0u);
    EXPECT_TRUE(VmHost::Boot(kScript)); // the test host's loader back
}

struct Corruption {
    const char* what;
    std::function<void(GameState&)> apply;
};

TEST(Snapshot, CorruptSnapshotsAreRefusedAndChangeNothing)
{
    const std::unique_ptr<GameState> saved = RunIntoG();
    // The running machine has moved on: back in main, waiting after the second message.
    VmHost::gAdvance = true;
    EXPECT_EQ(StepMessages(), Messages{"back 2 hello lit 42"});

    ScriptSnapshot& ref = saved->snapshot;
    const ScriptAddr mainFirst = ScriptMemory::At<ScriptFunction>(ScriptDriver::MainFunction())->code;
    const ScriptAddr gFunction = ref.currentFunction;
    ASSERT_NE(gFunction, ScriptDriver::MainFunction());
    // main's call of two: a call node in the right function that calls the wrong one.
    ScriptAddr callOfTwo = kNoAddr;
    for (ScriptAddr at = mainFirst; at != kNoAddr; at = ScriptMemory::At<ScriptNode>(at)->next) {
        const ScriptNode* nd = ScriptMemory::At<ScriptNode>(at);
        if (nd->opcode == OpCall && nd->pointer != gFunction) callOfTwo = at;
    }
    ASSERT_NE(callOfTwo, kNoAddr);

    const std::vector<Corruption> table = {
        {"fingerprint", [](GameState& g) { g.snapshot.scriptFingerprint ^= uint64_t{0x40} << 24; }},
        {"depth 33", [](GameState& g) { g.snapshot.callDepth = 33; }},
        {"depth -1", [](GameState& g) { g.snapshot.callDepth = -1; }},
        {"depth 0 inside g", [](GameState& g) { g.snapshot.callDepth = 0; }},
        {"top past the stack", [](GameState& g) { g.snapshot.stackTop = 16384 + 8; }},
        {"top unaligned", [](GameState& g) { g.snapshot.stackTop -= 1; }},
        {"frame base above top", [](GameState& g) { g.snapshot.frameBase = g.snapshot.stackTop + 8; }},
        {"frames overlap", [](GameState& g) { g.snapshot.frameBase = 8; }},
        {"node inside a node", [](GameState& g) { g.snapshot.currentNode += 4; }},
        {"node of another function", [=](GameState& g) { g.snapshot.currentNode = mainFirst; }},
        {"node zero", [](GameState& g) { g.snapshot.currentNode = 0; }},
        {"return node not a call", [=](GameState& g) { g.snapshot.frames[0].returnNode = mainFirst; }},
        {"return node calls another function", [=](GameState& g) { g.snapshot.frames[0].returnNode = callOfTwo; }},
        {"callee's base not below the caller's top", [](GameState& g) { g.snapshot.frames[0].callerStackTop += 8; }},
        {"stack full", [](GameState& g) { g.snapshot.stackTop = 16384; }},
        {"outer function not main", [=](GameState& g) { g.snapshot.frames[0].callerFunction = gFunction; }},
        {"current function not a record", [](GameState& g) { g.snapshot.currentFunction = 16388; }},
        {"current function main", [](GameState& g) { g.snapshot.currentFunction = g.snapshot.frames[0].callerFunction; }},
        {"main's frame base", [](GameState& g) { g.snapshot.frames[0].callerFrameBase = 8; }},
        {"caller stack top", [](GameState& g) { g.snapshot.frames[0].callerStackTop = 3; }},
        {"caller name unterminated", [](GameState& g) { memset(g.snapshot.frames[0].callerName, 'x', 256); }},
        {"value type 3", [](GameState& g) { g.snapshot.stack[0].type = 3; }},
        {"reference past top", [](GameState& g) { g.snapshot.stack[4].word = 9 * 8; }},
        {"reference unaligned", [](GameState& g) { g.snapshot.stack[4].word = 4; }},
        {"text in the code, not a literal", [](GameState& g) { g.snapshot.stack[3].word += 1; }},
        {"text in the stack", [](GameState& g) { g.snapshot.stack[3].word = 8; }},
        {"text inside a store block", [](GameState& g) { g.snapshot.stack[1].word += 1; }},
        {"text past the store", [](GameState& g) { g.snapshot.stack[1].word = static_cast<int32_t>(ScriptStrings::kStoreBase + 20000); }},
        {"store larger than its room", [](GameState& g) { g.snapshot.textStoreUsed = 20000; }},
        {"store block length", [](GameState& g) { g.textStore[0] += 1; }},
        {"store block not terminated", [](GameState& g) { g.textStore[2 + 5] = 'x'; }},
        {"store text shorter than its block", [](GameState& g) { g.textStore[2 + 1] = 0; }},
    };

    for (const Corruption& c : table) {
        const MachineImage before = MachineImage::Take();
        LiveState() = *saved;
        c.apply(LiveState());
        EXPECT_FALSE(ScriptDriver::Restore()) << c.what;
        EXPECT_TRUE(MachineImage::Take() == before) << c.what;
        EXPECT_EQ(LiveState().machineRunning, 1) << c.what;
    }
    // The machine that refused them all still runs from where it was: its keywait passes, main
    // ends and starts again.
    VmHost::ClearRecords();
    VmHost::gAdvance = true;
    EXPECT_EQ(StepMessages(), Messages{});
    EXPECT_EQ(StepMessages(), (Messages{"start", "in g hello!"}));
    EXPECT_FALSE(ScriptMemory::HasError());

    // The table's control: the unchanged snapshot is accepted.
    LiveState() = *saved;
    EXPECT_TRUE(ScriptDriver::Restore());
}

TEST(Snapshot, ScriptChangedSinceTheSaveIsRefused)
{
    const std::unique_ptr<GameState> saved = RunIntoG();
    std::string changed = kScript;
    changed.replace(changed.find("\"lit\""), 5, "\"lot\"");
    ASSERT_TRUE(VmHost::Boot(changed));
    LiveState() = *saved;
    EXPECT_FALSE(ScriptDriver::Restore());
    EXPECT_EQ(ScriptDriver::CallDepth(), 0);
}

TEST(Snapshot, RestoreWithoutAScriptIsRefused)
{
    const std::unique_ptr<GameState> saved = RunIntoG();
    EXPECT_FALSE(VmHost::Boot("def notmain()\nend\n"));
    LiveState() = *saved;
    EXPECT_FALSE(ScriptDriver::Restore());
    EXPECT_EQ(LiveState().machineRunning, 0);
}

TEST(Snapshot, RestartEmptiesTheTextStore)
{
    RunIntoG();
    EXPECT_GT(ScriptStrings::UsedBytes(), 0u);
    ScriptDriver::Restart();
    EXPECT_EQ(ScriptStrings::UsedBytes(), 0u);
}

TEST(Snapshot, QuickLoadGoesOnAtTheRestoredNodeInTheSameStep)
{
    const char script[] = "def main()\n  print \"a\";\n  keywait;\n  quickload;\n  print \"no save\";\n  keywait;\nend\n";
    ASSERT_TRUE(VmHost::Boot(script));
    EXPECT_EQ(StepMessages(), Messages{"a"});
    const GameState saved = SavePointState();

    // No quick-save file: the script goes on with the next statement.
    VmHost::gAdvance = true;
    EXPECT_EQ(StepMessages(), Messages{"no save"});

    // With the file: the restored message is shown again in the same step, and the machine waits
    // at the keywait after it (the press was used up).
    ASSERT_TRUE(VmHost::Boot(script));
    EXPECT_EQ(StepMessages(), Messages{"a"});
    VmHost::gQuickSave = &saved;
    VmHost::gAdvance = true;
    EXPECT_EQ(StepMessages(), Messages{"a"});
    EXPECT_EQ(VmHost::CountCalls("Restore ok"), 1);
    EXPECT_EQ(StepMessages(), Messages{});

    // A save that does not fit is refused: the load changes nothing and the script goes on.
    GameState corrupt = saved;
    corrupt.snapshot.callDepth = 40;
    VmHost::gQuickSave = &corrupt;
    VmHost::gAdvance = true;
    EXPECT_EQ(StepMessages(), Messages{"no save"});
    EXPECT_EQ(VmHost::CountCalls("Restore refused"), 1);
}

struct OperandCase {
    const char* statements;
    uint32_t right, left; // the operand registers a save carries after them
};

class SnapshotOperands : public ::testing::TestWithParam<OperandCase> {};

TEST_P(SnapshotOperands, AreThoseOfTheLastAdditionComparisonOrDivision)
{
    // An addition and a comparison keep both integer operands; a division and a modulo the
    // right one alone; a subtraction and a multiplication neither.
    const OperandCase& c = GetParam();
    ASSERT_TRUE(VmHost::Boot(std::string("def main()\n  var x;\n  x = 3 + 4;\n  ") + c.statements +
                             "\n  print \"a\";\n  keywait;\nend\n"));
    EXPECT_EQ(StepMessages(), Messages{"a"});
    EXPECT_EQ(U32At(SavePointState(), 0x15808), c.right) << c.statements;
    EXPECT_EQ(U32At(SavePointState(), 0x1580C), c.left) << c.statements;
}

INSTANTIATE_TEST_SUITE_P(Table, SnapshotOperands, ::testing::Values(
    OperandCase{"x = 17 / 5;", 5, 3},
    OperandCase{"x = 17 % 6;", 6, 3},
    OperandCase{"x = 9 - 2;", 4, 3},
    OperandCase{"x = 9 * 2;", 4, 3},
    OperandCase{"x = 8 < 9;", 9, 8},
    OperandCase{"x = x + 1;", 1, 7}));

TEST(Snapshot, AStoreCopiesTheSpareBytesOfTheValue)
{
    // The push operations leave a value's three spare bytes as they were and a store copies all
    // eight bytes: spare bytes brought in by a loaded game reach the variable stored to.
    ASSERT_TRUE(VmHost::Boot("def main()\n  var x;\n  print \"a\";\n  keywait;\n  x = 7;\n  print \"b\";\n  keywait;\nend\n"));
    EXPECT_EQ(StepMessages(), Messages{"a"});
    auto saved = std::make_unique<GameState>(SavePointState());
    for (int i = 1; i < 4; ++i) memset(saved->snapshot.stack[i].unused, 0xA0 + i, sizeof saved->snapshot.stack[i].unused);
    ASSERT_TRUE(VmHost::Reboot());
    LiveState() = *saved;
    ASSERT_TRUE(ScriptDriver::Restore());
    // "a" again (its argument at 1 taken off), then x = 7: the reference pushed at 1, the 7 at 2.
    EXPECT_EQ(StepMessages(), Messages{"a"});
    VmHost::gAdvance = true;
    EXPECT_EQ(StepMessages(), Messages{"b"});
    const SnapshotValue& x = SavePointState().snapshot.stack[0];
    EXPECT_EQ(x.type, ValueInt);
    EXPECT_EQ(x.word, 7);
    for (uint8_t b : x.unused) EXPECT_EQ(b, 0xA2);
}
