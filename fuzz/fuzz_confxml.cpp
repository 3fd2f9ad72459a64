// The configuration file reader: arbitrary bytes parsed as the file reader
// parses them (pre-check, then DOM) and applied to a fixed format with every
// type, with and without the id check. Whatever is applied must then encode
// to a sound image and survive a second trip through the document.
#include "confformat.h"
#include "crc16.h"
#include "fuzzcommon.h"
#include "xmlfile.h"

#include <QDomDocument>

namespace {

void checkValues(const ConfFormat &f)
{
    for (const ConfVar *v : f.vars) {
        if (v->type == ConfVar::String)
            FUZZ_CHECK(v->text.size() <= v->size - 1);
        if (v->type == ConfVar::File) {
            FUZZ_CHECK(v->data.size() <= v->size - 2);
            FUZZ_CHECK(v->dataLength == v->data.size());
        }
        (void)f.varText(v);
    }
}

ConfFormat *formats[3];

// The same formats for every run, back at their zero values, so that a run
// does not depend on the ones before it.
ConfFormat *newFormat(int i)
{
    fuzzResetValues(*formats[i]);
    return formats[i];
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetup();
    for (ConfFormat *&f : formats)
        f = fuzzAllTypesFormat(QString(), QStringLiteral("FUZZ")).release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    QDomDocument doc;
    QString error;
    int line = 0;
    int column = 0;
    if (!parseXml(bytes, doc, &error, &line, &column))
        return 0;

    ConfFormat *checkedFormat = newFormat(0);
    ConfFormat *format = newFormat(1);
    const bool checked = checkedFormat->fromXml(doc, true);
    const bool unchecked = format->fromXml(doc, false);
    FUZZ_CHECK(!checked || unchecked);
    if (!unchecked)
        return 0;
    checkValues(*format);
    if (checked) {
        checkValues(*checkedFormat);
        FUZZ_CHECK(checkedFormat->encode() == format->encode());
    }

    const QByteArray image = format->encode();
    FUZZ_CHECK(image.size() == format->imageSize());
    FUZZ_CHECK(crc16(0xFFFF, reinterpret_cast<const unsigned char *>(image.constData()), int(image.size())) == 0);

    // Saved and opened again, the values give the same image.
    const QByteArray text = format->toXml().toByteArray(0);
    QDomDocument again;
    fuzzReparse(text, again);
    ConfFormat *reread = newFormat(2);
    FUZZ_CHECK(reread->fromXml(again, true));
    checkValues(*reread);
    const QByteArray image2 = reread->encode();
    for (const ConfVar *v : format->vars) {
        if (v->type == ConfVar::Float || v->type == ConfVar::Struct)
            continue;
        FUZZ_CHECK(image.mid(2 + v->offset, v->size) == image2.mid(2 + v->offset, v->size));
    }
    return 0;
}
