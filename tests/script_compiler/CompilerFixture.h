// Test fixture for the script compiler: in-memory source files (written as UTF-8 here and
// stored as Shift-JIS), every message box captured, a fresh code area per test.
#pragma once
#include "platform/Kiln.h"
#include "platform/ShiftJis.h"
#include "script/CScriptCompiler.h"
#include "script/ScriptDisasm.h"
#include "script/ScriptMemory.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

struct CapturedBox {
    std::string caption; // UTF-8
    std::string text;    // UTF-8
};

inline std::map<std::string, std::string>& TestFiles()
{
    static std::map<std::string, std::string> files;
    return files;
}

inline std::vector<CapturedBox>& TestBoxes()
{
    static std::vector<CapturedBox> boxes;
    return boxes;
}

inline bool TestLoader(const char* name, std::vector<uint8_t>& out)
{
    const auto it = TestFiles().find(name);
    if (it == TestFiles().end()) return false;
    out.assign(it->second.begin(), it->second.end());
    return true;
}

inline int TestBoxHook(uint32_t, const char* caption, const char* text)
{
    TestBoxes().push_back({Sjis::ToUtf8(caption), Sjis::ToUtf8(text)});
    return Kiln::IDOK;
}

class CompilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ScriptMemory::IsReady()) {
            ASSERT_TRUE(ScriptMemory::Init(__FILE__, __LINE__));
        }
        ScriptMemory::ResetCodeArea();
        TestFiles().clear();
        TestBoxes().clear();
        CScriptCompiler::SetSourceLoader(&TestLoader);
        CScriptCompiler::SetUseNovelMode(false);
        previousHook_ = Kiln::SetMessageBoxHook(&TestBoxHook);
    }
    void TearDown() override
    {
        Kiln::SetMessageBoxHook(previousHook_);
        CScriptCompiler::SetSourceLoader(nullptr);
    }

    // A file given as UTF-8 text, stored as Shift-JIS bytes.
    static void AddFile(const std::string& name, const std::string& utf8)
    {
        TestFiles()[Sjis::FromUtf8(name)] = Sjis::FromUtf8(utf8);
    }
    static void AddRawFile(const std::string& name, const std::string& bytes) { TestFiles()[name] = bytes; }

    // Compiles the UTF-8 source as "test.txt".
    static ScriptFunction* Compile(const std::string& utf8)
    {
        AddFile("test.txt", utf8);
        return CScriptCompiler::CompileFile("test");
    }

    // The function called name in the last compile, or null.
    static ScriptFunction* Find(const char* name)
    {
        for (int i = 0; i < CScriptCompiler::FunctionCount(); i++) {
            ScriptFunction* fn = CScriptCompiler::FunctionAt(i);
            if (strcmp(ScriptMemory::At<char>(fn->name), name) == 0) return fn;
        }
        return nullptr;
    }

    // The listing of function name after a compile, or "" when there is none.
    static std::string Listing(const char* name)
    {
        const ScriptFunction* fn = Find(name);
        return fn ? ScriptDisasm::Function(fn) : "";
    }

    // The function's nodes in code order.
    static std::vector<const ScriptNode*> Nodes(const ScriptFunction* fn)
    {
        std::vector<const ScriptNode*> nodes;
        for (ScriptAddr a = fn->code; a != kNoAddr; a = ScriptMemory::At<ScriptNode>(a)->next)
            nodes.push_back(ScriptMemory::At<ScriptNode>(a));
        return nodes;
    }

    // Opcodes of a function's nodes, in order.
    static std::vector<int32_t> Opcodes(const ScriptFunction* fn)
    {
        std::vector<int32_t> ops;
        for (const ScriptNode* n : Nodes(fn)) ops.push_back(n->opcode);
        return ops;
    }

    static std::string BoxesText()
    {
        std::string s;
        for (const CapturedBox& b : TestBoxes()) s += "[" + b.caption + "] " + b.text + "\n";
        return s;
    }

    Kiln::MessageBoxHook previousHook_ = nullptr;
};
