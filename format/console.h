#ifndef KORVANA_CONSOLE_H
#define KORVANA_CONSOLE_H

#include <QByteArray>

#include <cstdarg>
#include <functional>

// Every diagnostic console line of the libraries goes through here. Each line
// names the stream it belongs on; the window keeps that stream, while a
// command-line front end whose standard output carries only its result sends
// them all to standard error, or silences them. Safe to call from any thread.

enum class ConsoleStream {
    Out, // standard output
    Err  // standard error
};

enum class ConsoleMode {
    Standard,    // each line on the stream it names
    AllToStderr, // every line on standard error
    Silent       // nothing printed
};

void setConsoleMode(ConsoleMode mode);
ConsoleMode consoleMode();

// Receives every line instead of the streams while set (the mode is then
// ignored); an empty function restores printing. For front ends and tests
// that want the lines themselves.
using ConsoleHandler = std::function<void(ConsoleStream stream, const QByteArray &text)>;
void setConsoleHandler(ConsoleHandler handler);

// printf-style output on one stream; flushed at once so that lines on the
// two streams keep their order.
void consolePrint(ConsoleStream stream, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The same with the arguments of a variadic caller.
void consoleVPrint(ConsoleStream stream, const char *format, va_list args);

#if defined(__GNUC__)
#define KORVANA_PRINTF_LIKE __attribute__((format(printf, 1, 2)))
#else
#define KORVANA_PRINTF_LIKE
#endif

// Shorthands: consolePrint on standard output and on standard error.
void consoleOut(const char *format, ...) KORVANA_PRINTF_LIKE;
void consoleErr(const char *format, ...) KORVANA_PRINTF_LIKE;

#endif
