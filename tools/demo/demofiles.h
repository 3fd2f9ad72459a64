#ifndef KORVANA_DEMOFILES_H
#define KORVANA_DEMOFILES_H

#include <QByteArray>
#include <QString>

// The demo device's files in examples/, made from our own sources so they can
// be checked and made again: the configuration image the device holds at
// start and a firmware file for its hardware.
namespace demofiles {

const char *const ImageName = "sample-config.bin";
const char *const FirmwareName = "KRC-200-HW2-demo.fw";

// The binary image of the configuration file, encoded with the format
// description it names in the folder's confxml/. Empty on failure, with the
// reason in *error.
QByteArray configurationImage(const QString &examplesDir, QString *error);

// A firmware file for the hardware: 32-byte header with the Hardware ID
// zero-padded, an image of imageSize bytes (a banner, then pseudo-random
// bytes from a fixed seed) and the crc16 of all that, low byte first, so the
// crc16 over the whole file is 0.
QByteArray firmwareFile(const QByteArray &hardwareId, int imageSize);

// Size of the demo firmware's image: about three seconds on a 115200-baud
// line, time enough to cancel it.
const int FirmwareImageSize = 32768;

} // namespace demofiles

#endif
