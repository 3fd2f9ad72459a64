// Figures of the serial device link against the simulated device on a
// pseudo-terminal:
//  (a) 16 KB download and upload, and what they take beyond the two fixed
//      100 ms settle sleeps (target: at most 50 ms);
//  (b) cost per block of a 4 MB firmware upload beside the bare round trip
//      of one byte over a pseudo-terminal (target: at most 1.5 times);
//  (c) with the device paced to 115200 baud, a 16 KB download against its
//      wire time plus the fixed sleeps (target: at most 1.05);
//  (d) the worst time from the cancel request to the end of the worker, for
//      each operation against a device that babbles (sends endless bytes
//      that are neither blocks nor answers) at each of its waits, and for
//      deleting a running worker (target: at most 100 ms, one read time-out
//      of a text answer).

#include "cmdline.h"
#include "device.h"
#include "devsim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

const double FixedSleepsMs = 200.0; // two settle sleeps of 100 ms before the commands

QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + 7) & 0xFF);
    return bytes;
}

// Runs one operation; returns its time in ms, or a negative value on failure.
double timeOperation(DevSim &sim, const std::function<void(Device &)> &start)
{
    Device dev(sim.portPath(), nullptr);
    QElapsedTimer timer;
    timer.start();
    start(dev);
    dev.wait();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (dev.result != 0) {
        std::printf("  operation failed with result %d\n", dev.result);
        return -1;
    }
    return ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double medianOf(int runs, const std::function<double()> &run)
{
    std::vector<double> values;
    for (int i = 0; i < runs; ++i) {
        const double v = run();
        if (v < 0)
            return -1;
        values.push_back(v);
    }
    return median(values);
}

// Round trip of one byte over a raw pseudo-terminal: write on the terminal
// side, an echo thread answers from the master side.
double bareRoundTripUs(int count)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ::grantpt(master);
    ::unlockpt(master);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios tio;
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    std::thread echo([master, count] {
        char c;
        for (int i = 0; i < count; ++i) {
            if (::read(master, &c, 1) != 1 || ::write(master, &c, 1) != 1)
                return;
        }
    });
    char c = 'x';
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        if (::write(slave, &c, 1) != 1 || ::read(slave, &c, 1) != 1)
            break;
    }
    const double us = timer.nsecsElapsed() / 1e3 / count;
    echo.join();
    ::close(slave);
    ::close(master);
    return us;
}


const char *verdict(bool ok) { return ok ? "met" : "NOT MET"; }

struct CancelCase {
    const char *name;
    char op;
    const char *babbleCommands;
    int babbleAfterBlocks;
};

// Starts the operation against a babbling device, lets it wait a while in
// the babble, cancels (or deletes the worker) and returns the ms until the
// worker has ended; negative on failure.
double cancelLatency(const CancelCase &c, const QString &firmware, bool deleteWorker)
{
    DevSimConfig config;
    config.babbleCommands = c.babbleCommands;
    config.babbleAfterBlocks = c.babbleAfterBlocks;
    config.image = pattern(4096);
    DevSim sim(config);
    if (!sim.start())
        return -1;
    auto dev = std::make_unique<Device>(sim.portPath(), nullptr);
    const QByteArray image = pattern(4096);
    std::memcpy(dev->data, image.constData(), size_t(image.size()));
    dev->dataSize = int(image.size());
    switch (c.op) {
    case 'I': dev->startID(); break;
    case 'L': dev->startPasswordDownload(); break;
    case 'R': dev->startDownload(); break;
    case 'W': dev->startUpload(QStringLiteral("KRC-200_v3")); break;
    case 'P': dev->startFirmware(firmware); break;
    default: dev->startPasswordUpload(QStringLiteral("0000111122223333")); break;
    }
    QElapsedTimer waiting;
    waiting.start();
    while (!sim.babbling() && waiting.elapsed() < 10000)
        QThread::msleep(5);
    if (!sim.babbling())
        return -1;
    QThread::msleep(150); // well inside the wait, whatever its read time-outs
    QElapsedTimer timer;
    timer.start();
    if (deleteWorker) {
        dev.reset();
        return timer.nsecsElapsed() / 1e6;
    }
    dev->cancel = true;
    dev->wait();
    const double ms = timer.nsecsElapsed() / 1e6;
    return dev->result == 5 ? ms : -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints figures of the serial device link against the simulated device: (a) 16 KB transfer"
        " overhead, (b) firmware cost per block, (c) download at 115200 baud, (d) cancel latency."));
    parser.addPositionalArgument(QStringLiteral("parts"), QStringLiteral("Which of a, b, c, d to run (default: all)."),
                                 QStringLiteral("[parts]"));
    cmdline::parse(parser, 0, 1);
    const QByteArray parts = parser.positionalArguments().isEmpty()
        ? QByteArray("abcd") : parser.positionalArguments().first().toLatin1();
    if (parts.isEmpty() || std::any_of(parts.begin(), parts.end(), [](char p) { return !QByteArray("abcd").contains(p); }))
        cmdline::usageError(parser, QStringLiteral("parts are letters among a, b, c and d"));
    QTemporaryDir dir;
    const int runs = 5;
    bool allMet = true;

    // (a)
    if (parts.contains('a')) {
        DevSimConfig config;
        config.image = pattern(16384);
        DevSim sim(config);
        if (!sim.start()) {
            std::printf("cannot open a pseudo-terminal\n");
            return 1;
        }
        const double download = medianOf(runs, [&] {
            return timeOperation(sim, [](Device &dev) { dev.startDownload(); });
        });
        const QByteArray image = pattern(16384);
        const double upload = medianOf(runs, [&] {
            return timeOperation(sim, [&](Device &dev) {
                std::memcpy(dev.data, image.constData(), 16384);
                dev.dataSize = 16384;
                dev.startUpload(QStringLiteral("KRC-200_v3"));
            });
        });
        if (download < 0 || upload < 0)
            return 1;
        const bool ok = download - FixedSleepsMs <= 50 && upload - FixedSleepsMs <= 50;
        allMet = allMet && ok;
        std::printf("(a) 16 KB download: %.1f ms, %.1f ms beyond the fixed sleeps\n", download,
                    download - FixedSleepsMs);
        std::printf("    16 KB upload:   %.1f ms, %.1f ms beyond the fixed sleeps  [target <= 50 ms: %s]\n",
                    upload, upload - FixedSleepsMs, verdict(ok));
    }

    // (b)
    if (parts.contains('b')) {
        DevSim sim;
        if (!sim.start())
            return 1;
        const int imageSize = 4 * 1024 * 1024;
        const int blocks = imageSize / 128;
        const QString path = dir.filePath(QStringLiteral("bench.fw"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(makeFirmwareFile("KRC-200-HW2", pattern(imageSize))) < 0)
            return 1;
        file.close();
        // Other work on the machine disturbs both figures; alternate the two
        // measurements and compare their best values.
        double total = -1;
        double rtt = -1;
        for (int round = 0; round < 5; ++round) {
            const double t = timeOperation(sim, [&](Device &dev) { dev.startFirmware(path); });
            if (t < 0)
                return 1;
            total = total < 0 ? t : std::min(total, t);
            const double r = bareRoundTripUs(10000);
            rtt = rtt < 0 ? r : std::min(rtt, r);
        }
        const double perBlockUs = (total - FixedSleepsMs) * 1000.0 / blocks;
        const double ratio = perBlockUs / rtt;
        const bool ok = ratio <= 1.5;
        allMet = allMet && ok;
        std::printf("(b) 4 MB firmware: %.0f ms for %d blocks, %.1f us per block\n", total, blocks, perBlockUs);
        std::printf("    bare one-byte round trip: %.1f us; ratio %.2f  [target <= 1.5: %s]\n", rtt, ratio,
                    verdict(ok));
    }

    // (c)
    if (parts.contains('c')) {
        DevSimConfig config;
        config.image = pattern(16384);
        config.baud = 115200;
        DevSim sim(config);
        if (!sim.start())
            return 1;
        const double download = medianOf(3, [&] {
            return timeOperation(sim, [](Device &dev) { dev.startDownload(); });
        });
        if (download < 0)
            return 1;
        // Host to device: I, R, NAK, an ACK per block and one for EOT.
        // Device to host: the identification text, the blocks and EOT.
        const int identBytes = 2 + int(config.hardwareId.size() + config.softwareId.size()
                                       + config.softwareVersion.size() + config.serialNo.size()) + 3;
        const int bytes = (3 + 128 + 1) + identBytes + 128 * 132 + 1;
        const double wireMs = bytes * 10.0 * 1000.0 / 115200 + FixedSleepsMs;
        const double ratio = download / wireMs;
        const bool ok = ratio <= 1.05;
        allMet = allMet && ok;
        std::printf("(c) 16 KB download at 115200 baud: %.1f ms; wire time %.1f ms (%d bytes) + fixed sleeps = %.1f ms;"
                    " ratio %.3f  [target <= 1.05: %s]\n",
                    download, wireMs - FixedSleepsMs, bytes, wireMs, ratio, verdict(ok));
    }

    // (d)
    if (parts.contains('d')) {
        const QString firmware = dir.filePath(QStringLiteral("cancel.fw"));
        QFile file(firmware);
        if (!file.open(QIODevice::WriteOnly) || file.write(makeFirmwareFile("KRC-200-HW2", pattern(4096))) < 0)
            return 1;
        file.close();
        const CancelCase cases[] = {
            { "I, text answer", 'I', "I", -1 },
            { "L, text answer", 'L', "L", -1 },
            { "R, first block", 'R', "R", -1 },
            { "W, ready NAK", 'W', "W", -1 },
            { "W, answer to block 3", 'W', "", 2 },
            { "P, ready NAK", 'P', "P", -1 },
            { "P, answer to block 3", 'P', "", 2 },
            { "K, ready NAK", 'K', "K", -1 },
            { "K, answer to the block", 'K', "", 0 },
        };
        double worst = 0;
        std::printf("(d) cancel latency against a babbling device, worst of %d runs:\n", runs);
        for (const CancelCase &c : cases) {
            double caseWorst = 0;
            for (int i = 0; i < runs; ++i) {
                const double ms = cancelLatency(c, firmware, false);
                if (ms < 0) {
                    std::printf("  %s: cancel failed\n", c.name);
                    return 1;
                }
                caseWorst = std::max(caseWorst, ms);
            }
            worst = std::max(worst, caseWorst);
            std::printf("    %-24s %6.1f ms\n", c.name, caseWorst);
        }
        double deleteWorst = 0;
        for (int i = 0; i < runs; ++i)
            deleteWorst = std::max(deleteWorst, cancelLatency(cases[2], firmware, true));
        worst = std::max(worst, deleteWorst);
        const bool ok = worst <= 100;
        allMet = allMet && ok;
        std::printf("    %-24s %6.1f ms  [target <= 100 ms: %s]\n", "delete during R", deleteWorst, verdict(ok));
    }
    return allMet ? 0 : 1;
}
