#include "xmlfile.h"
#include "console.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

bool refuse(const QString &message, qint64 atLine, qint64 atColumn, QString *error, int *line, int *column)
{
    if (error)
        *error = message;
    if (line)
        *line = int(qMin<qint64>(atLine, INT_MAX));
    if (column)
        *column = int(qMin<qint64>(atColumn, INT_MAX));
    return false;
}

QString tooLarge()
{
    return QStringLiteral("document larger than %1 bytes").arg(MaxXmlSize);
}

void parseMessage(const QString &name, const QString &error, int line, int column)
{
    consoleErr("Parse error for file '%s': %s. At line %d, column %d.\n",
               QFile::encodeName(name).constData(), error.toUtf8().constData(), line, column);
}

// The reasons the user sees; the console keeps its own lines.
void setReason(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
}

QString parseReason(const QString &name, QString error, int line, int column)
{
    // The parser's texts end in a full stop of their own.
    if (error.endsWith(QLatin1Char('.')))
        error.chop(1);
    if (line <= 0)
        return QCoreApplication::translate("XmlFile", "%1 is not a well-formed XML file: %2.")
            .arg(QDir::toNativeSeparators(name), error);
    return QCoreApplication::translate("XmlFile", "%1 is not a well-formed XML file: %2 at line %3, column %4.")
        .arg(QDir::toNativeSeparators(name), error, QString::number(line), QString::number(column));
}

QString openReason(const QString &name, const QString &error)
{
    return QCoreApplication::translate("XmlFile", "%1 cannot be opened: %2.")
        .arg(QDir::toNativeSeparators(name), error);
}

} // namespace

namespace {

// Where the scan below found a start tag with too many attributes.
struct Crowded
{
    qsizetype offset = -1; // in units of the scanned text; -1: none
    qint64 line = 0;
    qint64 column = 0;
};

// Finds the first start tag with more than MaxXmlElementAttributes
// attributes in one pass, before the parser, whose own attribute check is
// quadratic, ever sees it. Counting every '=' of a tag outside quoted values
// can only count too many, never too few: a start tag cannot hold a '<', not
// even in a value, so each '<' starts afresh and no quote or '>' of earlier
// text can hide a tag's attributes. Comments, declarations, instructions and
// end tags are not counted.
char16_t unit(char c)
{
    return char16_t(uchar(c));
}

char16_t unit(QChar c)
{
    return c.unicode();
}

template <typename Unit>
Crowded findCrowdedElement(const Unit *text, qsizetype size)
{
    enum { Outside, InTag, InValue } state = Outside;
    char16_t quote = 0;
    int count = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = unit(text[i]);
        if (c == u'<') {
            const char16_t next = i + 1 < size ? unit(text[i + 1]) : 0;
            state = next == u'!' || next == u'?' || next == u'/' ? Outside : InTag;
            count = 0;
            start = i;
            continue;
        }
        if (state == InTag) {
            if (c == u'"' || c == u'\'') {
                state = InValue;
                quote = c;
            } else if (c == u'>') {
                state = Outside;
            } else if (c == u'=' && ++count > MaxXmlElementAttributes) {
                Crowded found;
                found.offset = start;
                found.line = 1;
                qsizetype lineStart = 0;
                for (qsizetype k = 0; k < start; ++k) {
                    if (unit(text[k]) == u'\n') {
                        ++found.line;
                        lineStart = k + 1;
                    }
                }
                found.column = start - lineStart + 1;
                return found;
            }
        } else if (state == InValue && c == quote) {
            state = InTag;
        }
    }
    return Crowded();
}

// Decoded text: where ASCII characters may be other bytes (UTF-16, UTF-32,
// EBCDIC, ISO-2022) the scan has to see characters, not bytes.
Crowded findCrowdedElement(const QString &text)
{
    return findCrowdedElement(text.constData(), text.size());
}

// The parser reads the text in the encoding its byte-order mark or first
// bytes show, else in the one its XML declaration names. The bytes are
// scanned in any case; after a declaration of another encoding, the rest is
// decoded and scanned too, from every byte where a character of that
// encoding could start, since where the parser starts decoding is its own
// affair.
Crowded findCrowdedElement(const QByteArray &text)
{
    const std::optional<QStringConverter::Encoding> detected = QStringConverter::encodingForData(text, u'<');
    if (detected && *detected != QStringConverter::Utf8)
        return findCrowdedElement(QStringDecoder(*detected)(text));
    const Crowded found = findCrowdedElement(text.constData(), text.size());
    if (found.offset >= 0)
        return found;

    static const QRegularExpression declaration(
        QStringLiteral("^(?:\\xEF\\xBB\\xBF)?<\\?xml\\s[^>]*?encoding\\s*=\\s*[\"']([^\"']*)[\"'][^>]*\\?>"));
    const bool declared = text.startsWith("<?xml") || text.startsWith("\xEF\xBB\xBF<?xml");
    const QRegularExpressionMatch match =
        declared ? declaration.match(QString::fromLatin1(text.left(1024))) : QRegularExpressionMatch();
    if (!match.hasMatch())
        return found;
    const QByteArray name = match.captured(1).toLatin1();
    const std::optional<QStringConverter::Encoding> known = QStringConverter::encodingForName(name.constData());
    if (known == QStringConverter::Utf8 || known == QStringConverter::Latin1 || !QStringDecoder(name.constData()).isValid())
        return found;
    int unit = 1;
    if (known == QStringConverter::Utf16 || known == QStringConverter::Utf16LE || known == QStringConverter::Utf16BE)
        unit = 2;
    else if (known == QStringConverter::Utf32 || known == QStringConverter::Utf32LE || known == QStringConverter::Utf32BE)
        unit = 4;
    for (int skip = 0; skip < unit; ++skip) {
        const qsizetype from = qMin(text.size(), match.capturedEnd(0) + skip);
        const Crowded decoded = findCrowdedElement(QStringDecoder(name.constData())(QByteArrayView(text).sliced(from)));
        if (decoded.offset >= 0)
            return decoded;
    }
    return found;
}

// The checks that need no parser: size and crowded elements.
bool scanCheck(const QByteArray &text, QString *error, int *line, int *column)
{
    if (text.size() > MaxXmlSize)
        return refuse(tooLarge(), 0, 0, error, line, column);
    const Crowded crowded = findCrowdedElement(text);
    if (crowded.offset >= 0)
        return refuse(QStringLiteral("element with more than %1 attributes").arg(MaxXmlElementAttributes),
                      crowded.line, crowded.column, error, line, column);
    return true;
}

// A short UTF-8 text without declarations ("<!" or "<?xml") and with no
// more '<' than MaxXmlDepth cannot declare entities, nest too deep or hold
// too many nodes or attributes. Whatever else the pre-check's reader would
// find, the DOM parser finds with the same message and position.
bool boundedByItsSize(const QByteArray &text)
{
    const std::optional<QStringConverter::Encoding> detected = QStringConverter::encodingForData(text, u'<');
    return text.size() <= 65536 && (!detected || *detected == QStringConverter::Utf8) && !text.contains("<?xml")
        && !text.contains("<!") && text.count('<') <= MaxXmlDepth;
}

} // namespace

bool xmlPreCheck(const QByteArray &text, QString *error, int *line, int *column)
{
    if (!scanCheck(text, error, line, column))
        return false;

    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    int nodes = 0;
    qint64 attributes = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        switch (token) {
        case QXmlStreamReader::DTD:
            // Entities are what turns a small file into gigabytes of text.
            if (!reader.entityDeclarations().isEmpty()
                || reader.text().contains(QLatin1String("<!ENTITY")))
                return refuse(QStringLiteral("entity declarations are not allowed"),
                              reader.lineNumber(), reader.columnNumber(), error, line, column);
            break;
        case QXmlStreamReader::StartElement:
            if (++depth > MaxXmlDepth)
                return refuse(QStringLiteral("elements nested deeper than %1 levels").arg(MaxXmlDepth),
                              reader.lineNumber(), reader.columnNumber(), error, line, column);
            attributes += reader.attributes().size();
            if (attributes > MaxXmlAttributes)
                return refuse(QStringLiteral("more than %1 attributes in the document").arg(MaxXmlAttributes),
                              reader.lineNumber(), reader.columnNumber(), error, line, column);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
        // The DOM keeps every element, comment and instruction as a node of
        // its own; text nodes lie between them and need no bound of their own.
        if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::Comment
            || token == QXmlStreamReader::ProcessingInstruction) {
            if (++nodes > MaxXmlNodes)
                return refuse(QStringLiteral("more than %1 elements, comments and instructions").arg(MaxXmlNodes),
                              reader.lineNumber(), reader.columnNumber(), error, line, column);
        }
    }
    if (reader.hasError())
        return refuse(reader.errorString(), reader.lineNumber(), reader.columnNumber(), error, line, column);
    return true;
}

bool parseXml(const QByteArray &text, QDomDocument &document, QString *error, int *line, int *column)
{
    // Macro expansions are thousands of short texts, and setting up the
    // pre-check's reader costs more than reading one of them.
    const bool checked = boundedByItsSize(text) ? scanCheck(text, error, line, column)
                                                : xmlPreCheck(text, error, line, column);
    if (!checked) {
        document.clear();
        return false;
    }
    QString err;
    int l = 0;
    int c = 0;
    if (!document.setContent(text, false, &err, &l, &c)) {
        document.clear();
        return refuse(err, l, c, error, line, column);
    }
    return true;
}

QDomDocument readXmlFile(const QString &name, bool *ok, QString *reason)
{
    if (ok)
        *ok = false;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        consoleErr("Can't open file '%s' for reading\n", QFile::encodeName(name).constData());
        setReason(reason, openReason(name, file.errorString()));
        return QDomDocument();
    }

    // A file over the limit is refused from its size, unread. Of a stream,
    // at most one byte more than the limit is read, so that the pre-check
    // sees it is oversized without the whole of it ever being held in memory.
    QByteArray text;
    if (!file.isSequential()) {
        if (file.size() > MaxXmlSize) {
            parseMessage(name, tooLarge(), 0, 0);
            setReason(reason, parseReason(name, tooLarge(), 0, 0));
            return QDomDocument();
        }
        text = file.readAll();
    } else {
        char chunk[65536];
        while (text.size() <= MaxXmlSize) {
            const qint64 n = file.read(chunk, sizeof chunk);
            if (n <= 0)
                break;
            text.append(chunk, n);
        }
    }
    file.close();

    QDomDocument doc;
    QString error;
    int line = 0;
    int column = 0;
    if (!parseXml(text, doc, &error, &line, &column)) {
        parseMessage(name, error, line, column);
        setReason(reason, parseReason(name, error, line, column));
        return QDomDocument();
    }
    if (ok)
        *ok = true;
    return doc;
}

QDomDocument loadXmlFile(const QString &name, bool *ok, LoadReport *report)
{
    bool done = false;
    QString damage;
    QDomDocument doc = readXmlFile(name, &done, &damage);
    const bool damaged = !done;
    if (damaged)
        doc = readXmlFile(name + QStringLiteral(".bak"), &done);
    if (ok)
        *ok = done;
    if (report) {
        // The backup copy's own trouble matters less than the file's.
        report->fromBackup = damaged && done;
        report->damage = report->fromBackup ? damage : QString();
        report->reason = done ? QString() : damage;
    }
    return doc;
}

namespace {

void saveMessage(const QByteArray &line)
{
    consoleErr("%s", line.constData());
}

// Creates a file of a new name next to `name`, with the permissions any new
// file gets; the name is chosen at random so that two saves never share it.
bool createTemporary(QFile &file, const QString &name)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        file.setFileName(name + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate() & 0xffffff, 6, 16,
                                                          QLatin1Char('0')));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!file.exists())
            return false;
    }
    return false;
}

// Writes all of `text` and syncs it to the disk; *error says why not.
bool writeSynced(QFile &file, const QByteArray &text, QString *error)
{
    bool written = file.write(text) == text.size() && file.flush();
    *error = file.errorString();
#ifdef Q_OS_UNIX
    if (written && ::fsync(file.handle()) != 0 && errno != EINVAL) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        written = false;
    }
#endif
    file.close();
    if (written && file.error() != QFileDevice::NoError)
        *error = file.errorString();
    return written && file.error() == QFileDevice::NoError;
}

std::filesystem::path fsPath(const QString &name)
{
    return std::filesystem::path(QFile::encodeName(name).toStdString());
}

// Whether anything has the name, a dangling symbolic link included.
bool exists(const QString &name)
{
    std::error_code error;
    return std::filesystem::symlink_status(fsPath(name), error).type() != std::filesystem::file_type::not_found;
}

// Whether the name is a folder or a link to one: a save never moves or
// replaces one, since it would take whatever the folder holds with it.
bool isFolder(const QString &name)
{
    return QFileInfo(name).isDir();
}

// Renames, replacing a file of the new name in one step.
bool renameOver(const QString &from, const QString &to, QString *why = nullptr)
{
    std::error_code error;
    std::filesystem::rename(fsPath(from), fsPath(to), error);
    if (error && why)
        *why = QString::fromLocal8Bit(error.message().c_str());
    return !error;
}

QString writeReason(const QString &name, const QString &error)
{
    return QCoreApplication::translate("XmlFile", "%1 could not be written: %2.")
        .arg(QDir::toNativeSeparators(name), error);
}

} // namespace

bool saveXmlFile(const QDomDocument &document, const QString &name, QString *reason)
{
    // The new content is complete on the disk before any old file is
    // touched, so a full disk or a folder where nothing may be created
    // leaves every file as it was.
    QFile file;
    if (isFolder(name) || !createTemporary(file, name)) {
        saveMessage("Can't open file '" + QFile::encodeName(name) + "' for writing\n");
        setReason(reason, writeReason(name, isFolder(name) ? QCoreApplication::translate("XmlFile", "it is a folder")
                                                                     : file.errorString()));
        return false;
    }
    const QString temporary = file.fileName();
    const QFileInfo previous(name);
    if (previous.isFile()) // keeps who may read the file; the "User" flags describe this process only
        file.setPermissions(previous.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser));
    QString error;
    if (!writeSynced(file, document.toByteArray(0), &error)) {
        saveMessage("Can't write file '" + QFile::encodeName(name) + "'\n");
        setReason(reason, writeReason(name, error));
        QFile::remove(temporary);
        return false;
    }

    // The previous file becomes the backup copy, replacing the older one in
    // the same step, and the new file takes its place.
    const QString backup = name + QStringLiteral(".bak");
    const bool rotate = exists(name);
    if (rotate && (isFolder(backup) || !renameOver(name, backup, &error))) {
        if (isFolder(backup))
            error = QCoreApplication::translate("XmlFile", "its backup copy %1 is a folder")
                        .arg(QDir::toNativeSeparators(backup));
        saveMessage("Can't rename file '" + QFile::encodeName(name) + "' to '" + QFile::encodeName(backup) + "'\n");
        setReason(reason, writeReason(name, error));
        QFile::remove(temporary);
        return false;
    }
    if (!renameOver(temporary, name, &error)) {
        saveMessage("Can't rename file '" + QFile::encodeName(temporary) + "' to '" + QFile::encodeName(name)
                    + "'\n");
        setReason(reason, writeReason(name, error));
        // Puts the previous file back; only the older backup copy is gone,
        // as after any save.
        if (rotate)
            renameOver(backup, name);
        QFile::remove(temporary);
        return false;
    }
    // A backup copy left from a file that no longer exists would be read in
    // place of the new file if that were ever damaged.
    if (!rotate)
        QFile::remove(backup);
    return true;
}
