// korvana-devsim: plays a Korvana device on a pseudo-terminal. The first line
// on stdout is the terminal's path; open it as the serial port. Runs until
// SIGINT or SIGTERM, or until it hangs up by the --hangup-after fault.

#include "cmdline.h"
#include "devsim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <ctime>

namespace {

// Replaces the file's content with the data; on failure it reports to stderr, and the receive
// handler below ignores the result.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A failed open and a short write both count as failure, so a partly written file is still
    // reported.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "Can't write file '%s'\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvana-devsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated Korvana device on a pseudo-terminal. Prints the terminal's path first."));
    const QCommandLineOption hardwareId(QStringLiteral("hardware-id"), QStringLiteral("Hardware ID."), QStringLiteral("text"));
    const QCommandLineOption softwareId(QStringLiteral("software-id"), QStringLiteral("Software ID (format id)."), QStringLiteral("text"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Software version."), QStringLiteral("text"));
    const QCommandLineOption serialNo(QStringLiteral("serial"), QStringLiteral("Serial number."), QStringLiteral("text"));
    const QCommandLineOption uuid(QStringLiteral("uuid"), QStringLiteral("UUID (gives a five-line identification)."), QStringLiteral("text"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("Device password (default: none)."), QStringLiteral("text"));
    const QCommandLineOption image(QStringLiteral("image"), QStringLiteral("Configuration image to send on download."), QStringLiteral("file"));
    const QCommandLineOption writeImage(QStringLiteral("write-image"), QStringLiteral("Store each uploaded configuration in this file."), QStringLiteral("file"));
    const QCommandLineOption writeFirmware(QStringLiteral("write-firmware"), QStringLiteral("Store each received firmware image in this file."), QStringLiteral("file"));
    const QCommandLineOption writePassword(QStringLiteral("write-password"), QStringLiteral("Store each written password in this file."), QStringLiteral("file"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Never answer."));
    const QCommandLineOption ignore(QStringLiteral("ignore"), QStringLiteral("Never answer these command letters (for example RW)."), QStringLiteral("letters"));
    const QCommandLineOption silentFirst(QStringLiteral("silent-first"), QStringLiteral("Ignore the first N commands."), QStringLiteral("N"));
    const QCommandLineOption nakBlock(QStringLiteral("nak-block"), QStringLiteral("Answer NAK to received block N."), QStringLiteral("N"));
    const QCommandLineOption corruptBlock(QStringLiteral("corrupt-block"), QStringLiteral("Send block N with a bad checksum."), QStringLiteral("N"));
    const QCommandLineOption corruptTimes(QStringLiteral("corrupt-times"), QStringLiteral("How often to corrupt that block (-1: always; default 1)."), QStringLiteral("N"));
    const QCommandLineOption canBlock(QStringLiteral("can-block"), QStringLiteral("Send CAN at block N."), QStringLiteral("N"));
    const QCommandLineOption outOfSequence(QStringLiteral("out-of-sequence-block"), QStringLiteral("Send block N under the wrong number."), QStringLiteral("N"));
    const QCommandLineOption extraBlock(QStringLiteral("extra-block"), QStringLiteral("Send one block more than the image holds."));
    const QCommandLineOption stallAfter(QStringLiteral("stall-after"), QStringLiteral("Stop answering after N blocks."), QStringLiteral("N"));
    const QCommandLineOption noise(QStringLiteral("noise"), QStringLiteral("Send this text before the STX of every text answer."), QStringLiteral("text"));
    const QCommandLineOption hangupAfter(QStringLiteral("hangup-after"), QStringLiteral("Close the line after N blocks."), QStringLiteral("N"));
    const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("Pace the line to this baud rate."), QStringLiteral("rate"));
    const QCommandLineOption babble(QStringLiteral("babble"), QStringLiteral("Answer these command letters with endless noise."), QStringLiteral("letters"));
    const QCommandLineOption babbleAfter(QStringLiteral("babble-after"), QStringLiteral("Send endless noise after N blocks."), QStringLiteral("N"));
    const QCommandLineOption corruptStored(QStringLiteral("corrupt-stored"), QStringLiteral("Flip byte N of every uploaded image as it is stored."), QStringLiteral("N"));
    const QCommandLineOption slowAck(QStringLiteral("slow-ack"), QStringLiteral("Wait MS milliseconds before acknowledging each received block."), QStringLiteral("MS"));
    const QCommandLineOption restart(QStringLiteral("restart"), QStringLiteral("Ignore commands for MS milliseconds after a firmware update."), QStringLiteral("MS"));
    // Every option must be added before cmdline::parse reads the arguments.
    parser.addOptions({ corruptStored, slowAck, restart });
    parser.addOptions({ hardwareId, softwareId, version, serialNo, uuid, password, image, writeImage,
                        writeFirmware, writePassword, silent, ignore, silentFirst, nakBlock, corruptBlock,
                        corruptTimes, canBlock, outOfSequence, extraBlock, stallAfter, noise,
                        hangupAfter, baud, babble, babbleAfter });
    cmdline::parse(parser);

    DevSimConfig config;
    // Copies the text only when the option was given, so DevSimConfig's default stays otherwise;
    // Latin-1 turns each character into one byte.
    auto text = [&](const QCommandLineOption &o, QByteArray *field) {
        if (parser.isSet(o))
            *field = parser.value(o).toLatin1();
    };
    // An absent option keeps the default and counts as success. A value that is not a number, such
    // as --nak-block x, gives a usage error and false.
    auto number = [&](const QCommandLineOption &o, int *field) {
        if (!parser.isSet(o))
            return true;
        bool ok = false;
        *field = parser.value(o).toInt(&ok);
        if (!ok)
            cmdline::usageError(parser, QStringLiteral("bad number for --%1").arg(o.names().first()));
        return ok;
    };
    text(hardwareId, &config.hardwareId);
    text(softwareId, &config.softwareId);
    text(version, &config.softwareVersion);
    text(serialNo, &config.serialNo);
    text(uuid, &config.uuid);
    text(password, &config.password);
    text(noise, &config.noiseBeforeStx);
    text(ignore, &config.ignoredCommands);
    text(babble, &config.babbleCommands);
    config.silent = parser.isSet(silent);
    config.extraBlock = parser.isSet(extraBlock);
    // The || chain stops at the first bad number, so only one usage error is reported before
    // exiting with ExitUsage.
    if (!number(silentFirst, &config.silentCommands) || !number(nakBlock, &config.nakBlock)
        || !number(corruptBlock, &config.corruptBlock) || !number(corruptTimes, &config.corruptTimes)
        || !number(canBlock, &config.canBlock) || !number(outOfSequence, &config.outOfSequenceBlock)
        || !number(stallAfter, &config.stallAfterBlocks) || !number(hangupAfter, &config.hangupAfterBlocks)
        || !number(baud, &config.baud) || !number(babbleAfter, &config.babbleAfterBlocks)
        || !number(corruptStored, &config.corruptStoredByte) || !number(slowAck, &config.ackDelayMs)
        || !number(restart, &config.restartMs))
        return cmdline::ExitUsage;
    // The whole --image file becomes the image; if it can't be opened the program exits with 2,
    // apart from 1 for a missing pseudo-terminal.
    if (parser.isSet(image)) {
        QFile file(parser.value(image));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "Can't open file '%s' for reading\n", qPrintable(file.fileName()));
            return 2;
        }
        config.image = file.readAll();
    } else {
        // A recognisable built-in image: 16384 bytes counting up.
        config.image.resize(16384);
        // Byte i is i & 0xFF, so the 16384 bytes run 0 to 255 sixty-four times.
        for (int i = 0; i < config.image.size(); ++i)
            config.image[i] = char(i & 0xFF);
    }

    // Signals are taken synchronously below, so block them before the
    // device thread starts (it inherits the mask).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // SIGHUP is blocked and waited for too, so a hangup of the controlling terminal ends the loop
    // as SIGINT and SIGTERM do.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    DevSim sim(config);
    // An unset option gives an empty name, which the handler takes as "don't store".
    const QString imageFile = parser.value(writeImage);
    const QString firmwareFile = parser.value(writeFirmware);
    const QString passwordFile = parser.value(writePassword);
    // The names are captured by value, so the handler holds its own copies and does not depend on
    // these locals.
    sim.setReceiveHandler([=](char kind, const QByteArray &data) {
        // 'W' uploads go to --write-image, 'P' to --write-firmware, and any other kind to
        // --write-password.
        const QString &file = kind == 'W' ? imageFile : kind == 'P' ? firmwareFile : passwordFile;
        if (!file.isEmpty())
            writeFile(file, data);
    });
    if (!sim.start()) {
        std::fprintf(stderr, "Can't open a pseudo-terminal\n");
        return 1;
    }
    // The path must be the first line, and the flush sends it at once even when stdout is a pipe
    // and would otherwise buffer it.
    std::printf("%s\n", qPrintable(sim.portPath()));
    std::fflush(stdout);

    // 200 ms: the longest time before a hangup from the device side is noticed.
    const timespec poll = { 0, 200 * 1000 * 1000 };
    while (!sim.hungUp()) {
        // sigtimedwait returns the signal number for a pending stop signal, and -1 on timeout or
        // interruption, so the loop checks hungUp again at least every 200 ms.
        if (sigtimedwait(&stopSignals, nullptr, &poll) > 0)
            break;
    }
    // Stops the device both after a signal and after a hangup; both end with exit status 0.
    sim.stop();
    return 0;
}
