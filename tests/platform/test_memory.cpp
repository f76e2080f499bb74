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

#if defined(__SANITIZE_ADDRESS__)
#define POOL_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_POISONED 1
#endif
#endif
#if POOL_POISONED
#include <sanitizer/asan_interface.h>
#endif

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

// In sanitizer builds the pool shows the sanitizer which of its bytes are in use.
#if POOL_POISONED
bool Poisoned(const void* p) { return __asan_address_is_poisoned(p) != 0; }

TEST_F(MemoryTest, SanitizerSeesOnlyTheBytesAskedFor)
{
    auto* a = static_cast<unsigned char*>(KILN_ALLOC(10, 1));
    auto* b = static_cast<unsigned char*>(KILN_ALLOC(32, 1));
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(Poisoned(a));
    EXPECT_FALSE(Poisoned(a + 9));
    EXPECT_TRUE(Poisoned(a + 10)); // the slack of the rounded block
    EXPECT_TRUE(Poisoned(a + 15));
    EXPECT_TRUE(Poisoned(b - 1));  // the next block's header
    EXPECT_FALSE(Poisoned(b + 31));
    EXPECT_TRUE(Poisoned(b + 32)); // free space after the last block
    KilnMemory::QuickFree(a);
    EXPECT_TRUE(Poisoned(a));      // a use after free
    // The freed bytes come back zeroed and usable, and the pool still walks its headers.
    auto* c = static_cast<unsigned char*>(KILN_ALLOC(16, 1));
    ASSERT_EQ(c, a);
    EXPECT_FALSE(Poisoned(c + 15));
    EXPECT_EQ(c[15], 0);
    KilnMemory::QuickFree(a + 16); // inside a live block: refused, and the block stays usable
    EXPECT_FALSE(Poisoned(c));
    KilnMemory::QuickFree(c);
    KilnMemory::QuickFree(b);
    EXPECT_EQ(KilnMemory::BlockCount(), 0u);
}

TEST_F(MemoryTest, SanitizerReportsAOneByteOverrunOfAPoolBlock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto* a = static_cast<unsigned char*>(KILN_ALLOC(10, 1));
    ASSERT_NE(a, nullptr);
    volatile unsigned char* v = a;
    v[9] = 1; // the last byte asked for is fine
    EXPECT_DEATH(v[10] = 1, "AddressSanitizer");
    KilnMemory::QuickFree(a);
}
#endif
