// The HTML log ("<name>.html"), written while System/RecordLog is set. Texts arrive in
// Shift-JIS, are converted to UTF-8 and escaped. Lines written while no log is open (the
// settings are read before the log opens) are kept, up to a bound, and go at the top of the
// next log opened. In headless mode error and warning lines also go to standard error.
#pragma once

namespace KilnLog {

// Opens "<name>.html", replacing an older one. False when the file cannot be made.
bool Open(const char* name);
void Close();
bool IsOpen();

// printf-style lines: a heading, a plain line, an orange warning and a red error.
void Heading(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// When on, every warning and error line is also written to standard error (UTF-8, one line
// each), so that a run without a person in front of it reports what went wrong.
void EchoToStandardError(bool on);
bool EchoesToStandardError();

// Escapes &, <, > and " for HTML (exposed for tests).
void EscapeHtml(const char* text, char* out, unsigned outSize);

} // namespace KilnLog
