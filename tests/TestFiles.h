// Whole-file helpers shared by the test suites: read and write a file as one string, ask
// whether it exists, count the places a text stands in a file (log lines), replace or remove
// one key's line in an INI text, and a scratch folder that lives as long as the process.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace testfiles {

// The file's bytes, or an empty string when it cannot be read.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Makes a fresh folder /tmp/<prefix>-XXXXXX the current directory for the rest of the process
// (for suites whose fixture lives once a process); the folder and what it holds are removed
// when the process ends. False when it cannot be made or entered. Call it once a process.
inline bool EnterProcessScratchFolder(const char* prefix)
{
    static std::string folder;
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) return false;
    if (chdir(pattern.c_str()) != 0) {
        rmdir(pattern.c_str());
        return false;
    }
    const bool first = folder.empty();
    folder = pattern;
    if (first)
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(folder, error);
        });
    return true;
}

// How many times text stands in the file (overlapping places counted).
inline int CountInFile(const std::string& path, const std::string& text)
{
    const std::string all = ReadFile(path);
    int n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

// The INI text with the line "key=..." inside [section] replaced by "key=value" (CR LF ended),
// or taken out when value is null. Other lines keep their bytes.
inline std::string EditIniKey(const std::string& text, const std::string& section, const std::string& key,
                              const char* value)
{
    std::stringstream in(text);
    std::string line, out, current;
    while (std::getline(in, line)) {
        std::string bare = line;
        if (!bare.empty() && bare.back() == '\r') bare.pop_back();
        if (!bare.empty() && bare[0] == '[') current = bare.substr(1, bare.size() - 2);
        if (current == section && bare.compare(0, key.size() + 1, key + "=") == 0) {
            if (value) out += key + "=" + value + "\r\n";
            continue;
        }
        out += line + "\n";
    }
    return out;
}

} // namespace testfiles
