#ifndef KORVANA_CONSOLECAPTURE_H
#define KORVANA_CONSOLECAPTURE_H

// Catching what the code under test prints with printf and friends. The
// redirection works on the file descriptor, so output from any thread and
// from C code that writes to the descriptor directly is caught as well.

#include <QByteArray>

#include <cstdio>
#include <utility>
#include <unistd.h>

// Sends standard output (STDOUT_FILENO) or standard error (STDERR_FILENO) into
// an anonymous temporary file from construction until finish(), which puts the
// real stream back and returns the text. If the capture ends without finish()
// (a failing QVERIFY returns early), the text goes on to the real stream, so
// failure messages printed while capturing are never swallowed. Both stdio
// streams are flushed at each switch, so nothing buffered before the capture
// lands in it and nothing written during it is left behind.
class OutputCapture
{
public:
    explicit OutputCapture(int fd = STDOUT_FILENO) : m_fd(fd)
    {
        flushAll();
        m_file = std::tmpfile();
        if (!m_file)
            return;
        m_saved = ::dup(m_fd);
        if (m_saved < 0 || ::dup2(::fileno(m_file), m_fd) < 0) {
            if (m_saved >= 0)
                ::close(m_saved);
            m_saved = -1;
            std::fclose(m_file);
            m_file = nullptr;
        }
    }
    ~OutputCapture()
    {
        if (m_finished)
            return;
        const QByteArray rest = finish();
        if (!rest.isEmpty() && ::write(m_fd, rest.constData(), size_t(rest.size())) < 0) {
            // Nowhere left to report it.
        }
    }
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;

    // Ends the capture and returns everything printed meanwhile; later calls
    // return the same text. A capture that could not start returns a note
    // saying so, which no expected output matches: a test must not pass
    // because nothing was caught.
    QByteArray finish()
    {
        if (m_finished)
            return m_text;
        m_finished = true;
        if (!m_file) {
            m_text = QByteArrayLiteral("[console capture could not start]\n");
            return m_text;
        }
        flushAll();
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
        std::rewind(m_file);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
            m_text.append(buf, qsizetype(n));
        std::fclose(m_file);
        m_file = nullptr;
        return m_text;
    }

private:
    static void flushAll()
    {
        std::fflush(stdout);
        std::fflush(stderr);
    }

    int m_fd;
    int m_saved = -1;
    std::FILE *m_file = nullptr;
    bool m_finished = false;
    QByteArray m_text;
};

// Standard output and standard error at once, each read on its own.
struct ConsoleCapture
{
    OutputCapture out{ STDOUT_FILENO };
    OutputCapture err{ STDERR_FILENO };
};

// Runs `run` with one stream caught and returns what it printed there.
template <typename Run>
QByteArray captureOutput(Run &&run, int fd = STDOUT_FILENO)
{
    OutputCapture capture(fd);
    std::forward<Run>(run)();
    return capture.finish();
}

#endif
