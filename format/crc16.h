#ifndef KORVANA_CRC16_H
#define KORVANA_CRC16_H

#include <QtGlobal>

// CRC-16/MODBUS (reflected polynomial 0xA001, no final xor). Callers pass
// 0xFFFF as init; over data followed by its stored CRC (low byte first) it yields 0.
quint16 crc16(quint16 init, const unsigned char *bytes, int length);

#endif
