/*
 * Checks FirmwareFile both on reading a file and on matching a file against a device's hardware.
 * Each row writes one thing into a temporary folder: bytes built by makeFirmwareFile or given raw,
 * a folder, nothing at all, or a file grown past 64 MB. The tests then call read and confirm that
 * check() repeats read's result and that a refusal's reason quotes the file name and a
 * row-specific phrase. The hardware rows show that fitsHardware updates check() and reason(): a
 * mismatch gives OtherHardware with a reason naming both IDs, and a later match clears the reason.
 */
#include "devsim.h"
#include "firmwarefile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// The firmware file check that runs before any device is asked.
class tst_FirmwareFile : public QObject
{
    Q_OBJECT

private slots:
    void fileChecks_data();
    void fileChecks();
    void hardware_data();
    void hardware();
};

namespace {

// Truncates the file first and returns true only when the file opened and every byte was written.
bool writeBytes(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

void tst_FirmwareFile::fileChecks_data()
{
    QTest::addColumn<QString>("kind"); // "missing", "folder", "sparse" (over the bound), else the bytes
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("check");
    QTest::addColumn<QString>("reason"); // a part of the reason; empty when Ok
    // The good file carries a 1000-byte image; the damaged copy changes one byte well inside that
    // image, and badTrailer flips the lowest bit of the file's last byte.
    const QByteArray image(1000, '\x5a');
    const QByteArray good = makeFirmwareFile("KRC-200-HW2", image);
    QByteArray damaged = good;
    damaged[500] = 'g';
    QByteArray badTrailer = good;
    badTrailer[badTrailer.size() - 1] = char(badTrailer.back() ^ 1);

    QTest::newRow("firmware") << "bytes" << good << int(FirmwareFile::Ok) << "";
    QTest::newRow("header and checksum only") << "bytes" << makeFirmwareFile("KRC-200-HW2", QByteArray())
                                              << int(FirmwareFile::Ok) << "";
    QTest::newRow("missing") << "missing" << QByteArray() << int(FirmwareFile::Missing) << "does not exist";
    QTest::newRow("folder") << "folder" << QByteArray() << int(FirmwareFile::NotAFile) << "is not a file";
    QTest::newRow("empty") << "bytes" << QByteArray() << int(FirmwareFile::Empty) << "is empty";
    // Cut to 33 bytes, one short of the smallest complete file (header and checksum with an empty
    // image), so the full empty-image file is 34 bytes.
    QTest::newRow("one byte short") << "bytes" << makeFirmwareFile("KRC-200-HW2", QByteArray()).left(33)
                                    << int(FirmwareFile::TooShort) << "shorter than a firmware header";
    // The 13-byte text file is refused as TooShort too, but its reason reads "no firmware image"
    // rather than naming the header.
    QTest::newRow("a text file") << "bytes" << QByteArray("not firmware\n") << int(FirmwareFile::TooShort)
                                 << "no firmware image";
    // The good bytes are written first and the file is then resized to one byte over 64 MB, so the
    // size bound is crossed without writing that much data.
    QTest::newRow("over the bound") << "sparse" << good << int(FirmwareFile::TooLarge)
                                    << "larger than a device accepts (64 MB at most)";
    QTest::newRow("damaged image") << "bytes" << damaged << int(FirmwareFile::BadCrc) << "CRC does not match";
    QTest::newRow("damaged checksum") << "bytes" << badTrailer << int(FirmwareFile::BadCrc) << "CRC";
    // 4096 bytes of 'x' are long enough to pass the size checks, so the checksum is what refuses
    // them.
    QTest::newRow("another file") << "bytes" << QByteArray(4096, 'x') << int(FirmwareFile::BadCrc) << "CRC";
}

void tst_FirmwareFile::fileChecks()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(int, check);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("unit.fw"));
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(name));
    else if (kind != QLatin1String("missing"))
        QVERIFY(writeBytes(name, bytes));
    // The resize runs after writeBytes, so for "sparse" the good bytes stay at the front of the
    // oversized file.
    if (kind == QLatin1String("sparse"))
        QVERIFY(QFile::resize(name, qint64(64) * 1024 * 1024 + 1));

    FirmwareFile file;
    QCOMPARE(int(file.read(name)), check);
    QCOMPARE(int(file.check()), check);
    QCOMPARE(file.fileName(), name);
    if (check == FirmwareFile::Ok) {
        QCOMPARE(file.reason(), QString());
        QCOMPARE(file.hardwareId(), QStringLiteral("KRC-200-HW2"));
        return;
    }
    // The reason names the file; a refused file fits no hardware.
    QVERIFY2(file.reason().contains(QLatin1Char('\'') + name + QLatin1Char('\'')), qPrintable(file.reason()));
    QVERIFY2(file.reason().contains(reason), qPrintable(file.reason()));
    // A refused file fits no hardware, not even the ID it names, and the compare after it shows
    // that fitsHardware leaves the refusal in check() in place.
    QVERIFY(!file.fitsHardware(QStringLiteral("KRC-200-HW2")));
    QCOMPARE(int(file.check()), check);
}

void tst_FirmwareFile::hardware_data()
{
    QTest::addColumn<QByteArray>("header"); // the header's first bytes, zero padded to 32
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("named");     // the Hardware ID the header names
    QTest::addColumn<bool>("fits");
    QTest::newRow("same") << QByteArray("KRC-200-HW2") << "KRC-200-HW2" << "KRC-200-HW2" << true;
    QTest::newRow("other") << QByteArray("KRC-100") << "KRC-200-HW2" << "KRC-100" << false;
    QTest::newRow("longer on the device") << QByteArray("KRC-200") << "KRC-200-HW2" << "KRC-200" << false;
    QTest::newRow("letter case") << QByteArray("krc-200-hw2") << "KRC-200-HW2" << "krc-200-hw2" << false;
    // The last byte of the header never counts.
    QTest::newRow("32 characters") << QByteArray(32, 'H') << QString(31, QLatin1Char('H')) << QString(31, QLatin1Char('H'))
                                   << true;
    // The byte 0xE9 is read as a Latin-1 character, so the ID "HW-é" matches a device ID given as
    // the same Latin-1 text.
    QTest::newRow("Latin-1") << QByteArray("HW-\xe9") << QString::fromLatin1("HW-\xe9") << QString::fromLatin1("HW-\xe9")
                             << true;
}

void tst_FirmwareFile::hardware()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, device);
    QFETCH(QString, named);
    QFETCH(bool, fits);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("unit.fw"));
    // A 200-byte image behind a header built from the row's bytes; only the header's ID differs
    // between rows.
    QVERIFY(writeBytes(name, makeFirmwareFile(header, QByteArray(200, '\x11'))));

    FirmwareFile file;
    QCOMPARE(file.read(name), FirmwareFile::Ok);
    QCOMPARE(file.hardwareId(), named);
    QCOMPARE(file.fitsHardware(device), fits);
    // check() reflects the most recent fitsHardware call: Ok on a match, OtherHardware on a
    // mismatch.
    QCOMPARE(file.check(), fits ? FirmwareFile::Ok : FirmwareFile::OtherHardware);
    if (!fits) {
        const QString reason = file.reason();
        QVERIFY2(reason.contains(QLatin1Char('\'') + name + QLatin1Char('\'')), qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral("for hardware '%1', not for the device's hardware '%2'").arg(named, device)),
                 qPrintable(reason));
    }
    // Checked again against the right hardware, it fits.
    QVERIFY(file.fitsHardware(named));
    // The match clears the reason left by the earlier mismatch.
    QCOMPARE(file.reason(), QString());
}

QTEST_GUILESS_MAIN(tst_FirmwareFile)
#include "tst_firmwarefile.moc"
