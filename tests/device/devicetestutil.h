#ifndef KORVANA_DEVICETESTUTIL_H
#define KORVANA_DEVICETESTUTIL_H

#include "devsim.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <unistd.h>


inline QByteArray countingBytes(int size, int start = 0)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((start + i * 7) & 0xFF);
    return bytes;
}

// Catches what is written to the process's stdout (or stderr) while it lives.
class CaptureFd
{
public:
    explicit CaptureFd(int fd, const QString &path) : m_fd(fd), m_path(path)
    {
        std::fflush(fd == 1 ? stdout : stderr);
        m_saved = ::dup(fd);
        QFile::remove(path);
        m_file = std::fopen(path.toLocal8Bit().constData(), "w+");
        ::dup2(::fileno(m_file), fd);
    }
    ~CaptureFd() { finish(); }
    QByteArray finish()
    {
        if (m_saved >= 0) {
            std::fflush(m_fd == 1 ? stdout : stderr);
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            m_saved = -1;
            std::fclose(m_file);
            QFile file(m_path);
            if (file.open(QIODevice::ReadOnly))
                m_text = file.readAll();
        }
        return m_text;
    }

private:
    int m_fd;
    QString m_path;
    int m_saved = -1;
    FILE *m_file = nullptr;
    QByteArray m_text;
};

#endif
