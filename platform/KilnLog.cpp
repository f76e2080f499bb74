// HTML log writer: one file, flushed after every line so that a crash keeps what was logged;
// the lines written before it opens, and the echo of warnings and errors to standard error.
#include "platform/KilnLog.h"

#include "platform/ShiftJis.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace KilnLog {

namespace {

FILE* gFile = nullptr;
size_t gWritten = 0;
bool gFull = false;
bool gEcho = false;

// Lines that arrived while no log was open, as HTML lines. Bounded: a run that never opens a
// log must not grow without end.
std::vector<std::string> gPending;
constexpr size_t kMaxPendingLines = 256;

// A script error repeated every step could otherwise fill the disk; past this the log says
// so once and drops the rest of the run's lines.
constexpr size_t kMaxLogBytes = 32u << 20;

std::string Escape(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\n': escaped += "<br>"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

void Put(const std::string& line)
{
    if (gFull) return;
    if (gWritten + line.size() > kMaxLogBytes) {
        fputs("<div style=\"color:red\">The log is full; later lines are dropped.</div>\n", gFile);
        fflush(gFile);
        gFull = true;
        return;
    }
    fputs(line.c_str(), gFile);
    fflush(gFile);
    gWritten += line.size();
}

void Write(const char* open, const char* close, bool echo, const char* format, va_list args)
{
    char text[2048];
    vsnprintf(text, sizeof text, format, args);
    const std::string utf8 = Sjis::ToUtf8(text);
    if (echo && gEcho) fprintf(stderr, "%s\n", utf8.c_str());
    const std::string line = std::string(open) + Escape(utf8) + close + "\n";
    if (gFile) Put(line);
    else if (gPending.size() < kMaxPendingLines) gPending.push_back(line);
}

} // namespace

bool Open(const char* name)
{
    Close();
    std::string path = std::string(name) + ".html";
    gFile = fopen(path.c_str(), "w");
    if (!gFile) return false;
    gWritten = 0;
    gFull = false;
    fputs("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>log</title></head>\n"
          "<body style=\"font-family:monospace\">\n", gFile);
    fflush(gFile);
    for (const std::string& line : gPending) Put(line);
    gPending.clear();
    return true;
}

void Close()
{
    if (!gFile) return;
    fputs("</body></html>\n", gFile);
    fclose(gFile);
    gFile = nullptr;
}

bool IsOpen() { return gFile != nullptr; }

void Heading(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write("<h3>", "</h3>", false, format, args);
    va_end(args);
}

void Line(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write("<div>", "</div>", false, format, args);
    va_end(args);
}

void Error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write("<div style=\"color:red\">", "</div>", true, format, args);
    va_end(args);
}

void Warning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write("<div style=\"color:darkorange\">", "</div>", true, format, args);
    va_end(args);
}

void EchoToStandardError(bool on) { gEcho = on; }
bool EchoesToStandardError() { return gEcho; }

void EscapeHtml(const char* text, char* out, unsigned outSize)
{
    if (outSize == 0) return;
    // Piece by piece, so that a short buffer never ends in half an entity.
    size_t n = 0;
    for (const char* p = text; *p; ++p) {
        const std::string piece = Escape(std::string(1, *p));
        if (n + piece.size() > outSize - 1) break;
        piece.copy(out + n, piece.size());
        n += piece.size();
    }
    out[n] = 0;
}

} // namespace KilnLog
