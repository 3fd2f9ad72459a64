/*
 * Sends printf-style console lines either to an installed handler, as formatted bytes, or straight
 * to standard output or standard error. While a handler is set, the mode is not consulted; the
 * mode is atomic and the handler is guarded by a mutex. All public entry points end in vprint,
 * which reads the va_list once on the chosen path.
 */
#include "console.h"

#include <QMutex>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<ConsoleMode> g_mode{ConsoleMode::Standard};

// The handler is swapped rarely and called from any thread.
QMutex g_handlerLock;
ConsoleHandler g_handler;

// The exact bytes printf would write.
QByteArray formatted(const char *format, va_list args)
{
    va_list copy;
    // The measuring call consumes its list, so it gets a copy and args stays unread for the second
    // call.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A format error (negative) or empty output yields an empty array.
    if (n <= 0)
        return QByteArray();
    // One extra byte for the terminating NUL that vsnprintf writes, removed by chop.
    QByteArray text(n + 1, '\0');
    std::vsnprintf(text.data(), size_t(n) + 1, format, args);
    text.chop(1);
    return text;
}

void vprint(ConsoleStream stream, const char *format, va_list args)
{
    {
        QMutexLocker lock(&g_handlerLock);
        if (g_handler) {
            ConsoleHandler handler = g_handler;
            // The handler runs on a copy with the lock released, so it may print or replace the
            // handler without blocking on this lock.
            lock.unlock();
            handler(stream, formatted(format, args));
            return;
        }
    }
    const ConsoleMode mode = g_mode.load();
    if (mode == ConsoleMode::Silent)
        return;
    // For example, an Out line in AllToStderr mode goes to stderr.
    std::FILE *out = (stream == ConsoleStream::Err || mode == ConsoleMode::AllToStderr) ? stderr : stdout;
    std::vfprintf(out, format, args);
    std::fflush(out);
}

} // namespace

void setConsoleMode(ConsoleMode mode)
{
    g_mode = mode;
}

ConsoleMode consoleMode()
{
    return g_mode.load();
}

void setConsoleHandler(ConsoleHandler handler)
{
    QMutexLocker lock(&g_handlerLock);
    g_handler = std::move(handler);
}

void consoleVPrint(ConsoleStream stream, const char *format, va_list args)
{
    vprint(stream, format, args);
}

void consolePrint(ConsoleStream stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(stream, format, args);
    va_end(args);
}

void consoleOut(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(ConsoleStream::Out, format, args);
    va_end(args);
}

void consoleErr(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(ConsoleStream::Err, format, args);
    va_end(args);
}
