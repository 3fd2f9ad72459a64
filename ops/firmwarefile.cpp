/*
 * Checks a firmware image file without a device. read() records the name and tests that the file
 * exists, is a regular file and opens; checkContent() then checks its size, streams it through
 * crc16 and takes the Hardware ID from the header. fitsHardware() later compares that ID with the
 * device's and may turn Ok into OtherHardware, and reason() turns the stored outcome into a
 * message.
 */
#include "firmwarefile.h"

#include "crc16.h"
#include "device.h"

#include <QFile>
#include <QFileInfo>

FirmwareFile::Check FirmwareFile::read(const QString &fileName)
{
    // Every result field is reset first, so a failed read never keeps the Hardware ID or error
    // text of an earlier file.
    m_fileName = fileName;
    m_hardwareId.clear();
    m_deviceHardwareId.clear();
    m_readError.clear();
    const QFileInfo info(fileName);
    if (!info.exists())
        return m_check = Missing;
    // Only a regular file has a size to check before reading it.
    if (!info.isFile())
        return m_check = NotAFile;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_readError = file.errorString();
        return m_check = Unreadable;
    }
    return m_check = checkContent(file);
}

FirmwareFile::Check FirmwareFile::checkContent(QFile &file)
{
    const qint64 size = file.size();
    // The size tests run in this order, so an empty file is reported as Empty rather than
    // TooShort.
    if (size == 0)
        return Empty;
    if (size < Overhead)
        return TooShort;
    if (size > Device::MaxFirmwareFileSize)
        return TooLarge;
    // Read in pieces: the whole image is not needed here.
    const QByteArray header = file.read(HeaderSize);
    // The crc runs over the header and then the chunks as one stream seeded with 0xFFFF; because
    // the file ends with the crc of everything before it, an intact file leaves 0.
    quint16 crc = crc16(0xFFFF, reinterpret_cast<const unsigned char *>(header.constData()), int(header.size()));
    qint64 total = header.size();
    QByteArray chunk;
    while (!(chunk = file.read(1 << 16)).isEmpty()) {
        crc = crc16(crc, reinterpret_cast<const unsigned char *>(chunk.constData()), int(chunk.size()));
        total += chunk.size();
    }
    // A read error, or a byte count that differs from the size taken before reading, counts as
    // Unreadable.
    if (file.error() != QFileDevice::NoError || total != size) {
        m_readError = file.errorString();
        return Unreadable;
    }
    if (crc != 0)
        return BadCrc;
    // The header is compared up to its first zero byte, never beyond 31 characters.
    const QByteArray text = header.left(HeaderSize - 1);
    const qsizetype zero = text.indexOf('\0');
    m_hardwareId = QString::fromLatin1(zero < 0 ? text : text.left(zero));
    return Ok;
}

bool FirmwareFile::fitsHardware(const QString &hardwareId)
{
    // Only a file that passed read() can be matched; accepting OtherHardware lets a later call
    // with another ID turn it back into Ok.
    if (m_check != Ok && m_check != OtherHardware)
        return false;
    m_deviceHardwareId = hardwareId;
    m_check = m_hardwareId == hardwareId ? Ok : OtherHardware;
    return m_check == Ok;
}

QString FirmwareFile::reason() const
{
    switch (m_check) {
    case Ok:
        break;
    case Missing:
        return tr("The firmware file '%1' does not exist.").arg(m_fileName);
    case NotAFile:
        return tr("'%1' is not a file.").arg(m_fileName);
    case Unreadable:
        return tr("The firmware file '%1' cannot be read (%2).").arg(m_fileName, m_readError);
    case Empty:
        return tr("The firmware file '%1' is empty.").arg(m_fileName);
    case TooShort:
        return tr("'%1' is no firmware image: it is shorter than a firmware header and its checksum (%2 bytes).")
            .arg(m_fileName)
            .arg(Overhead);
    case TooLarge:
        return tr("The firmware file '%1' is larger than a device accepts (%2 MB at most).")
            .arg(m_fileName)
            .arg(Device::MaxFirmwareFileSize / (1024 * 1024));
    case BadCrc:
        return tr("The firmware file '%1' is damaged or no firmware image: its CRC does not match.").arg(m_fileName);
    case OtherHardware:
        return tr("'%1' is firmware for hardware '%2', not for the device's hardware '%3'.")
            .arg(m_fileName, m_hardwareId, m_deviceHardwareId);
    }
    return QString();
}
