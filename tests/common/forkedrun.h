#pragma once

// Runs a piece of work in a child process forked from this one: the child
// starts from exactly this process's state, as a second start of a program
// under the same conditions would. Returns what the work produced.

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

inline QByteArray runForked(const std::function<QByteArray()> &work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return QByteArray();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return QByteArray();
    }
    if (pid == 0) {
        ::close(fds[0]);
        const QByteArray out = work();
        qsizetype done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.constData() + done, size_t(out.size() - done));
            if (n <= 0 && errno != EINTR)
                break;
            if (n > 0)
                done += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray out;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return out;
}
