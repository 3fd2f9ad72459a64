#include "xmlfile.h"
#include "console.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cerrno>
#include <climits>
#include <cstdio>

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

bool saveXmlFile(const QDomDocument &document, const QString &name)
{
    const QString backup = name + QStringLiteral(".bak");
    if (QFile::exists(backup))
        QFile::remove(backup);
    const bool rotated = QFile::exists(name) && QFile::rename(name, backup);

    // Puts the previous content back under its own name, so that a failed
    // save leaves the file as it was.
    auto restore = [&]() {
        if (rotated) {
            QFile::remove(name);
            QFile::rename(backup, name);
        }
    };

    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        consoleErr("Can't open file '%s' for writing\n", QFile::encodeName(name).constData());
        restore();
        return false;
    }

    const QByteArray text = document.toByteArray(0);
    bool written = file.write(text) == text.size() && file.flush();
#ifdef Q_OS_UNIX
    if (written && ::fsync(file.handle()) != 0 && errno != EINVAL)
        written = false;
#endif
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        consoleErr("Can't write file '%s'\n", QFile::encodeName(name).constData());
        file.remove();
        restore();
        return false;
    }
    return true;
}
