// The script compiler's symbol table: scopes of 31 buckets in the code area, each a chain of
// symbols (a keyword, a variable or a function) found by the name's hash. The global scope, which
// holds every keyword and every function of the script, also has an index of its own beside the
// chains: a script of thousands of functions would otherwise walk chains of a hundred names for
// each keyword it reads.
#include "script/ScriptCompilerState.h"
#include "script/ScriptMemory.h"

#include <cstring>
#include <vector>

namespace CScriptCompiler {

ScriptAddr gScope = kNoAddr;

namespace {

// The global scope's index: open addressing over a power-of-two table, kept at most half full.
// A slot holds the name's 64-bit hash and its symbol (kNoAddr: empty). The last symbol of each
// chain is kept too, so that a declaration appends without walking the chain.
struct GlobalSlot {
    uint64_t hash;
    ScriptAddr symbol;
};
ScriptAddr gGlobal = kNoAddr;
std::vector<GlobalSlot> gGlobalSlots;
size_t gGlobalCount = 0;
ScriptAddr gGlobalTails[kScopeBuckets];

// FNV-1a over the significant bytes of a name (at most 32, up to its NUL).
uint64_t IndexHash(const char* name)
{
    uint64_t h = 14695981039346656037ull;
    for (int i = 0; i < kMaxNameBytes && name[i]; i++) h = (h ^ static_cast<uint8_t>(name[i])) * 1099511628211ull;
    return h;
}

void ResetGlobalIndex(ScriptAddr scope)
{
    gGlobal = scope;
    gGlobalSlots.assign(256, GlobalSlot{0, kNoAddr});
    gGlobalCount = 0;
    for (ScriptAddr& t : gGlobalTails) t = kNoAddr;
}

} // namespace

uint32_t HashName(const char* name)
{
    uint32_t sum = 0;
    for (int i = 0; i < kMaxNameBytes && name[i]; i++)
        sum += static_cast<uint32_t>(static_cast<uint8_t>(name[i])) << (8 * (i % 4));
    return sum % kScopeBuckets;
}

namespace {

bool SameName(ScriptAddr stored, const char* name)
{
    return strncmp(ScriptMemory::At<char>(stored), name, kMaxNameBytes) == 0;
}

} // namespace

// A NUL-terminated copy of at most 32 bytes of name in the code area.
ScriptAddr CopyNameToCode(const char* name)
{
    const size_t len = strnlen(name, kMaxNameBytes);
    const ScriptAddr copy = ScriptMemory::Alloc(static_cast<uint32_t>(len + 1));
    if (copy != kNoAddr) memcpy(ScriptMemory::At<char>(copy), name, len);
    return copy;
}

bool PushScope()
{
    const ScriptAddr scope = ScriptMemory::Alloc(sizeof(ScriptScope));
    if (scope == kNoAddr) return false;
    ScriptMemory::At<ScriptScope>(scope)->enclosing = gScope;
    if (gScope == kNoAddr) ResetGlobalIndex(scope); // a compile's first scope is its global one
    gScope = scope;
    return true;
}

void PopScope()
{
    if (gScope != kNoAddr) gScope = ScriptMemory::At<ScriptScope>(gScope)->enclosing;
}

namespace {

ScriptAddr NewSymbol(const char* name, int32_t kind, ScriptAddr data)
{
    const ScriptAddr sym = ScriptMemory::Alloc(sizeof(ScriptSymbol));
    if (sym == kNoAddr) return kNoAddr;
    const ScriptAddr copy = CopyNameToCode(name);
    if (copy == kNoAddr) return kNoAddr;
    ScriptSymbol* s = ScriptMemory::At<ScriptSymbol>(sym);
    s->name = copy;
    s->kind = kind;
    s->data = data;
    return sym;
}

} // namespace

namespace {

// The global symbol of that name, or kNoAddr.
ScriptAddr FindGlobal(const char* name, uint64_t hash)
{
    const size_t mask = gGlobalSlots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const GlobalSlot& slot = gGlobalSlots[i];
        if (slot.symbol == kNoAddr) return kNoAddr;
        if (slot.hash == hash && SameName(ScriptMemory::At<ScriptSymbol>(slot.symbol)->name, name)) return slot.symbol;
    }
}

void IndexGlobal(uint64_t hash, ScriptAddr symbol)
{
    if (2 * (gGlobalCount + 1) > gGlobalSlots.size()) {
        std::vector<GlobalSlot> old(gGlobalSlots.size() * 2, GlobalSlot{0, kNoAddr});
        old.swap(gGlobalSlots);
        const size_t mask = gGlobalSlots.size() - 1;
        for (const GlobalSlot& s : old) {
            if (s.symbol == kNoAddr) continue;
            size_t i = s.hash & mask;
            while (gGlobalSlots[i].symbol != kNoAddr) i = (i + 1) & mask;
            gGlobalSlots[i] = s;
        }
    }
    const size_t mask = gGlobalSlots.size() - 1;
    size_t i = hash & mask;
    while (gGlobalSlots[i].symbol != kNoAddr) i = (i + 1) & mask;
    gGlobalSlots[i] = GlobalSlot{hash, symbol};
    gGlobalCount++;
}

// Declare in the global scope: the index says whether the name is there; the new symbol ends its
// chain as in any other scope.
bool DeclareGlobal(const char* name, int32_t kind, ScriptAddr data)
{
    const uint64_t hash = IndexHash(name);
    if (FindGlobal(name, hash) != kNoAddr) return false;
    const ScriptAddr sym = NewSymbol(name, kind, data);
    if (sym == kNoAddr) return true;
    const uint32_t bucket = HashName(name);
    ScriptAddr& tail = gGlobalTails[bucket];
    if (tail != kNoAddr) ScriptMemory::At<ScriptSymbol>(tail)->next = sym;
    else ScriptMemory::At<ScriptScope>(gGlobal)->buckets[bucket] = sym;
    tail = sym;
    IndexGlobal(hash, sym);
    return true;
}

} // namespace

// False when the current scope already holds the name. With no scope (a refused allocation,
// already reported) nothing is declared.
bool Declare(const char* name, int32_t kind, ScriptAddr data)
{
    if (gScope == kNoAddr) return true;
    if (gScope == gGlobal) return DeclareGlobal(name, kind, data);
    ScriptAddr* link = &ScriptMemory::At<ScriptScope>(gScope)->buckets[HashName(name)];
    while (*link != kNoAddr) {
        ScriptSymbol* s = ScriptMemory::At<ScriptSymbol>(*link);
        if (SameName(s->name, name)) return false;
        link = &s->next;
    }
    const ScriptAddr sym = NewSymbol(name, kind, data);
    // The allocation may not move the block, so the link stays valid.
    if (sym != kNoAddr) *link = sym;
    return true;
}

namespace {

bool LookupIn(const char* name, int32_t* kind, ScriptAddr* data, ScriptAddr scope, bool outward)
{
    const uint32_t bucket = HashName(name);
    for (; scope != kNoAddr; scope = ScriptMemory::At<ScriptScope>(scope)->enclosing) {
        if (scope == gGlobal) {
            const ScriptAddr a = FindGlobal(name, IndexHash(name));
            if (a == kNoAddr) return false;
            const ScriptSymbol* s = ScriptMemory::At<ScriptSymbol>(a);
            if (kind) *kind = s->kind;
            if (data) *data = s->data;
            return true;
        }
        for (ScriptAddr a = ScriptMemory::At<ScriptScope>(scope)->buckets[bucket]; a != kNoAddr;) {
            const ScriptSymbol* s = ScriptMemory::At<ScriptSymbol>(a);
            if (SameName(s->name, name)) {
                if (kind) *kind = s->kind;
                if (data) *data = s->data;
                return true;
            }
            a = s->next;
        }
        if (!outward) break;
    }
    return false;
}

} // namespace

bool Lookup(const char* name, int32_t* kind, ScriptAddr* data) { return LookupIn(name, kind, data, gScope, true); }

// Lookup for the lexer's words, which come with their length: both hashes in one pass over the
// name, and names compared by their bytes and their end.
bool LookupWord(const char* name, int length, int32_t* kind, ScriptAddr* data)
{
    uint32_t sum = 0;
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < length; i++) {
        const uint8_t b = static_cast<uint8_t>(name[i]);
        sum += static_cast<uint32_t>(b) << (8 * (i % 4));
        hash = (hash ^ b) * 1099511628211ull;
    }
    const uint32_t bucket = sum % kScopeBuckets;
    const size_t bytes = static_cast<size_t>(length) + 1; // with the NUL: stored names end there too
    // A stored name is at most 33 bytes with its NUL; near the block's end only its own are read.
    const auto same = [&](ScriptAddr stored) {
        const char* s = ScriptMemory::At<char>(stored);
        if (stored > ScriptMemory::kBlockBytes - (kMaxNameBytes + 1)) return strncmp(s, name, kMaxNameBytes) == 0;
        return memcmp(s, name, bytes) == 0;
    };
    const ScriptSymbol* found = nullptr;
    for (ScriptAddr scope = gScope; scope != kNoAddr && !found;
         scope = ScriptMemory::At<ScriptScope>(scope)->enclosing) {
        if (scope == gGlobal) {
            const size_t mask = gGlobalSlots.size() - 1;
            for (size_t i = hash & mask;; i = (i + 1) & mask) {
                const GlobalSlot& slot = gGlobalSlots[i];
                if (slot.symbol == kNoAddr) return false;
                const ScriptSymbol* s = ScriptMemory::At<ScriptSymbol>(slot.symbol);
                if (slot.hash == hash && same(s->name)) {
                    found = s;
                    break;
                }
            }
            break;
        }
        for (ScriptAddr a = ScriptMemory::At<ScriptScope>(scope)->buckets[bucket]; a != kNoAddr;) {
            const ScriptSymbol* s = ScriptMemory::At<ScriptSymbol>(a);
            if (same(s->name)) {
                found = s;
                break;
            }
            a = s->next;
        }
    }
    if (!found) return false;
    if (kind) *kind = found->kind;
    if (data) *data = found->data;
    return true;
}

} // namespace CScriptCompiler
