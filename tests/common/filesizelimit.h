#ifndef KORVANA_FILESIZELIMIT_H
#define KORVANA_FILESIZELIMIT_H

// A file size limit (RLIMIT_FSIZE) under which a write past the limit fails
// with EFBIG instead of ending the process with SIGXFSZ.

#include <csignal>
#include <sys/resource.h>

// Sets the limit for this process; also fit for a child process before it
// starts its program (QProcess::setChildProcessModifier), as it calls only
// async-signal-safe functions. False when the limit could not be set.
inline bool limitFileSize(rlim_t bytes)
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = bytes;
    std::signal(SIGXFSZ, SIG_IGN);
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// The limit for this process while the object lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_saved = ::getrlimit(RLIMIT_FSIZE, &m_limit) == 0;
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        m_set = m_saved && limitFileSize(bytes);
    }
    ~FileSizeLimit()
    {
        if (m_saved)
            ::setrlimit(RLIMIT_FSIZE, &m_limit);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool isSet() const { return m_set; }

private:
    struct rlimit m_limit = {};
    bool m_saved = false;
    bool m_set = false;
    void (*m_handler)(int) = nullptr;
};

#endif
