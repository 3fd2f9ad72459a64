#ifndef KORVANA_DEVICETESTUTIL_H
#define KORVANA_DEVICETESTUTIL_H

#include "crc16.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <unistd.h>

// A firmware file: 32-byte header naming the hardware, the image, and the
// crc16 of everything before it, low byte first.
inline QByteArray firmwareFile(const QByteArray &hardwareId, const QByteArray &image)
{
    QByteArray file = hardwareId.left(32);
    file.append(QByteArray(32 - file.size(), '\0'));
    file.append(image);
    const quint16 crc = crc16(0xFFFF, reinterpret_cast<const unsigned char *>(file.constData()),
                              int(file.size()));
    file.append(char(crc & 0xFF));
    file.append(char(crc >> 8));
    return file;
}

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
