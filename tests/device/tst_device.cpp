// Device operations over a real pseudo-terminal against the simulated device.

#include "device.h"
#include "consolecapture.h"
#include "devicetestutil.h"
#include "devsim.h"
#include "serial.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Registers DevSimConfig with the meta-type system so it can be a QTest data column and come back
// out through QFETCH in the table-driven tests below.
Q_DECLARE_METATYPE(DevSimConfig)

namespace {

// Builds a simulator for the config and starts it; returns null when start() fails, so every
// caller follows with QVERIFY(sim) and stops before opening a port that is not there.
std::unique_ptr<DevSim> startSim(const DevSimConfig &config)
{
    auto sim = std::make_unique<DevSim>(config);
    if (!sim->start())
        return nullptr;
    return sim;
}

// Long enough for the slowest fault (nine 1 s block time-outs), short enough
// to end a hung test.
const unsigned long FinishMs = 30000;

// A cancelled worker stops within a read time-out of the protocol; this
// leaves room for a busy machine, well below the protocol's own waits for
// an answer (1 s and more).
const int CancelBoundMs = 500;

// Copies the first dataSize bytes of the device buffer into a QByteArray so results compare
// directly against expected images; a dataSize of 0 gives an empty array.
QByteArray deviceData(const Device &dev)
{
    return QByteArray(reinterpret_cast<const char *>(dev.data), dev.dataSize);
}

// Puts an image into the device buffer as the source of an upload and sets dataSize to its length,
// so the upload sends exactly these bytes; the largest image used here is 16384 bytes.
void setData(Device &dev, const QByteArray &image)
{
    std::memcpy(dev.data, image.constData(), size_t(image.size()));
    dev.dataSize = int(image.size());
}

// Starts the operation of the command letter: an upload sends what
// setData put in, a firmware update the given file.
void startOperation(Device &dev, char command, const QString &firmware)
{
    // The default branch takes 'K' and any other letter, starting a password upload with a fixed
    // 16-character password.
    switch (command) {
    case 'I': dev.startID(); break;
    case 'L': dev.startPasswordDownload(); break;
    case 'R': dev.startDownload(); break;
    case 'W': dev.startUpload(QStringLiteral("KRC-200_v3")); break;
    case 'P': dev.startFirmware(firmware); break;
    default: dev.startPasswordUpload(QStringLiteral("0000111122223333")); break;
    }
}

} // namespace

// Each test starts its own simulator through startSim, points a Device at the simulator's port
// path, starts one operation, waits up to FinishMs, and then checks the Device fields together
// with the simulator's counters (commands seen, CANs, blocks, completed transfers).
class TestDevice : public QObject
{
    Q_OBJECT

private:
    // Holds the firmware files and the path of a missing port; it lives as long as the test
    // object, so paths stay valid across test functions.
    QTemporaryDir m_dir;

    // Returns the path even when the file could not be opened, so a failed write shows up later in
    // the operation's result rather than here.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        return path;
    }

private slots:
    void initialState();
    void startFunctionsStoreInputs();
    void identification_data();
    void identification();
    void identificationTimeout();
    void download_data();
    void download();
    void cancelDuringDownload_data();
    void cancelDuringDownload();
    void upload_data();
    void upload();
    void uploadProgress();
    void cancelDuringUploadSendsCan();
    void firmware_data();
    void firmware();
    void passwordDownload_data();
    void passwordDownload();
    void passwordUpload_data();
    void passwordUpload();
    void cancelWhileDeviceSilent_data();
    void cancelWhileDeviceSilent();
    void cancelWhileDeviceBabbles_data();
    void cancelWhileDeviceBabbles();
    void deleteWhileDeviceStuck_data();
    void deleteWhileDeviceStuck();
    void autoLinkFindsConverter();
    void autoLinkWithoutConverter();
    void portCannotBeOpened_data();
    void portCannotBeOpened();
    void simulatorProgram();
};

void TestDevice::initialState()
{
    // A Device built without a port name starts in "AUTO" mode with an empty result and no data;
    // the second constructor just keeps the given name.
    Device automatic(nullptr);
    QCOMPARE(automatic.port, QStringLiteral("AUTO"));
    QCOMPARE(automatic.result, 0);
    QCOMPARE(automatic.hasUuid, false);
    QCOMPARE(automatic.dataSize, 0);
    Device named(QStringLiteral("ttyUSB3"), nullptr);
    QCOMPARE(named.port, QStringLiteral("ttyUSB3"));
}

void TestDevice::startFunctionsStoreInputs()
{
    // A port that cannot be opened ends each operation at once with 1.
    Device dev(m_dir.filePath(QStringLiteral("no-such-port")), nullptr);
    // Dirty state on purpose: the checks after the first operation show that starting resets
    // progress to 0 and cancel to false, while the hardwareId left from earlier is kept.
    dev.progress = 77;
    dev.cancel = true;
    dev.hardwareId = QStringLiteral("kept");
    dev.startUpload(QStringLiteral("KRC-200_v3"));
    QVERIFY(dev.wait(FinishMs));
    QCOMPARE(dev.op, 'W');
    QCOMPARE(dev.uploadId, QStringLiteral("KRC-200_v3"));
    QCOMPARE(dev.progress.load(), 0);
    QCOMPARE(dev.cancel.load(), false);
    QCOMPARE(dev.result, 1);
    QCOMPARE(dev.hardwareId, QStringLiteral("kept"));

    // The same Device is reused after each finished operation; every start overwrites op and its
    // own input (upload id, firmware file, password).
    dev.startFirmware(QStringLiteral("x.fw"));
    QVERIFY(dev.wait(FinishMs));
    QCOMPARE(dev.op, 'P');
    QCOMPARE(dev.firmwareFile, QStringLiteral("x.fw"));

    dev.startPasswordUpload(QStringLiteral("0123456789abcdef"));
    QVERIFY(dev.wait(FinishMs));
    QCOMPARE(dev.op, 'K');
    QCOMPARE(dev.password, QStringLiteral("0123456789abcdef"));
}

void TestDevice::identification_data()
{
    QTest::addColumn<DevSimConfig>("config");
    QTest::addColumn<QString>("hardwareId");
    QTest::addColumn<QString>("softwareId");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("serialNo");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<bool>("hasUuid");

    // The default config answers identification with four fields; setting uuid makes it answer
    // with five.
    DevSimConfig c;
    QTest::newRow("four lines") << c << "KRC-200-HW2" << "KRC-200_v3" << "3.0.7" << "20417"
                                << "old" << false;
    c.uuid = "6f1c2e0a-77b3-4d2e-9c1a-0b5e8f3d2a41";
    QTest::newRow("five lines") << c << "KRC-200-HW2" << "KRC-200_v3" << "3.0.7" << "20417"
                                << "6f1c2e0a-77b3-4d2e-9c1a-0b5e8f3d2a41" << true;
    c = DevSimConfig();
    // The answer is framed by STX (0x02) and ETX (0x03) with fields split at LF; a trailing LF
    // before ETX does not add an empty field to the result.
    c.identAnswer = "\x02HW\nSW\nV1\nS1\n\x03";
    QTest::newRow("four lines ending in LF") << c << "HW" << "SW" << "V1" << "S1" << "old" << false;
    // With five parts, the fourth is the uuid and everything after the fourth LF, further LFs
    // included, becomes the serial number.
    c.identAnswer = "\x02HW\nSW\nV1\nU1\nS1\nmore\x03";
    QTest::newRow("five parts, serial keeps further LFs")
        << c << "HW" << "SW" << "V1" << "S1\nmore" << "U1" << true;
    // Only two fields: version and serial come out empty, the uuid keeps its old value and hasUuid
    // turns false.
    c.identAnswer = "\x02HW\nSW\x03";
    QTest::newRow("two lines") << c << "HW" << "SW" << "" << "" << "old" << false;
    // CR is not a line end: it stays at the end of each field before an LF, and the last field
    // ends at ETX without one.
    c.identAnswer = "\x02HW\r\nSW\r\nV1\r\nS1\x03";
    QTest::newRow("CR stays in the lines") << c << "HW\r" << "SW\r" << "V1\r" << "S1" << "old" << false;
    // A second STX throws away what came before it, so "junk" appears in no field.
    c.identAnswer = "\x02junk\x02HW\nSW\nV1\nS1\x03";
    QTest::newRow("a later STX starts afresh") << c << "HW" << "SW" << "V1" << "S1" << "old" << false;
    c = DevSimConfig();
    // The length 15 also counts the literal's closing zero byte, so the noise holds a NUL; ETX
    // bytes arriving before any STX must not end the answer.
    c.noiseBeforeStx = QByteArray("\x03line noise\x15\x06\x03", 15);
    QTest::newRow("noise and ETX before STX") << c << "KRC-200-HW2" << "KRC-200_v3" << "3.0.7"
                                              << "20417" << "old" << false;
    // 300 bytes cycling A..Z with no LF: only 255 bytes are kept, all in the hardware id, and the
    // other fields come out empty.
    QByteArray big(300, 'x');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char('A' + i % 26);
    c.identAnswer = "\x02" + big + "\x03";
    QTest::newRow("300-byte answer keeps 255 bytes")
        << c << QString::fromLatin1(big.left(255)) << "" << "" << "" << "old" << false;
    // Bytes above 0x7F come out as Latin-1 characters rather than being decoded as UTF-8.
    c.identAnswer = "\x02\xC4\xE9\nSW\nV\nS\x03";
    QTest::newRow("bytes are Latin-1") << c << QString::fromLatin1("\xC4\xE9") << "SW" << "V" << "S"
                                       << "old" << false;
}

void TestDevice::identification()
{
    QFETCH(DevSimConfig, config);
    QFETCH(bool, hasUuid);
    auto sim = startSim(config);
    QVERIFY(sim);
    Device dev(sim->portPath(), nullptr);
    // uuid and hasUuid are preset against the expected outcome, so each row shows that
    // identification sets hasUuid itself; a four-field answer keeps "old" and clears hasUuid.
    dev.uuid = QStringLiteral("old");
    dev.hasUuid = !hasUuid;
    dev.startID();
    QVERIFY(dev.wait(FinishMs));
    QCOMPARE(dev.result, 0);
    QTEST(dev.hardwareId, "hardwareId");
    QTEST(dev.softwareId, "softwareId");
    QTEST(dev.softwareVersion, "version");
    QTEST(dev.serialNo, "serialNo");
    QTEST(dev.uuid, "uuid");
    QCOMPARE(dev.hasUuid, hasUuid);
    // Identification leaves progress at 0.
    QCOMPARE(dev.progress.load(), 0);
}

void TestDevice::identificationTimeout()
{
    DevSimConfig config;
    // The simulator never answers: the test expects result 4, every field reset to "?" except the
    // uuid, and exactly one "I" in the command log, so the host does not ask again.
    config.silent = true;
    auto sim = startSim(config);
    QVERIFY(sim);
    Device dev(sim->portPath(), nullptr);
    dev.uuid = QStringLiteral("kept");
    dev.startID();
    QVERIFY(dev.wait(FinishMs));
    QCOMPARE(dev.result, 4);
    QCOMPARE(dev.hardwareId, QStringLiteral("?"));
    QCOMPARE(dev.softwareId, QStringLiteral("?"));
    QCOMPARE(dev.softwareVersion, QStringLiteral("?"));
    QCOMPARE(dev.serialNo, QStringLiteral("?"));
    QCOMPARE(dev.uuid, QStringLiteral("kept"));
    QCOMPARE(sim->commands(), QByteArray("I"));
}

void TestDevice::download_data()
{
    QTest::addColumn<DevSimConfig>("config");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("data");   // expected image (when the result is 0)
    QTest::addColumn<int>("hostCans");      // CAN bytes the device must have received

    // 16384 bytes are 128 blocks of 128 bytes; the "129th block" row sends one more block than
    // that and must fail with 4.
    const QByteArray full = countingBytes(16384);
    DevSimConfig c;
    c.image = full;
    QTest::newRow("full image") << c << 0 << full << 0;
    c.image = countingBytes(100);
    // 100 bytes arrive as one block, padded with 28 bytes of 0xFF.
    QTest::newRow("100 bytes, padded") << c << 0 << padded(c.image) << 0;
    c.image.clear();
    QTest::newRow("EOT at once: empty image") << c << 0 << QByteArray() << 0;
    c.image = full;
    c.extraBlock = true;
    QTest::newRow("129th block") << c << 4 << QByteArray() << 0;
    c = DevSimConfig();
    c.image = countingBytes(1000);
    // With only corruptBlock set, the row expects success with the full image, so the host asked
    // for block 3 again; corruptTimes -1 below keeps it corrupt every time and the download fails.
    c.corruptBlock = 3;
    QTest::newRow("bad checksum once is repeated") << c << 0 << padded(c.image) << 0;
    c.corruptTimes = -1;
    QTest::newRow("bad checksum every time") << c << 4 << QByteArray() << 0;
    c = DevSimConfig();
    c.image = countingBytes(1000);
    c.canBlock = 1;
    QTest::newRow("CAN instead of the first block") << c << 4 << QByteArray() << 0;
    c.canBlock = 3;
    QTest::newRow("CAN at block 3") << c << 4 << QByteArray() << 0;
    c.canBlock = 0;
    c.outOfSequenceBlock = 2;
    // Only the out-of-sequence row expects the host to send a CAN; the other faults end the
    // download without one.
    QTest::newRow("block out of sequence") << c << 4 << QByteArray() << 1;
    c.outOfSequenceBlock = 0;
    c.hangupAfterBlocks = 2;
    QTest::newRow("device hangs up after 2 blocks") << c << 4 << QByteArray() << 0;
    c.hangupAfterBlocks = -1;
    c.stallAfterBlocks = 2;
    QTest::newRow("device stalls after 2 blocks") << c << 4 << QByteArray() << 0;
}

void TestDevice::download()
{
    QFETCH(DevSimConfig, config);
    QFETCH(int, result);
    QFETCH(QByteArray, data);
    QFETCH(int, hostCans);
    auto sim = startSim(config);
    QVERIFY(sim);
    Device dev(sim->portPath(), nullptr);
    // dataSize is preset to 999, so a successful download is seen to replace it, and the
    // empty-image row to reset it to 0.
    dev.dataSize = 999;
    dev.startDownload();
    QVERIFY(dev.wait(FinishMs));
    QCOMPARE(dev.result, result);
    QCOMPARE(dev.softwareId, QStringLiteral("KRC-200_v3"));
    if (result == 0) {
        QCOMPARE(deviceData(dev), data);
        // Progress counts the blocks before the last one.
        QCOMPARE(dev.progress.load(), data.isEmpty() ? 0 : (int(data.size()) - 128) * 100 / 16384);
        // QTRY because the simulator may count the finished transfer only after the host's wait
        // has returned.
        QTRY_COMPARE(sim->transfersCompleted(), 1);
    }
    QTRY_COMPARE(sim->cansReceived(), hostCans);
}

void TestDevice::cancelDuringDownload_data()
{
    QTest::addColumn<bool>("deviceGoesOn");
    // Blocks the device is already sending are received to the end; the
    // cancel then makes the result 5.
    QTest::newRow("device keeps sending") << true;
    // A device that stops sending holds the download for one block time-out
    // at most, then the host abandons the transfer.
    QTest::newRow("device stalls") << false;
}

void TestDevice::cancelDuringDownload()
{
    QFETCH(bool, deviceGoesOn);
    DevSimConfig config;
    config.image = countingBytes(16384);
    auto sim = startSim(config);
    QVERIFY(sim);
    // In the stalled case only the first 256 bytes, two blocks, reach the host before the gate at
    // 3 holds the simulator.
    sim->setGate(3);
    Device dev(sim->portPath(), nullptr);
    dev.startDownload();
    // cancel is set only once the simulator waits at the gate, so the request falls in the middle
    // of the transfer.
    QTRY_VERIFY(sim->atGate());
    dev.cancel = true;
    if (deviceGoesOn) {
        sim->openGate();
        QVERIFY(dev.wait(FinishMs));
    } else {
        // Bound: one block time-out of 1000 ms plus CancelBoundMs; the gate opens only afterwards,
        // so the host must have stopped on its own.
        QTRY_VERIFY_WITH_TIMEOUT(dev.isFinished(), 1000 + CancelBoundMs);
        sim->openGate();
    }
    QCOMPARE(dev.result, 5);
    QCOMPARE(deviceData(dev), deviceGoesOn ? config.image : config.image.left(256));
    // A host that abandons the transfer sends one CAN and nothing completes; one that received to
    // the end sends none and the simulator counts one transfer.
    QTRY_COMPARE(sim->cansReceived(), deviceGoesOn ? 0 : 1);
    QCOMPARE(sim->transfersCompleted(), deviceGoesOn ? 1 : 0);
}

void TestDevice::upload_data()
{
    QTest::addColumn<DevSimConfig>("config");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("uploadId");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("commands"); // what the device must have seen

    // "IW" shows that an upload identifies first and then sends W; with an upload id other than
    // the device's software id the row expects only "I" and result 6, so the check comes before
    // any transfer.
    const DevSimConfig plain;
    const QString id = QStringLiteral("KRC-200_v3");
    QTest::newRow("129 bytes") << plain << countingBytes(129) << id << 0 << QByteArray("IW");
    QTest::newRow("full image") << plain << countingBytes(16384) << id << 0 << QByteArray("IW");
    QTest::newRow("empty image sends only EOT") << plain << QByteArray() << id << 0 << QByteArray("IW");
    QTest::newRow("other format") << plain << countingBytes(300) << QStringLiteral("KRC-100_v1") << 6
                                  << QByteArray("I");
    DevSimConfig c;
    c.nakBlock = 2;
    QTest::newRow("device rejects block 2") << c << countingBytes(1000) << id << 4 << QByteArray("IW");
    c = DevSimConfig();
    c.canBlock = 2;
    QTest::newRow("device cancels at block 2") << c << countingBytes(1000) << id << 4 << QByteArray("IW");
    c = DevSimConfig();
    c.hangupAfterBlocks = 1;
    QTest::newRow("device hangs up after 1 block") << c << countingBytes(1000) << id << 4
                                                   << QByteArray("IW");
    c = DevSimConfig();
    c.stallAfterBlocks = 1;
    QTest::newRow("device stalls after 1 block") << c << countingBytes(1000) << id << 4
                                                 << QByteArray("IW");
}

void TestDevice::upload()
{
    QFETCH(DevSimConfig, config);
    QFETCH(QByteArray, image);
    QFETCH(QString, uploadId);
    QFETCH(int, result);
    QFETCH(QByteArray, commands);
    auto sim = startSim(config);
    QVERIFY(sim);
    Device dev(sim->portPath(), nullptr);
    setData(dev, image);
    dev.startUpload(uploadId);
    QVERIFY(dev.wait(FinishMs));
    QCOMPARE(dev.result, result);
    QCOMPARE(sim->commands(), commands);
    if (result == 0) {
        QTRY_COMPARE(sim->transfersCompleted(), 1);
        QCOMPARE(sim->receivedImage(), padded(image));
        // Progress ends at 100 for a non-empty image and stays at 0 when only EOT was sent.
        QCOMPARE(dev.progress.load(), image.isEmpty() ? 0 : 100);
    } else {
        QCOMPARE(sim->transfersCompleted(), 0);
    }
}

void TestDevice::uploadProgress()
{
    auto sim = startSim(DevSimConfig());
    QVERIFY(sim);
    // The test expects progress 99 while the simulator is held at the gate and 100 only after the
    // transfer ends, so the last step is counted at the very end.
    sim->setGate(2);
    Device dev(sim->portPath(), nullptr);
    const QByteArray image = countingBytes(129);
    setData(dev, image);
    dev.startUpload(QStringLiteral("KRC-200_v3"));
    QTRY_VERIFY(sim->atGate());
    QCOMPARE(dev.progress.load(), 99);
    sim->openGate();
    QVERIFY(dev.wait(FinishMs));
    QCOMPARE(dev.result, 0);
    QCOMPARE(dev.progress.load(), 100);
    QTRY_COMPARE(sim->transfersCompleted(), 1);
    // 129 bytes fill one block plus one byte of the second; the other 127 bytes of that block are
    // 0xFF, the same as padded(image).
    QByteArray expected = image + QByteArray(127, char(0xFF));
    QCOMPARE(sim->receivedImage(), expected);
}

void TestDevice::cancelDuringUploadSendsCan()
{
    auto sim = startSim(DevSimConfig());
    QVERIFY(sim);
    // Cancel is set while the simulator waits at the gate; after it opens, the host must send one
    // CAN, the simulator must have 3 blocks, and no transfer completes.
    sim->setGate(3);
    Device dev(sim->portPath(), nullptr);
    setData(dev, countingBytes(16384));
    dev.startUpload(QStringLiteral("KRC-200_v3"));
    QTRY_VERIFY(sim->atGate());
    dev.cancel = true;
    sim->openGate();
    QVERIFY(dev.wait(FinishMs));
    QCOMPARE(dev.result, 5);
    QTRY_COMPARE(sim->cansReceived(), 1);
    QCOMPARE(sim->blocksReceived(), 3);
    QCOMPARE(sim->transfersCompleted(), 0);
}

void TestDevice::firmware_data()
{
    QTest::addColumn<QByteArray>("file");   // null: no file at all
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("received"); // null: nothing must arrive

    const QByteArray hw = "KRC-200-HW2";
    const QByteArray image = countingBytes(1000, 3);
    QTest::newRow("1000-byte image") << makeFirmwareFile(hw, image) << 0 << padded(image);
    // received is an empty but non-null array here, so the else branch runs: a transfer must
    // complete with no bytes received and progress 0.
    QTest::newRow("34 bytes: only EOT") << makeFirmwareFile(hw, QByteArray()) << 0 << QByteArray("");
    // 300 blocks: the block number runs 1..255, 0, 1, ...
    const QByteArray long_ = countingBytes(300 * 128, 5);
    QTest::newRow("block numbers wrap") << makeFirmwareFile(hw, long_) << 0 << long_;
    QTest::newRow("other hardware") << makeFirmwareFile("KRC-100-HW1", image) << 6 << QByteArray();
    QByteArray bad = makeFirmwareFile(hw, image);
    // Flipping one bit at offset 100 keeps the length, so only the integrity check can reject the
    // file; the row expects 3 and no transfer.
    bad[100] = char(bad[100] ^ 0x01);
    QTest::newRow("bad crc") << bad << 3 << QByteArray();
    QTest::newRow("shorter than a header") << QByteArray("KRC-200-HW2\0\0\0\0", 15) << 3 << QByteArray();
    // QByteArray("") is empty but not null, so an empty file is written; the null row below writes
    // nothing at all.
    QTest::newRow("empty file") << QByteArray("") << 3 << QByteArray();
    QTest::newRow("no file") << QByteArray() << 3 << QByteArray();
}

void TestDevice::firmware()
{
    QFETCH(QByteArray, file);
    QFETCH(int, result);
    QFETCH(QByteArray, received);
    auto sim = startSim(DevSimConfig());
    QVERIFY(sim);
    // For the null row the path names a file that is never created in m_dir.
    const QString path = file.isNull() ? m_dir.filePath(QStringLiteral("missing.fw"))
                                       : writeFile(QStringLiteral("test.fw"), file);
    Device dev(sim->portPath(), nullptr);
    dev.startFirmware(path);
    QVERIFY(dev.wait(FinishMs));
    QCOMPARE(dev.result, result);
    // A rejected firmware file leaves the command log at "I": identification ran but P was never
    // sent.
    if (received.isNull()) {
        QCOMPARE(sim->commands(), QByteArray("I"));
    } else {
        QTRY_COMPARE(sim->transfersCompleted(), 1);
        QCOMPARE(sim->receivedFirmware(), received);
        QCOMPARE(sim->sequenceErrors(), 0);
        QCOMPARE(dev.progress.load(), received.isEmpty() ? 0 : 100);
    }
}

void TestDevice::passwordDownload_data()
{
    QTest::addColumn<QByteArray>("devicePassword");
    QTest::addColumn<QString>("password");
    // A device without a password yields the text "<no password>", while fifteen hyphens count as
    // a real password.
    QTest::newRow("no password") << QByteArray() << QStringLiteral("<no password>");
    QTest::newRow("password") << QByteArray("Qw7-zP2!mK9#xL4$") << QStringLiteral("Qw7-zP2!mK9#xL4$");
    QTest::newRow("fifteen hyphens are a password") << QByteArray(15, '-') << QString(15, QLatin1Char('-'));
}

void TestDevice::passwordDownload()
{
    QFETCH(QByteArray, devicePassword);
    DevSimConfig config;
    config.password = devicePassword;
    auto sim = startSim(config);
    QVERIFY(sim);
    Device dev(sim->portPath(), nullptr);
    dev.startPasswordDownload();
    QVERIFY(dev.wait(FinishMs));
    QCOMPARE(dev.result, 0);
    QTEST(dev.password, "password");
    // Password download sends only "L", with no identification first.
    QCOMPARE(sim->commands(), QByteArray("L"));
}

void TestDevice::passwordUpload_data()
{
    QTest::addColumn<DevSimConfig>("config");
    QTest::addColumn<int>("result");
    DevSimConfig c;
    QTest::newRow("written") << c << 0;
    // The first K goes unanswered; the row expects success, so the host asks again.
    c.silentCommands = 1;
    QTest::newRow("first K unanswered, asked again") << c << 0;
    c = DevSimConfig();
    c.nakBlock = 1;
    // Password upload reports a rejected block as -124 and a cancel as -127, unlike the other
    // operations.
    QTest::newRow("device rejects the block") << c << -124;
    c = DevSimConfig();
    c.canBlock = 1;
    QTest::newRow("device cancels") << c << -127;
}

void TestDevice::passwordUpload()
{
    QFETCH(DevSimConfig, config);
    QFETCH(int, result);
    auto sim = startSim(config);
    QVERIFY(sim);
    Device dev(sim->portPath(), nullptr);
    dev.startPasswordUpload(QStringLiteral("Hn4$Tc8@Wb1&Rv6%"));
    QVERIFY(dev.wait(FinishMs));
    QCOMPARE(dev.result, result);
    // No operation path for K sends an identification.
    QVERIFY(!sim->commands().contains('I'));
    if (result == 0) {
        QTRY_COMPARE(sim->transfersCompleted(), 1);
        QCOMPARE(sim->receivedPassword(), QByteArray("Hn4$Tc8@Wb1&Rv6%"));
    }
}

void TestDevice::cancelWhileDeviceSilent_data()
{
    QTest::addColumn<char>("command");
    QTest::newRow("R") << 'R';
    QTest::newRow("W") << 'W';
    QTest::newRow("P") << 'P';
    QTest::newRow("K") << 'K';
}

void TestDevice::cancelWhileDeviceSilent()
{
    // The device identifies itself, then never answers the transfer command;
    // without the cancel request the host would ask again and again.
    QFETCH(char, command);
    DevSimConfig config;
    // The simulator answers identification but ignores the row's transfer command, so only the
    // cancel can end the wait.
    config.ignoredCommands = QByteArray(1, command);
    auto sim = startSim(config);
    QVERIFY(sim);
    Device dev(sim->portPath(), nullptr);
    // The image and the firmware file are prepared for every row, so the same startOperation call
    // fits each letter; only the matching operation uses them.
    setData(dev, countingBytes(200));
    startOperation(dev, command,
                   writeFile(QStringLiteral("silent.fw"), makeFirmwareFile("KRC-200-HW2", countingBytes(200))));
    QTRY_VERIFY(sim->commands().contains(command));
    dev.cancel = true;
    // Well inside the 2 s the device has for each answer.
    QVERIFY(dev.wait(1500));
    QCOMPARE(dev.result, 5);
}

void TestDevice::cancelWhileDeviceBabbles_data()
{
    QTest::addColumn<char>("command");
    QTest::addColumn<DevSimConfig>("config");
    QTest::addColumn<int>("hostCans"); // CAN once a block transfer has begun

    // on() babbles in reply to the listed commands, after() once that many blocks have passed;
    // each call returns a fresh config, so rows share no settings.
    auto on = [](const char *commands) {
        DevSimConfig c;
        c.babbleCommands = commands;
        return c;
    };
    auto after = [](int blocks) {
        DevSimConfig c;
        c.babbleAfterBlocks = blocks;
        return c;
    };
    QTest::newRow("I, text answer") << 'I' << on("I") << 0;
    QTest::newRow("L, text answer") << 'L' << on("L") << 0;
    QTest::newRow("R, first block") << 'R' << on("R") << 1;
    QTest::newRow("W, ready NAK") << 'W' << on("W") << 0;
    QTest::newRow("W, answer to block 3") << 'W' << after(2) << 1;
    QTest::newRow("P, ready NAK") << 'P' << on("P") << 0;
    QTest::newRow("P, answer to block 3") << 'P' << after(2) << 1;
    QTest::newRow("K, ready NAK") << 'K' << on("K") << 0;
    // The password is a single block, so after(0) starts the junk at the answer to that block.
    QTest::newRow("K, answer to the block") << 'K' << after(0) << 1;
}

void TestDevice::cancelWhileDeviceBabbles()
{
    // A device that keeps sending bytes that are neither blocks nor answers:
    // every read returns something, and yet the cancel request ends the
    // operation at once.
    QFETCH(char, command);
    QFETCH(DevSimConfig, config);
    QFETCH(int, hostCans);
    // Every operation that reads an image or sends data gets 1000 bytes, so a babbling row never
    // fails for lack of data.
    config.image = countingBytes(1000);
    auto sim = startSim(config);
    QVERIFY(sim);
    Device dev(sim->portPath(), nullptr);
    setData(dev, countingBytes(1000));
    startOperation(dev, command,
                   writeFile(QStringLiteral("babble.fw"), makeFirmwareFile("KRC-200-HW2", countingBytes(1000))));
    // Waits until the junk is flowing so the cancel meets a read that always returns bytes;
    // CancelBoundMs then bounds the reaction.
    QTRY_VERIFY(sim->babbling());
    dev.cancel = true;
    QTRY_VERIFY_WITH_TIMEOUT(dev.isFinished(), CancelBoundMs);
    QCOMPARE(dev.result, 5);
    QTRY_COMPARE(sim->cansReceived(), hostCans);
}

void TestDevice::deleteWhileDeviceStuck_data()
{
    QTest::addColumn<DevSimConfig>("config");
    DevSimConfig silent;
    silent.ignoredCommands = "R";
    DevSimConfig babbling;
    babbling.babbleCommands = "R";
    QTest::newRow("silent") << silent;
    QTest::newRow("babbling") << babbling;
}

void TestDevice::deleteWhileDeviceStuck()
{
    QFETCH(DevSimConfig, config);
    auto sim = startSim(config);
    QVERIFY(sim);
    // Held in a unique_ptr so reset() can destroy the Device at a measured moment while its worker
    // is stuck after R.
    auto dev = std::make_unique<Device>(sim->portPath(), nullptr);
    dev->startDownload();
    QTRY_VERIFY(sim->commands().contains('R'));
    QElapsedTimer timer;
    timer.start();
    dev.reset();
    // Destroying the Device must take under 1.5 s, both for a silent and for a babbling device.
    QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
}

void TestDevice::autoLinkFindsConverter()
{
    auto sim = startSim(DevSimConfig());
    QVERIFY(sim);
    const QString path = sim->portPath();
    // Replaces the port list: the simulator's path comes second between two other entries, and the
    // second entry carries the same description as the third.
    setSerialPortSource([path] {
        return QList<QPair<QString, QString>>{
            { QStringLiteral("ttyS0"), QStringLiteral("Communications Port") },
            { path, QStringLiteral("Korvana USB Serial Port") },
            { QStringLiteral("ttyUSB7"), QStringLiteral("Korvana USB Serial Port") },
        };
    });
    QByteArray out;
    int result;
    QString hardwareId;
    {
        OutputCapture capture(STDOUT_FILENO);
        Device dev(nullptr);
        dev.startID();
        const bool finished = dev.wait(FinishMs);
        result = finished ? dev.result : -1;
        hardwareId = dev.hardwareId;
        out = capture.finish();
    }
    // Restores the default port list so later tests do not see this fake one.
    setSerialPortSource(nullptr);
    QCOMPARE(result, 0);
    QCOMPARE(hardwareId, QStringLiteral("KRC-200-HW2"));
    // Entries 0 and 1 must be listed and no "2:" line, so the listing stops at the first converter
    // found; a "Dev 2 name" line must name the simulator's path.
    const QByteArray expected = "0: 'ttyS0 Communications Port'\n1: '" + path.toLocal8Bit()
        + " Korvana USB Serial Port'\n";
    QVERIFY2(out.contains(expected), out.constData());
    QVERIFY2(!out.contains("2: '"), out.constData());
    QVERIFY2(out.contains("Dev 2 name 'Korvana USB Serial Port (" + path.toLocal8Bit() + ")'\n"),
             out.constData());
}

void TestDevice::autoLinkWithoutConverter()
{
    setSerialPortSource([] {
        return QList<QPair<QString, QString>>{
            { QStringLiteral("ttyS0"), QStringLiteral("Communications Port") },
        };
    });
    // If the QVERIFY below fails, the capture's destructor passes the caught text on to standard
    // output, so the failure stays visible.
    OutputCapture capture(STDOUT_FILENO);
    Device dev(nullptr);
    dev.startID();
    QVERIFY(dev.wait(FinishMs));
    const QByteArray out = capture.finish();
    setSerialPortSource(nullptr);
    // With no converter in the list the result is 2, yet the listing of ports is still printed.
    QCOMPARE(dev.result, 2);
    QVERIFY2(out.contains("0: 'ttyS0 Communications Port'\n"), out.constData());
}

void TestDevice::portCannotBeOpened_data()
{
    QTest::addColumn<QString>("port");
    // "auto" in lower case and a COM name are taken as plain port names that cannot be opened:
    // result 1 and an error on standard error beginning "COM Error ".
    QTest::newRow("auto in lower case") << QStringLiteral("auto");
    QTest::newRow("COM name") << QStringLiteral("COM7");
    QTest::newRow("missing device path") << QStringLiteral("/dev/korvana-no-such-port");
}

void TestDevice::portCannotBeOpened()
{
    QFETCH(QString, port);
    OutputCapture capture(STDERR_FILENO);
    Device dev(port, nullptr);
    dev.startID();
    QVERIFY(dev.wait(FinishMs));
    const QByteArray err = capture.finish();
    QCOMPARE(dev.result, 1);
    QVERIFY2(err.startsWith("COM Error "), err.constData());
}

void TestDevice::simulatorProgram()
{
    const QByteArray image = countingBytes(700, 1);
    const QString imagePath = writeFile(QStringLiteral("demo.bin"), image);
    const QString written = m_dir.filePath(QStringLiteral("written.bin"));
    QProcess program;
    program.start(QStringLiteral(KORVANA_DEVSIM),
                  { QStringLiteral("--hardware-id"), QStringLiteral("KRC-200-HW2"),
                    QStringLiteral("--software-id"), QStringLiteral("KRC-200_v3"),
                    QStringLiteral("--version"), QStringLiteral("3.2.1"),
                    QStringLiteral("--serial"), QStringLiteral("77001"),
                    QStringLiteral("--uuid"), QStringLiteral("0c9e4b1a"),
                    QStringLiteral("--image"), imagePath,
                    QStringLiteral("--write-image"), written });
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY(program.canReadLine());
    // The program's first line of output is the path of its port; trimmed() drops the line end.
    const QString path = QString::fromLocal8Bit(program.readLine()).trimmed();
    QVERIFY(path.startsWith(QLatin1String("/dev/")));

    Device dev(path, nullptr);
    dev.startDownload();
    QVERIFY(dev.wait(FinishMs));
    QCOMPARE(dev.result, 0);
    QCOMPARE(dev.hardwareId, QStringLiteral("KRC-200-HW2"));
    QCOMPARE(dev.softwareVersion, QStringLiteral("3.2.1"));
    QCOMPARE(dev.uuid, QStringLiteral("0c9e4b1a"));
    QCOMPARE(dev.serialNo, QStringLiteral("77001"));
    QCOMPARE(deviceData(dev), padded(image));

    const QByteArray upload = countingBytes(300, 9);
    setData(dev, upload);
    dev.startUpload(QStringLiteral("KRC-200_v3"));
    QVERIFY(dev.wait(FinishMs));
    QCOMPARE(dev.result, 0);
    // QTRY because the program writes the file after the transfer; comparing sizes first keeps the
    // read from seeing a half-written file.
    QTRY_VERIFY(QFileInfo(written).size() == padded(upload).size());
    QFile file(written);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), padded(upload));

    // The test expects a normal exit with code 0 after terminate().
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// Runs the tests under QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestDevice)
#include "tst_device.moc"
