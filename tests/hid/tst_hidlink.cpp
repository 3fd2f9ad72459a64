// The HID transport against the simulated device: finding the device,
// the report layout and failing reports.
#include "consolecapture.h"
#include "hid.h"
#include "hidsim.h"

#include <QSettings>
#include <QtTest>

#include <cerrno>

// Calls the hid.h functions directly against the simulated backend, with no Device worker in
// between.
class TestHidLink : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void to8Bit_data();
    void to8Bit();
    void idText_data();
    void idText();

    void find_data();
    void find();
    void manufacturerFromSettings();
    void noPermission();
    void nothingFound();
    void systemBackend();

    void identify();
    void blockReports();
    void failedReport_data();
    void failedReport();

private:
    // Owned simulator; reset after the guard that points to it.
    std::unique_ptr<HidSimBackend> sim;
    std::unique_ptr<HidBackendGuard> guard;
};

void TestHidLink::init()
{
    // Clears stored settings so the default manufacturer is in force unless a test sets one.
    QSettings("Korvana", "Device-Configurator").clear();
    sim = std::make_unique<HidSimBackend>();
    guard = std::make_unique<HidBackendGuard>(sim.get());
}

void TestHidLink::cleanup()
{
    // Closes any open device while the simulated backend is still installed.
    hidClose();
    guard.reset();
    sim.reset();
}

void TestHidLink::to8Bit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    // Characters up to U+00FF become their Latin-1 byte; anything else becomes '?' once for each
    // UTF-16 unit.
    QTest::newRow("ascii") << "korvana.example" << QByteArray("korvana.example");
    QTest::newRow("latin-1 kept") << QString::fromUtf8("k\u00f6rvana") << QByteArray("k\xf6rvana");
    QTest::newRow("cyrillic") << QString::fromUtf8("\u041a\u043e\u0440.example") << QByteArray("???.example");
    // Outside the basic plane a character is two UTF-16 units, so two marks.
    QTest::newRow("surrogate pair") << QString::fromUtf8("a\U0001F600b") << QByteArray("a??b");
}

void TestHidLink::to8Bit()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(hidTo8Bit(text), expected);
}

void TestHidLink::idText_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("expected");
    // Ids are read from a 16-byte field. They end at the first zero, blank, control byte or byte
    // of 0x80 and above, and never exceed 15 characters.
    QTest::newRow("padded") << QByteArray("KV-200\0\0\0\0\0\0\0\0\0\0", 16) << "KV-200";
    QTest::newRow("blank ends it") << QByteArray("ABC more text\0\0\0", 16) << "ABC";
    QTest::newRow("16 characters") << QByteArray("0123456789ABCDEF", 16) << "0123456789ABCDE";
    QTest::newRow("control ends it") << QByteArray("AB\x01" "CD\0\0\0\0\0\0\0\0\0\0\0", 16) << "AB";
    QTest::newRow("high byte ends it") << QByteArray("AB\xc0" "CD\0\0\0\0\0\0\0\0\0\0\0", 16) << "AB";
    QTest::newRow("empty") << QByteArray(16, '\0') << "";
}

void TestHidLink::idText()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, expected);
    QCOMPARE(hidIdText(reinterpret_cast<const unsigned char *>(field.constData())), expected);
}

// One simulated device to create: its USB ids, manufacturer string, and the errno its open fails
// with (0 opens).
struct Candidate {
    quint16 vendorId;
    quint16 productId;
    QString manufacturer;
    int openError;
};
// Needed so QList<Candidate> can be a QTest data column.
Q_DECLARE_METATYPE(QList<Candidate>)

void TestHidLink::find_data()
{
    const QString ours = QStringLiteral(HID_MANUFACTURER_DEFAULT);
    QTest::addColumn<QList<Candidate>>("candidates");
    QTest::addColumn<QString>("wanted");     // the setting; empty keeps the default
    QTest::addColumn<int>("expected");       // index of the device opened, -1 none

    // 0x16C0:0x05DF are the ids the search accepts, as the check in find() on HidVendorId and
    // HidProductId shows.
    QTest::newRow("only ours") << QList<Candidate>{{0x16C0, 0x05DF, ours, 0}} << QString() << 0;
    QTest::newRow("other manufacturer skipped")
        << QList<Candidate>{{0x16C0, 0x05DF, "hobby.example", 0}, {0x16C0, 0x05DF, ours, 0}}
        << QString() << 1;
    // Rows 0 and 1 have other ids, row 2 another manufacturer, and row 3 fails to open with
    // EACCES. The search goes on past that failure and opens row 4.
    QTest::newRow("only the last of several matches")
        << QList<Candidate>{{0x046D, 0xC52B, ours, 0}, {0x16C0, 0x05DC, ours, 0},
                            {0x16C0, 0x05DF, "Korvana.example", 0}, {0x16C0, 0x05DF, ours, EACCES},
                            {0x16C0, 0x05DF, ours, 0}}
        << QString() << 4;
    // Manufacturers must match exactly; one trailing blank is enough to reject a device.
    QTest::newRow("manufacturer only similar")
        << QList<Candidate>{{0x16C0, 0x05DF, ours + " ", 0}} << QString() << -1;
    // Both sides are converted to 8 bits, so each Cyrillic letter compares as '?' and not as the
    // Latin letter it resembles.
    QTest::newRow("wide characters compare as ?")
        << QList<Candidate>{{0x16C0, 0x05DF, QString::fromUtf8("\u041a\u043e\u0440.example"), 0}}
        << QString("???.example") << 0;
    QTest::newRow("wide characters are not their letters")
        << QList<Candidate>{{0x16C0, 0x05DF, QString::fromUtf8("\u041a\u043e\u0440.example"), 0}}
        << QString("Kop.example") << -1;
    QTest::newRow("none") << QList<Candidate>{} << QString() << -1;
}

void TestHidLink::find()
{
    QFETCH(QList<Candidate>, candidates);
    QFETCH(QString, wanted);
    QFETCH(int, expected);

    for (const Candidate &c : candidates) {
        HidSimDevice *d = sim->addDevice();
        d->vendorId = c.vendorId;
        d->productId = c.productId;
        d->manufacturer = c.manufacturer;
        d->openError = c.openError;
    }
    // A null value leaves the default manufacturer; otherwise the row's value is stored under the
    // setting key.
    if (!wanted.isNull())
        QSettings("Korvana", "Device-Configurator").setValue(HID_MANUFACTURER_KEY, wanted);

    QCOMPARE(hidOpen(), expected >= 0);
    QCOMPARE(hidIsOpen(), expected >= 0);
    // Exactly the expected device is open, and devices with other ids are never even tried.
    for (int i = 0; i < int(sim->devices.size()); ++i) {
        QCOMPARE(sim->devices[i]->isOpen(), i == expected);
        // Devices of other ids are never opened.
        if (sim->devices[i]->vendorId != HidVendorId || sim->devices[i]->productId != HidProductId)
            QCOMPARE(sim->devices[i]->opens, 0);
    }
    hidClose();
    QVERIFY(!hidIsOpen());
    for (const auto &d : sim->devices)
        QVERIFY(!d->isOpen());
}

void TestHidLink::manufacturerFromSettings()
{
    HidSimDevice *d = sim->addDevice();
    d->manufacturer = "devices.korvana.example";
    QVERIFY(!hidOpen());
    // The same search succeeds once the manufacturer setting names this device, since the default
    // does not.
    QSettings("Korvana", "Device-Configurator").setValue("Link/HidManufacturer", "devices.korvana.example");
    QVERIFY(hidOpen());
}

void TestHidLink::noPermission()
{
    HidSimDevice *d = sim->addDevice();
    // EACCES makes the search print a permission message naming the device path and udev, before
    // the general failure line.
    d->openError = EACCES;
    OutputCapture out;
    QVERIFY(!hidOpen());
    const QByteArray text = out.finish();
    QVERIFY2(text.contains("No permission to open USB device /dev/hidraw-sim0"), text.constData());
    QVERIFY2(text.contains("udev"), text.constData());
    QVERIFY2(text.endsWith("Can't open USB device\n"), text.constData());
}

void TestHidLink::nothingFound()
{
    // Neither a busy device nor a foreign manufacturer triggers the permission hint; only the
    // general line is printed.
    sim->addDevice()->openError = EBUSY;
    sim->addDevice()->manufacturer = "hobby.example";
    OutputCapture out;
    QVERIFY(!hidOpen());
    QCOMPARE(out.finish(), QByteArray("Can't open USB device\n"));
}

// The hidapi backend on this machine: the search runs and finds nothing
// that carries a manufacturer string no device has.
void TestHidLink::systemBackend()
{
    HidBackendGuard system(nullptr);
    // Installing the default backend returns the default backend, so this test really searches the
    // machine's devices.
    QCOMPARE(hidSetBackend(hidDefaultBackend()), hidDefaultBackend());
    // A manufacturer string that no real device carries, so the search must find nothing.
    QSettings("Korvana", "Device-Configurator").setValue(HID_MANUFACTURER_KEY, "no-such-device.korvana.example");
    OutputCapture out;
    QVERIFY(!hidOpen());
    QVERIFY(out.finish().endsWith("Can't open USB device\n"));
    QVERIFY(!hidIsOpen());
}

void TestHidLink::identify()
{
    HidSimDevice *d = sim->addDevice();
    d->setIds(QByteArray("ABC more text"), QByteArray("0123456789ABCDEF"));
    // Capacities are full 32-bit values: 0x01020304 has distinct bytes that expose byte-order
    // errors, and 0xFFFFFFF0 uses the top bits.
    d->configCapacity = 0x01020304;
    d->firmwareCapacity = 0xFFFFFFF0;
    QVERIFY(hidOpen());
    QVERIFY(hidIdentify());
    QCOMPARE(hidIdentity().softwareId, QString("ABC"));
    QCOMPARE(hidIdentity().hardwareId, QString("0123456789ABCDE"));
    QCOMPARE(hidIdentity().configCapacity, quint32(0x01020304));
    QCOMPARE(hidIdentity().firmwareCapacity, quint32(0xFFFFFFF0));
    QCOMPARE(d->requests.size(), 1);
    QCOMPARE(d->requests[0].command, (unsigned char)HidCmdIdentify);
    QCOMPARE(d->requests[0].address, quint32(0));
    QCOMPARE(d->badReports, 0);
}

void TestHidLink::blockReports()
{
    HidSimDevice *d = sim->addDevice();
    // 128 KiB of config lets a read address above 16 bits land in real data. The i>>16 term makes
    // the upper 64 KiB differ from the lower.
    d->config = QByteArray(0x20000, '\0');
    for (int i = 0; i < d->config.size(); ++i)
        d->config[i] = char(i * 7 + (i >> 16));
    QVERIFY(hidOpen());

    // The address spans three bytes, little-endian.
    const quint32 address = 0x012345;
    unsigned char block[HidBlockSize];
    QVERIFY(hidReadBlock(HidCmdRead, address, block));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(block), HidBlockSize), d->config.mid(address, HidBlockSize));

    unsigned char out[HidBlockSize];
    for (int i = 0; i < HidBlockSize; ++i)
        out[i] = static_cast<unsigned char>(0xA0 + i);
    // A firmware write sends command 0x81 and a config write 0x80, as the recorded requests show.
    QVERIFY(hidWriteBlock(HidKindFirmware, 0x0340, out));
    QVERIFY(hidWriteBlock(HidKindConfig, 0x40, out));

    // hidOpen itself sends no request, so the three requests are the read and the two writes.
    QCOMPARE(d->requests.size(), 3);
    QCOMPARE(d->requests[0].address, address);
    QCOMPARE(d->requests[1].command, (unsigned char)0x81);
    QCOMPARE(d->requests[1].address, quint32(0x0340));
    QCOMPARE(d->requests[2].command, (unsigned char)0x80);
    // mid from 0x340 yields exactly the written block, so the firmware ends at 0x380.
    QCOMPARE(d->firmware.mid(0x340), QByteArray(reinterpret_cast<char *>(out), HidBlockSize));
    QCOMPARE(d->config.mid(0x40, HidBlockSize), QByteArray(reinterpret_cast<char *>(out), HidBlockSize));
    QCOMPARE(d->badReports, 0);
}

void TestHidLink::failedReport_data()
{
    QTest::addColumn<int>("failSet");
    QTest::addColumn<int>("failGet");
    QTest::addColumn<int>("shortGet");
    QTest::addColumn<QByteArray>("console");
    // Whether the set or get report fails, or the answer is short, each failure prints its message
    // on a line of its own.
    QTest::newRow("set") << 1 << -1 << -1 << QByteArray("\nusbhidSetReport failed\n");
    QTest::newRow("get") << -1 << 1 << -1 << QByteArray("\nusbhidGetReport failed\n");
    QTest::newRow("short get") << -1 << -1 << 1 << QByteArray("\nusbhidGetReport failed\n");
}

void TestHidLink::failedReport()
{
    QFETCH(int, failSet);
    QFETCH(int, failGet);
    QFETCH(int, shortGet);
    QFETCH(QByteArray, console);

    HidSimDevice *d = sim->addDevice();
    d->config = QByteArray(256, '\x55');
    d->failSetAt = failSet;
    d->failGetAt = failGet;
    d->shortGetAt = shortGet;
    QVERIFY(hidOpen());

    unsigned char block[HidBlockSize];
    memset(block, 0x11, sizeof block);
    // Request 0 leaves real data in the report buffer, so stale data passed on by the failing
    // request 1 would show.
    QVERIFY(hidReadBlock(HidCmdRead, 0, block));       // request 0 fills the report buffer
    // Filling the block with 0x22 exposes any byte written into it by the failed read.
    memset(block, 0x22, sizeof block);
    OutputCapture out;
    QVERIFY(!hidReadBlock(HidCmdRead, 64, block));     // request 1 fails
    QCOMPARE(out.finish(), console);
    // Nothing of a failed report reaches the caller.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(block), HidBlockSize), QByteArray(HidBlockSize, '\x22'));
    // The link keeps working after a failed report: request 2 succeeds.
    QVERIFY(hidReadBlock(HidCmdRead, 128, block));
    QCOMPARE(d->badReports, 0);
}

QTEST_GUILESS_MAIN(TestHidLink)
#include "tst_hidlink.moc"
