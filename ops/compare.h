#ifndef KORVANA_COMPARE_H
#define KORVANA_COMPARE_H

#include "conversion.h" // rawValue, sameRawValue

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

class ConfFormat;

// One variable whose stored values differ.
struct ValueDifference
{
    QString name;
    QVariant first;       // raw value in the first configuration (see rawValue)
    QVariant second;      // raw value in the second, in its own format's type
    QString firstText;    // display texts, each in its own format
    QString secondText;
};

struct Comparison
{
    std::vector<ValueDifference> changed; // sorted by name
    QStringList onlyInFirst;              // sorted
    QStringList onlyInSecond;             // sorted

    bool identical() const { return changed.empty() && onlyInFirst.isEmpty() && onlyInSecond.isEmpty(); }
};

// Compares two configurations by full variable name (structure records
// skipped). Stored values are compared, never display texts. Where a name has
// another type or size in the second format, the second value is first
// converted to the first one's type by the conversion rules.
Comparison compareConfigurations(const ConfFormat &first, const ConfFormat &second);

// Copies the values of the named variables from one configuration into
// another, by the conversion rules where their types differ. Names that
// either side lacks, and structure records, change nothing.
void takeValues(const ConfFormat &from, ConfFormat &into, const QStringList &names);

#endif
