#ifndef KORVANA_NATURALORDER_H
#define KORVANA_NATURALORDER_H

#include <QString>
#include <QStringList>

// The order in which people read names and labels: runs of digits compare
// as numbers ("relay[9]" before "relay[10]", "Slot 9" before "Slot 10"),
// everything else as the toolkit's string order. A strict weak order: names
// that differ only in leading zeros fall back to the string order.
bool naturalLess(const QString &a, const QString &b);

// One order of names from two: every name of `first` in its order, then the
// names only `second` has, each placed beside the name of `first` it
// follows in `second` (before the first such name when none precedes it).
// Each name once.
QStringList mergedOrder(const QStringList &first, const QStringList &second);

#endif
