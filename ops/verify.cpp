/*
 * Compares the image written to a device with the image read back and lists what differs, per
 * variable and per byte that no variable owns. Comparer decodes both images into copies of the
 * layout. It checks the variables first, marking the bytes they own, and then the bytes left over,
 * which it reports as the length field, the CRC or numbered bytes. The list is sorted by name, and
 * a CRC that is good for the read-back bytes is moved last and marked explained.
 */
#include "verify.h"

#include "confformat.h"
#include "crc16.h"
#include "formatcopy.h"

#include <algorithm>

namespace {

bool decodeInto(ConfFormat &format, const QByteArray &image)
{
    return format.decode(reinterpret_cast<const unsigned char *>(image.constData()), int(image.size()));
}

// The image with its last two bytes replaced by the CRC of the rest.
QByteArray withGoodCrc(QByteArray image)
{
    // Below four bytes there is no room for both the length field and a CRC, so the image comes
    // back unchanged.
    if (image.size() < 4)
        return image;
    const quint16 crc = crc16(0xFFFF, reinterpret_cast<const unsigned char *>(image.constData()),
                              int(image.size()) - 2);
    // Stored low byte first: a CRC of 0x1234 puts 0x34 in the next-to-last byte and 0x12 in the
    // last.
    image[image.size() - 2] = char(crc & 0xFF);
    image[image.size() - 1] = char(crc >> 8);
    return image;
}

QString hex(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QStringLiteral("nothing") : QString::fromLatin1(bytes.toHex(' '));
}

// A long value shows this many bytes, from the first that differs on.
constexpr int ShownBytes = 16;

// The same stretch of two byte strings in hex, with "…" where it leaves
// bytes out.
void hexAround(const QByteArray &a, const QByteArray &b, QString *aText, QString *bText)
{
    const qsizetype length = qMax(a.size(), b.size());
    qsizetype from = 0;
    // Short values show from their start. A long one skips its equal leading bytes: 40 bytes first
    // differing at byte 20 show bytes 20 to 35, with "…" on both sides.
    if (length > ShownBytes) {
        while (from < length && a.mid(from, 1) == b.mid(from, 1))
            ++from;
    }
    const auto part = [&](const QByteArray &bytes) {
        QString text = hex(bytes.mid(from, ShownBytes));
        if (from > 0)
            text.prepend(QStringLiteral("… "));
        if (from + ShownBytes < length)
            text.append(QStringLiteral(" …"));
        return text;
    };
    *aText = part(a);
    *bText = part(b);
}

// Whether an image's last two bytes are the CRC of the rest.
bool hasGoodCrc(const QByteArray &image)
{
    // Recomputing the CRC leaves the image equal to itself only when its stored CRC was already
    // right.
    return image.size() >= 4 && withGoodCrc(image) == image;
}

class Comparer
{
public:
    // The read-back is cut to the written length and given a good CRC before decoding, so one
    // changed byte does not make the whole image undecodable; a shorter read-back is not decoded
    // and its values show in hex.
    Comparer(const ConfFormat &layout, const QByteArray &written, const QByteArray &readBack)
        : m_written(layout), m_read(layout), m_writtenBytes(written), m_readBytes(readBack),
          m_owned(written.size(), false)
    {
        m_writtenOk = decodeInto(m_written.format(), written);
        const QByteArray fixed = withGoodCrc(readBack.left(written.size()));
        m_readOk = fixed.size() == written.size() && decodeInto(m_read.format(), fixed);
    }

    std::vector<ImageMismatch> run()
    {
        // This must run first: it fills m_owned, which compareLooseBytes reads to skip the bytes
        // that variables own.
        compareVariables();
        compareLooseBytes();
        std::sort(m_list.begin(), m_list.end(),
                  [](const ImageMismatch &a, const ImageMismatch &b) { return a.name < b.name; });
        // This runs after the sort, so the rotation leaves the explained CRC behind every other
        // entry.
        markExplainedCrc();
        return m_list;
    }

private:
    bool differ(qsizetype from, qsizetype length) const
    {
        return m_readBytes.mid(from, length) != m_writtenBytes.mid(from, length);
    }

    QString text(const FormatCopy &copy, bool decoded, const ConfVar &var, const QByteArray &bytes, int from) const
    {
        if (decoded)
            return copy.format().varText(copy.format().vars.value(var.name));
        return hex(bytes.mid(from, var.size));
    }

    // The data area follows the 2-byte length field.
    void compareVariables()
    {
        for (const ConfVar *var : std::as_const(m_written.format().vars)) {
            // Only variables with bytes of their own are compared; struct entries are skipped.
            if (var->type == ConfVar::Struct || var->size <= 0)
                continue;
            // Offsets count from the data area: a variable at offset 5 starts at image byte 7.
            const int from = 2 + var->offset;
            // Marking stops at the end of the written image, so a variable reaching past it marks
            // only the bytes inside.
            for (int i = from; i < from + var->size && i < int(m_owned.size()); ++i)
                m_owned[i] = true;
            if (!differ(from, var->size))
                continue;
            ImageMismatch m;
            m.name = var->name;
            m.written = text(m_written, m_writtenOk, *var, m_writtenBytes, from);
            m.readBack = text(m_read, m_readOk, *var, m_readBytes, from);
            // Values can differ below what their texts show.
            if (m.written == m.readBack)
                hexAround(m_writtenBytes.mid(from, var->size), m_readBytes.mid(from, var->size), &m.writtenBytes,
                          &m.readBackBytes);
            m_list.push_back(m);
        }
    }

    void compareLooseBytes()
    {
        const int size = int(m_writtenBytes.size());
        for (int i = 0; i < size; ++i) {
            if (m_owned.at(i) || !differ(i, 1))
                continue;
            // Bytes 0 and 1 and the last two bytes are reported as whole two-byte fields; any
            // other byte is reported on its own.
            const bool length = i < 2;
            const bool crc = !length && i >= size - 2;
            const QString name = length ? QStringLiteral("(length)")
                : crc ? QStringLiteral("(crc)") : QStringLiteral("(byte %1)").arg(i);
            // Loose bytes are appended in byte order, so the second byte of the same field comes
            // right after the first.
            if (!m_list.empty() && m_list.back().name == name)
                continue; // the other byte of the same field
            const int from = length ? 0 : crc ? size - 2 : i;
            const int count = length || crc ? 2 : 1;
            ImageMismatch m;
            m.name = name;
            m.written = hex(m_writtenBytes.mid(from, count));
            m.readBack = hex(m_readBytes.mid(from, count));
            m_list.push_back(m);
        }
    }

    // A device computes the CRC of what it keeps: where that CRC is good, its
    // difference follows from the others, and goes after them.
    void markExplainedCrc()
    {
        const auto crc = std::find_if(m_list.begin(), m_list.end(),
                                      [](const ImageMismatch &m) { return m.name == QLatin1String("(crc)"); });
        // The CRC is marked only when there is at least one other difference and the read-back
        // covers the written length with a good CRC.
        if (crc == m_list.end() || m_list.size() < 2 || m_readBytes.size() < m_writtenBytes.size()
            || !hasGoodCrc(m_readBytes.left(m_writtenBytes.size())))
            return;
        crc->explained = true;
        std::rotate(crc, crc + 1, m_list.end());
    }

    FormatCopy m_written;
    FormatCopy m_read;
    const QByteArray &m_writtenBytes;
    const QByteArray &m_readBytes;
    std::vector<bool> m_owned; // bytes that belong to a variable
    bool m_writtenOk = false;
    bool m_readOk = false;
    std::vector<ImageMismatch> m_list;
};

} // namespace

std::vector<ImageMismatch> imageMismatches(const ConfFormat &layout, const QByteArray &written,
                                           const QByteArray &readBack)
{
    // A longer read-back, such as a whole block, still matches when its first bytes equal the
    // written image.
    if (readBack.startsWith(written))
        return {};
    return Comparer(layout, written, readBack).run();
}


namespace {

QString withBytes(const QString &text, const QString &bytes)
{
    // The bytes are added only where hexAround filled them, that is, where the display texts read
    // alike.
    return bytes.isEmpty() ? text : QStringLiteral("%1 [%2]").arg(text, bytes);
}

} // namespace

QString ImageMismatch::writtenShown() const
{
    return withBytes(written, writtenBytes);
}

QString ImageMismatch::readBackShown() const
{
    return withBytes(readBack, readBackBytes);
}

int countedMismatches(const std::vector<ImageMismatch> &mismatches)
{
    return int(std::count_if(mismatches.cbegin(), mismatches.cend(),
                             [](const ImageMismatch &m) { return !m.explained; }));
}
