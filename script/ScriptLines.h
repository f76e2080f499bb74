// ScriptLines: where each compiled instruction came from. The compiler notes the source file and
// line it was reading as it writes each node; the machine looks a node up when it has to tell the
// author about a statement (a command that could not do what it was asked). Lives outside the
// script memory, for the run's one compilation.
#pragma once
#include "script/ScriptTypes.h"

namespace ScriptLines {

// Forgets every note (a new compilation begins).
void Clear();
// The node at address node was written while the reader stood at line of file. Nodes are noted in
// the order they are written, which is the order of their addresses.
void Note(ScriptAddr node, const char* file, int line);
// The file and line of the statement that wrote node; false (file "?", line 0) for an address
// no compilation wrote.
bool Find(ScriptAddr node, const char** file, int* line);

} // namespace ScriptLines
