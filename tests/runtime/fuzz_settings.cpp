// Arbitrary bytes as the three settings files: reading, writing back and the seen tests must
// never crash, overrun a fixed field or loop; the bytes as a seen-list name must read back as
// written or be refused. The bytes come first and a complete settings file
// after them, so that keys the bytes form win over the complete file's and every path is reached.
#include "platform/Kiln.h"
#include "runtime/SystemManager.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Fixture(const char* name)
{
    std::ifstream in(std::string(SABLE_FIXTURE_DIR) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int Quiet(uint32_t, const char*, const char*) { return Kiln::IDOK; }

void Fill(CIniFile& ini, const std::string& text)
{
    ini = CIniFile();
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ini.ParseLine(line);
        start = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Kiln::SetMessageBoxHook(Quiet);
    static const std::string main = Fixture("sablewick.ini"), scene = Fixture("scene.ini"),
                             picture = Fixture("picture.ini");
    const std::string text(reinterpret_cast<const char*>(data), size);
    Fill(SystemManager::SettingsIni, text + "\n" + main);
    Fill(SystemManager::SceneIni, text + "\n" + scene);
    Fill(SystemManager::PictureIni, text + "\n" + picture);
    gSettings = SystemSettings{};
    SystemManager::ClearSeenLists();
    if (SystemManager::ExchangeSettings(CIniFile::Read)) {
        SystemManager::ExchangeSettings(CIniFile::Write);
        (void)SystemManager::SettingsIni.Text(SystemManager::SettingsComment);
    }
    (void)SystemManager::HasPictureKey(text.substr(0, 100).c_str());
    (void)SystemManager::HasSceneKey(text.substr(0, 100).c_str());

    // Whatever a name holds, a seen list that stores it reads back as the same list: the name
    // comes back whole and no line of it becomes a section or a key of its own.
    const std::string name = text.substr(0, text.find('\0'));
    CIniFile& scenes = SystemManager::SceneIni;
    const size_t sections = scenes.Sections().size();
    const bool stored = scenes.SetValue("Scenes", "Key[000]", name);
    CIniFile back;
    Fill(back, scenes.Text(SystemManager::SettingsComment));
    std::string value;
    const bool found = back.GetValue("Scenes", "Key[000]", &value);
    if (back.Sections().size() != sections + (sections == 0 && stored ? 1 : 0) || (stored && (!found || value != name)))
        __builtin_trap();
    return 0;
}
