#ifndef KORVANA_DEVICETESTUTIL_H
#define KORVANA_DEVICETESTUTIL_H

#include "devsim.h"

#include <QByteArray>

inline QByteArray countingBytes(int size, int start = 0)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((start + i * 7) & 0xFF);
    return bytes;
}

// The data as the device stores it: whole 128-byte blocks, the last one
// filled up with 0xFF.
inline QByteArray padded(const QByteArray &data)
{
    QByteArray out = data;
    out.append(QByteArray((128 - data.size() % 128) % 128, char(0xFF)));
    return out;
}

#endif
