// Code generation: golden disassembly listings and the scoping and call rules behind them.
#include "CompilerFixture.h"

#include <algorithm>

namespace {

// Compiles short scripts held in memory and checks the generated code, either as a whole text
// listing or as chosen opcodes, operands, slots and node addresses. The table rows drive one
// parameterised test: a row sets the novel mode, its source is compiled as test.txt, and the
// listing of one named function must match exactly, spacing and final newline included. The tests
// after it walk the compiled node chain directly. They share the compiler's static state and one
// code area, which the fixture resets before a test starts but not between two compiles inside it.
struct Golden {
    const char* name;
    const char* source; // UTF-8
    // With false, a novelmode statement emits no node at all, as the NovelModeSwitchedOff row
    // shows.
    bool novel;         // Adventure/UseNovelMode
    // Picks which function to list, so one source can serve two rows: the by-reference pair checks
    // callee f and caller main separately.
    const char* function;
    const char* listing;
};

// Jump targets are node indexes within the function. A jump marked push leaves the tested value
// for its target: in ShortCircuits a false a jumps from 2 to 4, where JumpIfTrue tests that same
// value. Array and by-reference accesses take an index pushed before the address, 0 when the
// source gives none. The closing PushConst 0 and Return are emitted even after an explicit return,
// and a loop keeps its own back jump after a continue, as nodes 15 and 16 of WhileBreakContinue
// show.
const Golden kGoldens[] = {
    {"EmptyBody", "def main() end", false, "main",
     R"(def main params 0 slots 0
   0  PushConst      int 0
   1  Return
)"},
    {"Assignment", "def main() var a; a = 5; end", false, "main",
     R"(def main params 0 slots 1
   0  LoadAddress    slot 0 scalar
   1  PushConst      int 5
   2  Store
   3  Pop
   4  PushConst      int 0
   5  Return
)"},
    {"ShortCircuits", "def main() var a, b, c; c = a && b || 0; end", false, "main",
     R"(def main params 0 slots 3
   0  LoadAddress    slot 2 scalar
   1  LoadVar        slot 0 scalar
   2  JumpIfFalse    -> 4 push
   3  LoadVar        slot 1 scalar
   4  JumpIfTrue     -> 6 push
   5  PushConst      int 0
   6  Store
   7  Pop
   8  PushConst      int 0
   9  Return
)"},
    {"IfElse", "def main() var a; if a == 1 then a = 2; end else a = 3; end end", false, "main",
     R"(def main params 0 slots 1
   0  LoadVar        slot 0 scalar
   1  PushConst      int 1
   2  Compare        ==
   3  JumpIfFalse    -> 9
   4  LoadAddress    slot 0 scalar
   5  PushConst      int 2
   6  Store
   7  Pop
   8  Jump           -> 13
   9  LoadAddress    slot 0 scalar
  10  PushConst      int 3
  11  Store
  12  Pop
  13  PushConst      int 0
  14  Return
)"},
    {"WhileBreakContinue",
     "def main() var i; while i < 10 do if i == 5 then break; end i = i + 1; continue; end end", false, "main",
     R"(def main params 0 slots 1
   0  LoadVar        slot 0 scalar
   1  PushConst      int 10
   2  Compare        <
   3  JumpIfFalse    -> 17
   4  LoadVar        slot 0 scalar
   5  PushConst      int 5
   6  Compare        ==
   7  JumpIfFalse    -> 9
   8  Jump           -> 17
   9  LoadAddress    slot 0 scalar
  10  LoadVar        slot 0 scalar
  11  PushConst      int 1
  12  Add
  13  Store
  14  Pop
  15  Jump           -> 0
  16  Jump           -> 0
  17  PushConst      int 0
  18  Return
)"},
    {"ByReferenceCalleeIndexes", "def f(x&, n) x[1] = n; return x; end\ndef main() var a[3]; f(a, 2); end", false,
     "f",
     R"(def f params 2 (ref val) slots 2
   0  PushConst      int 1
   1  LoadAddress    slot 0 ref
   2  LoadVar        slot 1 scalar
   3  Store
   4  Pop
   5  PushConst      int 0
   6  LoadVar        slot 0 ref
   7  Return
   8  PushConst      int 0
   9  Return
)"},
    {"ByReferenceCallWithArray", "def f(x&, n) x[1] = n; return x; end\ndef main() var a[3]; f(a, 2); end", false,
     "main",
     R"(def main params 0 slots 3
   0  PushConst      int 0
   1  LoadAddress    slot 0 array
   2  PushConst      int 2
   3  Call           f args 2
   4  Pop
   5  PushConst      int 0
   6  Return
)"},
    {"Wait", "def main() wait; wait 30; end", false, "main",
     R"(def main params 0 slots 0
   0  WaitSet        args 0
   1  WaitCount      args 0
   2  PushConst      int 30
   3  WaitSet        args 1
   4  WaitCount      args 0
   5  PushConst      int 0
   6  Return
)"},
    {"GetButton", "def main() var r; r = getbutton; getbutton; end", false, "main",
     R"(def main params 0 slots 1
   0  LoadAddress    slot 0 scalar
   1  GetButtonReset args 0
   2  GetButton      args 0
   3  Store
   4  Pop
   5  GetButtonReset args 0
   6  GetButton      args 0
   7  Pop
   8  PushConst      int 0
   9  Return
)"},
    {"TextBlockNormal", "def main()\nあいう えお\nかき\n\nend", false, "main",
     R"(def main params 0 slots 0
   0  PushConst      str "あいうえお\nかき"
   1  Print          args 1
   2  NextLine       args 0
   3  PushConst      int 0
   4  Return
)"},
    {"TextBlockNovel", "def main() novelmode; あい\n\nう\n\nnormalmode;\nえ\n\nnovelmode;\nお\n\nend", true, "main",
     R"(def main params 0 slots 0
   0  NovelMode      args 0
   1  PushConst      str "あい"
   2  Print          args 1
   3  NextLine       args 0
   4  PushConst      str "\n\nう"
   5  Print          args 1
   6  NextLine       args 0
   7  NormalMode     args 0
   8  PushConst      str "え"
   9  Print          args 1
  10  NextLine       args 0
  11  NovelMode      args 0
  12  PushConst      str "\n\nお"
  13  Print          args 1
  14  NextLine       args 0
  15  PushConst      int 0
  16  Return
)"},
    {"NovelModeSwitchedOff", "def main() novelmode; あい\n\nend", false, "main",
     R"(def main params 0 slots 0
   0  PushConst      str "あい"
   1  Print          args 1
   2  NextLine       args 0
   3  PushConst      int 0
   4  Return
)"},
};

class GoldenTest : public CompilerTest, public ::testing::WithParamInterface<Golden> {};

TEST_P(GoldenTest, Listing)
{
    const Golden& g = GetParam();
    // Has to come before Compile, since the mode changes the code generated; SetUp has already put
    // it back to false after any earlier row.
    CScriptCompiler::SetUseNovelMode(g.novel);
    ASSERT_NE(Compile(g.source), nullptr) << BoxesText();
    EXPECT_TRUE(TestBoxes().empty()) << BoxesText();
    EXPECT_FALSE(ScriptMemory::HasError());
    // Listing returns an empty string for an unknown function, so a mistyped name in a row fails
    // here as a mismatch instead of dereferencing null.
    EXPECT_EQ(Listing(g.function), g.listing);
}

// Row names become test names, so GoogleTest needs them unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Codegen, GoldenTest, ::testing::ValuesIn(kGoldens),
                         [](const ::testing::TestParamInfo<Golden>& info) { return std::string(info.param.name); });

TEST_F(CompilerTest, CommandsCarryTheirArgumentCount)
{
    ScriptFunction* main = Compile(
        "def main() bgm \"a\", 1, 2; stopbgm; clearpicture 3; leaf; picture 1, \"b\"; quit; load; "
        "colorfilter 1, 2, 3; setglobalflag 1; end");
    ASSERT_NE(main, nullptr) << BoxesText();
    std::vector<std::pair<int32_t, int32_t>> commands;
    // Relies on the opcode order: commands sit at OpPrint or above, while the PushConst nodes for
    // arguments and the final Return sit below and are skipped.
    for (const ScriptNode* n : Nodes(main))
        if (n->opcode >= OpPrint) commands.push_back({n->opcode, n->operand});
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {OpBgm, 3}, {OpStopBgm, 0}, {OpClearPicture, 1}, {OpLeaf, 0},        {OpPicture, 2},
        {OpQuit, 0}, {OpLoadScreen, 0}, {OpColorFilter, 3}, {OpSetGlobalFlag, 1}};
    EXPECT_EQ(commands, expected);
}

// A command that yields a value needs a Pop when used as a statement, or the value would stay on
// the stack. Here checkcg "a" becomes PushConst, CheckCg, Pop; the last PushConst and Return are
// the implicit ending.
TEST_F(CompilerTest, ValueCommandsAsStatementsDropTheirValue)
{
    ScriptFunction* main = Compile("def main() getselect; checkcg \"a\"; checkscene \"b\"; end");
    ASSERT_NE(main, nullptr) << BoxesText();
    const std::vector<int32_t> expected = {OpGetSelect, OpPop,      OpPushConst, OpCheckCg, OpPop, OpPushConst,
                                           OpCheckScene, OpPop, OpPushConst, OpReturn};
    EXPECT_EQ(Opcodes(main), expected);
}

TEST_F(CompilerTest, BlockScopesAndSlots)
{
    // A variable of a "begin" block is gone after its "end"; a sibling block may declare the
    // same name again and takes new slots; a local hides a parameter of the same name.
    ScriptFunction* main = Compile(
        "def f(p) var p; p = 1; end\n"
        "def main() begin var x; x = 1; end begin var x[2]; x[1] = 2; end end");
    ASSERT_NE(main, nullptr) << BoxesText();
    // The first x takes slot 0 and x[2] takes slots 1 and 2, making 3; reusing slot 0 for the
    // second block would give 2.
    EXPECT_EQ(main->slotCount, 3);
    EXPECT_NE(Listing("main").find("LoadAddress    slot 1 array"), std::string::npos) << Listing("main");
    // Parameter p holds slot 0, so an address of slot 1 proves that the assignment reaches the
    // local p.
    EXPECT_NE(Listing("f").find("LoadAddress    slot 1 scalar"), std::string::npos) << Listing("f");

    // SetUp ran only once, so the second compile needs its own reset; the boxes must be empty for
    // index 0 below to be this compile's first message. Pointers from the first compile must not
    // be used past the reset.
    TestBoxes().clear();
    ScriptMemory::ResetCodeArea();
    Compile("def main() begin var x; end x = 1; end");
    ASSERT_FALSE(TestBoxes().empty());
    EXPECT_EQ(TestBoxes()[0].text, "[test.txt](1行目) : 式に不正な要素が含まれています");
}

// Inside the block, wait is a variable and gives the first four opcodes, an ordinary assignment.
// After the block's end it is a command again, so wait 2 gives PushConst, WaitSet, WaitCount.
TEST_F(CompilerTest, VariablesMayHideKeywordsUntilTheirListEnds)
{
    ASSERT_NE(Compile("def main() begin var wait; wait = 3; end wait 2; end"), nullptr) << BoxesText();
    EXPECT_TRUE(TestBoxes().empty()) << BoxesText();
    const std::vector<int32_t> expected = {OpLoadAddress, OpPushConst, OpStore,     OpPop,   OpPushConst,
                                           OpWaitSet,     OpWaitCount, OpPushConst, OpReturn};
    EXPECT_EQ(Opcodes(Find("main")), expected);
}

TEST_F(CompilerTest, RecursionAndTenParameters)
{
    ScriptFunction* main = Compile(
        "def f(a, b, c, d, e, g, h, i, j, k) return f(a, b, c, d, e, g, h, i, j, k); end\n"
        "def main() f(1, 2, 3, 4, 5, 6, 7, 8, 9, 10); end");
    ASSERT_NE(main, nullptr) << BoxesText();
    EXPECT_TRUE(TestBoxes().empty()) << BoxesText();
    ScriptFunction* f = Find("f");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->paramCount, 10);
    // Parameters occupy slots themselves, so ten parameters and no locals make exactly ten.
    EXPECT_EQ(f->slotCount, 10);
    // The call node points at the record.
    for (const ScriptNode* n : Nodes(f)) {
        if (n->opcode == OpCall) {
            EXPECT_EQ(ScriptMemory::At<ScriptFunction>(n->pointer), f);
        }
    }
}

// Assignment groups from the right, and Store leaves its value behind for further use. The address
// of a is loaded first, then a = 1 runs and its value serves as the index of b, then 2 is stored
// into that element and again into a. One Pop drops the final value.
TEST_F(CompilerTest, AssignmentChainsAndIndexAssignments)
{
    ASSERT_NE(Compile("def main() var a, b[2]; a = b[a = 1] = 2; end"), nullptr) << BoxesText();
    const std::vector<int32_t> expected = {OpLoadAddress, OpLoadAddress, OpPushConst, OpStore, OpLoadAddress,
                                           OpPushConst,   OpStore,       OpStore,     OpPop,   OpPushConst,
                                           OpReturn};
    EXPECT_EQ(Opcodes(Find("main")), expected);
}

TEST_F(CompilerTest, LabelsNeverSurviveAndJumpsLandInsideTheFunction)
{
    ScriptFunction* main = Compile(
        "def main() var i, j; while i < 3 do while j < 3 do if j then continue; end else break; end end "
        "if i || j && i then i = 1; end end end");
    ASSERT_NE(main, nullptr) << BoxesText();
    std::vector<ScriptAddr> nodes;
    // Addresses are gathered before any jump is checked, because a forward jump such as a break
    // points at a node later in the chain.
    for (ScriptAddr a = main->code; a != kNoAddr; a = ScriptMemory::At<ScriptNode>(a)->next) nodes.push_back(a);
    for (ScriptAddr a : nodes) {
        const ScriptNode* n = ScriptMemory::At<ScriptNode>(a);
        EXPECT_NE(n->opcode, OpLabel);
        // These opcodes keep a node address in pointer; OpCall is left out because its pointer
        // refers to a function record, not to a node.
        if (n->opcode == OpJump || n->opcode == OpJumpIfFalse || n->opcode == OpJumpIfTrue) {
            EXPECT_NE(std::find(nodes.begin(), nodes.end(), n->pointer), nodes.end());
        }
    }
}

TEST_F(CompilerTest, CodeAreaLayout)
{
    ASSERT_NE(Compile("def main() print \"x\"; end"), nullptr);
    ScriptFunction* main = Find("main");
    // Turns the pointer back into an offset in the script block, the form in which node links and
    // the area's bounds are expressed.
    const ScriptAddr fn = ScriptMemory::ToOffset(main);
    EXPECT_GE(fn, ScriptMemory::kCodeStart);
    EXPECT_EQ(fn % 8, 0u);
    for (ScriptAddr a = main->code; a != kNoAddr; a = ScriptMemory::At<ScriptNode>(a)->next) {
        EXPECT_EQ(a % 8, 0u);
        // Top is an exclusive bound: a node starting at or beyond it would lie outside the space
        // already allocated.
        EXPECT_LT(a, ScriptMemory::Top());
    }
}

} // namespace
