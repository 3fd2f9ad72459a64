#ifndef KORVANA_STDOUTCAPTURE_H
#define KORVANA_STDOUTCAPTURE_H

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Sends the process's standard output into a temporary file while alive;
// text() returns what was written so far.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        fflush(stdout);
        if (file.open()) {
            saved = dup(STDOUT_FILENO);
            dup2(file.handle(), STDOUT_FILENO);
        }
    }
    ~StdoutCapture() { restore(); }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    QByteArray text()
    {
        restore();
        file.seek(0);
        return file.readAll();
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        ::close(saved);
        saved = -1;
    }

    QTemporaryFile file;
    int saved = -1;
};

#endif
