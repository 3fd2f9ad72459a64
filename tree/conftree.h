#ifndef KORVANA_CONFTREE_H
#define KORVANA_CONFTREE_H

#include "confformat.h"
#include "qmytreewidgetitem.h"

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
    // and stall the program for minutes. No tree needs more items, nor more
    // expansions, than the largest image has bytes.
    static constexpr int MaxTreeItems = 65536;       // items of one build
    static constexpr int MaxMacroExpansions = 65536; // expansions of one build

    explicit ConfTree(QWidget *parent = nullptr);
    ~ConfTree() override;

    std::unique_ptr<ConfFormat> format;
    QString formatId;
    QHash<QString, QString> macros;

    // Builds the subtree of a "Tree" or "Group" element; null when an element
    // was rejected (the reason was printed). Changes nothing in the widget.
    std::unique_ptr<QMyTreeWidgetItem> buildGroup(QDomElement element, ConfFormat *format);

    bool loadDocument(const QString &fileName, const QString &id);
    bool loadFormat(const QString &id);
    bool openFile(const QString &fileName);
    // With a report, it receives what the conversion did to each variable.
    bool convert(const QString &newId, ConversionReport *report = nullptr);

    void setFormatDownloader(FormatDownloader downloader);

    // An id names a file in "confxml/"; ids that could reach outside it or
    // are not plain names are refused.
    static bool isSafeFormatId(const QString &id);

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

    std::unique_ptr<QMyTreeWidgetItem> buildGroupAt(QDomElement element, ConfFormat *format,
                                                    BuildState &state, int macroDepth, int groupDepth);
    bool expandMacro(QDomElement &element, QDomDocument &expanded, BuildState &state);
    void applyExpr(QMyTreeWidgetItem *item, const QString &var);
    void updateExprAll(QTreeWidgetItem *item, const QString &var);
    void rebuildExprIndex();
    void indexItem(QTreeWidgetItem *item);
    void dropExprIndex();
    void expandRequested(QTreeWidgetItem *item);

    FormatDownloader m_downloader;

    // Items whose expressions read a variable, in the order the tree walk
    // meets them; lets an edit re-evaluate its readers without walking the
    // whole tree. Any change of the items' structure drops it, and the next
    // selective evaluation builds it again, so it never holds a stale item.
    QHash<QString, std::vector<QMyTreeWidgetItem *>> m_exprIndex;
    bool m_exprIndexValid = false;
};

#endif
