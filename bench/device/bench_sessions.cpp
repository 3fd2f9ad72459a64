// Several devices served by one process: the time of one 16 KB download at
// 115200 baud from one simulated device, the time of eight such downloads at
// once from eight devices, and their ratio (target: at most 1.15). Each
// simulator is a korvana-devsim process paced to the baud rate, so the work
// is waiting on the lines; anything the links shared and took turns at would
// push the ratio towards eight.

#include "cmdline.h"
#include "device.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/prctl.h>

namespace {

const int Devices = 8;
const int Baud = 115200;
const int ImageSize = 16384;
const double Target = 1.15;

QByteArray pattern(int seed)
{
    QByteArray bytes(ImageSize, '\0');
    for (int i = 0; i < ImageSize; ++i)
        bytes[i] = char((i * 13 + seed * 29 + (i >> 8)) & 0xFF);
    return bytes;
}

// One korvana-devsim process holding its own image.
struct Simulator
{
    std::unique_ptr<QProcess> process;
    QString port;
    QByteArray image;

    ~Simulator()
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000))
                process->kill();
            process->waitForFinished(5000);
        }
    }
};

bool startSimulator(const QString &program, const QString &imageFile, Simulator *sim)
{
    sim->process = std::make_unique<QProcess>();
    sim->process->setProgram(program);
    sim->process->setArguments({QStringLiteral("--image"), imageFile, QStringLiteral("--baud"),
                                QString::number(Baud)});
    sim->process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim->process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    sim->process->start(QIODevice::ReadOnly);
    // Its first line is the pseudo-terminal's path.
    QElapsedTimer waited;
    waited.start();
    while (!sim->process->canReadLine() && sim->process->state() != QProcess::NotRunning
           && waited.elapsed() < 10000)
        sim->process->waitForReadyRead(100);
    if (!sim->process->canReadLine())
        return false;
    sim->port = QString::fromLocal8Bit(sim->process->readLine()).trimmed();
    return !sim->port.isEmpty();
}

// Downloads from all the simulators at once; the time in ms until the last
// has finished, or a negative value when one failed or brought other data.
double downloadAtOnce(const std::vector<Simulator *> &sims)
{
    std::vector<std::unique_ptr<Device>> devices;
    for (Simulator *sim : sims)
        devices.push_back(std::make_unique<Device>(sim->port, nullptr));
    QElapsedTimer timer;
    timer.start();
    for (auto &dev : devices)
        dev->startDownload();
    for (auto &dev : devices)
        dev->wait();
    const double ms = timer.nsecsElapsed() / 1e6;
    for (size_t i = 0; i < devices.size(); ++i) {
        const Device &dev = *devices[i];
        if (dev.result != 0 || QByteArray(reinterpret_cast<const char *>(dev.data), dev.dataSize) != sims[i]->image) {
            std::printf("download from %s failed: result %d, %d bytes\n", qPrintable(sims[i]->port), dev.result,
                        dev.dataSize);
            return -1;
        }
    }
    return ms;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints the time of one 16 KB download at 115200 baud from one simulated device, of eight such"
        " downloads at once from eight devices in this process, and their ratio."));
    const QCommandLineOption simulator(QStringLiteral("simulator"), QStringLiteral("The korvana-devsim program."),
                                       QStringLiteral("path"), QStringLiteral(KORVANA_DEVSIM));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Rounds to take the median of (default 3)."),
                                  QStringLiteral("N"), QStringLiteral("3"));
    parser.addOptions({simulator, runs});
    cmdline::parse(parser);
    bool ok = false;
    const int rounds = parser.value(runs).toInt(&ok);
    if (!ok || rounds <= 0)
        cmdline::usageError(parser, QStringLiteral("--runs takes a positive number"));

    QTemporaryDir dir;
    std::vector<std::unique_ptr<Simulator>> sims;
    for (int i = 0; i < Devices; ++i) {
        auto sim = std::make_unique<Simulator>();
        sim->image = pattern(i);
        const QString imageFile = dir.filePath(QStringLiteral("unit%1.bin").arg(i));
        QFile file(imageFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(sim->image) != ImageSize) {
            std::printf("cannot write %s\n", qPrintable(imageFile));
            return 1;
        }
        file.close();
        if (!startSimulator(parser.value(simulator), imageFile, sim.get())) {
            std::printf("cannot start the simulator %s\n", qPrintable(parser.value(simulator)));
            return 1;
        }
        sims.push_back(std::move(sim));
    }
    std::vector<Simulator *> all;
    for (auto &sim : sims)
        all.push_back(sim.get());

    // Other work on the machine disturbs both figures alike: alternate them.
    std::vector<double> one, eight;
    for (int round = 0; round < rounds; ++round) {
        one.push_back(downloadAtOnce({all[size_t(round % Devices)]}));
        eight.push_back(downloadAtOnce(all));
        if (one.back() < 0 || eight.back() < 0)
            return 1;
    }
    const double single = median(one);
    const double together = median(eight);
    const double ratio = together / single;
    const bool met = ratio <= Target;
    std::printf("one 16 KB download at %d baud, one device:     %7.1f ms\n", Baud, single);
    std::printf("eight such downloads at once, eight devices: %7.1f ms\n", together);
    std::printf("ratio %.3f  [target <= %.2f: %s]\n", ratio, Target, met ? "met" : "NOT MET");
    return met ? 0 : 1;
}
