// The work-memory pool: zero fill, the bound, merging of freed neighbours, the leak list.
#include "platform/KilnLog.h"
#include "platform/KilnMemory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

struct MemoryTest : ::testing::Test {
    void SetUp() override
    {
        KilnMemory::Stop();
        ASSERT_TRUE(KilnMemory::Start(64 * 1024));
    }
    void TearDown() override { KilnMemory::Stop(); }
};

TEST_F(MemoryTest, BlocksAreZeroFilledEvenWhenReused)
{
    auto* a = static_cast<unsigned char*>(KILN_ALLOC(1000, 1));
    ASSERT_NE(a, nullptr);
    memset(a, 0xAB, 1000);
    KilnMemory::QuickFree(a);
    auto* b = static_cast<unsigned char*>(KILN_ALLOC(1000, 1));
    ASSERT_EQ(b, a); // first fit hands the same bytes back
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(b[i], 0) << i;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    KilnMemory::QuickFree(b);
}

TEST_F(MemoryTest, ThePoolIsBounded)
{
    EXPECT_EQ(KILN_ALLOC(64 * 1024 + 1, 2), nullptr);
    EXPECT_EQ(KILN_ALLOC(size_t(-1), 2), nullptr);
    std::vector<void*> blocks;
    while (void* p = KILN_ALLOC(4096, 2)) blocks.push_back(p);
    EXPECT_GE(blocks.size(), 14u);
    EXPECT_LE(blocks.size(), 16u);
    EXPECT_LE(KilnMemory::UsedBytes(), KilnMemory::PoolBytes());
    for (void* p : blocks) KilnMemory::QuickFree(p);
    EXPECT_EQ(KilnMemory::UsedBytes(), 0u);
    EXPECT_EQ(KilnMemory::BlockCount(), 0u);
}

TEST_F(MemoryTest, FreedNeighboursMergeIntoOneBlock)
{
    void* a = KILN_ALLOC(16 * 1024, 3);
    void* b = KILN_ALLOC(16 * 1024, 3);
    void* c = KILN_ALLOC(16 * 1024, 3);
    ASSERT_TRUE(a && b && c);
    // a and b freed in either order form one hole big enough for 30 KB in a's place.
    KilnMemory::QuickFree(b);
    KilnMemory::QuickFree(a);
    void* big = KILN_ALLOC(30 * 1024, 3);
    EXPECT_EQ(big, a);
    KilnMemory::QuickFree(big);
    KilnMemory::QuickFree(c);
    // Everything merged back: nearly the whole pool fits again.
    void* all = KILN_ALLOC(60 * 1024, 3);
    EXPECT_NE(all, nullptr);
    KilnMemory::QuickFree(all);
}

TEST_F(MemoryTest, FreeOfForeignOrNullPointersIsIgnored)
{
    int local = 0;
    KilnMemory::QuickFree(nullptr);
    KilnMemory::QuickFree(&local);
    void* a = KILN_ALLOC(64, 4);
    KilnMemory::QuickFree(a);
    KilnMemory::QuickFree(a); // a second free of the same block
    EXPECT_EQ(KilnMemory::BlockCount(), 0u);
    EXPECT_EQ(KilnMemory::UsedBytes(), 0u);
}

TEST_F(MemoryTest, BlocksStillHeldAtStopAreListedInTheLog)
{
    char folder[] = "/tmp/sable-memlogXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string name = std::string(folder) + "/log";
    ASSERT_TRUE(KilnLog::Open(name.c_str()));
    void* kept = KILN_ALLOC(100, 0x1234);
    ASSERT_NE(kept, nullptr);
    size_t seen = 0;
    KilnMemory::ForEachBlock([](const void*, size_t size, uint32_t tag, const char*, int, void* user) {
        if (tag == 0x1234 && size >= 100) ++*static_cast<size_t*>(user);
    }, &seen);
    EXPECT_EQ(seen, 1u);
    KilnMemory::Stop();
    KilnLog::Close();
    std::ifstream in(name + ".html");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("tag 4660"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("test_memory.cpp"), std::string::npos);
    unlink((name + ".html").c_str());
    rmdir(folder);
}

TEST(MemoryDefault, AllocBeforeStartMakesADefaultPool)
{
    KilnMemory::Stop();
    void* p = KILN_ALLOC(10, 5);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(KilnMemory::PoolBytes(), 64u << 20);
    // A second start fails while a block is held.
    EXPECT_FALSE(KilnMemory::Start(1 << 20));
    KilnMemory::QuickFree(p);
    EXPECT_TRUE(KilnMemory::Start(1 << 20));
    KilnMemory::Stop();
}

} // namespace
