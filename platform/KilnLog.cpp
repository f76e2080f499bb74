// HTML log writer: one file, flushed after every line so that a crash keeps what was logged.
#include "platform/KilnLog.h"

#include "platform/ShiftJis.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace KilnLog {

namespace {

FILE* gFile = nullptr;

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

void Write(const char* open, const char* close, const char* format, va_list args)
{
    if (!gFile) return;
    char text[2048];
    vsnprintf(text, sizeof text, format, args);
    fprintf(gFile, "%s%s%s\n", open, Escape(Sjis::ToUtf8(text)).c_str(), close);
    fflush(gFile);
}

} // namespace

bool Open(const char* name)
{
    Close();
    std::string path = std::string(name) + ".html";
    gFile = fopen(path.c_str(), "w");
    if (!gFile) return false;
    fputs("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>log</title></head>\n"
          "<body style=\"font-family:monospace\">\n", gFile);
    fflush(gFile);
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
    Write("<h3>", "</h3>", format, args);
    va_end(args);
}

void Line(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write("<div>", "</div>", format, args);
    va_end(args);
}

void Error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Write("<div style=\"color:red\">", "</div>", format, args);
    va_end(args);
}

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
