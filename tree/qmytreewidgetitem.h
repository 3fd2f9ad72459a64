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
};

#endif
