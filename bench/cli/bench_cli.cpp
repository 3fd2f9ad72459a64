// Figures of korvana-cli, run as a program against the simulated device on a
// pseudo-terminal:
//  (a) identify, from process start to exit, beside the protocol's fixed
//      waits (the 100 ms settle sleep before the command);
//      target: at most 100 ms more;
//  (b) upload with its read-back of a 15 KB configuration, the device paced
//      to 115200 baud, beside twice the transfer's wire time (both
//      directions) plus the fixed sleeps of the two operations;
//      target: at most 1.05 times.

#include "cmdline.h"
#include "devsim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const double SettleMs = 100.0; // each operation sleeps this long before its command

// Runs the tool; its wall time in ms, or a negative value when it failed.
double timeRun(const QString &dir, const QStringList &args)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(KORVANA_CLI), args);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        std::printf("  korvana-cli %s failed: %s\n", qPrintable(args.join(QLatin1Char(' '))),
                    process.readAllStandardError().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

const char *verdict(bool ok) { return ok ? "met" : "NOT MET"; }

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints figures of korvana-cli against the simulated device: (a) identify from process start"
        " to exit beside the protocol's fixed waits, (b) upload with its read-back at 115200 baud"
        " beside twice the wire time."));
    cmdline::parse(parser);
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir(dir.path()).mkdir(QStringLiteral("confxml")))
        return 1;
    bool allMet = true;

    // (a)
    {
        DevSim sim;
        if (!sim.start())
            return 1;
        std::vector<double> times;
        for (int i = 0; i < 7; ++i) {
            const double t = timeRun(dir.path(), {QStringLiteral("-q"), QStringLiteral("-p"), sim.portPath(), QStringLiteral("identify")});
            if (t < 0)
                return 1;
            times.push_back(t);
        }
        const double t = median(times);
        const bool ok = t - SettleMs <= 100;
        allMet = allMet && ok;
        std::printf("(a) identify, process start to exit: %.1f ms; %.1f ms beyond the fixed 100 ms  [target <= 100 ms: %s]\n",
                    t, t - SettleMs, verdict(ok));
    }

    // (b) A format of 15,340 data bytes: the image fills 120 blocks.
    {
        const QByteArray format =
            "<Device id=\"BENCH_v1\"><Format><file name=\"blob\" size=\"10240\"/>"
            "<string name=\"s[20]\" size=\"255\"/></Format><Tree/></Device>\n";
        QByteArray config = "<!DOCTYPE Configuration>\n<Configuration id=\"BENCH_v1\">\n";
        QByteArray blob(10238, '\0');
        for (int i = 0; i < blob.size(); ++i)
            blob[i] = char((i * 31 + 5) & 0xFF);
        config += "<Var name=\"blob\" value=\"" + blob.toBase64() + "\"/>\n";
        for (int i = 0; i < 20; ++i)
            config += "<Var name=\"s[" + QByteArray::number(i) + "]\" value=\"" + QByteArray(254, char('a' + i)) + "\"/>\n";
        config += "</Configuration>\n";
        if (!writeFile(dir.filePath(QStringLiteral("confxml/BENCH_v1.xml")), format)
            || !writeFile(dir.filePath(QStringLiteral("bench.xml")), config))
            return 1;
        const int imageSize = 10240 + 20 * 255 + 4;
        const int blocks = (imageSize + 127) / 128;

        DevSimConfig simConfig;
        simConfig.softwareId = "BENCH_v1";
        simConfig.baud = 115200;
        DevSim sim(simConfig);
        if (!sim.start())
            return 1;
        std::vector<double> times;
        for (int i = 0; i < 3; ++i) {
            const double t = timeRun(dir.path(), {QStringLiteral("-q"), QStringLiteral("-p"), sim.portPath(),
                                                  QStringLiteral("upload"), QStringLiteral("bench.xml")});
            if (t < 0)
                return 1;
            times.push_back(t);
        }
        const double t = median(times);
        // One transfer on the wire: the identification both ways, the
        // command, the blocks one way and their answers the other, EOT.
        const int identBytes = 1 + 2 + int(simConfig.hardwareId.size() + simConfig.softwareId.size()
                                           + simConfig.softwareVersion.size() + simConfig.serialNo.size()) + 3;
        const int transferBytes = identBytes + 2 + blocks * (132 + 1) + 2;
        const double wireMs = transferBytes * 10.0 * 1000.0 / 115200;
        const double fixedMs = 4 * SettleMs; // two sleeps in each of the two operations
        const double reference = 2 * wireMs + fixedMs;
        const double ratio = t / reference;
        const bool ok = ratio <= 1.05;
        allMet = allMet && ok;
        std::printf("(b) upload with read-back, %d-byte image at 115200 baud: %.1f ms; twice the wire time %.1f ms"
                    " (%d bytes each way) + fixed sleeps %.0f ms = %.1f ms; ratio %.3f  [target <= 1.05: %s]\n",
                    imageSize, t, 2 * wireMs, transferBytes, fixedMs, reference, ratio, verdict(ok));
        std::printf("    against twice the wire time alone: ratio %.3f\n", t / (2 * wireMs));
    }
    return allMet ? 0 : 2;
}
