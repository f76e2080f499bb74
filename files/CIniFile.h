// CIniFile: one settings file of INI text held in memory. Values are exchanged one at a time in
// either direction, and the whole image is written back as text (CRLF lines, through a
// temporary file and a rename). No trimming, quoting, escapes or case folding: whatever stands
// between the first "=" and the end of the line is the value, byte for byte.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct CIniSection {
    // Byte-wise order of the keys (unsigned bytes, as std::string compares them).
    std::string name;
    std::map<std::string, std::string> keys;
};

class CIniFile {
public:
    // Directions of the typed exchange.
    static constexpr int Write = 0;
    static constexpr int Read = 1;

    CIniFile() = default;

    // Stores the path first, then parses the file (LF or CRLF lines; a UTF-8 byte-order mark at
    // its start is skipped). False when it cannot be opened or a read fails; what was parsed
    // stays. Does not empty the object first.
    bool Load(const std::string& path);
    // Parses one line (without its line end).
    void ParseLine(const std::string& line);

    bool GetValue(const std::string& section, const std::string& key, std::string* value) const;
    // Replaces or inserts in the first section of that name, else appends a section. True, unless
    // the section, key or value could not be written as a line that reads back the same (see
    // IsWritable...): then nothing changes and the refusal is logged.
    bool SetValue(const std::string& section, const std::string& key, const std::string& value);

    // What a written line can hold so that it reads back as it was. A value: no line break and no
    // other control character (bytes below 0x20, and 0x7F). A key: the same, no "=" (which would
    // end it) and not beginning with "//" (a comment). A section name: the same as a value, and
    // no "]" or "=" (either would make its line something else).
    static bool IsWritableValue(std::string_view value);
    static bool IsWritableKey(std::string_view key);
    static bool IsWritableSection(std::string_view name);
    // The text with its control characters written out (\n, \r, \t, \xNN), for a message line.
    static std::string Visible(std::string_view text);

    // Reading returns false when the key is missing (the variable keeps its value); writing
    // returns what SetValue does.
    bool ExchangeBool(int direction, const char* section, const char* key, bool* variable);
    bool ExchangeInt(int direction, const char* section, const char* key, int* variable);
    // Reading with size 0 copies the whole value; with size N a longer value is cut to N - 1
    // bytes. Writing takes the buffer's text up to its zero.
    bool ExchangeString(int direction, const char* section, const char* key, char* buffer, size_t size);

    // Writes the image (to path when given, which then replaces the stored one). The comment,
    // when given, becomes the first line after "//". False when the file could not be written;
    // the old file is then left as it was.
    bool Save(const char* path = nullptr, const char* comment = nullptr);
    // The text that Save writes.
    std::string Text(const char* comment) const;

    const std::string& Path() const { return path_; }
    const std::vector<CIniSection>& Sections() const { return sections_; }

private:
    std::string path_;
    std::vector<CIniSection> sections_;
};
