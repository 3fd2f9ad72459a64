#ifndef KORVANA_QMYTREEWIDGETITEM_H
#define KORVANA_QMYTREEWIDGETITEM_H

#include "logicexpr.h"

#include <QString>
#include <QTreeWidgetItem>

#include <memory>

// An item of the property tree: a group (type 0) or a variable (type 1000 +
// the variable's id), with its description and its optional expressions.
class QMyTreeWidgetItem : public QTreeWidgetItem
{
public:
    static constexpr int GroupType = 0;
    static constexpr int VarTypeBase = QTreeWidgetItem::UserType; // 1000

    explicit QMyTreeWidgetItem(int type = GroupType) : QTreeWidgetItem(type) {}
    ~QMyTreeWidgetItem() override;

    bool isVariable() const { return type() >= VarTypeBase; }
    int varId() const { return type() - VarTypeBase; }

    QString desc;
    std::unique_ptr<LogicExpr> enabledExpr;
    std::unique_ptr<LogicExpr> visibleExpr;
    // The group asked to be shown expanded ("expand" attribute); applied
    // once the item belongs to a widget, since only then can it expand.
    bool expandRequested = false;
    // The last result of enabledExpr (true without one). The state shown
    // also depends on the ancestors and is derived by the tree.
    bool ownEnabled = true;
    // The last result of visibleExpr (true without one). The item is hidden
    // when this is false or the tree's filter leaves it out.
    bool ownVisible = true;
    // Whether the tree's filter lets the item be shown (true while no filter is set).
    bool filterShown = true;
    // A group's expansion from before the filter was set, given back when it is cleared.
    bool savedExpanded = false;
    // The value differs from the tree's baseline (drawn in bold).
    bool changedMark = false;
    // The hidden flag last given to the view; asking the view is slow.
    bool hiddenShown = false;
    // What the filter searches, case-folded: a group's label; a variable's
    // label, name and value text. Built when first needed, dropped when the
    // value text changes.
    QString filterKey;
    bool filterKeyValid = false;
};

#endif
