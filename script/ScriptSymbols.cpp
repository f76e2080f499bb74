// The script compiler's symbol table: scopes of 31 buckets in the code area, each a chain of
// symbols (a keyword, a variable or a function) found by the name's hash.
#include "script/ScriptCompilerState.h"
#include "script/ScriptMemory.h"

#include <cstring>

namespace CScriptCompiler {

ScriptAddr gScope = kNoAddr;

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

// False when the current scope already holds the name. With no scope (a refused allocation,
// already reported) nothing is declared.
bool Declare(const char* name, int32_t kind, ScriptAddr data)
{
    if (gScope == kNoAddr) return true;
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

} // namespace CScriptCompiler
