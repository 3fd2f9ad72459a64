// korvana-demofiles: writes the demo device's files into an examples folder
// (the configuration image it holds and its firmware file), or with --check
// tells whether the files there are still what the sources make.
//
//   korvana-demofiles [--check] <examples folder>

#include "cmdline.h"
#include "demodevice.h"
#include "demofiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Writes data to path, or in check mode compares the file's whole contents with it. A mismatch or
// a write failure is reported on stderr and returns false, so main can still go on to handle the
// other file.
bool handle(const QString &path, const QByteArray &data, bool check)
{
    QFile file(path);
    if (check) {
        // A file that can't be opened counts as differing, so a missing file fails the check.
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != data) {
            std::fprintf(stderr, "'%s' differs from what the sources make\n", qPrintable(path));
            return false;
        }
        return true;
    }
    // A short write or a failed flush counts as failure, so a partly written file is reported
    // instead of announced as written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()
        || !file.flush()) {
        std::fprintf(stderr, "Can't write file '%s'\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s (%lld bytes)\n", qPrintable(path), static_cast<long long>(data.size()));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the demo device's configuration image and firmware file into the examples folder."));
    const QCommandLineOption checkOption(QStringLiteral("check"),
                                         QStringLiteral("Only tell whether the files there are still what the sources make."));
    parser.addOption(checkOption);
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("The examples folder."));
    // Exactly one positional argument, the folder; anything else makes cmdline::parse exit with
    // code 2.
    cmdline::parse(parser, 1, 1);
    const bool check = parser.isSet(checkOption);
    const QDir dir(parser.positionalArguments().first());
    QString error;
    const QByteArray image = demofiles::configurationImage(dir.path(), &error);
    // An empty result is configurationImage's failure signal, with the reason already in error.
    if (image.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QByteArray firmware = demofiles::firmwareFile(DemoDevice::HardwareId, demofiles::FirmwareImageSize);
    bool ok = handle(dir.filePath(QLatin1String(demofiles::ImageName)), image, check);
    // handle runs before '&& ok' is evaluated, so the firmware file is still written or checked
    // when the image failed; the exit code is 1 if either did.
    ok = handle(dir.filePath(QLatin1String(demofiles::FirmwareName)), firmware, check) && ok;
    return ok ? 0 : 1;
}
