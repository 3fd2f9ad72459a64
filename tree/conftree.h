#ifndef KORVANA_CONFTREE_H
#define KORVANA_CONFTREE_H

#include "confformat.h"
#include "qmytreewidgetitem.h"
#include "xmlfile.h"

#include <QDomElement>
#include <QHash>
#include <QString>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

struct ConversionReport;

// The property tree: shows the loaded format as Property | Value, owns that
// format, and re-evaluates the items' expressions when values change.
class ConfTree : public QTreeWidget
{
    Q_OBJECT

public:
    // Fetches the document of a format id into "confxml/" + id + ".xml";
    // true only when it was stored. Installed by the application (the
    // download dialog lives in a layer above this one).
    using FormatDownloader = std::function<bool(const QString &id, QWidget *parent)>;

    // Bounds that keep a hostile or broken format document from exhausting
    // the stack or memory while its macros are expanded.
    static constexpr int MaxMacroNesting = 32;
    static constexpr int MaxMacroText = 1024 * 1024;       // characters of one expansion
    static constexpr qint64 MaxMacroTotal = 16 * 1024 * 1024; // characters of all expansions of one build
    static constexpr int MaxGroupDepth = 256;
    // A few kilobytes of macros whose parameters repeat elements can ask for
    // hundreds of thousands of items, or expand small macros a million times,
    // and stall the program for minutes. No tree needs more items than the
    // largest image has bytes. A macro stands for a repeated part of a tree,
    // mostly a group of several items (the generated benchmark description
    // expands 353 macros for its 4,000 items), so half as many expansions as
    // items still lets every other item come from a macro use of its own,
    // while a refused build, where every expansion may be a parse, ends
    // within a second.
    static constexpr int MaxTreeItems = 65536;       // items of one build
    static constexpr int MaxMacroExpansions = 32768; // expansions of one build
    // A macro's parameters are the attributes of the element that uses it,
    // besides "template". The XML reader refuses elements with more
    // attributes than MaxXmlElementAttributes (a handful is what real macros
    // use), and elements built some other way are held to the same bound.
    static constexpr int MaxMacroParameters = MaxXmlElementAttributes - 1;

    explicit ConfTree(QWidget *parent = nullptr);
    ~ConfTree() override;

    std::unique_ptr<ConfFormat> format;
    QString formatId;
    QHash<QString, QString> macros;

    // Builds the subtree of a "Tree" or "Group" element; null when an element
    // was rejected (the reason was printed). Changes nothing in the widget.
    std::unique_ptr<QMyTreeWidgetItem> buildGroup(QDomElement element, ConfFormat *format);
    // The same build outside any widget, with macros of its own: for lists
    // that follow a tree without showing it.
    static std::unique_ptr<QMyTreeWidgetItem> buildDetached(QDomElement element, ConfFormat *format);

    bool loadDocument(const QString &fileName, const QString &id);
    bool loadFormat(const QString &id);
    bool openFile(const QString &fileName);
    // With a report, it receives what the conversion did to each variable.
    bool convert(const QString &newId, ConversionReport *report = nullptr);

    void setFormatDownloader(FormatDownloader downloader);

    // Until the Property column's width is kept (set by hand, or restored
    // from a stored layout), every installed format sizes the column to its
    // labels, within a share of the view.
    void setPropertyWidthKept(bool kept) { m_propertyWidthKept = kept; }

    // An id names a file in "confxml/"; ids that could reach outside it or
    // are not plain names are refused.
    static bool isSafeFormatId(const QString &id);

    // What changed: the values are compared with a baseline, the values as
    // they were last loaded, downloaded or saved. Installing a format takes
    // its values as the baseline; a conversion keeps the previous one, by
    // variable name. Changed values are drawn in bold.
    void takeBaseline();
    bool isChanged(int id) const;
    // Any value differs from the baseline, or a variable came or went.
    bool hasChanges() const;

    // The filter: shows only the variable items whose label, variable name or
    // value text contains the text (any letter case), and the items of groups
    // whose label contains it, with their groups expanded; with "changed only"
    // just the changed values. Items hidden by their expressions stay hidden.
    // Values, expression results and the expansion the user had are left as
    // they are, and come back whole when the filter is cleared.
    void setFilterText(const QString &text);
    QString filterText() const { return m_filterText; }
    void setChangedOnly(bool on);
    bool changedOnly() const { return m_changedOnly; }
    bool isFiltered() const { return !m_filterText.isEmpty() || m_changedOnly; }
    // Values of these variables were set from outside the editors (taken from
    // another configuration): the same refresh as after an edit.
    void valuesChanged(const QStringList &names);

signals:
    void showDesc(QString desc);

public slots:
    void itemClicked(QTreeWidgetItem *item, int column);
    void itemActivated(QTreeWidgetItem *item, QTreeWidgetItem *prev);
    void updateValue(QTreeWidgetItem *item);
    void updateValues();
    void updateExpr(QString var = QString(), QTreeWidgetItem *item = nullptr);

private:
    struct BuildState;

    static std::unique_ptr<QMyTreeWidgetItem> buildGroupAt(QDomElement element, ConfFormat *format,
                                                           BuildState &state, int macroDepth, int groupDepth);
    static bool buildChild(QDomElement child, QMyTreeWidgetItem &group, ConfFormat *format, BuildState &state,
                           int macroDepth, int groupDepth);
    static void defineMacro(QDomElement def, BuildState &state);
    static std::unique_ptr<QMyTreeWidgetItem> buildVar(QDomElement element, ConfFormat *format, BuildState &state);
    static bool expandMacro(QDomElement &element, QDomDocument &expanded, BuildState &state);
    void applyExpr(QMyTreeWidgetItem *item, const QString &var);
    void updateExprAll(QTreeWidgetItem *item, const QString &var);
    // An item is enabled while its own expression holds and every ancestor
    // is enabled; the shown flags are derived from that, never left to the
    // toolkit's propagation.
    static bool enabledByRule(const QTreeWidgetItem *item);
    void showEnabled(QTreeWidgetItem *item, bool parentEnabled, bool wholeSubtree);
    void rebuildExprIndex();
    void indexItem(QTreeWidgetItem *item);
    void dropExprIndex();
    void expandRequested(QTreeWidgetItem *item);
    void fitPropertyColumn();

    void snapshotBaseline();
    void markChanged(QTreeWidgetItem *item);
    void markItems(QTreeWidgetItem *item, int type);
    void afterEdit(QTreeWidgetItem *edited);
    void applyFilter();
    void refilter();
    bool filterItem(QTreeWidgetItem *item, bool inMatchedGroup);
    const QString &filterKey(QMyTreeWidgetItem *item) const;
    static void setShown(QTreeWidgetItem *item, bool shown);
    void clearFilter(QTreeWidgetItem *item);
    void saveExpansion(QTreeWidgetItem *item);

    FormatDownloader m_downloader;
    bool m_propertyWidthKept = false;
    bool m_fittingPropertyColumn = false; // the resize is this tree's own

    // Items whose expressions read a variable, in the order the tree walk
    // meets them; lets an edit re-evaluate its readers without walking the
    // whole tree. Any change of the items' structure drops it, and the next
    // selective evaluation builds it again, so it never holds a stale item.
    QHash<QString, std::vector<QMyTreeWidgetItem *>> m_exprIndex;
    bool m_exprIndexValid = false;

    // Values by variable name as last loaded, downloaded or saved.
    QHash<QString, ConfVar> m_baseline;

    QString m_filterText;
    QString m_foldedFilter; // the text case-folded, as the items' filter keys are
    bool m_changedOnly = false;
    // The filter has been applied to the items now in the tree (and their
    // expansion saved); a change of values or expression results filters again.
    bool m_filterApplied = false;
    // An expression result changed while the filter was applied.
    bool m_refilterPending = false;
};

#endif
