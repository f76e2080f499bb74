// Shared fixture of the file-layer tests: a private folder made the current directory for the
// test, the file layer started on it, and helpers to make files and archives there.
#pragma once
#include "files/KilnFile.h"
#include "files/PackWriter.h"
#include "platform/KilnMemory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline std::string Text(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

inline void WriteOsFile(const std::string& osPath, const std::string& content)
{
    const std::filesystem::path path(osPath);
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream(osPath, std::ios::binary) << content;
}

inline std::string ReadOsFile(const std::string& osPath)
{
    std::ifstream in(osPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a loader call left: the bytes it handed out (given back to the pool here), or "<none>"
// when it refused, in which case it must have handed out no buffer.
inline std::string TakeLoaded(bool loaded, void* buffer, size_t size)
{
    if (!loaded) {
        EXPECT_EQ(buffer, nullptr);
        return "<none>";
    }
    std::string s = Text(buffer, size);
    KilnMemory::QuickFree(buffer);
    return s;
}

inline std::vector<uint8_t> MakePack(const std::vector<PackWriter::Entry>& entries)
{
    std::vector<uint8_t> archive;
    std::string error;
    EXPECT_TRUE(PackWriter::Build(entries, &archive, &error)) << error;
    return archive;
}

inline void WritePack(const std::string& osPath, const std::vector<PackWriter::Entry>& entries)
{
    const std::vector<uint8_t> archive = MakePack(entries);
    WriteOsFile(osPath, std::string(archive.begin(), archive.end()));
}

// Every test runs in a fresh folder of its own; the layer starts on "data" and "data.bin" and
// every buffer it handed out must have been given back by the end.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/sable-files-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        ASSERT_TRUE(KilnFile::Init("data", "data.bin"));
        blocks_ = KilnMemory::BlockCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(KilnMemory::BlockCount(), blocks_) << "a buffer was left allocated";
        KilnFile::Shutdown();
        std::filesystem::current_path(oldCwd_);
        std::filesystem::remove_all(folder_);
    }

    // Loads through the layer and hands back the bytes (or "<none>").
    static std::string LoadText(int category, const char* name)
    {
        void* buffer = nullptr;
        size_t size = 0;
        const bool loaded = KilnFile::Load(category, name, &buffer, &size);
        return TakeLoaded(loaded, buffer, size);
    }

    std::string folder_;
    std::filesystem::path oldCwd_;
    size_t blocks_ = 0;
};
