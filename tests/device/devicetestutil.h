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

#endif
