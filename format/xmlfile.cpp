#include "xmlfile.h"
#include "console.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QXmlStreamReader>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>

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

void parseMessage(const QString &name, const QString &error, int line, int column)
{
    consoleErr("Parse error for file '%s': %s. At line %d, column %d.\n",
               QFile::encodeName(name).constData(), error.toUtf8().constData(), line, column);
}

} // namespace

bool xmlPreCheck(const QByteArray &text, QString *error, int *line, int *column)
{
    if (text.size() > MaxXmlSize)
        return refuse(QStringLiteral("document larger than %1 bytes").arg(MaxXmlSize), 0, 0, error, line, column);

    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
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
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return refuse(reader.errorString(), reader.lineNumber(), reader.columnNumber(), error, line, column);
    return true;
}

bool parseXml(const QByteArray &text, QDomDocument &document, QString *error, int *line, int *column)
{
    if (!xmlPreCheck(text, error, line, column)) {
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

QDomDocument readXmlFile(const QString &name, bool *ok)
{
    if (ok)
        *ok = false;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        consoleErr("Can't open file '%s' for reading\n", QFile::encodeName(name).constData());
        return QDomDocument();
    }

    // Read at most one byte more than the limit, so that the pre-check sees
    // an oversized file without the whole of it ever being held in memory.
    QByteArray text;
    if (!file.isSequential() && file.size() <= MaxXmlSize) {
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
        return QDomDocument();
    }
    if (ok)
        *ok = true;
    return doc;
}

QDomDocument loadXmlFile(const QString &name, bool *ok)
{
    bool done = false;
    QDomDocument doc = readXmlFile(name, &done);
    if (!done)
        doc = readXmlFile(name + QStringLiteral(".bak"), &done);
    if (ok)
        *ok = done;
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

// Writes all of `text` and syncs it to the disk.
bool writeSynced(QFile &file, const QByteArray &text)
{
    bool written = file.write(text) == text.size() && file.flush();
#ifdef Q_OS_UNIX
    if (written && ::fsync(file.handle()) != 0 && errno != EINVAL)
        written = false;
#endif
    file.close();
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

// Renames, replacing a file of the new name in one step.
bool renameOver(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(fsPath(from), fsPath(to), error);
    return !error;
}

} // namespace

bool saveXmlFile(const QDomDocument &document, const QString &name)
{
    // The new content is complete on the disk before any old file is
    // touched, so a full disk or a folder where nothing may be created
    // leaves every file as it was.
    QFile file;
    if (!createTemporary(file, name)) {
        saveMessage("Can't open file '" + QFile::encodeName(name) + "' for writing\n");
        return false;
    }
    const QString temporary = file.fileName();
    const QFileInfo previous(name);
    if (previous.isFile()) // keeps who may read the file; the "User" flags describe this process only
        file.setPermissions(previous.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser));
    if (!writeSynced(file, document.toByteArray(0))) {
        saveMessage("Can't write file '" + QFile::encodeName(name) + "'\n");
        QFile::remove(temporary);
        return false;
    }

    // The previous file becomes the backup copy, replacing the older one in
    // the same step, and the new file takes its place.
    const QString backup = name + QStringLiteral(".bak");
    const bool rotate = exists(name);
    if (rotate && !renameOver(name, backup)) {
        saveMessage("Can't rename file '" + QFile::encodeName(name) + "' to '" + QFile::encodeName(backup) + "'\n");
        QFile::remove(temporary);
        return false;
    }
    if (!renameOver(temporary, name)) {
        saveMessage("Can't rename file '" + QFile::encodeName(temporary) + "' to '" + QFile::encodeName(name)
                    + "'\n");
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
