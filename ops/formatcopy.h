#ifndef KORVANA_FORMATCOPY_H
#define KORVANA_FORMATCOPY_H

#include "confformat.h"

#include <QStringList>

#include <deque>

// A format made of copies of another format's variable records, values
// included: something to decode or read values into without touching the
// original. It lives no longer than this object.
class FormatCopy
{
public:
    // Every record of the original (size and encoding too).
    explicit FormatCopy(const ConfFormat &original);
    // Only the named records (names the original lacks are left out).
    FormatCopy(const ConfFormat &original, const QStringList &names);
    ~FormatCopy();
    FormatCopy(const FormatCopy &) = delete;
    FormatCopy &operator=(const FormatCopy &) = delete;

    ConfFormat &format() { return m_format; }
    const ConfFormat &format() const { return m_format; }

private:
    void add(const QString &name, const ConfVar &var);

    std::deque<ConfVar> m_copies; // stable addresses for the format's map
    ConfFormat m_format;
};

#endif
