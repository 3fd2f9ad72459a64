// Eight devices on eight pseudo-terminals, served by one process at the same
// time: every worker runs its operation on its own link, and every device
// receives exactly its own data and nobody else's commands.

#include "device.h"
#include "devicetestutil.h"
#include "devsim.h"

#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const int Count = 8;
const int FinishMs = 60000;

// Counts finished workers. The count is kept under a standard mutex, taken
// on each worker's own thread as it finishes, so that a thread checker sees
// the order between a worker's writes and the reads after the wait (Qt's
// own locks are outside its view).
class FinishLatch
{
public:
    void watch(Device &dev)
    {
        QObject::connect(&dev, &QThread::finished, &dev, [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_finished;
            m_changed.notify_all();
        }, Qt::DirectConnection);
    }
    bool wait(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(FinishMs),
                                  [&] { return m_finished >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_finished = 0;
};

struct Station
{
    std::vector<std::unique_ptr<DevSim>> sims;
    std::vector<std::unique_ptr<Device>> devices;
    std::unique_ptr<FinishLatch> latch;

    // Starts one operation on every device at once.
    void start(const std::function<void(Device &, int)> &startOne)
    {
        devices.clear();
        latch = std::make_unique<FinishLatch>();
        for (int i = 0; i < Count; ++i) {
            devices.push_back(std::make_unique<Device>(sims[size_t(i)]->portPath(), nullptr));
            latch->watch(*devices.back());
        }
        for (int i = 0; i < Count; ++i)
            startOne(*devices[size_t(i)], i);
    }
    bool finish()
    {
        if (!latch->wait(Count))
            return false;
        for (auto &dev : devices) {
            if (!dev->wait(FinishMs))
                return false;
        }
        return true;
    }
    bool run(const std::function<void(Device &, int)> &startOne)
    {
        start(startOne);
        return finish();
    }
    Device &dev(int i) { return *devices[size_t(i)]; }
    DevSim &sim(int i) { return *sims[size_t(i)]; }
};

QByteArray deviceData(const Device &dev)
{
    return QByteArray(reinterpret_cast<const char *>(dev.data), dev.dataSize);
}

QByteArray hardwareIdOf(int i) { return "KRC-200-HW" + QByteArray::number(i); }
QByteArray serialNoOf(int i) { return QByteArray::number(30100 + i); }
// Distinct data for each device, of distinct lengths.
QByteArray imageOf(int i) { return countingBytes(16384, 11 * i + 1); }
QByteArray uploadOf(int i) { return countingBytes(16384 - 300 * i, 13 * i + 2); }
QByteArray firmwareOf(int i) { return countingBytes(1500 + 100 * i, 17 * i + 3); }

} // namespace

class tst_ManyDevices : public QObject
{
    Q_OBJECT

private slots:
    void eightDevicesAtOnce();
};

void tst_ManyDevices::eightDevicesAtOnce()
{
    QTemporaryDir dir;
    Station station;
    QStringList firmwareFiles;
    for (int i = 0; i < Count; ++i) {
        DevSimConfig config;
        config.hardwareId = hardwareIdOf(i);
        config.serialNo = serialNoOf(i);
        config.image = imageOf(i);
        station.sims.push_back(std::make_unique<DevSim>(config));
        QVERIFY(station.sims.back()->start());
        const QString path = dir.filePath(QStringLiteral("unit%1.fw").arg(i));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(makeFirmwareFile(hardwareIdOf(i), firmwareOf(i)));
        firmwareFiles.append(path);
    }

    QVERIFY(station.run([](Device &dev, int) { dev.startID(); }));
    for (int i = 0; i < Count; ++i) {
        QCOMPARE(station.dev(i).result, 0);
        QCOMPARE(station.dev(i).hardwareId, QString::fromLatin1(hardwareIdOf(i)));
        QCOMPARE(station.dev(i).serialNo, QString::fromLatin1(serialNoOf(i)));
    }

    // Every device holds its download before the second block until all
    // eight are there: the transfers run at the same time.
    for (int i = 0; i < Count; ++i)
        station.sim(i).setGate(2);
    station.start([](Device &dev, int) { dev.startDownload(); });
    for (int i = 0; i < Count; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(station.sim(i).atGate(), FinishMs);
    for (int i = 0; i < Count; ++i)
        station.sim(i).openGate();
    QVERIFY(station.finish());
    for (int i = 0; i < Count; ++i) {
        QCOMPARE(station.dev(i).result, 0);
        QCOMPARE(deviceData(station.dev(i)), imageOf(i));
    }

    // Upload, then read back what each device now holds.
    QVERIFY(station.run([](Device &dev, int i) {
        const QByteArray image = uploadOf(i);
        std::memcpy(dev.data, image.constData(), size_t(image.size()));
        dev.dataSize = int(image.size());
        dev.startUpload(QStringLiteral("KRC-200_v3"));
    }));
    for (int i = 0; i < Count; ++i) {
        QCOMPARE(station.dev(i).result, 0);
        QTRY_COMPARE(station.sim(i).receivedImage(), padded(uploadOf(i)));
    }
    QVERIFY(station.run([](Device &dev, int) { dev.startDownload(); }));
    for (int i = 0; i < Count; ++i) {
        QCOMPARE(station.dev(i).result, 0);
        QCOMPARE(deviceData(station.dev(i)), padded(uploadOf(i)));
    }

    QVERIFY(station.run([&](Device &dev, int i) { dev.startFirmware(firmwareFiles.at(i)); }));
    for (int i = 0; i < Count; ++i) {
        QCOMPARE(station.dev(i).result, 0);
        QTRY_COMPARE(station.sim(i).receivedFirmware(), padded(firmwareOf(i)));
    }

    for (int i = 0; i < Count; ++i) {
        QCOMPARE(station.sim(i).commands(), QByteArray("IIRIWIRIP"));
        QCOMPARE(station.sim(i).sequenceErrors(), 0);
        QCOMPARE(station.sim(i).cansReceived(), 0);
    }
}

QTEST_GUILESS_MAIN(tst_ManyDevices)
#include "tst_manydevices.moc"
