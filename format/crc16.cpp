#include "crc16.h"

// Bit by bit on purpose: images are small and the device firmware does the same.
quint16 crc16(quint16 init, const unsigned char *bytes, int length)
{
    quint16 crc = init;
    for (int i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}
