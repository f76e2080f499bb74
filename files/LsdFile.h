// LsdFile: the quick-save file's form. An 8-byte header ("LSD", a NUL, the data length as
// uint32) and the data, each byte XORed with a running 8-bit key and nibble-swapped. Written
// whole through AtomicFile, read back only when the header and the exact length check out.
#pragma once
#include <cstddef>
#include <cstdint>

namespace LsdFile {

constexpr size_t kHeaderBytes = 8;
// The quick save: the save-point game state under one fixed starting key (writer and reader).
constexpr uint32_t kQuickSaveBytes = 88088;
constexpr uint8_t kQuickSaveKey = 0xA7;

// The stored form of n bytes starting at key, and back (in and out may be the same buffer).
void Scramble(const void* in, void* out, size_t n, uint8_t key);
void Unscramble(const void* in, void* out, size_t n, uint8_t key);

// path is a system name ("savedata\quicksave.sav"). True once the whole file is in place; false
// when it cannot be written (the old file, if any, stays as it was).
bool Write(const char* path, const void* data, uint32_t length, uint8_t key);
// Reads a file written by Write into data: true only when the magic is right, the stored length
// is exactly length and the file holds exactly that much. On false, data is left untouched.
bool Read(const char* path, void* data, uint32_t length, uint8_t key);

} // namespace LsdFile
