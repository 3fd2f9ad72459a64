// Running device operations to their end without widgets, against the
// simulated device on a pseudo-terminal; the small device helpers.

#include "device.h"
#include "devicerunner.h"
#include "devsim.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <thread>

namespace {

// Builds a simulator from the given settings and starts it, returning null when start fails, so
// each test can QVERIFY the pointer before it asks for portPath.
std::unique_ptr<DevSim> startSim(const DevSimConfig &config = DevSimConfig())
{
    auto sim = std::make_unique<DevSim>(config);
    if (!sim->start())
        return nullptr;
    return sim;
}

// Waits on another thread until the condition holds.
template <typename Condition>
void waitFor(Condition condition)
{
    // Polls every millisecond with no timeout: if the condition never comes true, the calling
    // thread waits forever, and the test with it.
    while (!condition())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

// Each device slot starts its own simulator on its own pseudo-terminal, so no state carries over
// between slots; each slot ending in _data feeds the rows of the slot of the same name.
class tst_DeviceRunner : public QObject
{
    Q_OBJECT

private slots:
    void identify();
    void downloadReportsProgress();
    void cancelRequestedDuringUpload();
    void cancelFlagDuringDownload();
    void portCannotBeOpened();
    void links_data();
    void links();
    void storedLink_data();
    void storedLink();
    void resultTexts_data();
    void resultTexts();
    void baseIds_data();
    void baseIds();
};

// The uuid set here must come back unchanged after identification, while the two IDs come from the
// simulator's defaults; a result of 0 means the run ended without error.
void tst_DeviceRunner::identify()
{
    DevSimConfig config;
    config.uuid = "0123-4567";
    auto sim = startSim(config);
    QVERIFY(sim);
    // A port path is no link word, so createDevice keeps it as given, and the first compare checks
    // that it does.
    std::unique_ptr<Device> dev = createDevice(sim->portPath());
    QCOMPARE(dev->port, sim->portPath());
    // A runner with no callbacks set is enough to drive the device to its end, and run is callable
    // on a const runner.
    const DeviceRunner runner;
    QCOMPARE(runner.run(*dev, [](Device &d) { d.startID(); }), 0);
    QVERIFY(dev->isFinished());
    QCOMPARE(dev->hardwareId, QStringLiteral("KRC-200-HW2"));
    QCOMPARE(dev->softwareId, QStringLiteral("KRC-200_v3"));
    QCOMPARE(dev->uuid, QStringLiteral("0123-4567"));
}

void tst_DeviceRunner::downloadReportsProgress()
{
    DevSimConfig config;
    // The simulator serves 3072 bytes of 0x5A, so after a full download the device's dataSize must
    // be exactly 3072.
    config.image = QByteArray(3072, '\x5A');
    auto sim = startSim(config);
    QVERIFY(sim);
    std::unique_ptr<Device> dev = createDevice(sim->portPath());
    DeviceRunner runner;
    QList<int> seen;
    runner.onProgress = [&seen](int percent) { seen << percent; };
    QCOMPARE(runner.run(*dev, [](Device &d) { d.startDownload(); }), 0);
    QCOMPARE(dev->dataSize, 3072);
    // Only changes are reported, and the last one is the final state.
    QVERIFY(!seen.isEmpty());
    // Each reported value must differ from the one before it: a run reporting 0, 33, 66, 100
    // passes, while 0, 33, 33 fails on the third entry.
    for (qsizetype i = 1; i < seen.size(); ++i)
        QVERIFY2(seen.at(i) != seen.at(i - 1), qPrintable(QString::number(seen.at(i))));
    QCOMPARE(seen.last(), dev->progress.load());
}

void tst_DeviceRunner::cancelRequestedDuringUpload()
{
    auto sim = startSim();
    QVERIFY(sim);
    // The simulator holds before block 3 of the upload until openGate is called, which gives the
    // cancel request a fixed point to arrive at.
    sim->setGate(3);
    std::unique_ptr<Device> dev = createDevice(sim->portPath());
    // 8000 bytes of 0x11 form the upload payload; dataSize tells the device how much of its buffer
    // to send.
    std::memset(dev->data, 0x11, 8000);
    dev->dataSize = 8000;

    DeviceRunner runner;
    bool asked = false;
    int passesAfter = 0;
    // Asked once the device holds before block 3; the device goes on only
    // after the worker has been told.
    runner.cancelRequested = [&]() {
        if (asked) {
            ++passesAfter;
            sim->openGate();
        } else {
            asked = sim->atGate();
        }
        return asked;
    };
    // Result 5 is "Transfer canceled." in the result texts checked below; the software ID given to
    // startUpload matches the one the simulator reports.
    QCOMPARE(runner.run(*dev, [](Device &d) { d.startUpload(QStringLiteral("KRC-200_v3")); }), 5);
    QVERIFY(dev->isFinished());
    QVERIFY(passesAfter >= 1); // it kept waiting for the worker after the request
    // QTRY_COMPARE polls because the simulator may count the cancel only after run has returned;
    // no transfer may count as completed.
    QTRY_COMPARE(sim->cansReceived(), 1);
    QCOMPARE(sim->transfersCompleted(), 0);
}

void tst_DeviceRunner::cancelFlagDuringDownload()
{
    DevSimConfig config;
    config.image = QByteArray(3000, '\x33');
    auto sim = startSim(config);
    QVERIFY(sim);
    sim->setGate(4);
    std::unique_ptr<Device> dev = createDevice(sim->portPath());

    // The flag is atomic because the other thread writes it while the runner reads it.
    std::atomic_bool flag{false};
    DeviceRunner runner;
    runner.cancelFlag = &flag;
    // The flag is set from elsewhere, as a signal handler would.
    Device *worker = dev.get();
    DevSim *device = sim.get();
    // Order on the other thread: wait until the simulator holds before block 4, set the flag, wait
    // until the runner has passed the cancel on to the device, then open the gate so the device
    // resumes and meets the cancel.
    std::thread other([&flag, worker, device]() {
        waitFor([device]() { return device->atGate(); });
        flag = true;
        waitFor([worker]() { return worker->cancel.load(); });
        device->openGate();
    });
    const int result = runner.run(*dev, [](Device &d) { d.startDownload(); });
    // The thread captures the flag by reference, so it is joined before the flag and the simulator
    // go out of scope.
    other.join();
    QCOMPARE(result, 5);
    QVERIFY(dev->isFinished());
}

void tst_DeviceRunner::portCannotBeOpened()
{
    QTemporaryDir dir;
    // A name inside a fresh temporary folder cannot exist, so opening the port fails and run
    // returns 1, the COM-port error.
    std::unique_ptr<Device> dev = createDevice(dir.filePath(QStringLiteral("no-such-port")));
    DeviceRunner runner;
    int calls = 0;
    runner.onProgress = [&calls](int) { ++calls; };
    QCOMPARE(runner.run(*dev, [](Device &d) { d.startID(); }), 1);
    QCOMPARE(calls, 1); // the start value, reported once
}

// Only "auto" and "hid", in any letter case, become the link words AUTO and HID; port names, and
// near words such as "autox", are kept as typed.
void tst_DeviceRunner::links_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("link");
    QTest::newRow("auto") << "auto" << "AUTO";
    QTest::newRow("Auto") << "Auto" << "AUTO";
    QTest::newRow("AUTO") << "AUTO" << "AUTO";
    QTest::newRow("hid") << "hid" << "HID";
    QTest::newRow("hId") << "hId" << "HID";
    QTest::newRow("serial port") << "/dev/ttyUSB0" << "/dev/ttyUSB0";
    QTest::newRow("COM name") << "com3" << "com3";
    QTest::newRow("longer word") << "autox" << "autox";
}

void tst_DeviceRunner::links()
{
    QFETCH(QString, text);
    QFETCH(QString, link);
    QCOMPARE(normalizedLink(text), link);
    // createDevice applies the same normalization to the port it stores.
    QCOMPARE(createDevice(text)->port, link);
}

void tst_DeviceRunner::storedLink_data()
{
    QTest::addColumn<QVariant>("driver");
    QTest::addColumn<QVariant>("port");
    QTest::addColumn<QString>("link");
    // Driver 0 gives AUTO whatever port is stored, driver 1 gives the stored port or COM1 when
    // none is stored, and driver 2 or an unknown value such as 7 gives HID; with nothing stored
    // the result is AUTO.
    QTest::newRow("nothing stored") << QVariant() << QVariant() << "AUTO";
    QTest::newRow("auto") << QVariant(0) << QVariant("ttyS1") << "AUTO";
    QTest::newRow("serial without port") << QVariant(1) << QVariant() << "COM1";
    QTest::newRow("serial") << QVariant(1) << QVariant("/dev/ttyACM0") << "/dev/ttyACM0";
    QTest::newRow("hid") << QVariant(2) << QVariant("ttyS1") << "HID";
    QTest::newRow("unknown driver") << QVariant(7) << QVariant() << "HID";
}

void tst_DeviceRunner::storedLink()
{
    QFETCH(QVariant, driver);
    QFETCH(QVariant, port);
    QFETCH(QString, link);
    QTemporaryDir dir;
    // An INI file in a temporary folder keeps these values apart from the user's own settings.
    QSettings settings(dir.filePath(QStringLiteral("s.conf")), QSettings::IniFormat);
    if (driver.isValid())
        settings.setValue(QStringLiteral("Link/Driver"), driver);
    if (port.isValid())
        settings.setValue(QStringLiteral("Link/COMPort"), port);
    // The global qualifier is needed because this slot's own name, storedLink, hides the free
    // function.
    QCOMPARE(::storedLink(settings), link);
}

void tst_DeviceRunner::resultTexts_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    // 0 has no text, 1 to 6 each have their own, and values outside that range on either side,
    // such as 7 and -1, give "Unknown error."
    QTest::newRow("0") << 0 << QString();
    QTest::newRow("1") << 1 << "COM-port error.";
    QTest::newRow("2") << 2 << "Device not found.";
    QTest::newRow("3") << 3 << "File error.";
    QTest::newRow("4") << 4 << "Protocol error.";
    QTest::newRow("5") << 5 << "Transfer canceled.";
    QTest::newRow("6") << 6 << "Incompatible version of hardware/software.";
    QTest::newRow("7") << 7 << "Unknown error.";
    QTest::newRow("-1") << -1 << "Unknown error.";
}

void tst_DeviceRunner::resultTexts()
{
    QFETCH(int, result);
    QFETCH(QString, text);
    QCOMPARE(deviceResultText(result), text);
}

void tst_DeviceRunner::baseIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("base");
    // The ID is cut at its last '_' or '-': "abc-1_2" gives "abc-1" and "abc_2-1" gives "abc_2",
    // while a separator only at index 0, as in "-abc", leaves the ID whole.
    QTest::newRow("both separators") << "abc-1_2" << "abc-1";
    QTest::newRow("dash last") << "abc_2-1" << "abc_2";
    QTest::newRow("none") << "abc" << "abc";
    QTest::newRow("leading only") << "-abc" << "-abc";
    QTest::newRow("sample") << "KRC-200_v3" << "KRC-200";
    QTest::newRow("empty") << "" << "";
}

void tst_DeviceRunner::baseIds()
{
    QFETCH(QString, id);
    QFETCH(QString, base);
    QCOMPARE(baseFormatId(id), base);
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, so no widgets or display are needed.
QTEST_GUILESS_MAIN(tst_DeviceRunner)
#include "tst_devicerunner.moc"
