// The binary configuration image: length, data area, CRC.
#include "confformat.h"
#include "console.h"
#include "crc16.h"
#include "stringcodec.h"

#include <QTextCodec>

#include <cstdio>
#include <cstring>

namespace {

// Looks the codec up by the format's encoding name; when there is none, it prints the name and
// falls back to the locale's codec, so encoding and decoding carry on.
QTextCodec *imageCodec(const QString &encoding)
{
    QTextCodec *codec = QTextCodec::codecForName(encoding.toLatin1());
    if (!codec) {
        consoleOut("No codec for %s\n", encoding.toUtf8().constData());
        codec = QTextCodec::codecForLocale();
    }
    return codec;
}

// Little-endian, keeping only the low 16 bits: 0x1234 is stored as the bytes 34 12.
inline void put16(unsigned char *p, quint32 v)
{
    p[0] = uchar(v);
    p[1] = uchar(v >> 8);
}

inline void put32(unsigned char *p, quint32 v)
{
    p[0] = uchar(v);
    p[1] = uchar(v >> 8);
    p[2] = uchar(v >> 16);
    p[3] = uchar(v >> 24);
}

inline quint32 get16(const unsigned char *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8;
}

inline quint32 get32(const unsigned char *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

} // namespace

// Lays out the image as a 2-byte length S, the S-byte data area and a 2-byte CRC, all
// little-endian.
int ConfFormat::encode(unsigned char *buffer, int capacity) const
{
    const int S = size;
    // All checks come before the first write, so a failed call leaves the buffer untouched.
    if (!buffer || S < 0 || S > MaxDataSize || capacity < S + 4)
        return -1;

    // The zeroing supplies the string terminators, the unused bytes of file fields and any bytes
    // no variable covers.
    std::memset(buffer, 0, size_t(S) + 4);
    put16(buffer, quint32(S));

    QTextCodec *codec = imageCodec(encoding);
    // Variable offsets count from the data area, just behind the length field.
    unsigned char *data = buffer + 2;

    // Variables are written in name order, so where two share bytes, the one later in name order
    // is what the image holds.
    for (auto it = vars.cbegin(); it != vars.cend(); ++it) {
        const ConfVar *v = it.value();
        unsigned char *p = data + v->offset;
        switch (v->type) {
        case ConfVar::Integer:
        case ConfVar::Hhmm:
        case ConfVar::Ip:
            // A value wider than its field loses its high bytes: -1 in a 2-byte field becomes FF
            // FF.
            if (v->size == 1)
                p[0] = uchar(v->value);
            else if (v->size == 2)
                put16(p, quint32(v->value));
            else
                put32(p, quint32(v->value));
            break;
        case ConfVar::Float: {
            quint32 bits;
            // The float's bit pattern is written little-endian, whatever the host's byte order.
            std::memcpy(&bits, &v->fvalue, 4);
            put32(p, bits);
            break;
        }
        case ConfVar::String: {
            if (v->text.isEmpty())
                break;
            // Whole characters only: a cut through a multi-byte character
            // would leave a stray byte for the device to show.
            QByteArray bytes;
            // At most size - 1 bytes are copied, so the zero from the memset still ends the
            // string.
            fittingString(codec, v->text, v->size - 1, &bytes);
            std::memcpy(p, bytes.constData(), size_t(bytes.size()));
            break;
        }
        case ConfVar::File: {
            // The field holds the 2-byte length and at most size - 2 bytes.
            const int n = qBound(0, int(v->data.size()), v->size - 2);
            put16(p, quint32(n));
            if (n > 0)
                std::memcpy(p + 2, v->data.constData(), size_t(n));
            break;
        }
        case ConfVar::Struct:
        case ConfVar::Pad:
            break;
        }
    }

    // The CRC covers the length and the data area, S + 2 bytes, starting from 0xFFFF.
    const quint16 crc = crc16(0xFFFF, buffer, S + 2);
    put16(buffer + S + 2, crc);
    return S + 4;
}

QByteArray ConfFormat::encode() const
{
    // Leaving the bytes uninitialized is harmless because encode zeroes the whole image before
    // writing; if it refuses, the result is an empty array.
    QByteArray image(size + 4, Qt::Uninitialized);
    if (encode(reinterpret_cast<unsigned char *>(image.data()), int(image.size())) < 0)
        return QByteArray();
    return image;
}

bool ConfFormat::decode(const unsigned char *buffer, int length)
{
    const int S = size;
    if (!buffer || length < S + 4) {
        consoleOut("Config too small\n");
        return false;
    }
    const int h = int(get16(buffer));
    if (h != S) {
        consoleOut("Bad config size (got %d, need %d)\n", h, S);
        return false;
    }
    // The check runs crc16 over the whole image, stored CRC included, and needs 0 to accept it.
    // Every rejection returns before the loop, so no value changes.
    if (crc16(0xFFFF, buffer, S + 4) != 0) {
        consoleOut("Bad CRC\n");
        return false;
    }

    QTextCodec *codec = imageCodec(encoding);
    const unsigned char *data = buffer + 2;

    for (auto it = vars.cbegin(); it != vars.cend(); ++it) {
        ConfVar *v = it.value();
        const unsigned char *p = data + v->offset;
        switch (v->type) {
        // A 1-byte 0xFF reads as -1, but a 2-byte 0xFFFF reads as 65535.
        case ConfVar::Integer:
        case ConfVar::Hhmm:
        case ConfVar::Ip:
            // The extension depends on the field size only.
            if (v->size == 1)
                v->value = qint8(p[0]);
            else if (v->size == 2)
                v->value = int(get16(p));
            else
                v->value = qint32(get32(p));
            break;
        case ConfVar::Float: {
            const quint32 bits = get32(p);
            std::memcpy(&v->fvalue, &bits, 4);
            break;
        }
        case ConfVar::String: {
            const char *s = reinterpret_cast<const char *>(p);
            // The zero is searched only within the first size - 1 bytes. With size 8, "abc" then a
            // zero gives n = 3; with no zero, n = 7.
            const void *zero = std::memchr(s, 0, size_t(v->size - 1));
            const int n = zero ? int(static_cast<const char *>(zero) - s) : v->size - 1;
            // A text cut inside a multi-byte character leaves an incomplete
            // sequence at the end; the state keeps it out of the text.
            QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
            v->text = codec->toUnicode(s, n, &state);
            break;
        }
        case ConfVar::File: {
            int n = int(get16(p));
            // This is the same bound encode uses: with size 8, a stored length of 9 reads 6 bytes.
            if (n >= v->size - 1)
                n = v->size - 2;
            v->data = QByteArray(reinterpret_cast<const char *>(p + 2), n);
            v->dataLength = n;
            break;
        }
        case ConfVar::Struct:
        case ConfVar::Pad:
            break;
        }
    }

    consoleOut("Config ok\n");
    return true;
}
