// The HTML log ("<name>.html"), written while System/RecordLog is set. Texts arrive in
// Shift-JIS, are converted to UTF-8 and escaped. Before Open, or after Close, lines are dropped.
#pragma once

namespace KilnLog {

// Opens "<name>.html", replacing an older one. False when the file cannot be made.
bool Open(const char* name);
void Close();
bool IsOpen();

// printf-style lines: a heading, a plain line and a red line.
void Heading(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Escapes &, <, > and " for HTML (exposed for tests).
void EscapeHtml(const char* text, char* out, unsigned outSize);

} // namespace KilnLog
