#ifndef KORVANA_VERIFY_H
#define KORVANA_VERIFY_H

#include <QByteArray>
#include <QString>

#include <vector>

class ConfFormat;

// One variable (or a stretch of bytes that belongs to none) that a device
// returned differently from what was written to it.
struct ImageMismatch
{
    QString name;     // full variable name, or "(length)", "(crc)", "(byte N)"
    QString written;  // display texts of the value, or the bytes in hex
    QString readBack;
    // Where the two display texts read alike: the bytes of each in hex (of a
    // long value, sixteen from the first that differs on); empty otherwise.
    QString writtenBytes;
    QString readBackBytes;
    // The CRC computed over the differences before it: reported, but no
    // differing setting of its own.
    bool explained = false;

    // The texts to show: each followed by its bytes where the texts alone
    // read alike.
    QString writtenShown() const;
    QString readBackShown() const;
};

// Compares the image written to a device with the image read back from it.
// Empty when the read-back begins with the written image (a device returns
// whole blocks, so it may be longer). Otherwise the variables of the layout
// whose bytes differ and the bytes of no variable (the length field,
// padding, the CRC), sorted by name; a CRC that is good for the bytes read
// back follows from the other differences and comes last, explained. The
// read-back's values are decoded with its CRC made good, as one changed byte
// also breaks the CRC; where it cannot be decoded, or the layout has no such
// variable, the bytes are shown in hex. Only the layout's records are used,
// never its values.
std::vector<ImageMismatch> imageMismatches(const ConfFormat &layout, const QByteArray &written,
                                           const QByteArray &readBack);

// The mismatches that are settings of their own: all but the explained ones.
int countedMismatches(const std::vector<ImageMismatch> &mismatches);

#endif
