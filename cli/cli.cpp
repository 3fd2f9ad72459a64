// The commands of korvana-cli that share the device link, the format store
// and the output: the run loop, the link resolution and the helpers.

#include "cli.h"

#include "confformat.h"
#include "device.h"
#include "devicerunner.h"
#include "interrupt.h"
#include "links.h"
#include "values.h"
#include "wholefile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>

// Dispatches one parsed request to its command and holds the helpers the commands share: device
// link resolution, device operations with progress and Ctrl+C, result codes turned into outcomes,
// format loading, checks, reads and writes of configuration files, and the operation log. run()
// finds the command by name, checks the log before any logged command, calls the command, ends the
// progress and appends a log line. Commands leave their findings in m_out.result, and later steps
// read them back from there and from the output's port and device. The constructor copies the
// request and the store, and gives the store copy the shared interrupt flag.
Cli::Cli(const Request &request, Output &output, Progress &progress, const FormatStore &store)
    : m_request(request), m_out(output), m_progress(progress), m_store(store)
{
    // The same flag goes to the DeviceRunner in runDevice, so the store and a running transfer are
    // both handed the one flag that Ctrl+C sets.
    m_store.setCancelFlag(&interruptFlag());
}

int Cli::run()
{
    // Each entry pairs a command name with its member function; the table is searched in order,
    // and only an exact, case-sensitive name matches.
    static const struct {
        const char *name;
        Outcome (Cli::*command)();
        bool device; // a device operation, written to the log
    } commands[] = {
        {"list", &Cli::list, false},         {"identify", &Cli::identify, true},
        {"download", &Cli::download, true},  {"upload", &Cli::upload, true},
        {"firmware", &Cli::firmware, true},  {"password", &Cli::password, true},
        {"diff", &Cli::diff, false},         {"convert", &Cli::convert, false},
        {"formats", &Cli::formats, false},
    };
    for (const auto &c : commands) {
        if (m_request.command != QLatin1String(c.name))
            continue;
        // diff is no device command, but diff --device reads the device and so is logged like one.
        const bool logged = c.device || m_request.fromDevice;
        // The log is checked before the command runs, so a log that cannot be written stops the
        // command before any device is touched.
        const Outcome log = logged ? checkLog() : Outcome::ok();
        if (!log.isOk())
            return m_out.finish(log);
        Outcome outcome = (this->*c.command)();
        // Any progress bar a command left open is ended before the result and the log line are
        // written.
        m_progress.end();
        // The log line carries result.verify.outcome as the command left it, e.g. "ok", "mismatch"
        // or "skipped" after an upload; a command that set no verify object gives an empty string,
        // and writeLog then leaves the field out.
        if (logged)
            outcome = writeLog(outcome, m_out.result.value(QStringLiteral("verify")).toObject()
                                            .value(QStringLiteral("outcome")).toString());
        return m_out.finish(outcome);
    }
    // No table entry matched, so the unknown command is a usage error with exit ExitUsage.
    return m_out.finish(Outcome::fail(ExitUsage, QStringLiteral("usage"),
                                      QStringLiteral("Unknown command '%1'.").arg(m_request.command)));
}

// ---------------------------------------------------------------------------
// Device link

Outcome Cli::resolvePort(QString *link)
{
    *link = normalizedLink(m_request.port);
    // Any link other than AUTO and HID is used as normalizedLink returned it; only these two are
    // resolved by scanning the ports.
    if (*link != QLatin1String("AUTO") && *link != QLatin1String("HID"))
        return Outcome::ok();
    // AUTO accepts matching serial and HID entries, HID only the matching HID entries.
    const bool anyKind = *link == QLatin1String("AUTO");
    QStringList found;
    QString only;
    for (const PortEntry &e : listPorts()) {
        if (e.matches && (anyKind || e.hid)) {
            // HID entries are named by their description in the candidate list; `only` keeps the
            // port of the last match, which is the answer when exactly one matched.
            found.append(e.hid ? QStringLiteral("HID (%1)").arg(e.description) : e.port);
            only = e.port;
        }
    }
    // Sorted so the candidate list in the message and in the result has a stable order.
    found.sort();
    if (found.isEmpty())
        return Outcome::fail(ExitNoDevice, QStringLiteral("no-device"), QStringLiteral("No device found."));
    // With two or more matches nothing is chosen: the sorted list goes into result.candidates and
    // the command fails with ExitNoDevice, leaving the choice to --port.
    if (found.size() > 1) {
        m_out.result.insert(QStringLiteral("candidates"), QJsonArray::fromStringList(found));
        return Outcome::fail(ExitNoDevice, QStringLiteral("several-devices"),
                             QStringLiteral("Several devices found: %1. Choose one with --port.")
                                 .arg(found.join(QStringLiteral(", "))));
    }
    *link = only;
    return Outcome::ok();
}

// Drives one operation through a DeviceRunner that watches the interrupt flag, and returns the
// Device result code. An empty phase runs without a progress bar, as identification and password
// transfers do; a named phase opens a bar, sets it to 100 only on success and ends it whatever the
// result.
int Cli::runDevice(Device &device, const QString &phase, const std::function<void(Device &)> &start,
                   int imageSize)
{
    DeviceRunner runner;
    runner.cancelFlag = &interruptFlag();
    if (!phase.isEmpty()) {
        m_progress.begin(phase);
        // A download counts against the device's whole buffer; against the
        // image size the bar reaches its end when the image has arrived.
        runner.onProgress = [this, imageSize](int percent) {
            // The runner's percent is of DataCapacity, so it is scaled to the image: with
            // imageSize a quarter of DataCapacity, a report of 25 becomes 25 * 4 = 100. The
            // product is formed in qint64 before the division; with imageSize 0 the percent passes
            // unchanged.
            m_progress.update(imageSize > 0 ? int(qint64(percent) * Device::DataCapacity / imageSize) : percent);
        };
    }
    const int result = runner.run(device, start);
    if (!phase.isEmpty()) {
        if (result == Device::ResultOk)
            m_progress.update(100);
        m_progress.end();
    }
    return result;
}

// Maps a Device result to the command's outcome and exit code; any code not named in the switch is
// a protocol failure.
Outcome Cli::deviceOutcome(int result) const
{
    // Checked first: after a Ctrl+C the runner's result code is not reported, whatever it is, and
    // the outcome is interrupted.
    if (interrupted())
        return Outcome::interrupted();
    const QString message = deviceResultText(result);
    switch (result) {
    case Device::ResultOk:
        return Outcome::ok();
    case Device::ResultPortError:
        // The port in the message is the one the caller recorded with m_out.setPort before
        // running, as identifyOn and the device commands do.
        return Outcome::fail(ExitPort, QStringLiteral("port"),
                             QStringLiteral("Can't open port '%1'.").arg(m_out.port()));
    case Device::ResultNotFound:
        return Outcome::fail(ExitNoDevice, QStringLiteral("no-device"), message);
    case Device::ResultFileError:
        return Outcome::fail(ExitFile, QStringLiteral("file"), message);
    case Device::ResultIncompatible:
        return Outcome::fail(ExitIncompatible, QStringLiteral("incompatible"), message);
    default:
        return Outcome::fail(ExitProtocol, QStringLiteral("protocol"), message);
    }
}

// Each call creates a new Device for the link and replaces whatever *device held; the port is
// recorded first so that a port failure names it, identification runs without a progress bar, and
// the output's device is filled only on success.
Outcome Cli::identifyOn(const QString &link, std::unique_ptr<Device> *device)
{
    *device = createDevice(link);
    m_out.setPort(link);
    const int result = runDevice(**device, QString(), [](Device &d) { d.startID(); });
    if (result == Device::ResultOk)
        m_out.setDevice(link, **device);
    return deviceOutcome(result);
}

// On failure the message names the id and fileName as the store left it; a null format after
// Ctrl+C counts as interrupted rather than missing.
Outcome Cli::loadFormat(const QString &id, std::unique_ptr<ConfFormat> *format)
{
    QString fileName;
    *format = m_store.load(id, true, &fileName);
    if (*format)
        return Outcome::ok();
    if (interrupted())
        return Outcome::interrupted();
    return Outcome::fail(ExitFile, QStringLiteral("format-missing"),
                         QStringLiteral("No usable format description for '%1' (%2).").arg(id, fileName));
}

// Two operations on two Device objects: identification gives softwareId, whose format supplies
// imageSize so that the download's progress runs against the image, then a fresh Device downloads.
// *image receives the raw bytes before they are decoded, so it is filled even when decoding fails.
Outcome Cli::readDevice(const QString &link, std::unique_ptr<ConfFormat> *config, QByteArray *image)
{
    std::unique_ptr<Device> dev;
    Outcome outcome = identifyOn(link, &dev);
    if (!outcome.isOk())
        return outcome;
    const QString id = dev->softwareId;
    outcome = loadFormat(id, config);
    if (!outcome.isOk())
        return outcome;
    dev = createDevice(link);
    const int result = runDevice(*dev, QStringLiteral("download"), [](Device &d) { d.startDownload(); },
                                 (*config)->imageSize());
    outcome = deviceOutcome(result);
    if (!outcome.isOk())
        return outcome;
    m_out.setDevice(link, *dev);
    // The format was chosen by the identified id, so a download reporting another id fails as
    // incompatible instead of being decoded with that format.
    if (dev->softwareId != id)
        return Outcome::fail(ExitIncompatible, QStringLiteral("incompatible"),
                             QStringLiteral("The device changed from '%1' to '%2' during the command.")
                                 .arg(id, dev->softwareId));
    // dataSize is clamped to 0..DataCapacity before it sizes the copy and the decode: a negative
    // count gives 0 bytes, a count above the buffer gives DataCapacity.
    const int size = qBound(0, dev->dataSize, int(Device::DataCapacity));
    *image = QByteArray(reinterpret_cast<const char *>(dev->data), size);
    // A decode failure is a protocol fault (bad-image), and *config still holds the format that
    // failed.
    if (!(*config)->decode(dev->data, size))
        return Outcome::fail(ExitProtocol, QStringLiteral("bad-image"), QStringLiteral("Binary data format error."));
    return Outcome::ok();
}

// ---------------------------------------------------------------------------
// Files

Outcome Cli::readConfiguration(const QString &fileName, std::unique_ptr<ConfFormat> *config)
{
    QString id;
    LoadReport report;
    *config = m_store.openConfiguration(fileName, true, &id, &report);
    // A configuration taken from the backup passes through readFromBackup, which drops it unless
    // --use-backup was given.
    if (*config && report.fromBackup) {
        const Outcome backup = readFromBackup(fileName, report.damage, config);
        if (!backup.isOk())
            return backup;
    }
    // A configuration that loaded is still refused when a string value cannot be encoded.
    if (*config)
        return encodable(**config, QStringLiteral("'%1'").arg(fileName));
    // A null configuration after Ctrl+C is reported as an interruption, not as a bad file.
    if (interrupted())
        return Outcome::interrupted();
    // Which step failed: the file itself, or the format it names.
    if (!id.isEmpty() && !m_store.load(id))
        return Outcome::fail(ExitFile, QStringLiteral("format-missing"),
                             QStringLiteral("No usable format description for '%1', named by '%2'.").arg(id, fileName));
    // Reached when the file named no id or its format does load: the file itself is blamed.
    return Outcome::fail(ExitFile, QStringLiteral("file"),
                         QStringLiteral("'%1' is not a configuration file.").arg(fileName));
}

// Either refuses the backup's values, resetting *config so that the caller holds no configuration,
// or accepts them and records that in result.fromBackup and in a note carrying the damage text.
// With conf.xml damaged and no --use-backup, the message names conf.xml and conf.xml.bak and the
// code is damaged-file.
Outcome Cli::readFromBackup(const QString &fileName, const QString &damage, std::unique_ptr<ConfFormat> *config)
{
    // A line that writes a backup's older values must have asked for them.
    const QString backup = fileName + QStringLiteral(".bak");
    if (!m_request.useBackup) {
        config->reset();
        return Outcome::fail(ExitFile, QStringLiteral("damaged-file"),
                             QStringLiteral("'%1' cannot be read, and its backup copy '%2' is not used without "
                                            "--use-backup. %3").arg(fileName, backup, damage));
    }
    m_out.result.insert(QStringLiteral("fromBackup"), true);
    m_out.note(QStringLiteral("'%1' cannot be read; its backup copy '%2' is used. %3").arg(fileName, backup, damage));
    return Outcome::ok();
}

// Puts every value the format's encoding cannot hold into result.unencodable and fails with
// invalid-value; with none found the configuration passes and the result is left as it was.
Outcome Cli::encodable(const ConfFormat &config, const QString &what)
{
    const QList<UnencodableValue> found = config.unencodableValues();
    if (found.isEmpty())
        return Outcome::ok();
    m_out.result.insert(QStringLiteral("unencodable"), unencodableJson(found));
    return Outcome::fail(ExitFile, QStringLiteral("invalid-value"),
                         QStringLiteral("%1 holds characters that the encoding of format '%2' (%3) cannot hold: %4.")
                             .arg(what, config.id, config.encoding, unencodableText(found)));
}

Outcome Cli::applySets(ConfFormat &config)
{
    for (const QString &set : m_request.sets) {
        // The name is the text before the first '=' and the value is all after it, so "Label=a=b"
        // sets Label to "a=b".
        const qsizetype eq = set.indexOf(QLatin1Char('='));
        const QString name = set.left(eq);
        ConfVar *var = config.varByName(name);
        // Structures are not settable and get the same no-such-variable message as unknown names.
        if (!var || var->type == ConfVar::Struct)
            return Outcome::fail(ExitUsage, QStringLiteral("usage"),
                                 QStringLiteral("--set %1: no such variable in format '%2'.").arg(name, config.id));
        QString error;
        // The first failing setting stops the loop; settings before it stay applied to config.
        if (!ConfFormat::setVarText(var, set.mid(eq + 1), &error))
            return Outcome::fail(ExitUsage, QStringLiteral("usage"), QStringLiteral("--set %1: %2").arg(name, error));
    }
    return Outcome::ok();
}

// Case-insensitive, so "CONF.XML" and "image.Bin" both count.
bool isConfigurationName(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)
        || fileName.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive);
}

namespace {

// Every file problem fails with ExitFile and the code "file".
Outcome fileError(const QString &message)
{
    return Outcome::fail(ExitFile, QStringLiteral("file"), message);
}

QString folderMessage(const QString &fileName)
{
    return QStringLiteral("'%1' is a folder.").arg(fileName);
}

} // namespace

// Tested in this order, each with its own message: missing, a folder, or not openable for reading,
// where QFile's error text is added. The test opening is closed when file goes out of scope.
QString unreadableFile(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return QStringLiteral("'%1' does not exist.").arg(fileName);
    if (info.isDir())
        return folderMessage(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Can't read '%1' (%2).").arg(fileName, file.errorString());
    return QString();
}

Outcome Cli::checkInput(const QString &fileName, bool configuration) const
{
    // "upload conf.xml" with only conf.xml.bak on disk passes here and reaches readConfiguration,
    // where --use-backup decides.
    if (configuration && !QFileInfo::exists(fileName) && QFileInfo::exists(fileName + QStringLiteral(".bak")))
        return Outcome::ok();
    const QString problem = unreadableFile(fileName);
    return problem.isEmpty() ? Outcome::ok() : fileError(problem);
}

// A file value (--set NAME=@FILE) names a file the command reads.
Outcome Cli::checkSetFiles(const ConfFormat &config) const
{
    // Only File variables whose value starts with '@' are checked; unknown names are skipped here
    // and rejected later by applySets. --set Logo=@logo.png checks that logo.png can be read.
    for (const QString &set : m_request.sets) {
        const qsizetype eq = set.indexOf(QLatin1Char('='));
        const ConfVar *var = config.varByName(set.left(eq));
        const QString value = set.mid(eq + 1);
        if (!var || var->type != ConfVar::File || !value.startsWith(QLatin1Char('@')))
            continue;
        const QString problem = unreadableFile(value.mid(1));
        if (!problem.isEmpty())
            return fileError(QStringLiteral("--set %1: %2").arg(set.left(eq), problem));
    }
    return Outcome::ok();
}

// Only a folder is refused here; a path that does not exist yet passes.
Outcome Cli::checkOutput(const QString &fileName) const
{
    // Saving would fail there; a device transfer before that is for nothing.
    return QFileInfo(fileName).isDir() ? fileError(folderMessage(fileName)) : Outcome::ok();
}

Outcome Cli::writeConfiguration(const ConfFormat &config, const QString &fileName)
{
    // Checked before writing, so a Ctrl+C during the transfer leaves the target file untouched.
    if (interrupted())
        return Outcome::interrupted();
    // The image exactly as the window's binary save writes it.
    const bool written = fileName.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive)
        ? writeWholeFile(fileName, config.encode())
        : config.save(fileName);
    if (!written)
        return Outcome::fail(ExitFile, QStringLiteral("file"), QStringLiteral("Can't write '%1'.").arg(fileName));
    // result.file is set only after a successful write.
    m_out.result.insert(QStringLiteral("file"), fileName);
    return Outcome::ok();
}

// ---------------------------------------------------------------------------
// Log

Outcome Cli::checkLog() const
{
    // With no log file requested there is nothing to check, and writeLog writes nothing.
    if (m_request.logFile.isEmpty())
        return Outcome::ok();
    // Opened for appending as every line is: this creates a missing log.
    QFile file(m_request.logFile);
    QString error;
    // A folder is reported as "a folder" rather than by the error its opening would give.
    if (QFileInfo(m_request.logFile).isDir())
        error = QStringLiteral("a folder");
    else if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        error = file.errorString();
    if (error.isEmpty())
        return Outcome::ok();
    return Outcome::fail(ExitFile, QStringLiteral("log"),
                         QStringLiteral("Can't write the log '%1' (%2).").arg(m_request.logFile, error));
}

// Appends one compact JSON object and a newline per logged command: the time in UTC to the
// millisecond, the command, the port, the device's ids and serial number, the result code or "ok",
// and the exit code.
Outcome Cli::writeLog(const Outcome &outcome, const QString &verify)
{
    if (m_request.logFile.isEmpty())
        return outcome;
    const QJsonObject &device = m_out.device();
    QJsonObject line{
        {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("command"), m_request.command},
        {QStringLiteral("port"), m_out.port().isEmpty() ? QJsonValue() : QJsonValue(m_out.port())},
        {QStringLiteral("hardwareId"), device.value(QStringLiteral("hardwareId"))},
        {QStringLiteral("softwareId"), device.value(QStringLiteral("softwareId"))},
        {QStringLiteral("serialNo"), device.value(QStringLiteral("serialNo"))},
        {QStringLiteral("result"), outcome.isOk() ? QStringLiteral("ok") : outcome.code},
        {QStringLiteral("exit"), outcome.exit},
    };
    // The verify field appears only for commands that left a verify outcome.
    if (!verify.isEmpty())
        line.insert(QStringLiteral("verify"), verify);
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    QFile file(m_request.logFile);
    // Success needs the opening, a write of every byte and the flush; closing can still fail, so
    // the file's error state is checked after close().
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(text) == text.size()
        && file.flush();
    file.close();
    written = written && file.error() == QFileDevice::NoError;
    if (written)
        return outcome;
    const QString error = file.errorString();
    // A failed command keeps its own outcome, and the log failure becomes a note.
    if (!outcome.isOk()) {
        // The command's own failure is what the exit code tells.
        m_out.note(QStringLiteral("Can't write the log '%1' (%2).").arg(m_request.logFile, error));
        return outcome;
    }
    // A command that succeeded becomes a log failure with ExitFile, so a run whose line is missing
    // from the log never passes as a success.
    return Outcome::fail(ExitFile, QStringLiteral("log"),
                         QStringLiteral("%1 succeeded, but its line could not be written to the log '%2' (%3).")
                             .arg(m_request.command, m_request.logFile, error));
}
