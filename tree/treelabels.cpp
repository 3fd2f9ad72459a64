/*
 * Maps variables to the items that show them in the property tree and to the label paths a user
 * sees. Every function walks the items depth first through forEachVariableIn, which identifies a
 * variable item by its type and asks the format for the full name. collectNames supplies the
 * shared first-seen-once filter for the order lists. describedVariableOrder builds a detached tree
 * from a description file so the same order is available without a widget.
 */
#include "treelabels.h"

#include "conftree.h"
#include "formatstore.h"
#include "qmytreewidgetitem.h"
#include "xmlfile.h"

#include <QSet>

#include <functional>

namespace {

// Calls visit for every variable item below root (root included) in the
// tree's order, with the variable's full name, until it returns false.
bool forEachVariableIn(QTreeWidgetItem *root, const ConfFormat &format,
                       const std::function<bool(QTreeWidgetItem *, const QString &)> &visit)
{
    // A type of VarTypeBase or more is a variable whose id is type minus the base; its children
    // are not visited.
    if (root->type() >= QMyTreeWidgetItem::VarTypeBase)
        return visit(root, format.varName(root->type() - QMyTreeWidgetItem::VarTypeBase));
    for (int i = 0; i < root->childCount(); ++i) {
        if (!forEachVariableIn(root->child(i), format, visit))
            return false;
    }
    return true;
}

// The same for the whole tree.
void forEachVariable(const ConfTree &tree, const std::function<bool(QTreeWidgetItem *, const QString &)> &visit)
{
    // With no format loaded, names cannot be resolved and nothing is visited.
    if (!tree.format)
        return;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        if (!forEachVariableIn(tree.topLevelItem(i), *tree.format, visit))
            return;
    }
}

// Every name once, in the order first met.
std::function<bool(QTreeWidgetItem *, const QString &)> collectNames(QStringList &names, QSet<QString> &seen)
{
    // The lambda holds references, so names and seen must outlive every call to it.
    return [&names, &seen](QTreeWidgetItem *, const QString &name) {
        if (!seen.contains(name)) {
            seen.insert(name);
            names.append(name);
        }
        return true;
    };
}

} // namespace

QTreeWidgetItem *variableItem(const ConfTree &tree, const QString &name)
{
    QTreeWidgetItem *found = nullptr;
    // Returning false at the first match stops the whole walk.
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
        // Walking up from Port under Device > Net gives [Net, Port] and stops at Device, yielding
        // Net / Port; a top-level item alone still yields its own label.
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

QStringList variableOrder(const ConfTree &tree)
{
    QStringList names;
    QSet<QString> seen;
    forEachVariable(tree, collectNames(names, seen));
    return names;
}

QStringList describedVariableOrder(const QString &fileName, const QString &id)
{
    bool ok = false;
    const QDomDocument document = loadXmlFile(fileName, &ok);
    // A root without an id attribute counts as noname, so it matches only that id.
    if (!ok || document.documentElement().attribute(QStringLiteral("id"), QStringLiteral("noname")) != id)
        return {};
    std::unique_ptr<ConfFormat> format;
    std::unique_ptr<QMyTreeWidgetItem> root;
    const bool built = walkFormatDocument(
        document.documentElement(),
        [&](const QDomElement &element) {
            format = ConfFormat::create(id, element);
            return bool(format);
        },
        [&](const QDomElement &element) {
            // The tree is built against whatever format the first callback stored.
            root = ConfTree::buildDetached(element, format.get());
            return bool(root);
        });
    QStringList names;
    QSet<QString> seen;
    // When either step was refused, the list stays empty.
    if (built)
        forEachVariableIn(root.get(), *format, collectNames(names, seen));
    return names;
}
