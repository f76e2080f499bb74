// PackWriter: makes PACK archives for our tools and test fixtures. Entries are laid out as the
// index (one record each, in the order given) followed by their data blocks (the CRC-32 of the
// stored bytes, then the bytes), optionally stored as LZSS containers.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace PackWriter {

struct Entry {
    std::string name;            // the system name the entry is found by (Shift-JIS)
    std::vector<uint8_t> bytes;  // the file's bytes
    bool lzss = false;           // store them as an LZSS container
};

// Pairs of entries (indices, first < second) that would share one key, so that only the first
// could ever be found: names equal but for ASCII letter case or "/" and "\\", or different names
// whose CRC-32 keys happen to be equal.
std::vector<std::pair<size_t, size_t>> Clashes(const std::vector<Entry>& entries);

// The whole archive, laid out as given (test fixtures use it to make archives with shared keys
// too). False with a reason for a name that does not fit the 64-byte field (63 bytes and a
// NUL) or an archive past 4 GB.
bool Build(const std::vector<Entry>& entries, std::vector<uint8_t>* archive, std::string* error);
// Build and write to an OS path through AtomicFile; also false, and nothing written, when two
// entries share a key (see Clashes), as only the first of them could ever be found.
bool WriteFile(const char* osPath, const std::vector<Entry>& entries, std::string* error);

} // namespace PackWriter
