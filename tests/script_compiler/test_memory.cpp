// Script memory: block layout, the bump allocator, growth in place, the refused allocation and
// the symbol hash.
#include "CompilerFixture.h"

namespace {

TEST_F(CompilerTest, BlockLayout)
{
    EXPECT_EQ(ScriptMemory::kBlockBytes, 6291456u);
    EXPECT_EQ(ScriptMemory::kStackBytes, 16384u);
    EXPECT_EQ(ScriptMemory::StackLimit() - ScriptMemory::StackBase(), 2048);
    EXPECT_EQ(ScriptMemory::Top(), ScriptMemory::kCodeStart);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ScriptMemory::Base()) % 8, 0u);
    EXPECT_EQ(ScriptMemory::ToOffset(ScriptMemory::ToPtr(1234)), 1234u);
    EXPECT_EQ(ScriptMemory::AtOrNull<ScriptNode>(kNoAddr), nullptr);
}

TEST_F(CompilerTest, AllocAlignsAndZeroes)
{
    const ScriptAddr a = ScriptMemory::Alloc(3);
    const ScriptAddr b = ScriptMemory::Alloc(20);
    EXPECT_EQ(a, ScriptMemory::kCodeStart);
    EXPECT_EQ(b, a + 8);
    memset(ScriptMemory::ToPtr(b), 0xAB, 20);
    ScriptMemory::ResetCodeArea();
    const ScriptAddr c = ScriptMemory::Alloc(3);
    const ScriptAddr d = ScriptMemory::Alloc(20);
    EXPECT_EQ(d, b);
    for (int i = 0; i < 20; i++) EXPECT_EQ(ScriptMemory::At<uint8_t>(d)[i], 0);
    (void)c;
}

TEST_F(CompilerTest, GrowExtendsTheLastBlockInPlaceElseCopies)
{
    ScriptAddr a = ScriptMemory::Alloc(4);
    memcpy(ScriptMemory::ToPtr(a), "abcd", 4);
    EXPECT_EQ(ScriptMemory::Grow(a, 4, 100), a);
    const ScriptAddr other = ScriptMemory::Alloc(8);
    const ScriptAddr moved = ScriptMemory::Grow(a, 100, 200);
    EXPECT_GT(moved, other);
    EXPECT_EQ(memcmp(ScriptMemory::ToPtr(moved), "abcd", 4), 0);
}

TEST_F(CompilerTest, RefusedAllocationWritesNothingAndReportsOnce)
{
    ScriptMemory::ClearError();
    const ScriptAddr big = ScriptMemory::Alloc(ScriptMemory::kBlockBytes - ScriptMemory::kCodeStart - 16);
    ASSERT_NE(big, kNoAddr);
    const ScriptAddr top = ScriptMemory::Top();
    EXPECT_EQ(ScriptMemory::Alloc(64), kNoAddr);
    EXPECT_EQ(ScriptMemory::Alloc(64), kNoAddr);
    EXPECT_EQ(ScriptMemory::Grow(big, 100, 200), kNoAddr);
    EXPECT_EQ(ScriptMemory::TryAlloc(64), kNoAddr);
    EXPECT_EQ(ScriptMemory::Top(), top);
    ASSERT_EQ(TestBoxes().size(), 1u);
    EXPECT_EQ(TestBoxes()[0].caption, "コンパイルエラー");
    EXPECT_NE(TestBoxes()[0].text.find("スクリプトオーバーフロー"), std::string::npos);
    EXPECT_TRUE(ScriptMemory::HasError());
    EXPECT_NE(ScriptMemory::Alloc(16), kNoAddr); // what is left still fits
}

TEST_F(CompilerTest, NameHashBuckets)
{
    // Buckets worked out by hand from the byte sums.
    const struct {
        std::string name;
        uint32_t bucket;
    } cases[] = {
        {"ab", 13},                 // 97 + 98 * 256 = 25185
        {"a", 4},
        {"", 0},
        {"main", 3},
        {"abcd", 13},               // the fourth byte shifted by 24
        {"\xE0", 7},                // bytes are unsigned: 224
        {std::string(8, '\xFF'), 2}, // 2 x 0xFFFFFFFF wraps to 0xFFFFFFFE
        {std::string(31, 'x'), 25},
        {std::string(32, 'x'), 23},
        {std::string(40, 'x'), 23}, // only the first 32 bytes count
    };
    for (const auto& c : cases) EXPECT_EQ(CScriptCompiler::HashName(c.name.c_str()), c.bucket) << c.name;

    // 'j' = 106 is bucket 13 too: two names of one chain still resolve apart.
    ASSERT_NE(Compile("def main() var ab, j; ab = 1; j = 2; end"), nullptr) << BoxesText();
    EXPECT_NE(Listing("main").find("LoadAddress    slot 1 scalar"), std::string::npos);
}

} // namespace
