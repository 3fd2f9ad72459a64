#ifndef KORVANA_FUZZCOMMON_H
#define KORVANA_FUZZCOMMON_H

// Pieces shared by the fuzz targets.

#include "confformat.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

// Sends the layers' console lines and Qt's messages nowhere (set
// KORVANA_FUZZ_VERBOSE=1 to keep them), gives the process a private settings
// home and a scratch folder. Call once from LLVMFuzzerInitialize.
void fuzzSetup();
// True when KORVANA_FUZZ_VERBOSE asks for the console lines.
bool fuzzVerbose();
// A folder of this process, removed at exit.
QString fuzzScratchDir();

// A fixed format with every type, attribute and layout rule: bools with and
// without option texts, selections (one with an empty option), bounds and
// suffixes, arrays, nested structures and arrays of structures, strings and
// files at their smallest and clamped sizes, pads. `encoding` is the image's
// codec name; an empty one keeps the default.
std::unique_ptr<ConfFormat> fuzzAllTypesFormat(const QString &encoding = QString(),
                                               const QString &id = QStringLiteral("FUZZ"));

// Gives every variable its zero value again, as a freshly parsed format has.
void fuzzResetValues(ConfFormat &format);

// Writes a file the targets read (firmware files); stops the run when it cannot.
void fuzzWriteFile(const QString &name, const QByteArray &content);

// Stops the run with a message when an invariant of the code under test
// does not hold; libFuzzer reports it like a crash.
[[noreturn]] void fuzzFail(const char *what, const QByteArray &detail = QByteArray());
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond))                                                                               \
            fuzzFail(#cond);                                                                       \
    } while (0)

// Parses a document that this system wrote itself (a saved configuration);
// failing to read it back is a fault, reported with the text.
class QDomDocument;
void fuzzReparse(const QByteArray &text, QDomDocument &document);

inline QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

#endif
