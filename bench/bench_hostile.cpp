// Runs every class of hostile XML input through the real loaders (the file
// reader, File|Open, the format loader and the configuration reader) and
// prints, for each, the result, the time and the peak memory above the idle
// program. Each input runs in a process of its own, started from this one,
// so that one input's peak cannot hide another's.
#include "confformat.h"
#include "cmdline.h"
#include "conftree.h"
#include "genhostile.h"
#include "xmlfile.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

namespace {

enum class Loader { ReadXmlFile, OpenFile, LoadDocument, ConfigLoad };

struct Case
{
    const char *name;
    Loader loader;
    std::function<QByteArray()> input; // empty: a sparse file of `sparseSize` bytes
    qint64 sparseSize;
    bool accepted; // expected result
    // Held to the target. The others show what the largest documents the
    // bounds let through cost, and one just past a bound that is only found
    // once the document is parsed.
    bool hostile = true;
};

const char *loaderName(Loader loader)
{
    switch (loader) {
    case Loader::ReadXmlFile:
        return "readXmlFile";
    case Loader::OpenFile:
        return "ConfTree::openFile";
    case Loader::LoadDocument:
        return "ConfTree::loadDocument";
    case Loader::ConfigLoad:
        return "ConfFormat::load";
    }
    return "";
}

std::vector<Case> cases()
{
    using namespace genhostile;
    return {
        {"100,000 attributes on one element (1 MB)", Loader::OpenFile, [] { return crowdedElement(100000); }, 0, false},
        {"attributes in all, 128 per element", Loader::OpenFile,
         [] { return manyAttributes(MaxXmlAttributes / MaxXmlElementAttributes + 1, MaxXmlElementAttributes); }, 0, false},
        {"850,000 Var elements (31 MiB)", Loader::OpenFile, [] { return manyVars(850000); }, 0, false},
        {"200,000 Var elements (under the size bound)", Loader::OpenFile, [] { return manyVars(200000); }, 0, false},
        {"1,000,000 comments (7 MB)", Loader::OpenFile, [] { return manyComments(1000000); }, 0, false},
        {"4 GiB file (sparse)", Loader::ReadXmlFile, {}, qint64(4) << 30, false},
        {"4 GiB file (sparse), File|Open", Loader::OpenFile, {}, qint64(4) << 30, false},
        {"deep nesting, 1,000,000 levels", Loader::OpenFile, [] { return deepNesting(1000000); }, 0, false},
        {"entities, 25,000 x 4,000 characters", Loader::OpenFile, [] { return entities(25000); }, 0, false},
        {"macro with 20,000 parameters", Loader::LoadDocument, [] { return macroParameters(20000); }, 0, false},
        {"macro fan-out, 10^6 items", Loader::LoadDocument, [] { return macroFanOut(6, 10); }, 0, false},
        {"macro fan-out, 10^6 items, every text its own", Loader::LoadDocument, [] { return macroFanOut(6, 10, true); },
         0, false},
        {"macro fan-out, 10^6 items, every text parsed", Loader::LoadDocument,
         [] { return macroFanOut(6, 10, true, true); }, 0, false},
        {"macro total, 10^6 x 1,000 characters", Loader::LoadDocument, [] { return macroTotal(6, 10, 1000); }, 0, false},
        {"one macro expanding to 3 MB", Loader::LoadDocument, [] { return macroText(3000, 1000); }, 0, false},
        // Not held to the target: the largest documents the bounds let through,
        // and a tree just past its item bound, which costs what its parse costs.
        {"past the bound: tree of 70,000 items", Loader::LoadDocument, [] { return manyItems(70000); }, 0, false,
         false},
        {"accepted: macro with 127 parameters", Loader::LoadDocument, [] { return macroParameters(127); }, 0, true, false},
        {"accepted: 65,532 Var elements, File|Open", Loader::OpenFile, [] { return manyVars(65532); }, 0, true, false},
        {"accepted: 65,532 Var elements, configuration read", Loader::ConfigLoad, [] { return manyVars(65532); }, 0,
         true, false},
        {"accepted: tree of 65,000 items", Loader::LoadDocument, [] { return manyItems(65000); }, 0, true, false},
        {"accepted: 131,000 Var elements (element bound)", Loader::OpenFile, [] { return manyVars(131000); }, 0, true,
         false},
    };
}

// CPU time of this process so far, in milliseconds: on a busy machine the
// wall time says more about the other processes than about this one.
qint64 cpuMs()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000
        + (qint64(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) / 1000;
}

qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Runs one case in this process; prints "<accepted> <ms> <cpu ms> <peak kB>".
int runCase(int index)
{
    const std::vector<Case> all = cases();
    if (index < 0 || index >= int(all.size()))
        return 2;
    const Case &c = all[size_t(index)];

    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()) || !QDir().mkdir(QStringLiteral("confxml")))
        return 1;
    {
        QFile format(QStringLiteral("confxml/h.xml"));
        const QByteArray text = genhostile::format();
        if (!format.open(QIODevice::WriteOnly) || format.write(text) != text.size())
            return 1;
    }
    const QString name = c.loader == Loader::LoadDocument ? QStringLiteral("confxml/h.xml") : QStringLiteral("input.xml");
    {
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        if (c.input) {
            const QByteArray text = c.input();
            if (file.write(text) != text.size())
                return 1;
        } else if (!file.resize(c.sparseSize)) {
            return 1;
        }
    }

    ConfTree tree;
    std::unique_ptr<ConfFormat> format;
    if (c.loader == Loader::ConfigLoad) {
        QDomDocument doc;
        doc.setContent(QByteArray("<Format><byte name=\"a\"/></Format>"));
        format = ConfFormat::create(QStringLiteral("h"), doc.documentElement());
    }

    // The idle program: everything above is set up, the input is on disk.
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return 1;
    clear.close();
    const qint64 idle = statusKb("VmRSS:");

    QElapsedTimer timer;
    timer.start();
    const qint64 cpuStart = cpuMs();
    bool ok = false;
    switch (c.loader) {
    case Loader::ReadXmlFile:
        (void)readXmlFile(name, &ok);
        break;
    case Loader::OpenFile:
        ok = tree.openFile(name);
        break;
    case Loader::LoadDocument:
        ok = tree.loadDocument(name, QStringLiteral("h"));
        break;
    case Loader::ConfigLoad:
        ok = format && format->load(name);
        break;
    }
    const qint64 ms = timer.elapsed();
    const qint64 cpu = cpuMs() - cpuStart;
    const qint64 peak = statusKb("VmHWM:") - idle;
    std::printf("\n%d %lld %lld %lld\n", ok ? 1 : 0, static_cast<long long>(ms), static_cast<long long>(cpu),
                static_cast<long long>(peak));
    return 0;
}

// The command line, read before the window system is needed; -1 runs every
// case, in a child process each (the children are started with --case).
int parseArguments(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs every class of hostile XML input through the loaders, one process per input, and prints"
        " result, wall time, CPU time and peak memory above the idle program for each. Target: every"
        " hostile input refused in under 1 s and under 50 MB; the time is judged by CPU time, which a"
        " busy machine does not inflate."));
    QCommandLineOption oneCase(QStringLiteral("case"), QStringLiteral("Run only this case (used by the children)."),
                               QStringLiteral("n"));
    oneCase.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(oneCase);
    cmdline::parse(parser);
    if (!parser.isSet(oneCase))
        return -1;
    bool ok = false;
    const int n = parser.value(oneCase).toInt(&ok);
    if (!ok || n < 0)
        cmdline::usageError(parser, QStringLiteral("bad number for --case"));
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    const int oneCase = parseArguments(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (oneCase >= 0) {
        QApplication app(argc, argv);
        return runCase(oneCase);
    }

    QCoreApplication app(argc, argv);
    const std::vector<Case> all = cases();
    std::printf("%-52s %-24s %-9s %8s %8s %8s\n", "input", "loader", "result", "time ms", "cpu ms", "peak MB");
    int failures = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.setStandardErrorFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), QString::number(i)});
        child.closeWriteChannel();
        if (!child.waitForFinished(600000)) {
            child.kill();
            child.waitForFinished();
        }
        // The case's console lines come first; the figures are the last line.
        const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
        const QList<QByteArray> fields = lines.last().split(' ');
        const Case &c = all[i];
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || fields.size() != 4) {
            std::printf("%-52s %-24s %-9s\n", c.name, loaderName(c.loader), "FAILED");
            ++failures;
            continue;
        }
        const bool accepted = fields[0] == "1";
        const qint64 ms = fields[1].toLongLong();
        const qint64 cpu = fields[2].toLongLong();
        const double mb = double(fields[3].toLongLong()) / 1024.0;
        const bool met = accepted == c.accepted && (!c.hostile || (cpu < 1000 && mb < 50.0));
        if (!met)
            ++failures;
        std::printf("%-52s %-24s %-9s %8lld %8lld %8.1f%s\n", c.name, loaderName(c.loader),
                    accepted ? "accepted" : "refused", static_cast<long long>(ms), static_cast<long long>(cpu), mb,
                    met ? "" : "  <-- missed");
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
