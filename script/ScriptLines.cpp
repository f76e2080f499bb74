// The table from code addresses to source lines: one entry where the line or the file changes,
// searched by address.
#include "script/ScriptLines.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ScriptLines {

namespace {

struct Entry {
    ScriptAddr node; // first node written at this line
    int line;
    int file;        // index into gFiles
};

std::vector<Entry> gEntries;
std::vector<std::string> gFiles;
ScriptAddr gLastNode = kNoAddr;

int FileIndex(const char* file)
{
    const std::string name = file ? file : "?";
    for (size_t i = 0; i < gFiles.size(); ++i)
        if (gFiles[i] == name) return static_cast<int>(i);
    gFiles.push_back(name);
    return static_cast<int>(gFiles.size() - 1);
}

} // namespace

void Clear()
{
    gEntries.clear();
    gFiles.clear();
    gLastNode = kNoAddr;
}

void Note(ScriptAddr node, const char* file, int line)
{
    if (node == kNoAddr) return;
    gLastNode = std::max(gLastNode, node);
    if (!gEntries.empty()) {
        const Entry& last = gEntries.back();
        if (node < last.node) return; // out of order: the table only grows upwards
        if (last.line == line && gFiles[size_t(last.file)] == (file ? file : "?")) return;
    }
    gEntries.push_back({node, line, FileIndex(file)});
}

bool Find(ScriptAddr node, const char** file, int* line)
{
    *file = "?";
    *line = 0;
    if (node == kNoAddr || gEntries.empty() || node < gEntries.front().node || node > gLastNode) return false;
    const auto after = std::upper_bound(gEntries.begin(), gEntries.end(), node,
                                        [](ScriptAddr at, const Entry& e) { return at < e.node; });
    const Entry& e = *(after - 1);
    *file = gFiles[size_t(e.file)].c_str();
    *line = e.line;
    return true;
}

} // namespace ScriptLines
