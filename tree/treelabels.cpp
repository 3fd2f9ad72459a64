#include "treelabels.h"

#include "conftree.h"
#include "qmytreewidgetitem.h"

#include <functional>

namespace {

// Calls visit for every variable item in the tree's order, with the
// variable's full name, until it returns false.
void forEachVariable(const ConfTree &tree, const std::function<bool(QTreeWidgetItem *, const QString &)> &visit)
{
    if (!tree.format)
        return;
    std::function<bool(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *item) {
        if (item->type() >= QMyTreeWidgetItem::VarTypeBase)
            return visit(item, tree.format->varName(item->type() - QMyTreeWidgetItem::VarTypeBase));
        for (int i = 0; i < item->childCount(); ++i) {
            if (!walk(item->child(i)))
                return false;
        }
        return true;
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        if (!walk(tree.topLevelItem(i)))
            return;
    }
}

} // namespace

QTreeWidgetItem *variableItem(const ConfTree &tree, const QString &name)
{
    QTreeWidgetItem *found = nullptr;
    forEachVariable(tree, [&](QTreeWidgetItem *item, const QString &itemName) {
        if (itemName != name)
            return true;
        found = item;
        return false;
    });
    return found;
}

QString labelPath(const QTreeWidgetItem *item)
{
    QStringList labels;
    for (; item; item = item->parent()) {
        if (!item->parent() && !labels.isEmpty())
            break; // the top item
        labels.prepend(item->text(0));
    }
    return labels.join(QStringLiteral(" / "));
}

QHash<QString, QString> variableLabelPaths(const ConfTree &tree)
{
    QHash<QString, QString> paths;
    forEachVariable(tree, [&](QTreeWidgetItem *item, const QString &name) {
        if (!paths.contains(name))
            paths.insert(name, labelPath(item));
        return true;
    });
    return paths;
}
