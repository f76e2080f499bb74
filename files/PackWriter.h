// PackWriter: makes PACK archives for our tools and test fixtures. Entries are laid out as the
// index (one record each, in the order given) followed by their data blocks (the CRC-32 of the
// stored bytes, then the bytes), optionally stored as LZSS containers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace PackWriter {

struct Entry {
    std::string name;            // the system name the entry is found by (Shift-JIS)
    std::vector<uint8_t> bytes;  // the file's bytes
    bool lzss = false;           // store them as an LZSS container
};

// The whole archive. False with a reason for a name that does not fit the 64-byte field (63
// bytes and a NUL) or an archive past 4 GB.
bool Build(const std::vector<Entry>& entries, std::vector<uint8_t>* archive, std::string* error);
// Build and write to an OS path through AtomicFile.
bool WriteFile(const char* osPath, const std::vector<Entry>& entries, std::string* error);

} // namespace PackWriter
