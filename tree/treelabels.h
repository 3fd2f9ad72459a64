#ifndef KORVANA_TREELABELS_H
#define KORVANA_TREELABELS_H

#include <QHash>
#include <QString>
#include <QStringList>

class ConfTree;
class QTreeWidgetItem;

// Where the property tree shows the variables of its format, for lists that
// name a variable by the labels a user sees.

// The first item, in the tree's order, that shows the variable; null when
// none does (or nothing is loaded).
QTreeWidgetItem *variableItem(const ConfTree &tree, const QString &name);

// The item's label after the labels of its groups, without the top item
// (the device's own name, the same for every item), joined by " / ".
QString labelPath(const QTreeWidgetItem *item);

// The label path of every variable the tree shows, by full variable name;
// where several items show one variable, the first in the tree's order.
QHash<QString, QString> variableLabelPaths(const ConfTree &tree);

// The full names of the variables the tree shows, in the tree's order, each
// once.
QStringList variableOrder(const ConfTree &tree);
// The same for the tree of a format description file (with the backup
// fallback) whose id must be the one given, built without a widget: for
// lists in the tree's order where no tree is shown. Empty when the
// description or its tree is refused (the loader's lines are printed).
QStringList describedVariableOrder(const QString &fileName, const QString &id);

#endif
