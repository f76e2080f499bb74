// The resource loader: the loose file at the path, else the bare name in the folder's pack.
#include "FileTestUtil.h"

#include "files/CResourceLoader.h"

namespace {

// Starts from a non-null buffer: a refusal must set it back to null.
std::string LoadResource(const char* path)
{
    void* buffer = reinterpret_cast<void*>(1);
    size_t size = 0;
    const bool loaded = CResourceLoader::Load(path, &buffer, &size);
    return TakeLoaded(loaded, buffer, size);
}

} // namespace

TEST(ResourcePaths, PackAndEntryOfAPath)
{
    struct Case {
        const char* path;
        const char* pack;
        const char* entry;
    };
    // The last separator divides folder from entry, and the folder plus ".bin" names the pack. A
    // drive prefix is dropped, and a path with no folder gives the pack ".bin".
    const Case cases[] = {
        {"parts\\galleryparts.tga", "parts.bin", "galleryparts.tga"},
        {"parts/galleryparts.tga", "parts.bin", "galleryparts.tga"},
        {"a\\b\\c.tga", "a\\b.bin", "c.tga"},
        {"noFolder.tga", ".bin", "noFolder.tga"},
        {"C:pic\\x.tga", "pic.bin", "x.tga"},
        {"\x95\x5C\\x.tga", "\x95\x5C.bin", "x.tga"},
        {"dir\\\x95\x5C.tga", "dir.bin", "\x95\x5C.tga"},  // the trail byte is no separator
    };
    for (const Case& c : cases) {
        char pack[256], entry[256];
        CResourceLoader::SplitPackPath(c.path, pack, sizeof pack, entry, sizeof entry);
        EXPECT_STREQ(pack, c.pack) << c.path;
        EXPECT_STREQ(entry, c.entry) << c.path;
    }
}

class ResourceTest : public FileTest {};

TEST_F(ResourceTest, LooseFileBeforePackEntry)
{
    // The same name holds different text in the folder and in the pack, so the result tells which
    // source was used.
    WriteOsFile("parts/both.tga", "loose");
    WritePack("parts.bin", {{"both.tga", Bytes("pack"), false}, {"PackOnly.tga", Bytes("from the pack"), true}});
    WritePack("a/b.bin", {{"deep.tga", Bytes("deep entry"), false}});
    WritePack(".bin", {{"bare.tga", Bytes("bare entry"), false}});
    const std::pair<const char*, const char*> cases[] = {
        {"parts\\both.tga", "loose"},
        {"PARTS\\BOTH.TGA", "loose"},
        {"parts\\packonly.tga", "from the pack"},
        {"parts/PACKONLY.TGA", "from the pack"},
        {"a\\b\\deep.tga", "deep entry"},
        {"bare.tga", "bare entry"},
        {"parts\\none.tga", "<none>"},
        {"..\\parts\\both.tga", "<none>"},
        {"\\parts\\both.tga", "<none>"},
    };
    // The last two paths lead out of the folder or start at a root. They give nothing, even though
    // parts/both.tga exists.
    for (const auto& [path, expect] : cases) EXPECT_EQ(LoadResource(path), expect) << path;
    // Null results are refused here even for a file that exists, unlike LoadFromPack, where they
    // ask only whether the entry is there.
    EXPECT_FALSE(CResourceLoader::Load("parts\\both.tga", nullptr, nullptr));
}

TEST_F(ResourceTest, DamagedEntryIsNoResult)
{
    std::vector<uint8_t> pack = MakePack({{"x.tga", Bytes("good bytes"), false}});
    // Data comes after the header and table, so changing the last byte leaves the entry findable
    // but its contents wrong.
    pack.back() ^= 0x40;
    WriteOsFile("parts.bin", std::string(pack.begin(), pack.end()));
    // No loose file exists here, so the damaged entry is the only source, and its bytes must not
    // be handed out.
    EXPECT_EQ(LoadResource("parts\\x.tga"), "<none>");
}
