/*
 * Builds the demo device's two files in memory and never writes to disk. configurationImage reads
 * the folder's sample configuration, uses its root id to pick a format description under confxml/,
 * and lets that format load and encode the configuration. firmwareFile assembles a header, a
 * reproducible image and a trailing CRC. Each failure step fills *error and returns an empty
 * array, so callers test isEmpty().
 */
#include "demofiles.h"

#include "confformat.h"
#include "crc16.h"
#include "xmlfile.h"

#include <QDir>

namespace demofiles {

QByteArray configurationImage(const QString &examplesDir, QString *error)
{
    const QDir dir(examplesDir);
    const QString configName = dir.filePath(QStringLiteral("sample-config.xml"));
    bool ok = false;
    const QDomDocument config = loadXmlFile(configName, &ok);
    if (!ok) {
        *error = QStringLiteral("can't read '%1'").arg(configName);
        return QByteArray();
    }
    // The root element's id picks both the format description file under confxml/ and the format
    // that ConfFormat::create builds.
    const QString id = config.documentElement().attribute(QStringLiteral("id"));
    const QString formatName = dir.filePath(QStringLiteral("confxml/%1.xml").arg(id));
    const QDomDocument document = loadXmlFile(formatName, &ok);
    if (!ok) {
        *error = QStringLiteral("can't read '%1'").arg(formatName);
        return QByteArray();
    }
    std::unique_ptr<ConfFormat> format =
        ConfFormat::create(id, document.documentElement().firstChildElement(QStringLiteral("Format")));
    if (!format || !format->load(configName)) {
        *error = QStringLiteral("can't load '%1' with the format '%2'").arg(configName, id);
        return QByteArray();
    }
    return format->encode();
}

QByteArray firmwareFile(const QByteArray &hardwareId, int imageSize)
{
    QByteArray file = hardwareId.left(32);
    // left(32) cuts a long Hardware ID, and this pads a short one, so the header is always exactly
    // 32 bytes.
    file.append(QByteArray(32 - file.size(), '\0'));

    QByteArray image = "Korvana " + hardwareId
        + " demo firmware. Not a real firmware: for the device simulator only.\n";
    // Truncating first keeps the banner from exceeding imageSize; the loop then fills the rest, so
    // a small imageSize gives only part of the banner.
    image.truncate(imageSize);
    quint32 state = 0x4B525643; // xorshift32, fixed seed
    // The fixed seed makes the filler bytes the same on every run, which is what lets --check
    // compare the firmware file byte for byte.
    while (image.size() < imageSize) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        image.append(char(state & 0xFF));
    }
    file.append(image);

    const quint16 crc = crc16(0xFFFF, reinterpret_cast<const unsigned char *>(file.constData()),
                              int(file.size()));
    file.append(char(crc & 0xFF));
    file.append(char(crc >> 8));
    return file;
}

} // namespace demofiles
