// Long run of device operations against one simulated device: identification,
// download, upload, firmware, password read and write in turn (1000
// operations unless a count is given). Every download must return the image
// uploaded before it, and every password read the one written before it.
// Prints each failure and the resident memory at the start and the end.

#include "cmdline.h"
#include "device.h"
#include "devsim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>
#include <cstring>

namespace {

// Returns the resident set size in kB from the VmRSS line of /proc/self/status, or -1 when that
// file can't be opened or has no such line; a line such as "VmRSS:    12345 kB" loses its label,
// is trimmed and split at spaces, leaving 12345.
long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// The bytes depend only on size and seed, so the same call always gives the same image and later
// checks can compare against it.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 17 + (i >> 7)) & 0xFF);
    return bytes;
}


// Bytes the allocator has handed out and not taken back (all arenas when
// MALLOC_ARENA_MAX=1); flat here while VmRSS grows means allocator reserve, not a leak.
long heapInUseKb()
{
    return long(mallinfo2().uordblks / 1024);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs device operations in turn against one simulated device and checks each result;"
        " prints failures and the memory in use."));
    parser.addPositionalArgument(QStringLiteral("count"), QStringLiteral("Number of operations (default 1000)."),
                                 QStringLiteral("[count]"));
    cmdline::parse(parser, 0, 1);
    int count = 1000;
    if (!parser.positionalArguments().isEmpty()) {
        bool ok = false;
        count = parser.positionalArguments().first().toInt(&ok);
        if (!ok || count < 1)
            cmdline::usageError(parser, QStringLiteral("the count must be a positive number"));
    }
    QTemporaryDir dir;
    const QString firmwarePath = dir.filePath(QStringLiteral("soak.fw"));
    const QByteArray firmwareImage = pattern(3000, 1);
    {
        QFile file(firmwarePath);
        // The firmware file carries "KRC-200-HW2", the same hardware id the identification check
        // below expects from the device.
        if (!file.open(QIODevice::WriteOnly) || file.write(makeFirmwareFile("KRC-200-HW2", firmwareImage)) < 0)
            return 1;
    }

    DevSimConfig config;
    // 16384 bytes with seed 0; this is also the first image every download must return, until an
    // upload replaces it.
    config.image = pattern(16384, 0);
    config.uuid = "6f1c2e0a-77b3-4d2e-9c1a-0b5e8f3d2a41";
    DevSim sim(config);
    if (!sim.start()) {
        std::printf("cannot open a pseudo-terminal\n");
        return 1;
    }

    const long startKb = residentKb();
    std::printf("VmRSS at start: %ld kB\n", startKb);
    std::fflush(stdout);

    QByteArray expectedImage = config.image;
    // A password read that comes before any successful write must return this text; with the order
    // below, operation 5 ('L') runs before the first 'K'.
    QString expectedPassword = QStringLiteral("<no password>");
    // Operation n runs kinds[n % 6] in round n / 6; for example n = 14 gives 'W' in cycle 2.
    const char kinds[] = { 'I', 'R', 'W', 'P', 'L', 'K' };
    int failures = 0;
    long warmKb = -1;
    QElapsedTimer timer;
    timer.start();
    for (int n = 0; n < count; ++n) {
        const char kind = kinds[n % 6];
        const int cycle = n / 6;
        // A fresh Device opens the port for every operation, so anything a Device leaves behind
        // adds up across the run and shows in the memory figures.
        Device dev(sim.portPath(), nullptr);
        QByteArray uploaded;
        QString password;
        switch (kind) {
        case 'I': dev.startID(); break;
        case 'R': dev.startDownload(); break;
        case 'W':
            // The size is 1000 plus (cycle * 997) % 15384, so it lies between 1000 and 16383 and
            // changes each cycle; cycle 1 gives 1997 bytes, and the seed cycle + 2 never equals
            // the first image's seed 0.
            uploaded = pattern(1000 + (cycle * 997) % 15384, cycle + 2);
            std::memcpy(dev.data, uploaded.constData(), size_t(uploaded.size()));
            dev.dataSize = int(uploaded.size());
            dev.startUpload(QStringLiteral("KRC-200_v3"));
            break;
        case 'P': dev.startFirmware(firmwarePath); break;
        case 'L': dev.startPasswordDownload(); break;
        default:
            // Cycle 7 gives "Soak-7-Pass-007", 15 characters; padding to 16 with 'x' makes
            // "Soak-7-Pass-007x", and every cycle yields exactly 15 characters before the padding.
            password = QStringLiteral("Soak-%1-Pass-%2").arg(cycle % 10).arg(cycle % 100, 3, 10, QLatin1Char('0'));
            password = password.left(16).leftJustified(16, QLatin1Char('x'));
            dev.startPasswordUpload(password);
            break;
        }
        dev.wait();
        QString problem;
        // A non-zero result is the only problem reported for a failed operation; content checks
        // apply only when the operation succeeded.
        if (dev.result != 0) {
            problem = QStringLiteral("result %1").arg(dev.result);
        } else if (kind == 'I' && (dev.hardwareId != QLatin1String("KRC-200-HW2") || !dev.hasUuid)) {
            problem = QStringLiteral("identification '%1'").arg(dev.hardwareId);
        } else if (kind == 'R'
                   && QByteArray(reinterpret_cast<const char *>(dev.data), dev.dataSize) != expectedImage) {
            problem = QStringLiteral("downloaded image differs (%1 bytes)").arg(dev.dataSize);
        } else if (kind == 'L' && dev.password != expectedPassword) {
            problem = QStringLiteral("password '%1', expected '%2'").arg(dev.password, expectedPassword);
        }
        // After a successful upload the device is expected to return the data padded with 0xFF up
        // to a multiple of 128; 1997 bytes leaves 77 over 1920, so 51 bytes are added, giving
        // 2048, and a size already a multiple of 128 gets none.
        if (kind == 'W' && dev.result == 0) {
            expectedImage = uploaded;
            expectedImage.append(QByteArray((128 - uploaded.size() % 128) % 128, char(0xFF)));
        }
        // A failed write leaves the earlier expected password in place.
        if (kind == 'K' && dev.result == 0)
            expectedPassword = password;
        if (!problem.isEmpty()) {
            ++failures;
            std::printf("FAIL operation %d (%c): %s\n", n + 1, kind, qPrintable(problem));
        }
        // Taken once each of the six kinds has run, as a baseline after first-use allocations.
        if (n + 1 == 6)
            warmKb = residentKb();
        if ((n + 1) % 100 == 0) {
            std::printf("%d operations, %d failures, VmRSS %ld kB, heap in use %ld kB\n", n + 1, failures,
                        residentKb(), heapInUseKb());
            // Flushed so progress shows at once when stdout is a pipe or file.
            std::fflush(stdout);
        }
    }
    // The received firmware gets the same 128-byte 0xFF padding as uploads: 3000 bytes is 56 past
    // 2944, so 72 bytes are added, giving 3072.
    if (sim.receivedFirmware() != firmwareImage + QByteArray((128 - firmwareImage.size() % 128) % 128, char(0xFF))) {
        ++failures;
        std::printf("FAIL firmware received by the device differs\n");
    }
    const long endKb = residentKb();
    std::printf("%d operations in %.1f s, %d failures\n", count, timer.elapsed() / 1000.0, failures);
    std::printf("VmRSS at start: %ld kB, after the first six operations: %ld kB, at the end: %ld kB\n",
                startKb, warmKb, endKb);
    return failures == 0 ? 0 : 1;
}
