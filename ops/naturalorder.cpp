#include "naturalorder.h"

#include <QHash>
#include <QSet>

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The digit run at `from` without its leading zeros; `from` moves past it.
QStringView digitRun(const QString &text, qsizetype &from)
{
    while (from < text.size() && text.at(from) == QLatin1Char('0') && from + 1 < text.size()
           && isDigit(text.at(from + 1)))
        ++from;
    const qsizetype start = from;
    while (from < text.size() && isDigit(text.at(from)))
        ++from;
    return QStringView(text).mid(start, from - start);
}

} // namespace

bool naturalLess(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a.at(i)) && isDigit(b.at(j))) {
            const QStringView x = digitRun(a, i);
            const QStringView y = digitRun(b, j);
            // Without leading zeros, the longer run is the larger number.
            if (x.size() != y.size())
                return x.size() < y.size();
            if (const int c = x.compare(y); c != 0)
                return c < 0;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j);
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return j < b.size() && i >= a.size();
    return a < b;
}

QStringList mergedOrder(const QStringList &first, const QStringList &second)
{
    const QSet<QString> inFirst(first.cbegin(), first.cend());
    QHash<QString, QStringList> before; // names of second placed before a name of first
    QHash<QString, QStringList> after;  // ... and after one
    QSet<QString> placed;
    QStringList leading; // names of second met before any name of first
    QString anchor;
    for (const QString &name : second) {
        if (inFirst.contains(name)) {
            if (anchor.isNull() && !leading.isEmpty())
                before.insert(name, leading);
            anchor = name;
        } else if (!placed.contains(name)) {
            placed.insert(name);
            (anchor.isNull() ? leading : after[anchor]).append(name);
        }
    }
    QStringList merged;
    QSet<QString> seen;
    const auto add = [&](const QString &name) {
        if (!seen.contains(name)) {
            seen.insert(name);
            merged.append(name);
        }
    };
    for (const QString &name : first) {
        for (const QString &b : before.value(name))
            add(b);
        add(name);
        for (const QString &a : after.value(name))
            add(a);
    }
    // A second list that shares no name with the first.
    for (const QString &name : leading)
        add(name);
    return merged;
}
