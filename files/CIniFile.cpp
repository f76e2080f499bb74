// INI text: parsing line by line, the typed exchange and the whole-file write.
#include "files/CIniFile.h"

#include "files/AtomicFile.h"
#include "platform/KilnLog.h"
#include "platform/ShiftJis.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool CIniFile::Load(const std::string& path)
{
    path_ = path;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string line;
    char chunk[4096];
    bool ok = true;
    bool first = true;
    for (;;) {
        const size_t n = fread(chunk, 1, sizeof chunk, f);
        // A UTF-8 byte-order mark, as some editors write, is not part of the first line.
        size_t i = 0;
        if (first && n >= 3 && memcmp(chunk, "\xEF\xBB\xBF", 3) == 0) i = 3;
        first = false;
        for (; i < n; ++i) {
            if (chunk[i] == '\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                ParseLine(line);
                line.clear();
            } else {
                line += chunk[i];
            }
        }
        if (n < sizeof chunk) {
            ok = ferror(f) == 0;
            break;
        }
    }
    fclose(f);
    if (!ok) return false;
    if (!line.empty()) {
        if (line.back() == '\r') line.pop_back();
        ParseLine(line);
    }
    return true;
}

void CIniFile::ParseLine(const std::string& line)
{
    if (line.empty() || line.compare(0, 2, "//") == 0) return;
    const size_t equals = line.find('=');
    if (line[0] == '[' && equals == std::string::npos) {
        // A section line: its first "]" is its last character.
        if (line.find(']') != line.size() - 1) return;
        sections_.push_back(CIniSection{line.substr(1, line.size() - 2), {}});
        return;
    }
    if (equals == std::string::npos || sections_.empty()) return;
    // An earlier value of the same key in this section stays.
    sections_.back().keys.emplace(line.substr(0, equals), line.substr(equals + 1));
}

bool CIniFile::GetValue(const std::string& section, const std::string& key, std::string* value) const
{
    for (const CIniSection& s : sections_) {
        if (s.name != section) continue;
        auto it = s.keys.find(key);
        if (it != s.keys.end()) {
            *value = it->second;
            return true;
        }
    }
    return false;
}

namespace {

bool HasControl(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

} // namespace

bool CIniFile::IsWritableValue(std::string_view value) { return !HasControl(value); }

bool CIniFile::IsWritableKey(std::string_view key)
{
    return !HasControl(key) && key.find('=') == std::string_view::npos && key.substr(0, 2) != "//";
}

bool CIniFile::IsWritableSection(std::string_view name)
{
    return !HasControl(name) && name.find_first_of("]=") == std::string_view::npos;
}

std::string CIniFile::Visible(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '\n') shown += "\\n";
        else if (c == '\r') shown += "\\r";
        else if (c == '\t') shown += "\\t";
        else if (b < 0x20 || b == 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", b);
            shown += hex;
        } else {
            shown += c;
        }
    }
    return shown;
}

bool CIniFile::SetValue(const std::string& section, const std::string& key, const std::string& value)
{
    CIniSection* target = nullptr;
    for (CIniSection& s : sections_) {
        if (s.name == section) {
            target = &s;
            break;
        }
    }
    // A value read from the file came from one line and goes back as it came.
    if (target) {
        const auto it = target->keys.find(key);
        if (it != target->keys.end() && it->second == value) return true;
    }
    // A line break in any of them would end the line early and make the rest a line of its own:
    // a new section, another key, a changed count.
    if (!IsWritableSection(section) || !IsWritableKey(key) || !IsWritableValue(value)) {
        KilnLog::Error("CIniFile: %s: [%s] %s=%s cannot be written as one line; not stored", path_.c_str(),
                       Visible(section).c_str(), Visible(key).c_str(), Visible(value).c_str());
        return false;
    }
    if (target) target->keys[key] = value;
    else sections_.push_back(CIniSection{section, {{key, value}}});
    return true;
}

bool CIniFile::ExchangeBool(int direction, const char* section, const char* key, bool* variable)
{
    if (direction == Read) {
        std::string value;
        if (!GetValue(section, key, &value)) return false;
        *variable = value != "0";
        return true;
    }
    // Any non-zero byte is true (a flag byte may hold more than 1).
    unsigned char byte;
    memcpy(&byte, variable, 1);
    return SetValue(section, key, byte != 0 ? "1" : "0");
}

bool CIniFile::ExchangeInt(int direction, const char* section, const char* key, int* variable)
{
    if (direction == Read) {
        std::string value;
        if (!GetValue(section, key, &value)) return false;
        // Decimal, leading blanks skipped, an optional sign, digits up to the first other
        // character; out-of-range numbers saturate instead of wrapping.
        const long long n = strtoll(value.c_str(), nullptr, 10);
        *variable = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<int>(n);
        return true;
    }
    return SetValue(section, key, std::to_string(*variable));
}

bool CIniFile::ExchangeString(int direction, const char* section, const char* key, char* buffer, size_t size)
{
    if (direction == Read) {
        std::string value;
        if (!GetValue(section, key, &value)) return false;
        // Size 0: the caller's buffer holds the whole value. Otherwise bounded, and never cut
        // between the two bytes of a character (a lone lead byte would swallow the next one).
        if (size == 0) memcpy(buffer, value.c_str(), value.size() + 1);
        else Sjis::CopyBounded(buffer, size, value.c_str());
        return true;
    }
    return SetValue(section, key, buffer);
}

std::string CIniFile::Text(const char* comment) const
{
    std::string text;
    if (comment) {
        text += "//";
        text += comment;
        text += "\r\n\r\n";
    }
    for (const CIniSection& s : sections_) {
        text += "[" + s.name + "]\r\n";
        for (const auto& [key, value] : s.keys) text += key + "=" + value + "\r\n";
        text += "\r\n";
    }
    return text;
}

bool CIniFile::Save(const char* path, const char* comment)
{
    if (path) path_ = path;
    return AtomicFile::Write(path_, Text(comment));
}
