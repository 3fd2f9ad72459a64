// The property tree's view of its values: which ones changed since they were
// last loaded or saved, and the filter that narrows the tree to some items.
#include "conftree.h"
#include "conversion.h"

#include <QFont>

#include <vector>

namespace {

bool holdsValue(const ConfVar *var)
{
    return var && var->type != ConfVar::Struct && var->type != ConfVar::Pad;
}

QMyTreeWidgetItem *own(QTreeWidgetItem *item)
{
    return dynamic_cast<QMyTreeWidgetItem *>(item);
}

bool isGroup(const QTreeWidgetItem *item)
{
    return item->type() < QMyTreeWidgetItem::VarTypeBase;
}

} // namespace

// ---------------------------------------------------------------------------
// Changes

void ConfTree::snapshotBaseline()
{
    m_baseline.clear();
    if (!format)
        return;
    m_baseline.reserve(format->vars.size());
    for (const ConfVar *var : std::as_const(format->vars)) {
        if (holdsValue(var))
            m_baseline.insert(var->name, *var);
    }
}

void ConfTree::takeBaseline()
{
    snapshotBaseline();
    if (QTreeWidgetItem *root = topLevelItem(0))
        markItems(root, -1);
    refilter();
}

// Stored values are compared, never display texts: two values can read
// alike. After a conversion a value of another type is a change, as the
// conversion report has it.
bool ConfTree::isChanged(int id) const
{
    const ConfVar *var = format ? format->var(id) : nullptr;
    if (!holdsValue(var))
        return false;
    const auto before = m_baseline.constFind(var->name);
    return before == m_baseline.constEnd() || !sameSetting(before.value(), *var);
}

bool ConfTree::hasChanges() const
{
    if (!format)
        return false;
    qsizetype held = 0;
    for (const ConfVar *var : std::as_const(format->vars)) {
        if (!holdsValue(var))
            continue;
        ++held;
        const auto before = m_baseline.constFind(var->name);
        if (before == m_baseline.constEnd() || !sameSetting(before.value(), *var))
            return true;
    }
    // Every name here is in the baseline: it has more only when some went.
    return held != m_baseline.size();
}

void ConfTree::markChanged(QTreeWidgetItem *item)
{
    QMyTreeWidgetItem *var = own(item);
    if (!var || !var->isVariable())
        return;
    const bool changed = isChanged(var->varId());
    if (changed == var->changedMark)
        return;
    var->changedMark = changed;
    if (changed) {
        QFont bold = font();
        bold.setBold(true);
        var->setFont(1, bold);
    } else {
        var->setData(1, Qt::FontRole, QVariant());
    }
}

// Marks the variable items of the subtree, only those of one item type
// unless the type is negative.
void ConfTree::markItems(QTreeWidgetItem *item, int type)
{
    if (!isGroup(item)) {
        if (type < 0 || item->type() == type)
            markChanged(item);
        return;
    }
    for (int i = 0; i < item->childCount(); ++i)
        markItems(item->child(i), type);
}

void ConfTree::afterEdit(QTreeWidgetItem *edited)
{
    // Other items of the same variable keep their text until the next full
    // refresh, but whether the value changed is known now.
    if (QTreeWidgetItem *root = topLevelItem(0))
        markItems(root, edited->type());
    refilter();
}

void ConfTree::valuesChanged(const QStringList &names)
{
    if (!format)
        return;
    QSet<int> types;
    for (const QString &name : names)
        types.insert(QMyTreeWidgetItem::VarTypeBase + format->varId(name));
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        if (types.contains((*it)->type()))
            updateValue(*it);
    }
    for (const QString &name : names)
        updateExpr(name);
    refilter();
}

// ---------------------------------------------------------------------------
// Filter

void ConfTree::setFilterText(const QString &text)
{
    if (text == m_filterText)
        return;
    m_filterText = text;
    m_foldedFilter = text.toCaseFolded();
    applyFilter();
}

void ConfTree::setChangedOnly(bool on)
{
    if (on == m_changedOnly)
        return;
    m_changedOnly = on;
    applyFilter();
}

void ConfTree::refilter()
{
    m_refilterPending = false;
    if (m_filterApplied)
        applyFilter();
}

void ConfTree::applyFilter()
{
    m_refilterPending = false;
    QTreeWidgetItem *root = topLevelItem(0);
    if (!format || !root)
        return;
    // One relayout afterwards, as for a full refresh.
    scheduleDelayedItemsLayout();
    if (!isFiltered()) {
        if (m_filterApplied)
            clearFilter(root);
        m_filterApplied = false;
        return;
    }
    if (!m_filterApplied)
        saveExpansion(root);
    m_filterApplied = true;
    setShown(root, filterItem(root, false));
}

void ConfTree::setShown(QTreeWidgetItem *item, bool shown)
{
    QMyTreeWidgetItem *mine = own(item);
    if (!mine) {
        if (item->isHidden() == shown)
            item->setHidden(!shown);
        return;
    }
    if (mine->hiddenShown == shown) {
        mine->hiddenShown = !shown;
        item->setHidden(!shown);
    }
}

void ConfTree::saveExpansion(QTreeWidgetItem *item)
{
    if (!isGroup(item))
        return;
    if (QMyTreeWidgetItem *group = own(item))
        group->savedExpanded = item->isExpanded();
    for (int i = 0; i < item->childCount(); ++i)
        saveExpansion(item->child(i));
}

// Gives every item back the state its expressions and the user gave it.
void ConfTree::clearFilter(QTreeWidgetItem *item)
{
    QMyTreeWidgetItem *mine = own(item);
    if (mine) {
        mine->filterShown = true;
        setShown(item, mine->ownVisible);
    }
    if (!isGroup(item))
        return;
    if (mine && item->isExpanded() != mine->savedExpanded)
        item->setExpanded(mine->savedExpanded);
    for (int i = 0; i < item->childCount(); ++i)
        clearFilter(item->child(i));
}

const QString &ConfTree::filterKey(QMyTreeWidgetItem *item) const
{
    if (!item->filterKeyValid) {
        QString key = item->text(0);
        if (item->isVariable()) {
            // Lines keep a match from running from one part into the next.
            const ConfVar *var = format->var(item->varId());
            key += QLatin1Char('\n') + (var ? var->name : QString()) + QLatin1Char('\n') + item->text(1);
        }
        item->filterKey = key.toCaseFolded();
        item->filterKeyValid = true;
    }
    return item->filterKey;
}

// Works out whether the item passes the filter and returns whether it is to
// be drawn. A group passes when something in it is drawn, or when its label
// (or that of a group around it) matches; a group with something drawn in
// it is expanded, the others keep the expansion the user gave them. The
// hidden flags of a group's children are set only while the group is drawn:
// under a hidden group they do not show, and the next pass sets them.
bool ConfTree::filterItem(QTreeWidgetItem *item, bool inMatchedGroup)
{
    QMyTreeWidgetItem *mine = own(item);
    bool passes = false;
    if (isGroup(item)) {
        const bool matched = inMatchedGroup
            || (!m_foldedFilter.isEmpty() && mine && filterKey(mine).contains(m_foldedFilter));
        const int count = item->childCount();
        std::vector<char> drawn(size_t(count), 0);
        bool inside = false;
        for (int i = 0; i < count; ++i) {
            drawn[size_t(i)] = filterItem(item->child(i), matched);
            inside = inside || drawn[size_t(i)];
        }
        passes = inside || (matched && !m_changedOnly);
        if (passes && (!mine || mine->ownVisible)) {
            for (int i = 0; i < count; ++i)
                setShown(item->child(i), drawn[size_t(i)]);
        }
        const bool expand = inside || (mine && mine->savedExpanded);
        if (item->isExpanded() != expand)
            item->setExpanded(expand);
    } else {
        const bool text = inMatchedGroup || m_foldedFilter.isEmpty()
            || (mine && filterKey(mine).contains(m_foldedFilter));
        passes = text && (!m_changedOnly || isChanged(item->type() - QMyTreeWidgetItem::VarTypeBase));
    }
    if (mine)
        mine->filterShown = passes;
    return passes && (!mine || mine->ownVisible);
}
