#ifndef KORVANA_FIRMWAREFILE_H
#define KORVANA_FIRMWAREFILE_H

#include <QCoreApplication>
#include <QString>

class QFile;

// A firmware file (*.fw) checked before any device is asked: a 32-byte
// header naming the hardware it is for (Latin-1, zero padded, at most 31
// characters count), the image, and a crc16 of all that, low byte first,
// so that the crc16 of the whole file is 0. read() checks all that needs no
// device; fitsHardware() the rest, against the Hardware ID the device
// reported. The device layer checks the file again as it sends it.
class FirmwareFile
{
    Q_DECLARE_TR_FUNCTIONS(FirmwareFile)

public:
    enum Check {
        Ok,
        Missing,       // nothing has the name
        NotAFile,      // a folder, a device or a pipe
        Unreadable,    // cannot be opened or read
        Empty,
        TooShort,      // shorter than the header and the checksum
        TooLarge,      // larger than any device accepts
        BadCrc,        // damaged, or no firmware file at all
        OtherHardware  // firmware for hardware other than the device's
    };

    static constexpr qint64 HeaderSize = 32;
    static constexpr qint64 Overhead = HeaderSize + 2; // header and checksum

    // Reads the file and checks it; also check() afterwards.
    Check read(const QString &fileName);
    // Whether the file read is for the hardware of this Hardware ID; a
    // mismatch becomes the check's outcome (OtherHardware).
    bool fitsHardware(const QString &hardwareId);

    Check check() const { return m_check; }
    QString fileName() const { return m_fileName; }
    // The Hardware ID of the header (empty until a file was read whole).
    QString hardwareId() const { return m_hardwareId; }
    // Why the file is refused, naming it; empty while it is Ok.
    QString reason() const;

private:
    Check checkContent(QFile &file);

    QString m_fileName;
    QString m_hardwareId;
    QString m_deviceHardwareId;
    QString m_readError;
    Check m_check = Missing;
};

#endif
