#ifndef KORVANA_XMLFILE_H
#define KORVANA_XMLFILE_H

#include <QByteArray>
#include <QDomDocument>
#include <QString>

// Limits applied to every XML text before it is parsed, set from what the
// largest real documents need. The binary image holds at most 65,532 data
// bytes and every variable but a structure takes at least one of them, so a
// configuration file has at most 65,532 "Var" elements of two attributes:
// with full names of up to 40 characters and values of up to 11 that is
// about 65,532 x 80 bytes = 5.2 MB, 65,533 elements and 131,064 attributes.
// A format description declares its variables mostly as arrays and shows
// them through macros, so it needs fewer elements than the configuration
// file of the same format (the examples: 141 elements for 1,353 data bytes).
// The DOM spends about 1 KB per element and attribute, so these bounds also
// cap what one parse can take (a few hundred MB at the very worst).
constexpr int MaxXmlDepth = 256;
constexpr qint64 MaxXmlSize = 8 * 1024 * 1024;
// Elements, comments and processing instructions: twice a full configuration.
constexpr int MaxXmlNodes = 131072;
// Attributes of the whole document: twice a full configuration.
constexpr int MaxXmlAttributes = 262144;
// Attributes of one element. The widest real element is a variable
// declaration with about ten; a macro use passes its parameters as
// attributes, one per placeholder name, and real macros use a handful. 128
// leaves ten times that room while the parser's work on one element, which
// grows with the square of its attributes, stays far below a millisecond.
constexpr int MaxXmlElementAttributes = 128;

// Refuses what the DOM parser would choke on: an internal DTD subset that
// declares entities, nesting deeper than MaxXmlDepth, more nodes or
// attributes than the bounds above, a text larger than MaxXmlSize, and text
// that is not well formed. Its time is linear in the text. On refusal
// error/line/column (each may be null) describe the first problem.
bool xmlPreCheck(const QByteArray &text, QString *error, int *line, int *column);

// xmlPreCheck followed by a DOM parse without namespace processing.
bool parseXml(const QByteArray &text, QDomDocument &document, QString *error, int *line, int *column);

// What a load came to, for the messages the user sees; the console lines
// are printed all the same. Filled by the loaders that take one.
struct LoadReport
{
    QString reason;          // why the load failed (translated); empty when it did not
    bool fromBackup = false; // the file could not be read; its ".bak" copy was
    QString damage;          // with fromBackup: why the file itself could not be read
};

// Reads and parses one XML file; messages go to standard error. On failure
// *reason (optional) says why, naming the file.
QDomDocument readXmlFile(const QString &name, bool *ok, QString *reason = nullptr);
// readXmlFile on the file, then on its ".bak" copy when that failed. When
// both fail, the report's reason is why the file itself could not be read.
QDomDocument loadXmlFile(const QString &name, bool *ok, LoadReport *report = nullptr);
// Writes the document, keeping the previous file as name + ".bak". The
// content goes to a new file next to it first and replaces the old one only
// when complete. False (with a message on standard error) when the file
// could not be written completely or put in place; the files on disk are
// then as they were (but for the older backup copy if the very last rename
// failed). A folder (or a link to one) under the name or the backup name is
// never moved: the save fails. *reason (optional) says why, naming the file.
bool saveXmlFile(const QDomDocument &document, const QString &name, QString *reason = nullptr);

#endif
