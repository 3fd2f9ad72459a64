// Device operations over the HID link, run by the real Device worker against
// the simulated HID device.
#include "crc16.h"
#include "device.h"
#include "hid.h"
#include "hidsim.h"
#include "serial.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// Builds a repeatable test pattern where byte i is (i*13 + seed + i/256) & 0xFF. The i/256 term
// keeps each 256-byte stretch different: byte 0 is 0 but byte 256 is 1. That way a block read from
// the wrong offset does not match by chance.
QByteArray pattern(int size, int seed = 0)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + seed + (i >> 8)) & 0xFF);
    return bytes;
}

// Appends the crc16 trailer (low byte first).
QByteArray withCrc(QByteArray file)
{
    // The checksum is crc16 seeded with 0xFFFF over every byte of the file before the trailer is
    // added. It is stored low byte first, so the file grows by exactly two bytes.
    const quint16 crc = crc16(0xFFFF, reinterpret_cast<const unsigned char *>(file.constData()), int(file.size()));
    file.append(char(crc & 0xFF));
    file.append(char(crc >> 8));
    return file;
}

// A firmware file: 32-byte header, image, trailer.
QByteArray firmwareFile(const QByteArray &header, const QByteArray &image)
{
    // leftJustified with truncation makes the header exactly 32 bytes, padding with zeros or
    // cutting. The file is therefore always 32 + image size + 2 bytes long.
    return withCrc(header.leftJustified(32, '\0', true) + image);
}

QByteArray deviceData(const Device &dev)
{
    // dataSize is clamped to 0..DataCapacity, so a negative marker such as -7 yields an empty
    // array instead of a bad length.
    return QByteArray(reinterpret_cast<const char *>(dev.data), qBound(0, dev.dataSize, int(Device::DataCapacity)));
}

} // namespace

// Every row starts from a fresh simulated backend set up by init(). cleanup() then checks that no
// device saw a malformed report and that the worker closed the device afterwards.
class TestHidDevice : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void identify_data();
    void identify();
    void download_data();
    void download();
    void upload_data();
    void upload();
    void firmware_data();
    void firmware();
    void cancel_data();
    void cancel();
    void noHandler_data();
    void noHandler();
    void link_data();
    void link();

private:
    // Defaults give 1024 bytes of config space (16 blocks of 64) and 4096 bytes of firmware space.
    HidSimDevice *addDevice(quint32 configCapacity = 1024, quint32 firmwareCapacity = 4096);
    // Waits up to 120 s for the worker; false means it never finished.
    bool finish(Device &dev);

    // The simulated backend; the guard holds its raw pointer, so the guard must go first.
    std::unique_ptr<HidSimBackend> sim;
    // While alive, installs sim as the HID backend for hid.h.
    std::unique_ptr<HidBackendGuard> guard;
    // Holds the firmware files written by the firmware and cancel rows.
    QTemporaryDir dir;
};

void TestHidDevice::init()
{
    // Clears stored settings so a manufacturer value saved by an earlier run cannot change which
    // device is found.
    QSettings("Korvana", "Device-Configurator").clear();
    sim = std::make_unique<HidSimBackend>();
    // The guard is created after sim because it takes sim's pointer.
    guard = std::make_unique<HidBackendGuard>(sim.get());
    // No real serial port may take part.
    setSerialPortSource([] { return QList<QPair<QString, QString>>(); });
}

void TestHidDevice::cleanup()
{
    // Each device of the row must end with no malformed reports and closed, whatever the result of
    // the operation.
    if (sim) {
        for (const auto &d : sim->devices) {
            QCOMPARE(d->badReports, 0);
            QVERIFY(!d->isOpen());
        }
    }
    // An empty SerialPortSource puts back the normal port listing.
    setSerialPortSource(SerialPortSource());
    // Reset the guard before sim, so the backend is never left pointing at a destroyed simulator.
    guard.reset();
    sim.reset();
}

HidSimDevice *TestHidDevice::addDevice(quint32 configCapacity, quint32 firmwareCapacity)
{
    HidSimDevice *d = sim->addDevice();
    d->configCapacity = configCapacity;
    d->firmwareCapacity = firmwareCapacity;
    // The config is filled only up to 1 MiB. This lets the 0xFFFFFFFF capacity row work without
    // allocating that much memory.
    d->config = pattern(int(qMin(configCapacity, 1u << 20)));
    return d;
}

bool TestHidDevice::finish(Device &dev)
{
    return dev.wait(QDeadlineTimer(120000));
}

void TestHidDevice::identify_data()
{
    QTest::addColumn<QByteArray>("softwareField");
    QTest::addColumn<QByteArray>("hardwareField");
    QTest::addColumn<QString>("softwareId");
    QTest::addColumn<QString>("hardwareId");
    // Ids are cut at the first blank and at 15 characters, as the rows show.
    QTest::newRow("plain") << QByteArray("KV2-CONF-3") << QByteArray("KV2-HW") << "KV2-CONF-3" << "KV2-HW";
    QTest::newRow("blank ends the id") << QByteArray("ABC more text") << QByteArray("XY Z") << "ABC" << "XY";
    QTest::newRow("16 characters cut to 15")
        << QByteArray("FEDCBA9876543210") << QByteArray("0123456789ABCDEF") << "FEDCBA987654321" << "0123456789ABCDE";
}

void TestHidDevice::identify()
{
    QFETCH(QByteArray, softwareField);
    QFETCH(QByteArray, hardwareField);
    QFETCH(QString, softwareId);
    QFETCH(QString, hardwareId);

    addDevice()->setIds(softwareField, hardwareField);
    Device dev("HID", nullptr);
    // These preset values show that identification writes result, yet leaves serialNo alone.
    dev.result = -1;
    dev.serialNo = "untouched";
    dev.startID();
    QVERIFY(finish(dev));
    QCOMPARE(dev.result, 0);
    QCOMPARE(dev.softwareId, softwareId);
    QCOMPARE(dev.hardwareId, hardwareId);
    QCOMPARE(dev.serialNo, QString("untouched"));
    QCOMPARE(dev.progress.load(), 0);
    // Identification over HID takes exactly one request.
    QCOMPARE(sim->devices[0]->requests.size(), 1);
}

void TestHidDevice::download_data()
{
    QTest::addColumn<quint32>("capacity");
    QTest::addColumn<int>("failSetAt");     // request numbers: 0 identifies, block k is k + 1
    QTest::addColumn<int>("failGetAt");
    QTest::addColumn<int>("shortGetAt");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("dataSize");
    QTest::addColumn<int>("progress");

    // The device answers whole 64-byte blocks, so 100 bytes of capacity become two blocks and 128
    // bytes. The progress column fits bytes read as a whole percentage of 16384: 128 gives 0, 192
    // gives 1, 1024 gives 6.
    QTest::newRow("100 bytes in two blocks") << 100u << -1 << -1 << -1 << 0 << 128 << 0;
    QTest::newRow("one block") << 64u << -1 << -1 << -1 << 0 << 64 << 0;
    QTest::newRow("empty") << 0u << -1 << -1 << -1 << 0 << 0 << 0;
    QTest::newRow("16384") << 16384u << -1 << -1 << -1 << 0 << 16384 << 100;
    QTest::newRow("40000 capped") << 40000u << -1 << -1 << -1 << 0 << 16384 << 100;
    QTest::newRow("huge capacity capped") << 0xFFFFFFFFu << -1 << -1 << -1 << 0 << 16384 << 100;
    // Request 4 is block 3, so blocks 0 to 2 arrive (192 bytes) before the failure ends the
    // download with 4.
    QTest::newRow("set fails midway") << 1024u << 4 << -1 << -1 << 4 << 192 << 1;
    QTest::newRow("get fails midway") << 1024u << -1 << 9 << -1 << 4 << 512 << 3;
    QTest::newRow("last block fails") << 1024u << -1 << 16 << -1 << 4 << 960 << 5;
    // 1024 bytes are only 16 blocks, requests 1 to 16, so faults set for request 17 never fire.
    QTest::newRow("fault after the last block") << 1024u << 17 << 17 << -1 << 0 << 1024 << 6;
    // A short answer to request 3 (block 2) keeps the two good blocks, 128 bytes, and ends with 4.
    QTest::newRow("short report midway") << 1024u << -1 << -1 << 3 << 4 << 128 << 0;
    QTest::newRow("short report on the last block") << 100u << -1 << -1 << 2 << 4 << 64 << 0;
    // When identification fails no block is read, so dataSize keeps the -7 marker.
    QTest::newRow("identification fails") << 1024u << 0 << -1 << -1 << 4 << -7 << 0;
    QTest::newRow("short identification") << 1024u << -1 << -1 << 0 << 4 << -7 << 0;
}

void TestHidDevice::download()
{
    QFETCH(quint32, capacity);
    QFETCH(int, failSetAt);
    QFETCH(int, failGetAt);
    QFETCH(int, shortGetAt);
    QFETCH(int, result);
    QFETCH(int, dataSize);
    QFETCH(int, progress);

    // The failure fields take request numbers, -1 meaning none, as the data columns describe.
    HidSimDevice *d = addDevice(capacity);
    d->failSetAt = failSetAt;
    d->failGetAt = failGetAt;
    d->shortGetAt = shortGetAt;

    Device dev("HID", nullptr);
    dev.dataSize = -7;                      // marks "not written"
    dev.startDownload();
    QVERIFY(finish(dev));
    QCOMPARE(dev.result, result);
    QCOMPARE(dev.dataSize, dataSize);
    QCOMPARE(dev.progress.load(), progress);
    // A negative size means nothing was read, so no software id may have been stored either.
    if (dataSize < 0) {
        QCOMPARE(dev.softwareId, QString());
        return;
    }
    // SIM-FORMAT is the software id the simulator reports when setIds is not called.
    QCOMPARE(dev.softwareId, QString("SIM-FORMAT"));
    // Only what the device answered is data, byte for byte.
    QByteArray expected = d->config.left(dataSize);
    // Past the device's capacity the read data must be 0xFF. For capacity 100 read as 128 bytes,
    // bytes 100 to 127 are 0xFF.
    expected = expected.leftJustified(dataSize, '\xFF');
    QCOMPARE(deviceData(dev), expected);
    // Blocks are read in order, each at its own offset.
    for (int i = 1; i < d->requests.size(); ++i) {
        QCOMPARE(d->requests[i].command, (unsigned char)HidCmdRead);
        QCOMPARE(d->requests[i].address, quint32((i - 1) * 64));
    }
    // On success the reads are exactly dataSize/64. For the capped rows that is 256, so reading
    // stops at the buffer even when the device is larger.
    if (result == 0)
        QCOMPARE(d->count(HidCmdRead), dataSize / 64);
}

void TestHidDevice::upload_data()
{
    QTest::addColumn<quint32>("capacity");
    QTest::addColumn<int>("dataSize");
    QTest::addColumn<QString>("uploadId");
    QTest::addColumn<int>("failSetAt");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("writes");

    // Writes are whole 64-byte blocks: 100 bytes need 2, 16384 need 256.
    QTest::newRow("exactly the capacity") << 100u << 100 << "SIM-FORMAT" << -1 << 0 << 2;
    // Sizes above the device capacity, above the buffer or below zero are refused with 6 before
    // any block is written.
    QTest::newRow("one byte more") << 100u << 101 << "SIM-FORMAT" << -1 << 6 << 0;
    QTest::newRow("whole buffer") << 40000u << 16384 << "SIM-FORMAT" << -1 << 0 << 256;
    QTest::newRow("beyond the buffer") << 40000u << 16385 << "SIM-FORMAT" << -1 << 6 << 0;
    QTest::newRow("negative size") << 100u << -1 << "SIM-FORMAT" << -1 << 6 << 0;
    QTest::newRow("nothing to write") << 100u << 0 << "SIM-FORMAT" << -1 << 0 << 0;
    // A format id that differs from the device's software id is refused with 6.
    QTest::newRow("other format") << 1024u << 64 << "SIM-FORMAT-2" << -1 << 6 << 0;
    // Request 3 (block 2) fails after two blocks were written, and the upload ends with 4.
    QTest::newRow("write fails") << 1024u << 1000 << "SIM-FORMAT" << 3 << 4 << 2;
}

void TestHidDevice::upload()
{
    QFETCH(quint32, capacity);
    QFETCH(int, dataSize);
    QFETCH(QString, uploadId);
    QFETCH(int, failSetAt);
    QFETCH(int, result);
    QFETCH(int, writes);

    HidSimDevice *d = addDevice(capacity);
    d->failSetAt = failSetAt;
    // Snapshot used to prove that refused uploads leave the device's config untouched.
    const QByteArray before = d->config;

    Device dev("HID", nullptr);
    // The whole buffer holds non-0xFF data, so the padding check below catches any bytes copied
    // past dataSize.
    const QByteArray image = pattern(Device::DataCapacity, 77);
    memcpy(dev.data, image.constData(), Device::DataCapacity);
    dev.dataSize = dataSize;
    dev.startUpload(uploadId);
    QVERIFY(finish(dev));
    QCOMPARE(dev.result, result);
    // The command byte is HidCmdWrite plus the kind. An upload may only use the config kind.
    QCOMPARE(d->count(HidCmdWrite + HidKindConfig), writes);
    QCOMPARE(d->count(HidCmdWrite + HidKindFirmware), 0);
    if (writes == 0) {
        QCOMPARE(d->config, before);
        return;
    }
    // Blocks are written in order after identification, block k at k*64.
    for (int i = 1; i < d->requests.size(); ++i)
        QCOMPARE(d->requests[i].address, quint32((i - 1) * 64));
    if (result == 0) {
        QCOMPARE(dev.progress.load(), 100);
        // The last block is padded with 0xFF.
        const int end = writes * 64;
        QCOMPARE(d->config.left(dataSize), image.left(dataSize));
        QCOMPARE(d->config.mid(dataSize, end - dataSize), QByteArray(end - dataSize, '\xFF'));
    }
}

void TestHidDevice::firmware_data()
{
    QTest::addColumn<QByteArray>("file");       // null: no such file
    QTest::addColumn<quint32>("capacity");
    QTest::addColumn<int>("failSetAt");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("written");    // what the device holds afterwards

    // padded is the 100-byte image filled to two whole blocks (128 bytes) with 0xFF, which is what
    // the device should hold.
    const QByteArray image = pattern(100, 5);
    const QByteArray padded = image + QByteArray(28, '\xFF');
    QByteArray badCrc = firmwareFile("SIM-HW", image);
    // Byte 40 lies in the image, after the 32-byte header, so flipping one bit leaves the layout
    // intact but breaks the checksum.
    badCrc[40] = char(badCrc[40] ^ 0x01);

    QTest::newRow("fits") << firmwareFile("SIM-HW", image) << 4096u << -1 << 0 << padded;
    QTest::newRow("exactly the capacity") << firmwareFile("SIM-HW", pattern(128)) << 128u << -1 << 0 << pattern(128);
    // The 129-byte image exceeds the 128-byte firmware capacity: result 6 and nothing is written.
    QTest::newRow("one byte too large") << firmwareFile("SIM-HW", pattern(129)) << 128u << -1 << 6 << QByteArray();
    QTest::newRow("other hardware") << firmwareFile("SIM-HW2", image) << 4096u << -1 << 6 << QByteArray();
    // The header is compared only up to its first zero byte, so trailing text after it still
    // matches SIM-HW.
    QTest::newRow("header ends at its zero byte")
        << firmwareFile(QByteArray("SIM-HW\0trailing", 15), image) << 4096u << -1 << 0 << padded;
    QTest::newRow("bad checksum") << badCrc << 4096u << -1 << 3 << QByteArray();
    // Result 3 here rather than 6 shows the checksum is checked before the size.
    QTest::newRow("too large with bad checksum") << badCrc << 64u << -1 << 3 << QByteArray();
    // A null array means no file is created at the path.
    QTest::newRow("no such file") << QByteArray() << 4096u << -1 << 3 << QByteArray();
    QTest::newRow("empty file") << QByteArray("") << 4096u << -1 << 3 << QByteArray();
    // 31 header bytes and a valid checksum: too short to hold a header and a trailer.
    QTest::newRow("33 bytes") << withCrc(QByteArray("SIM-HW").leftJustified(31, '\0')) << 4096u << -1 << 3 << QByteArray();
    // An image of zero bytes with zero capacity succeeds and writes nothing.
    QTest::newRow("no image") << firmwareFile("SIM-HW", QByteArray()) << 0u << -1 << 0 << QByteArray();
    // Request 2 (block 1) fails, so the device keeps only the first 64 bytes of the image.
    QTest::newRow("write fails") << firmwareFile("SIM-HW", image) << 4096u << 2 << 4 << image.left(64);
}

void TestHidDevice::firmware()
{
    QFETCH(QByteArray, file);
    QFETCH(quint32, capacity);
    QFETCH(int, failSetAt);
    QFETCH(int, result);
    QFETCH(QByteArray, written);

    HidSimDevice *d = addDevice(1024, capacity);
    d->failSetAt = failSetAt;
    // Naming the file after the data tag keeps rows from sharing a file in the common directory.
    const QString path = dir.filePath(QString("fw-%1.fw").arg(QTest::currentDataTag()));
    if (!file.isNull()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }

    Device dev("HID", nullptr);
    dev.startFirmware(path);
    QVERIFY(finish(dev));
    QCOMPARE(dev.result, result);
    QCOMPARE(d->firmware, written);
    // A firmware update must never write config blocks.
    QCOMPARE(d->count(HidCmdWrite + HidKindConfig), 0);
    for (int i = 1; i < d->requests.size(); ++i)
        QCOMPARE(d->requests[i].address, quint32((i - 1) * 64));
    // Progress only reaches 100 when something was written; the no-image row is skipped.
    if (result == 0 && !written.isEmpty())
        QCOMPARE(dev.progress.load(), 100);
}

void TestHidDevice::cancel_data()
{
    QTest::addColumn<char>("op");
    QTest::addColumn<int>("cancelAt");          // request during which the GUI cancels
    QTest::addColumn<int>("blocks");            // block requests the device sees

    // Cancelling during identification still gives result 5, and no block request follows.
    QTest::newRow("identification") << 'I' << 0 << 0;
    QTest::newRow("download stops after the block") << 'R' << 2 << 2;
    QTest::newRow("upload stops after the block") << 'W' << 3 << 3;
    // A cancel during block 16, the last of 1024 bytes, still reports 5 rather than success.
    QTest::newRow("upload, last block") << 'W' << 16 << 16;
    QTest::newRow("firmware stops after the block") << 'P' << 1 << 1;
}

void TestHidDevice::cancel()
{
    QFETCH(char, op);
    QFETCH(int, cancelAt);
    QFETCH(int, blocks);

    HidSimDevice *d = addDevice(1024, 4096);
    Device dev("HID", nullptr);
    // The simulator calls this with each request number. Setting cancel during request cancelAt
    // lets that request complete, and no further block is sent.
    d->onRequest = [&dev, cancelAt](int request) {
        if (request == cancelAt)
            dev.cancel = true;
    };
    const QString fw = dir.filePath("cancel.fw");
    QFile f(fw);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(firmwareFile("SIM-HW", pattern(1000)));
    f.close();

    // 1024 bytes make 16 upload blocks; the other operations ignore this size.
    dev.dataSize = 1024;
    switch (op) {
    case 'I': dev.startID(); break;
    case 'R': dev.startDownload(); break;
    case 'W': dev.startUpload("SIM-FORMAT"); break;
    case 'P': dev.startFirmware(fw); break;
    }
    QVERIFY(finish(dev));
    QCOMPARE(dev.result, 5);
    // Minus one for the identification request that comes before any block.
    QCOMPARE(d->requests.size() - 1, blocks);
}

void TestHidDevice::noHandler_data()
{
    QTest::addColumn<char>("op");
    // Over HID both password operations end with 4 after identification alone, and leave the
    // password unchanged.
    QTest::newRow("password download") << 'L';
    QTest::newRow("password upload") << 'K';
}

void TestHidDevice::noHandler()
{
    QFETCH(char, op);
    HidSimDevice *d = addDevice();
    Device dev("HID", nullptr);
    dev.password = "0123456789abcdef";
    if (op == 'L')
        dev.startPasswordDownload();
    else
        dev.startPasswordUpload();
    QVERIFY(finish(dev));
    QCOMPARE(dev.result, 4);
    QCOMPARE(dev.password, QString("0123456789abcdef"));
    QCOMPARE(d->requests.size(), 1);
}

// Rows choose the port name, whether the simulated HID device matches the search, and whether the
// serial list names the converter.
void TestHidDevice::link_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("hidDevice");
    QTest::addColumn<bool>("converter");        // a serial entry naming our converter
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("viaHid");

    QTest::newRow("AUTO prefers HID") << "AUTO" << true << true << 0 << true;
    QTest::newRow("AUTO, HID only") << "AUTO" << true << false << 0 << true;
    // The converter in the list does not exist, so choosing it fails to open.
    QTest::newRow("AUTO falls back to serial") << "AUTO" << false << true << 1 << false;
    QTest::newRow("AUTO, nothing") << "AUTO" << false << false << 2 << false;
    QTest::newRow("HID") << "HID" << true << true << 0 << true;
    // With the port set to HID there is no serial fallback, so a missing HID device gives 2.
    QTest::newRow("HID missing") << "HID" << false << true << 2 << false;
}

void TestHidDevice::link()
{
    QFETCH(QString, port);
    QFETCH(bool, hidDevice);
    QFETCH(bool, converter);
    QFETCH(int, result);
    QFETCH(bool, viaHid);

    HidSimDevice *d = addDevice();
    // A different manufacturer string keeps the HID search from matching this device.
    if (!hidDevice)
        d->manufacturer = "hobby.example";
    if (converter) {
        // Each entry is a port name and its description; the second is recognised by its
        // description.
        setSerialPortSource([] {
            return QList<QPair<QString, QString>>{
                {"ttyS0", "Communications Port"},
                {"korvana-sim-missing-port", "Korvana USB Serial Converter"}};
        });
    }
    Device dev(port, nullptr);
    dev.result = -1;
    dev.startID();
    QVERIFY(finish(dev));
    QCOMPARE(dev.result, result);
    // Only a HID link sends the identification request to the simulator.
    QCOMPARE(d->requests.size(), viaHid ? 1 : 0);
    QCOMPARE(dev.softwareId, viaHid ? QString("SIM-FORMAT") : QString());
}

QTEST_GUILESS_MAIN(TestHidDevice)
#include "tst_hiddevice.moc"
