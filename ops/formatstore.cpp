/*
 * Finds, loads and downloads format descriptions by id. A FormatStore searches its folder list in
 * order for <id>.xml, or a .bak beside it, and load() reads the first hit through loadXmlFile()
 * and formatFromDocument(); when asked, it falls back to a FormatFetcher download into
 * downloadFolder(). walkFormatDocument() checks the layout the window also expects: one Format
 * element, then one Tree element. Ids pass isSafeId() before any path is built from them in the
 * search and load paths, and failures become user texts through the static text helpers, which
 * unavailableText() joins line by line.
 */
#include "formatstore.h"

#include "confformat.h"
#include "console.h"
#include "formatfetcher.h"
#include "xmlfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString Subfolder = QStringLiteral("korvana-conf/confxml");

QString joined(const QString &folder, const QString &id)
{
    return folder + QLatin1Char('/') + id + QStringLiteral(".xml");
}

// Control characters are shown as '?' so that a refused id cannot mess up
// the console it is reported on.
QString printable(QString text)
{
    // Other_Control covers characters such as newline, tab and escape.
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return text;
}

} // namespace

// Visits the root's children in order. Format must come before Tree, each may appear at most once,
// and both must be present; other elements are skipped, and a callback that returns false ends the
// walk with false.
bool walkFormatDocument(const QDomElement &root, const std::function<bool(const QDomElement &)> &onFormat,
                        const std::function<bool(const QDomElement &)> &onTree)
{
    bool format = false;
    bool tree = false;
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() == QLatin1String("Format")) {
            if (format) {
                consoleOut("Duplicate format\n");
                return false;
            }
            if (!onFormat(child)) {
                consoleOut("Error loading format\n");
                return false;
            }
            format = true;
        } else if (child.tagName() == QLatin1String("Tree")) {
            if (tree) {
                consoleOut("Duplicate tree\n");
                return false;
            }
            if (!format) {
                consoleOut("No format before tree\n");
                return false;
            }
            if (!onTree(child)) {
                consoleOut("Error loading tree\n");
                return false;
            }
            tree = true;
        }
    }
    if (!format) {
        consoleOut("No format in file\n");
        return false;
    }
    if (!tree) {
        consoleOut("No tree in file\n");
        return false;
    }
    return true;
}

FormatStore::FormatStore() : m_folders(configuredFolders()) {}

FormatStore::FormatStore(const QStringList &folders) : m_folders(folders) {}

QString FormatStore::userFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + Subfolder;
}

QStringList FormatStore::defaultFolders()
{
    // The order is the search order: a confxml folder under the working directory, then the user's
    // folder, then the other data locations, then the folder beside the program.
    QStringList folders{QStringLiteral("confxml"), userFolder()};
    const QString writable = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The standard locations start with the writable one, already listed.
    for (const QString &location : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        if (location != writable)
            folders << location + QLatin1Char('/') + Subfolder;
    }
    // applicationDirPath() needs an application object, so without one that folder is left out.
    if (QCoreApplication::instance()) {
        folders << QDir::cleanPath(QCoreApplication::applicationDirPath()
                                   + QStringLiteral("/../share/") + Subfolder);
    }
    // removeDuplicates() keeps the first occurrence, so the search order holds.
    folders.removeDuplicates();
    return folders;
}

QStringList FormatStore::configuredFolders()
{
    const QSettings settings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
    const QVariant stored = settings.value(QStringLiteral("Formats/Folders"));
    // A stored value replaces the defaults entirely, even when it is an empty list.
    if (stored.isValid())
        return stored.toStringList();
    return defaultFolders();
}

void FormatStore::appendFolder(const QString &folder)
{
    m_folders << folder;
}

bool FormatStore::isSafeId(const QString &id)
{
    // Together with the loop below, this keeps the id a single path component, so the joined file
    // name stays inside the folder it is given.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return false;
    for (const QChar c : id) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool FormatStore::checkId(const QString &id)
{
    if (isSafeId(id))
        return true;
    consoleOut("Refusing format id '%s': not a plain file name\n", printable(id).toLocal8Bit().constData());
    return false;
}

QString FormatStore::findFile(const QString &id) const
{
    if (!isSafeId(id))
        return QString();
    for (const QString &folder : m_folders) {
        const QString file = joined(folder, id);
        // A .bak file on its own also counts as found; the .xml name is returned either way.
        if (QFileInfo::exists(file) || QFileInfo::exists(file + QStringLiteral(".bak")))
            return file;
    }
    return QString();
}

QString FormatStore::lookupFile(const QString &id) const
{
    const QString found = findFile(id);
    // When no folder has the id, the download path is returned, which need not exist.
    return found.isEmpty() ? downloadFile(id) : found;
}

QString FormatStore::downloadFolder()
{
    const QString local = QStringLiteral("confxml");
    // A confxml folder in the working directory, when present, takes the downloads, matching the
    // first entry of defaultFolders().
    if (QFileInfo(local).isDir())
        return local;
    return userFolder();
}

QString FormatStore::downloadFile(const QString &id)
{
    return joined(downloadFolder(), id);
}

bool FormatStore::prepareDownloadFolder()
{
    return QDir().mkpath(downloadFolder());
}

QMap<QString, QString> FormatStore::available() const
{
    QMap<QString, QString> found;
    for (const QString &folder : m_folders) {
        // Folders are taken in order and names are sorted, so when two folders hold the same id,
        // the earlier folder's file is listed.
        const QStringList names = QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files | QDir::Readable,
                                                         QDir::Name);
        for (const QString &name : names) {
            // chopped(4) removes the four characters of the .xml suffix.
            const QString id = name.chopped(4);
            if (isSafeId(id) && !found.contains(id))
                found.insert(id, joined(folder, id));
        }
    }
    return found;
}

std::unique_ptr<ConfFormat> FormatStore::readFormat(const QString &fileName, const QString &id, QString *reason)
{
    bool ok = false;
    LoadReport read;
    const QDomDocument document = loadXmlFile(fileName, &ok, &read);
    if (!ok) {
        consoleOut("XML error\n");
        if (reason)
            *reason = read.reason;
        return nullptr;
    }
    std::unique_ptr<ConfFormat> format = formatFromDocument(document, id);
    // A document that parsed but was refused gets a text saying whether its id or its content was
    // wrong.
    if (!format && reason)
        *reason = refusedDocumentText(fileName, document, id);
    return format;
}

std::unique_ptr<ConfFormat> FormatStore::formatFromDocument(const QDomDocument &document, const QString &id)
{
    const QDomElement root = document.documentElement();
    // A root without an id attribute is treated as "noname", so it matches only a requested id of
    // that name.
    const QString documentId = root.attribute(QStringLiteral("id"), QStringLiteral("noname"));
    if (documentId != id) {
        consoleOut("Bad ID\n");
        return nullptr;
    }
    // Only the Format element is built; the Tree element is checked for its
    // place, so that exactly the documents the window accepts are accepted.
    std::unique_ptr<ConfFormat> format;
    const bool ok = walkFormatDocument(
        root,
        [&](const QDomElement &element) {
            format = ConfFormat::create(documentId, element);
            return bool(format);
        },
        [](const QDomElement &) { return true; });
    if (!ok)
        return nullptr;
    return format;
}

std::unique_ptr<ConfFormat> FormatStore::load(const QString &id, bool fetchMissing, QString *fileName,
                                               QString *reason) const
{
    if (!checkId(id)) {
        if (reason)
            *reason = unsafeIdText(id);
        return nullptr;
    }
    QString local;
    // Local folders are tried first; the server is asked only when fetchMissing is set and nothing
    // local loaded.
    if (std::unique_ptr<ConfFormat> format = loadLocal(id, fileName, &local))
        return format;
    QString download;
    std::unique_ptr<ConfFormat> format = fetchMissing ? fetch(id, fileName, &download) : nullptr;
    if (!format && reason)
        *reason = unavailableText(id, local, download);
    return format;
}

std::unique_ptr<ConfFormat> FormatStore::loadLocal(const QString &id, QString *fileName, QString *local) const
{
    if (!isSafeId(id)) {
        if (local)
            *local = unsafeIdText(id);
        return nullptr;
    }
    const QString file = lookupFile(id);
    if (fileName)
        *fileName = file;
    QString why;
    std::unique_ptr<ConfFormat> format = readFormat(file, id, &why);
    if (!format && local)
        *local = findFile(id).isEmpty() ? QString() : why; // nothing here to speak of
    return format;
}

std::unique_ptr<ConfFormat> FormatStore::fetch(const QString &id, QString *fileName, QString *reason) const
{
    consoleOut("Downloading format...\n");
    const QString file = downloadFile(id);
    if (fileName)
        *fileName = file;
    if (!prepareDownloadFolder()) {
        *reason = tr("The folder %1 could not be created.").arg(QDir::toNativeSeparators(downloadFolder()));
        return nullptr;
    }
    FormatFetcher fetcher;
    // An empty m_server leaves the fetcher with its own default from the settings.
    if (!m_server.isEmpty())
        fetcher.setServer(m_server);
    if (!fetcher.fetch(id, file, m_cancelFlag)) {
        *reason = fetcher.failureText();
        return nullptr;
    }
    // The downloaded file goes through the same parse and id checks as a local one.
    return readFormat(file, id, reason);
}

std::unique_ptr<ConfFormat> FormatStore::openConfiguration(const QString &fileName, bool fetchMissing,
                                                           QString *formatId, LoadReport *report) const
{
    if (formatId)
        formatId->clear();
    bool ok = false;
    LoadReport read;
    const QDomDocument document = loadXmlFile(fileName, &ok, &read);
    if (report)
        *report = read;
    if (!ok)
        return nullptr;
    // The configuration names its format in the root's id attribute, and that id decides which
    // format is loaded.
    const QString id = document.documentElement().attribute(QStringLiteral("id"), QStringLiteral("noname"));
    if (formatId)
        *formatId = id;
    // When the format cannot be loaded, load() writes its reason over the read report's reason, so
    // the caller sees why the format failed rather than the file.
    std::unique_ptr<ConfFormat> format = load(id, fetchMissing, nullptr, report ? &report->reason : nullptr);
    if (!format)
        return nullptr;
    // The document already read is applied: the file is parsed once.
    if (!format->fromXml(document, true)) {
        if (report)
            report->reason = notConfigurationText(fileName, document.documentElement().tagName());
        return nullptr;
    }
    return format;
}

QString FormatStore::unsafeIdText(const QString &id)
{
    // printable() keeps control characters in the id out of the message.
    return tr("'%1' is no format id: it is not a plain file name.").arg(printable(id));
}

QString FormatStore::refusedDocumentText(const QString &fileName, const QDomDocument &document, const QString &id)
{
    const QString file = QDir::toNativeSeparators(fileName);
    const QString documentId = document.documentElement().attribute(QStringLiteral("id"), QStringLiteral("noname"));
    if (documentId != id)
        return tr("%1 describes format '%2', not '%3'.").arg(file, documentId, id);
    return tr("%1 is not a valid format description.").arg(file);
}

QString FormatStore::unavailableText(const QString &id, const QString &local, const QString &download)
{
    QString text;
    // Four texts cover the combinations: the local file is absent or unusable, and the download
    // was not tried or failed, a non-empty download reason meaning it was tried.
    if (local.isEmpty())
        text = download.isEmpty() ? tr("Format '%1' is not found here.")
                                  : tr("Format '%1' is not found here, and downloading it failed.");
    else
        text = download.isEmpty() ? tr("Format '%1' here is not usable.")
                                  : tr("Format '%1' here is not usable, and downloading it failed.");
    QStringList lines{text.arg(id)};
    // The detailed reasons follow as extra lines, the local one first, with empty ones left out.
    for (const QString &why : {local, download}) {
        if (!why.isEmpty())
            lines << why;
    }
    return lines.join(QLatin1Char('\n'));
}

QString FormatStore::notConfigurationText(const QString &fileName, const QString &root)
{
    const QString file = QDir::toNativeSeparators(fileName);
    // A Configuration root gets the text about not fitting its format; any other root element is
    // named in the message.
    if (root == QLatin1String("Configuration"))
        return tr("%1 is not a configuration file of its format.").arg(file);
    return tr("%1 is not a configuration file: its root element is <%2>.").arg(file, root);
}
