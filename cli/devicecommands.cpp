// The commands that talk to a device: list, identify, download, upload
// (with its read-back), firmware and password.

#include "cli.h"

#include "confformat.h"
#include "conversion.h"
#include "device.h"
#include "devicerunner.h"
#include "firmwarefile.h"
#include "interrupt.h"
#include "links.h"
#include "password.h"
#include "treelabels.h"
#include "values.h"
#include "verify.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <algorithm>

#include <cstring>

namespace {

// Implements the commands that list links or talk to a device: list, identify, download, upload
// with its read-back, firmware with its wait for the restart, and password get and set. The device
// commands resolve the link with resolvePort, run each Device operation on a newly created Device
// through runDevice, map the result with deviceOutcome, and report both as text lines and as
// fields in m_out.result. Upload reaches a configuration in the device's format by one of three
// paths: a raw image decoded with the device's format, an XML file converted to the device's
// variant, or an XML file as it is. It then applies --set values, writes, and reads back to
// compare.
Outcome usage(const QString &message)
{
    return Outcome::fail(ExitUsage, QStringLiteral("usage"), message);
}

// The 16-character password of a password file: one trailing line end is
// not part of it; only printable ASCII is.
bool readPassword(const QString &fileName, QString *password, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Can't read the password file '%1'.").arg(fileName);
        return false;
    }
    // At most 64 bytes are read, so a longer file is cut short and then fails the length test.
    QByteArray bytes = file.read(64);
    // One line end is removed, "\n" and then "\r": 16 characters followed by "\r\n" leave 16
    // bytes, while a second "\n" stays and fails the printable test.
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    // 0x20 to 0x7E is the printable ASCII range, space included.
    const bool printable = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c >= 0x20 && c <= 0x7E; });
    if (bytes.size() != 16 || !printable) {
        *error = QStringLiteral("The password must be 16 printable ASCII characters.");
        return false;
    }
    *password = QString::fromLatin1(bytes);
    return true;
}

QJsonObject mismatchJson(const ImageMismatch &m)
{
    QJsonObject entry{{QStringLiteral("name"), m.name},
                      {QStringLiteral("written"), m.written},
                      {QStringLiteral("readBack"), m.readBack},
                      {QStringLiteral("explained"), m.explained}};
    // writtenBytes and readBackBytes appear only when the mismatch carries written bytes.
    if (!m.writtenBytes.isEmpty()) {
        entry.insert(QStringLiteral("writtenBytes"), m.writtenBytes);
        entry.insert(QStringLiteral("readBackBytes"), m.readBackBytes);
    }
    return entry;
}

QJsonObject conversionJson(const VarConversion &v)
{
    // from is null for a zeroed variable and to is null for a dropped one; the other kinds show
    // both texts.
    QJsonObject entry{{QStringLiteral("name"), v.name},
                      {QStringLiteral("kind"), conversionKindName(v.kind)},
                      {QStringLiteral("from"), v.kind == VarConversion::Zeroed ? QJsonValue() : QJsonValue(v.fromText)},
                      {QStringLiteral("to"), v.kind == VarConversion::Dropped ? QJsonValue() : QJsonValue(v.toText)}};
    // For an out-of-range value, the bound it crossed is stored under belowMinimum or
    // aboveMaximum.
    if (v.range == VarConversion::BelowMinimum)
        entry.insert(QStringLiteral("belowMinimum"), v.bound);
    else if (v.range == VarConversion::AboveMaximum)
        entry.insert(QStringLiteral("aboveMaximum"), v.bound);
    return entry;
}

// The printed line of a variable that was not carried over as it was.
QString conversionLine(const VarConversion &v)
{
    // A carried variable gives an empty string, which printConversion never prints.
    switch (v.kind) {
    case VarConversion::Carried:
        break;
    case VarConversion::Altered:
        return QStringLiteral("  altered  %1: %2 -> %3").arg(v.name, v.fromText, v.toText);
    case VarConversion::Dropped:
        return QStringLiteral("  dropped  %1: %2").arg(v.name, v.fromText);
    case VarConversion::Zeroed:
        // An in-range zeroed variable shows its new value; an out-of-range one also names the
        // bound, e.g. "  zeroed   Level: 0 (above maximum 10)".
        if (v.range == VarConversion::InRange)
            return QStringLiteral("  zeroed   %1: %2").arg(v.name, v.toText);
        return QStringLiteral("  zeroed   %1: %2 (%3 %4)")
            .arg(v.name, v.toText.trimmed(),
                 v.range == VarConversion::BelowMinimum ? QStringLiteral("below minimum") : QStringLiteral("above maximum"),
                 v.bound);
    }
    return QString();
}

} // namespace

// Lists every port the link layer reports, not only devices; "auto" marks the entries that AUTO in
// resolvePort would consider. Each text line is the port, the description and "(auto)", separated
// by tabs.
Outcome Cli::list()
{
    QJsonArray devices;
    for (const PortEntry &e : listPorts()) {
        devices.append(QJsonObject{{QStringLiteral("port"), e.port},
                                   {QStringLiteral("link"), e.hid ? QStringLiteral("hid") : QStringLiteral("serial")},
                                   {QStringLiteral("description"), e.description},
                                   {QStringLiteral("auto"), e.matches}});
        m_out.line(QStringLiteral("%1\t%2%3").arg(e.port, e.description,
                                                   e.matches ? QStringLiteral("\t(auto)") : QString()));
    }
    m_out.result.insert(QStringLiteral("devices"), devices);
    return Outcome::ok();
}

Outcome Cli::identify()
{
    QString link;
    Outcome outcome = resolvePort(&link);
    if (!outcome.isOk())
        return outcome;
    std::unique_ptr<Device> dev;
    outcome = identifyOn(link, &dev);
    if (!outcome.isOk())
        return outcome;
    m_out.line(QStringLiteral("Hardware ID: ") + dev->hardwareId);
    m_out.line(QStringLiteral("Software ID: ") + dev->softwareId);
    m_out.line(QStringLiteral("Software Version: ") + dev->softwareVersion);
    // The UUID line is printed only when the device reports one.
    if (dev->hasUuid)
        m_out.line(QStringLiteral("UUID: ") + dev->uuid);
    m_out.line(QStringLiteral("Serial No: ") + dev->serialNo);
    return Outcome::ok();
}

Outcome Cli::download()
{
    const QString &file = m_request.outputFile;
    // -o is optional; when given it must name a .xml or .bin file, and a folder there is refused
    // before the device is asked.
    if (!file.isEmpty() && !isConfigurationName(file))
        return usage(QStringLiteral("-o takes a .xml or a .bin file."));
    Outcome outcome = file.isEmpty() ? Outcome::ok() : checkOutput(file);
    if (!outcome.isOk())
        return outcome;
    QString link;
    outcome = resolvePort(&link);
    if (!outcome.isOk())
        return outcome;
    std::unique_ptr<ConfFormat> config;
    QByteArray image;
    outcome = readDevice(link, &config, &image);
    if (!outcome.isOk())
        return outcome;
    m_out.result.insert(QStringLiteral("format"), config->id);
    // With -o the values go to the file and are neither printed nor put in the result.
    if (!file.isEmpty())
        return writeConfiguration(*config, file);
    // Without -o every non-structure variable is printed as "name = value" in the order of
    // config->vars, and the values also go to result.values.
    for (const ConfVar *var : config->vars) {
        if (var->type != ConfVar::Struct)
            m_out.line(var->name + QStringLiteral(" = ") + config->varText(var));
    }
    m_out.result.insert(QStringLiteral("values"), valuesJson(*config));
    return Outcome::ok();
}

Outcome Cli::upload()
{
    if (m_request.args.size() != 1)
        return usage(QStringLiteral("upload takes one configuration file."));
    const QString file = m_request.args.first();
    // Only the .bin extension marks an image; any .xml name is read as a configuration file that
    // names its own format.
    const bool image = file.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive);
    if (!isConfigurationName(file))
        return usage(QStringLiteral("upload takes a .xml or a .bin file."));
    if (image && m_request.convert)
        return usage(QStringLiteral("--convert needs a configuration file (.xml); an image carries no format id."));
    // Only an XML file may stand on its backup copy; an image must exist itself.
    Outcome outcome = checkInput(file, !image);
    if (!outcome.isOk())
        return outcome;
    QString link;
    outcome = resolvePort(&link);
    if (!outcome.isOk())
        return outcome;

    std::unique_ptr<ConfFormat> config;
    // An image names no format and a conversion needs the target format, so both ask the device
    // for its software id first.
    if (image || m_request.convert) {
        // The device's format decides: identify first.
        std::unique_ptr<Device> dev;
        outcome = identifyOn(link, &dev);
        if (!outcome.isOk())
            return outcome;
        outcome = image ? prepareImage(file, dev->softwareId, &config)
                        : prepareConversion(file, dev->softwareId, &config);
    } else {
        // A plain XML configuration is written in the format it names; a device that refuses it at
        // upload is handled by refusedUpload below.
        outcome = readConfiguration(file, &config);
    }
    if (!outcome.isOk())
        return outcome;
    // Files named by --set values are checked before any setting is applied.
    outcome = checkSetFiles(*config);
    if (!outcome.isOk())
        return outcome;
    outcome = applySets(*config);
    if (!outcome.isOk())
        return outcome;
    // A configuration whose image exceeds the device buffer is refused before any transfer.
    if (config->imageSize() > Device::DataCapacity)
        return Outcome::fail(ExitIncompatible, QStringLiteral("incompatible"),
                             QStringLiteral("The configuration (%1 bytes) is larger than a device holds.")
                                 .arg(config->imageSize()));

    const QByteArray written = config->encode();
    std::unique_ptr<Device> dev = createDevice(link);
    m_out.setPort(link);
    // The encoded bytes and their count fill the device's data buffer, and the upload is started
    // with the configuration's format id.
    std::memcpy(dev->data, written.constData(), size_t(written.size()));
    dev->dataSize = int(written.size());
    const int result = runDevice(*dev, QStringLiteral("upload"), [&](Device &d) { d.startUpload(config->id); });
    // The device fields are recorded only when the upload got as far as learning the device's
    // software id.
    if (!dev->softwareId.isEmpty())
        m_out.setDevice(link, *dev);
    // A refusal is explained by refusedUpload, which tells a foreign format from another variant
    // of the same base.
    if (result == Device::ResultIncompatible && !interrupted())
        return refusedUpload(dev->softwareId, config->id);
    outcome = deviceOutcome(result);
    // A failed upload, or one run without verifying, ends here; a skipped verify is recorded so
    // the log line shows it.
    if (!outcome.isOk() || !m_request.verify) {
        if (outcome.isOk())
            m_out.result.insert(QStringLiteral("verify"), QJsonObject{{QStringLiteral("outcome"), QStringLiteral("skipped")}});
        return outcome;
    }
    return verifyUpload(link, *config, written);
}

Outcome Cli::refusedUpload(const QString &deviceId, const QString &fileId)
{
    // Different base ids mean a conversion is not possible, so --convert is not offered.
    if (baseFormatId(deviceId) != baseFormatId(fileId))
        return Outcome::fail(ExitIncompatible, QStringLiteral("incompatible"),
                             QStringLiteral("The device runs format '%1'; the configuration is for '%2'.")
                                 .arg(deviceId, fileId));
    return Outcome::fail(ExitIncompatible, QStringLiteral("other-variant"),
                         QStringLiteral("The device runs '%1', another variant of '%2'; add --convert to convert "
                                        "the configuration.").arg(deviceId, fileId));
}

// The format comes from the device's id, since an image carries none, and the file's bytes are
// decoded with it.
Outcome Cli::prepareImage(const QString &file, const QString &deviceId, std::unique_ptr<ConfFormat> *config)
{
    Outcome outcome = loadFormat(deviceId, config);
    if (!outcome.isOk())
        return outcome;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return Outcome::fail(ExitFile, QStringLiteral("file"), QStringLiteral("Can't read '%1'.").arg(file));
    // At most MaxDataSize + 4 bytes are read; a decode that rejects them is reported as a size or
    // CRC mismatch.
    const QByteArray bytes = in.read(qint64(ConfFormat::MaxDataSize) + 4);
    if (!(*config)->decode(reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size())))
        return Outcome::fail(ExitFile, QStringLiteral("file"),
                             QStringLiteral("'%1' is no image of format '%2' (size or CRC).").arg(file, deviceId));
    return Outcome::ok();
}

Outcome Cli::prepareConversion(const QString &file, const QString &deviceId, std::unique_ptr<ConfFormat> *config)
{
    Outcome outcome = readConfiguration(file, config);
    // A file already in the device's format needs no conversion and goes on unchanged.
    if (!outcome.isOk() || (*config)->id == deviceId)
        return outcome;
    // Only variants of one base format are converted; others are refused before the target format
    // is loaded.
    if (baseFormatId(deviceId) != baseFormatId((*config)->id))
        return refusedUpload(deviceId, (*config)->id);
    std::unique_ptr<ConfFormat> target;
    outcome = loadFormat(deviceId, &target);
    if (!outcome.isOk())
        return outcome;
    // Values are carried from the file's configuration into the device's format, the report is
    // printed, and the converted configuration replaces the one read before the encoding check.
    const ConversionReport report = convertInTreeOrder(**config, *target);
    printConversion(report, (*config)->id, deviceId);
    *config = std::move(target);
    return encodable(**config, QStringLiteral("The converted configuration"));
}

void Cli::printConversion(const ConversionReport &report, const QString &from, const QString &to)
{
    QJsonArray vars;
    // The summary counts come first, e.g. "3 carried, 1 altered, 0 dropped, 2 zeroed"; only
    // non-carried variables get lines, while result.conversion lists all of them.
    m_out.line(QStringLiteral("Conversion from %1 to %2: %3 carried, %4 altered, %5 dropped, %6 zeroed")
                   .arg(from, to)
                   .arg(report.count(VarConversion::Carried))
                   .arg(report.count(VarConversion::Altered))
                   .arg(report.count(VarConversion::Dropped))
                   .arg(report.count(VarConversion::Zeroed)));
    for (const VarConversion &v : report.vars) {
        vars.append(conversionJson(v));
        if (v.kind != VarConversion::Carried)
            m_out.line(conversionLine(v));
    }
    m_out.result.insert(QStringLiteral("conversion"),
                        QJsonObject{{QStringLiteral("from"), from}, {QStringLiteral("to"), to},
                                    {QStringLiteral("vars"), vars}});
}

// Each format's variable order comes from the description file the store finds for its id, and
// convertValues receives both orders for its report.
ConversionReport Cli::convertInTreeOrder(const ConfFormat &source, ConfFormat &target) const
{
    // The trees of the descriptions the two formats were read from.
    return convertValues(source, target, describedVariableOrder(m_store.lookupFile(source.id), source.id),
                         describedVariableOrder(m_store.lookupFile(target.id), target.id));
}

// Reads the configuration back on a new Device, with progress against the written size, and
// compares it with the bytes that were written.
Outcome Cli::verifyUpload(const QString &link, const ConfFormat &config, const QByteArray &written)
{
    std::unique_ptr<Device> dev = createDevice(link);
    const int result = runDevice(*dev, QStringLiteral("verify"), [](Device &d) { d.startDownload(); },
                                 int(written.size()));
    // After Ctrl+C the outcome is interrupted and no verify field is set.
    if (interrupted())
        return deviceOutcome(result);
    // A read-back that fails is ExitProtocol with verify "failed", kept apart from a mismatch,
    // which is ExitVerify.
    if (result != Device::ResultOk) {
        m_out.result.insert(QStringLiteral("verify"), QJsonObject{{QStringLiteral("outcome"), QStringLiteral("failed")}});
        return Outcome::fail(ExitProtocol, QStringLiteral("verify-read"),
                             QStringLiteral("Reading the configuration back failed: %1").arg(deviceResultText(result)));
    }
    // Clamped to the buffer as readDevice clamps its image.
    const QByteArray readBack = QByteArray(reinterpret_cast<const char *>(dev->data),
                                           qBound(0, dev->dataSize, int(Device::DataCapacity)));
    // An explained mismatch is still listed, marked as following from the differences above it.
    const std::vector<ImageMismatch> mismatches = imageMismatches(config, written, readBack);
    if (mismatches.empty()) {
        m_out.result.insert(QStringLiteral("verify"), QJsonObject{{QStringLiteral("outcome"), QStringLiteral("ok")}});
        m_out.line(QStringLiteral("Upload verified."));
        return Outcome::ok();
    }
    QJsonArray list;
    m_out.line(QStringLiteral("Verify failed; read back differs:"));
    for (const ImageMismatch &m : mismatches) {
        list.append(mismatchJson(m));
        m_out.line(QStringLiteral("  %1: written %2, read back %3%4")
                       .arg(m.name, m.writtenShown(), m.readBackShown(),
                            m.explained ? QStringLiteral(" (follows from the differences above)") : QString()));
    }
    m_out.result.insert(QStringLiteral("verify"), QJsonObject{{QStringLiteral("outcome"), QStringLiteral("mismatch")},
                                                              {QStringLiteral("mismatches"), list}});
    // A CRC that follows from the values is no item of its own.
    const int counted = countedMismatches(mismatches);
    // One counted mismatch reads "1 item", three read "3 items".
    return Outcome::fail(ExitVerify, QStringLiteral("verify-mismatch"),
                         QStringLiteral("Verify failed: %1 read back differently.")
                             .arg(counted == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(counted)));
}

Outcome Cli::firmware()
{
    if (m_request.args.size() != 1)
        return usage(QStringLiteral("firmware takes one firmware file."));
    const QString file = m_request.args.first();
    // What can be checked without the device is checked before it is asked.
    FirmwareFile firmware;
    // The firmware file is read and checked before the link is resolved, so a bad file fails
    // without touching a device.
    if (firmware.read(file) != FirmwareFile::Ok)
        return Outcome::fail(ExitFile, QStringLiteral("file"), firmware.reason());
    QString link;
    Outcome outcome = resolvePort(&link);
    if (!outcome.isOk())
        return outcome;
    std::unique_ptr<Device> dev = createDevice(link);
    m_out.setPort(link);
    // The firmware run shows a progress bar; the device fields are recorded when the device
    // identified itself during the run.
    const int result = runDevice(*dev, QStringLiteral("firmware"), [&](Device &d) { d.startFirmware(file); });
    if (!dev->softwareId.isEmpty())
        m_out.setDevice(link, *dev);
    // The device refuses other hardware once it identified itself, before
    // anything is sent; the file says which hardware it is for.
    if (result == Device::ResultIncompatible && !interrupted() && !firmware.fitsHardware(dev->hardwareId))
        return Outcome::fail(ExitIncompatible, QStringLiteral("incompatible"), firmware.reason());
    // Other results, including an incompatibility that the file's hardware check does not explain,
    // are mapped as usual.
    outcome = deviceOutcome(result);
    if (!outcome.isOk())
        return outcome;
    m_out.note(QStringLiteral("Firmware written; waiting for the device to restart..."));
    // The device restarts into the new firmware; it answers again after a while.
    QElapsedTimer timer;
    timer.start();
    // Identification is retried every 200 ms until it succeeds, is interrupted, or RestartWaitMs
    // (10000 ms, reported as 10 s) has passed; each attempt replaces dev with a new Device.
    for (;;) {
        outcome = identifyOn(link, &dev);
        // An interruption ends the wait at once and is returned below.
        if (outcome.isOk() || outcome.exit == ExitInterrupted)
            break;
        if (timer.elapsed() >= RestartWaitMs)
            return Outcome::fail(ExitProtocol, QStringLiteral("no-answer"),
                                 QStringLiteral("The device did not answer within %1 s after the update.")
                                     .arg(RestartWaitMs / 1000));
        // A port that is gone while the device restarts fails at once.
        QThread::msleep(200);
    }
    if (!outcome.isOk())
        return outcome;
    // The version printed is the one the restarted device reports.
    m_out.line(QStringLiteral("Software Version: ") + dev->softwareVersion);
    m_out.result.insert(QStringLiteral("softwareVersion"), dev->softwareVersion);
    return Outcome::ok();
}

Outcome Cli::password()
{
    const QString action = m_request.args.value(0);
    // Exactly one argument, get or set.
    if (m_request.args.size() != 1 || (action != QLatin1String("get") && action != QLatin1String("set")))
        return usage(QStringLiteral("password takes 'get' or 'set'."));
    const bool set = action == QLatin1String("set");
    if (!set && (m_request.generate || !m_request.passwordFile.isEmpty()))
        return usage(QStringLiteral("password get takes no --generate or --password-file."));
    // generate equals !passwordFile.isEmpty() exactly when both or neither are given: both is true
    // == true, neither is false == false, and each is a usage error.
    if (set && m_request.generate == !m_request.passwordFile.isEmpty())
        return usage(QStringLiteral("password set takes either --generate or --password-file FILE."));
    QString newPassword;
    if (set) {
        QString error;
        // The password file is checked and read before the link is resolved, so a bad file never
        // reaches the device.
        const Outcome file = m_request.generate ? Outcome::ok() : checkInput(m_request.passwordFile);
        if (!file.isOk())
            return file;
        // A generated password has DevicePasswordLength characters.
        if (m_request.generate)
            newPassword = generatePassword(DevicePasswordLength);
        else if (!readPassword(m_request.passwordFile, &newPassword, &error))
            return usage(error);
    }
    QString link;
    Outcome outcome = resolvePort(&link);
    if (!outcome.isOk())
        return outcome;
    std::unique_ptr<Device> dev = createDevice(link);
    m_out.setPort(link);
    // Password transfers run without a progress bar.
    const int result = set ? runDevice(*dev, QString(), [&](Device &d) { d.startPasswordUpload(newPassword); })
                           : runDevice(*dev, QString(), [](Device &d) { d.startPasswordDownload(); });
    outcome = deviceOutcome(result);
    if (!outcome.isOk())
        return outcome;
    if (set) {
        // Only a generated password is printed and returned; one read from a file is not echoed.
        if (m_request.generate) {
            m_out.line(newPassword);
            m_out.result.insert(QStringLiteral("password"), newPassword);
        }
        return Outcome::ok();
    }
    // The device's mark for no password arrives as "<no password>".
    const bool none = dev->password == QLatin1String("<no password>");
    m_out.line(dev->password);
    // No password becomes null in the result, while the text line still shows the device's mark.
    m_out.result.insert(QStringLiteral("password"), none ? QJsonValue() : QJsonValue(dev->password));
    return Outcome::ok();
}
