// ConfFormat::decode over arbitrary images of a fixed format with every type,
// then encode, and the values through a configuration document and back.
//
// Input: one mode byte, then the image.
//   bits 0-1  the format's image codec: default (CP1251), UTF-8, Shift_JIS,
//             or a name that is no codec (the locale's codec is used)
//   bit 7     set the length field and the CRC right before decoding, so
//             that arbitrary bytes reach the value fields
#include "confformat.h"
#include "crc16.h"
#include "fuzzcommon.h"
#include "xmlfile.h"

#include <QDomDocument>

#include <cstring>

namespace {

ConfFormat *formats[4];

void put16(QByteArray &image, int at, quint16 v)
{
    image[at] = char(v & 0xFF);
    image[at + 1] = char(v >> 8);
}

bool decode(ConfFormat &f, const QByteArray &image)
{
    return f.decode(reinterpret_cast<const unsigned char *>(image.constData()), int(image.size()));
}

// What the layers guarantee of decoded values, whatever the image held.
void checkValues(const ConfFormat &f)
{
    for (const ConfVar *v : f.vars) {
        switch (v->type) {
        case ConfVar::String:
            // The field keeps one zero byte; no codec used here makes more
            // than one character of a byte.
            FUZZ_CHECK(v->text.size() <= v->size - 1);
            break;
        case ConfVar::File:
            FUZZ_CHECK(v->data.size() <= v->size - 2 || (v->size < 2 && v->data.isEmpty()));
            FUZZ_CHECK(v->dataLength == v->data.size());
            break;
        default:
            break;
        }
        // Every variable has a display text; this must not crash.
        (void)f.varText(v);
    }
}

// Saves the values as a configuration document, reads it back into the
// format and returns the image; *text is the document written.
QByteArray xmlTrip(ConfFormat &f, QByteArray *text)
{
    *text = f.toXml().toByteArray(0);
    QDomDocument doc;
    fuzzReparse(*text, doc);
    FUZZ_CHECK(f.fromXml(doc, true));
    checkValues(f);
    return f.encode();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetup();
    static const char *const encodings[4] = { "", "UTF-8", "Shift_JIS", "no-such-codec" };
    for (int i = 0; i < 4; ++i)
        formats[i] = fuzzAllTypesFormat(QString::fromLatin1(encodings[i])).release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    ConfFormat &f = *formats[mode & 3];
    const int S = f.size;
    QByteArray image = fuzzBytes(data + 1, size - 1);

    if (mode & 0x80) {
        if (image.size() < S + 4)
            image.append(QByteArray(S + 4 - image.size(), '\0'));
        put16(image, 0, quint16(S));
        put16(image, S + 2, crc16(0xFFFF, reinterpret_cast<const unsigned char *>(image.constData()), S + 2));
    }

    if (!decode(f, image))
        return 0;
    checkValues(f);

    // The image of the decoded values is sound and decodes again.
    const QByteArray e1 = f.encode();
    FUZZ_CHECK(e1.size() == S + 4);
    FUZZ_CHECK(crc16(0xFFFF, reinterpret_cast<const unsigned char *>(e1.constData()), S + 4) == 0);
    FUZZ_CHECK(decode(f, e1));
    checkValues(f);
    // A string may lose the cut-off tail of a multi-byte character once;
    // from then on encoding and decoding change nothing.
    const QByteArray e2 = f.encode();
    FUZZ_CHECK(decode(f, e2));
    const QByteArray e3 = f.encode();
    FUZZ_CHECK(e2 == e3);

    // The values as a configuration file: written, read back, applied.
    // Floats are written with six digits and characters that XML cannot
    // carry as '?', so the first trip may change those; everything else
    // comes back exactly, and the values read back write the same document.
    QByteArray text;
    const QByteArray e4 = xmlTrip(f, &text);
    for (const ConfVar *v : f.vars) {
        if (v->type == ConfVar::Float || v->type == ConfVar::String || v->type == ConfVar::Struct)
            continue;
        FUZZ_CHECK(e3.mid(2 + v->offset, v->size) == e4.mid(2 + v->offset, v->size));
    }
    FUZZ_CHECK(f.toXml().toByteArray(0) == text);
    return 0;
}
