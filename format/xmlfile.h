#ifndef KORVANA_XMLFILE_H
#define KORVANA_XMLFILE_H

#include <QByteArray>
#include <QDomDocument>
#include <QString>

// Limits applied to every XML text before it is parsed.
constexpr int MaxXmlDepth = 256;
constexpr qint64 MaxXmlSize = 32 * 1024 * 1024;

// Streams through the text once and refuses what the DOM parser would choke
// on: an internal DTD subset that declares entities, nesting deeper than
// MaxXmlDepth, a text larger than MaxXmlSize, and text that is not well formed.
// On refusal error/line/column (each may be null) describe the first problem.
bool xmlPreCheck(const QByteArray &text, QString *error, int *line, int *column);

// xmlPreCheck followed by a DOM parse without namespace processing.
bool parseXml(const QByteArray &text, QDomDocument &document, QString *error, int *line, int *column);

// Reads and parses one XML file; messages go to standard error.
QDomDocument readXmlFile(const QString &name, bool *ok);
// readXmlFile on the file, then on its ".bak" copy when that failed.
QDomDocument loadXmlFile(const QString &name, bool *ok);
// Writes the document, keeping the previous file as name + ".bak". The
// content goes to a new file next to it first and replaces the old one only
// when complete. False (with a message on standard error) when the file
// could not be written completely or put in place; the files on disk are
// then as they were (but for the older backup copy if the very last rename
// failed).
bool saveXmlFile(const QDomDocument &document, const QString &name);

#endif
