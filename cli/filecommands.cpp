// The commands on files alone: diff (also against a device), convert and
// the format store's list and fetch.

#include "cli.h"

#include "compare.h"
#include "confformat.h"
#include "conversion.h"
#include "formatfetcher.h"
#include "interrupt.h"
#include "values.h"
#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Every usage failure in these commands carries exit code 2 and the machine code "usage", the same
// pair main gives a bad command line.
Outcome usage(const QString &message)
{
    return Outcome::fail(ExitUsage, QStringLiteral("usage"), message);
}

// Turns a compared value into JSON for the diff result. A byte array becomes its Base64 text, so
// raw bytes reach the JSON as printable characters. Every other type goes through
// QJsonValue::fromVariant.
QJsonValue variantJson(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(value.toByteArray().toBase64());
    return QJsonValue::fromVariant(value);
}

} // namespace

// The named file is always "first". With --device, "-" lines therefore name values found only in
// the file, and "+" lines values found only on the device. The command exits 0 when both sides are
// identical and 1 (ExitDiffers) otherwise.
Outcome Cli::diff()
{
    // The argument count follows --device: one file with it, two without. For example, "diff
    // a.xml" without --device is a usage error.
    const int files = m_request.fromDevice ? 1 : 2;
    if (m_request.args.size() != files)
        return usage(m_request.fromDevice ? QStringLiteral("diff --device takes one configuration file.")
                                          : QStringLiteral("diff takes two configuration files."));
    // Every file is checked before any is read, so a bad second file stops the command before the
    // first one is parsed.
    for (const QString &file : m_request.args) {
        const Outcome input = checkInput(file, true);
        if (!input.isOk())
            return input;
    }
    std::unique_ptr<ConfFormat> first;
    std::unique_ptr<ConfFormat> second;
    Outcome outcome = readConfiguration(m_request.args.at(0), &first);
    if (!outcome.isOk())
        return outcome;
    // readDevice runs only when resolvePort succeeded, and it fills second with the configuration
    // read over that link.
    if (m_request.fromDevice) {
        QString link;
        outcome = resolvePort(&link);
        QByteArray image;
        if (outcome.isOk())
            outcome = readDevice(link, &second, &image);
    } else {
        outcome = readConfiguration(m_request.args.at(1), &second);
    }
    if (!outcome.isOk())
        return outcome;

    // Each changed value gives one JSON object and one "~ name: old -> new" line. The "-" lines
    // for names only in the first side follow, then the "+" lines for names only in the second.
    const Comparison comparison = compareConfigurations(*first, *second);
    QJsonArray changed;
    for (const ValueDifference &d : comparison.changed) {
        changed.append(QJsonObject{{QStringLiteral("name"), d.name},
                                   {QStringLiteral("first"), variantJson(d.first)},
                                   {QStringLiteral("second"), variantJson(d.second)},
                                   {QStringLiteral("firstText"), d.firstText},
                                   {QStringLiteral("secondText"), d.secondText}});
        m_out.line(QStringLiteral("~ %1: %2 -> %3").arg(d.name, d.firstText, d.secondText));
    }
    for (const QString &name : comparison.onlyInFirst)
        m_out.line(QStringLiteral("- %1").arg(name));
    for (const QString &name : comparison.onlyInSecond)
        m_out.line(QStringLiteral("+ %1").arg(name));
    // The JSON result holds the same keys whether or not the sides differ, so a script can read
    // the lists even on exit 1.
    m_out.result.insert(QStringLiteral("identical"), comparison.identical());
    m_out.result.insert(QStringLiteral("first"), first->id);
    m_out.result.insert(QStringLiteral("second"), second->id);
    m_out.result.insert(QStringLiteral("changed"), changed);
    m_out.result.insert(QStringLiteral("onlyInFirst"), QJsonArray::fromStringList(comparison.onlyInFirst));
    m_out.result.insert(QStringLiteral("onlyInSecond"), QJsonArray::fromStringList(comparison.onlyInSecond));
    if (comparison.identical())
        return Outcome::ok();
    // For example, 2 changed values, none only in the first and 1 only in the second give "2
    // changed, 0 only in the first, 1 only in the second." with exit 1.
    return Outcome::fail(ExitDiffers, QStringLiteral("differences"),
                         QStringLiteral("%1 changed, %2 only in the first, %3 only in the second.")
                             .arg(comparison.changed.size())
                             .arg(comparison.onlyInFirst.size())
                             .arg(comparison.onlyInSecond.size()));
}

// The checks run in this order: arguments, then the output name, then whether IN can be read and
// OUT written. A wrong path therefore fails before any configuration is parsed or any format is
// loaded.
Outcome Cli::convert()
{
    if (m_request.args.size() != 1 || m_request.to.isEmpty() || m_request.outputFile.isEmpty())
        return usage(QStringLiteral("convert takes IN --to ID -o OUT."));
    const QString &out = m_request.outputFile;
    if (!isConfigurationName(out))
        return usage(QStringLiteral("-o takes a .xml or a .bin file."));
    Outcome outcome = checkInput(m_request.args.first(), true);
    if (outcome.isOk())
        outcome = checkOutput(out);
    if (!outcome.isOk())
        return outcome;
    std::unique_ptr<ConfFormat> source;
    outcome = readConfiguration(m_request.args.first(), &source);
    if (!outcome.isOk())
        return outcome;
    std::unique_ptr<ConfFormat> target;
    outcome = loadFormat(m_request.to, &target);
    if (!outcome.isOk())
        return outcome;
    // The conversion report is printed first. encodable then checks the converted target before
    // writeConfiguration runs, so a target that cannot be encoded fails without reaching the
    // write.
    printConversion(convertInTreeOrder(*source, *target), source->id, target->id);
    outcome = encodable(*target, QStringLiteral("The converted configuration"));
    if (!outcome.isOk())
        return outcome;
    return writeConfiguration(*target, out);
}

// "list" prints each available id and its file, separated by a tab, in QMap key order, which means
// sorted by id. Any other word, or a wrong argument count such as "list x", is a usage error.
Outcome Cli::formats()
{
    const QString action = m_request.args.value(0);
    if (action == QLatin1String("list") && m_request.args.size() == 1) {
        QJsonArray list;
        const QMap<QString, QString> available = m_store.available();
        for (auto it = available.cbegin(); it != available.cend(); ++it) {
            list.append(QJsonObject{{QStringLiteral("id"), it.key()}, {QStringLiteral("file"), it.value()}});
            m_out.line(it.key() + QLatin1Char('\t') + it.value());
        }
        m_out.result.insert(QStringLiteral("formats"), list);
        return Outcome::ok();
    }
    if (action != QLatin1String("fetch") || m_request.args.size() != 2)
        return usage(QStringLiteral("formats takes 'list' or 'fetch ID'."));
    return fetchFormat(m_request.args.at(1));
}

Outcome Cli::fetchFormat(const QString &id)
{
    // The id is checked before it becomes part of the scratch and target file names.
    if (!FormatStore::isSafeId(id))
        return Outcome::fail(ExitFile, QStringLiteral("file"), QStringLiteral("'%1' is not a format id.").arg(id));
    // Fetched beside nothing of ours first: only a description that loads
    // replaces the stored one.
    QTemporaryDir scratch;
    const QString fetched = scratch.filePath(id + QStringLiteral(".xml"));
    FormatFetcher fetcher;
    if (!m_store.server().isEmpty())
        fetcher.setServer(m_store.server());
    // No fetch is tried if the temporary folder could not be made. The interrupt flag is handed to
    // the fetcher so Ctrl+C can cancel it. The interrupt is tested before the failure, so a
    // cancelled fetch exits 130 rather than 3.
    const bool stored = scratch.isValid() && fetcher.fetch(id, fetched, &interruptFlag());
    if (interrupted())
        return Outcome::interrupted();
    // A status of zero means the server gave no HTTP answer. Otherwise the message names the
    // status, for example "HTTP status 404".
    if (!stored)
        return Outcome::fail(ExitFile, QStringLiteral("fetch"),
                             QStringLiteral("Fetching '%1' from %2 failed (%3).")
                                 .arg(id, fetcher.server().toString(),
                                      fetcher.status() ? QStringLiteral("HTTP status %1").arg(fetcher.status())
                                                       : QStringLiteral("no answer")));
    if (!FormatStore::readFormat(fetched, id))
        return Outcome::fail(ExitFile, QStringLiteral("fetch"),
                             QStringLiteral("The server's description of '%1' does not load.").arg(id));
    if (!FormatStore::prepareDownloadFolder())
        return Outcome::fail(ExitFile, QStringLiteral("file"), QStringLiteral("Can't create the format folder."));
    const QString target = FormatStore::downloadFile(id);
    // The text is read back from the scratch copy. A failure to open it, a read error or a failed
    // write each give ExitFile, and the scratch folder is removed when scratch goes out of scope.
    QFile in(fetched);
    const QByteArray text = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    if (!in.isOpen() || in.error() != QFileDevice::NoError || !writeWholeFile(target, text))
        return Outcome::fail(ExitFile, QStringLiteral("file"), QStringLiteral("Can't write '%1'.").arg(target));
    // The stored path is printed and is also given under "file" in the JSON result.
    m_out.line(target);
    m_out.result.insert(QStringLiteral("file"), target);
    return Outcome::ok();
}
