#include "conftree.h"
#include "console.h"

#include "conversion.h"
#include "formatstore.h"
#include "xmlfile.h"

#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QTextStream>

#include <cstdarg>
#include <cstdio>

namespace {

// Console diagnostics: one line each, flushed so that they keep their order
// with the messages on standard error.
void say(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    consoleVPrint(ConsoleStream::Out, fmt, args);
    va_end(args);
}

QByteArray local(const QString &text)
{
    return text.toLocal8Bit();
}

QString serialise(const QDomElement &element)
{
    QString text;
    QTextStream stream(&text);
    element.save(stream, 4);
    stream.flush();
    return text;
}

// Turns an element into a description paragraph: tag "p", no attributes.
QString paragraph(QDomElement element)
{
    element.setTagName(QStringLiteral("p"));
    const QDomNamedNodeMap attributes = element.attributes();
    QStringList names;
    for (int i = 0; i < attributes.count(); ++i)
        names.append(attributes.item(i).nodeName());
    for (const QString &name : names)
        element.removeAttribute(name);
    return serialise(element);
}

bool wantsExpand(const QDomElement &element)
{
    if (!element.hasAttribute(QStringLiteral("expand")))
        return false;
    const QString value = element.attribute(QStringLiteral("expand"));
    return value == QLatin1String("true") || value == QLatin1String("yes");
}

} // namespace

struct ConfTree::BuildState
{
    qint64 expandedTotal = 0; // characters produced by all macro expansions so far
    int expansions = 0;       // macro expansions so far
    int items = 0;            // items created so far

    // Counts one more item; false (with the message) past the bound.
    bool addItem()
    {
        if (++items <= MaxTreeItems)
            return true;
        say("Tree has more than %d items\n", MaxTreeItems);
        return false;
    }
};

ConfTree::ConfTree(QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(2);
    setHeaderLabels(QStringList() << tr("Property") << tr("Value"));
    connect(this, &QTreeWidget::itemDoubleClicked, this, &ConfTree::itemClicked);
    connect(this, &QTreeWidget::currentItemChanged, this, &ConfTree::itemActivated);

    QAbstractItemModel *items = model();
    connect(items, &QAbstractItemModel::rowsInserted, this, &ConfTree::dropExprIndex);
    connect(items, &QAbstractItemModel::rowsAboutToBeRemoved, this, &ConfTree::dropExprIndex);
    connect(items, &QAbstractItemModel::rowsMoved, this, &ConfTree::dropExprIndex);
    connect(items, &QAbstractItemModel::modelAboutToBeReset, this, &ConfTree::dropExprIndex);
    connect(items, &QAbstractItemModel::layoutChanged, this, &ConfTree::dropExprIndex);
}

ConfTree::~ConfTree()
{
    // Remove the items while this object is still whole: clearing moves the
    // current item, and that signal must not reach a half-destroyed tree.
    disconnect(this, nullptr, this, nullptr);
    disconnect(model(), nullptr, this, nullptr);
    clear();
    format.reset();
}

void ConfTree::setFormatDownloader(FormatDownloader downloader)
{
    m_downloader = std::move(downloader);
}

// ---------------------------------------------------------------------------
// Building

std::unique_ptr<QMyTreeWidgetItem> ConfTree::buildGroup(QDomElement element, ConfFormat *fmt)
{
    BuildState state;
    return buildGroupAt(element, fmt, state, 0, 0);
}

bool ConfTree::expandMacro(QDomElement &element, QDomDocument &expanded, BuildState &state)
{
    const QString name = element.attribute(QStringLiteral("template"));
    const auto found = macros.constFind(name);
    if (found == macros.constEnd()) {
        say("Macro '%s' not found !\n", local(name).constData());
        return false;
    }
    if (++state.expansions > MaxMacroExpansions) {
        say("More than %d macro expansions in this tree (at macro '%s')\n", MaxMacroExpansions,
            local(name).constData());
        return false;
    }
    QString text = found.value();
    element.removeAttribute(QStringLiteral("template"));

    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attr = attributes.item(i).toAttr();
        const QString placeholder = QLatin1Char('%') + attr.name() + QLatin1Char('%');
        const QString value = attr.value();
        // Check the size the text will have before building it.
        const qint64 hits = text.count(placeholder);
        const qint64 grown = text.size() + hits * (qint64(value.size()) - placeholder.size());
        if (grown > MaxMacroText) {
            say("Macro '%s' expands to more than %d characters\n", local(name).constData(), MaxMacroText);
            return false;
        }
        if (hits > 0)
            text.replace(placeholder, value);
    }
    if (text.size() > MaxMacroText) {
        say("Macro '%s' expands to more than %d characters\n", local(name).constData(), MaxMacroText);
        return false;
    }
    state.expandedTotal += text.size();
    if (state.expandedTotal > MaxMacroTotal) {
        say("Macro expansions of this tree exceed %lld characters (at macro '%s')\n",
            static_cast<long long>(MaxMacroTotal), local(name).constData());
        return false;
    }

    QString error;
    int line = 0;
    int column = 0;
    if (!parseXml(text.toUtf8(), expanded, &error, &line, &column)) {
        fprintf(stderr, "Parse error for macro %s: %s. At line %d, column %d.\n",
                local(name).constData(), local(error).constData(), line, column);
        return false;
    }
    QDomElement root = expanded.documentElement();
    root.setTagName(element.tagName());
    element = root;
    return true;
}

std::unique_ptr<QMyTreeWidgetItem> ConfTree::buildGroupAt(QDomElement element, ConfFormat *fmt,
                                                          BuildState &state, int macroDepth, int groupDepth)
{
    if (groupDepth >= MaxGroupDepth) {
        say("Groups nested deeper than %d levels\n", MaxGroupDepth);
        return nullptr;
    }
    if (!state.addItem())
        return nullptr;

    auto group = std::make_unique<QMyTreeWidgetItem>(QMyTreeWidgetItem::GroupType);
    group->setText(0, element.attribute(QStringLiteral("name"), tr("Unnamed")));
    group->expandRequested = wantsExpand(element);
    group->enabledExpr = LogicExpr::create(element.attribute(QStringLiteral("enabled")));
    group->visibleExpr = LogicExpr::create(element.attribute(QStringLiteral("visible")));

    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        QDomElement child = node.toElement();

        if (child.tagName() == QLatin1String("Def")) {
            const QString name = child.attribute(QStringLiteral("template"));
            child.removeAttribute(QStringLiteral("template"));
            macros.insert(name, serialise(child));
            continue;
        }

        // Keeps the expanded element's document alive while it is in use.
        QDomDocument expanded;
        int childMacroDepth = macroDepth;
        if (child.hasAttribute(QStringLiteral("template"))) {
            if (macroDepth >= MaxMacroNesting) {
                say("Macro '%s' nested deeper than %d levels\n",
                    local(child.attribute(QStringLiteral("template"))).constData(), MaxMacroNesting);
                return nullptr;
            }
            if (!expandMacro(child, expanded, state))
                return nullptr;
            childMacroDepth = macroDepth + 1;
        }

        const QString tag = child.tagName();
        if (tag == QLatin1String("Desc")) {
            group->desc += paragraph(child);
        } else if (tag == QLatin1String("Group")) {
            std::unique_ptr<QMyTreeWidgetItem> sub =
                buildGroupAt(child, fmt, state, childMacroDepth, groupDepth + 1);
            if (!sub)
                return nullptr;
            group->addChild(sub.release());
        } else if (tag == QLatin1String("Var")) {
            if (!child.hasAttribute(QStringLiteral("var"))) {
                say("No 'var' attribute\n");
                return nullptr;
            }
            const QString varName = child.attribute(QStringLiteral("var"));
            const int id = fmt ? fmt->varId(varName) : -1;
            if (id < 0) {
                say("Variable '%s' not found\n", local(varName).constData());
                return nullptr;
            }
            const QString label = child.attribute(QStringLiteral("name"), varName);
            const QString enabled = child.attribute(QStringLiteral("enabled"));
            const QString visible = child.attribute(QStringLiteral("visible"));

            if (!state.addItem())
                return nullptr;
            auto item = std::make_unique<QMyTreeWidgetItem>(QMyTreeWidgetItem::VarTypeBase + id);
            item->setText(0, label);
            item->desc = paragraph(child);
            item->enabledExpr = LogicExpr::create(enabled);
            item->visibleExpr = LogicExpr::create(visible);
            group->addChild(item.release());
        }
    }
    return group;
}

// ---------------------------------------------------------------------------
// Loading

bool ConfTree::isSafeFormatId(const QString &id)
{
    return FormatStore::isSafeId(id);
}

bool ConfTree::loadDocument(const QString &fileName, const QString &id)
{
    bool ok = false;
    QDomDocument document = loadXmlFile(fileName, &ok);
    if (!ok) {
        say("XML error\n");
        return false;
    }
    const QDomElement root = document.documentElement();
    const QString documentId = root.attribute(QStringLiteral("id"), QStringLiteral("noname"));
    if (documentId != id) {
        say("Bad ID\n");
        return false;
    }

    std::unique_ptr<ConfFormat> newFormat;
    std::unique_ptr<QMyTreeWidgetItem> newRoot;
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        const QDomElement child = node.toElement();
        if (child.tagName() == QLatin1String("Format")) {
            if (newFormat) {
                say("Duplicate format\n");
                return false;
            }
            newFormat = ConfFormat::create(documentId, child);
            if (!newFormat) {
                say("Error loading format\n");
                return false;
            }
        } else if (child.tagName() == QLatin1String("Tree")) {
            if (newRoot) {
                say("Duplicate tree\n");
                return false;
            }
            if (!newFormat) {
                say("No format before tree\n");
                return false;
            }
            newRoot = buildGroup(child, newFormat.get());
            if (!newRoot) {
                say("Error loading tree\n");
                return false;
            }
        }
    }
    if (!newFormat) {
        say("No format in file\n");
        return false;
    }
    if (!newRoot) {
        say("No tree in file\n");
        return false;
    }

    clear();
    format = std::move(newFormat);
    formatId = documentId;
    QMyTreeWidgetItem *rootItem = newRoot.release();
    updateValue(rootItem);
    addTopLevelItem(rootItem);
    rebuildExprIndex();
    updateExpr();
    rootItem->setExpanded(true);
    expandRequested(rootItem);
    return true;
}

bool ConfTree::loadFormat(const QString &id)
{
    if (!FormatStore::checkId(id))
        return false;
    if (loadDocument(FormatStore().lookupFile(id), id))
        return true;
    say("Downloading format...\n");
    if (!m_downloader || !m_downloader(id, this))
        return false;
    return loadDocument(FormatStore::downloadFile(id), id);
}

bool ConfTree::openFile(const QString &fileName)
{
    bool ok = false;
    const QDomDocument document = loadXmlFile(fileName, &ok);
    if (!ok)
        return false;
    const QString id = document.documentElement().attribute(QStringLiteral("id"), QStringLiteral("noname"));
    if (!loadFormat(id))
        return false;
    return format->load(fileName);
}

bool ConfTree::convert(const QString &newId, ConversionReport *report)
{
    if (!format)
        return false;
    // The old values stay in their format until the new one is installed;
    // the tree goes without a format only for the load itself.
    std::unique_ptr<ConfFormat> old = std::move(format);
    if (!loadFormat(newId)) {
        format = std::move(old);
        return false;
    }
    ConversionReport done = convertValues(*old, *format);
    const bool ok = done.ok;
    if (report)
        *report = std::move(done);
    return ok;
}

void ConfTree::expandRequested(QTreeWidgetItem *item)
{
    if (auto *own = dynamic_cast<QMyTreeWidgetItem *>(item); own && own->expandRequested)
        item->setExpanded(true);
    for (int i = 0; i < item->childCount(); ++i)
        expandRequested(item->child(i));
}

// ---------------------------------------------------------------------------
// Behaviour

void ConfTree::itemClicked(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    if (!format || !item || item->type() < QMyTreeWidgetItem::VarTypeBase)
        return;
    const int id = item->type() - QMyTreeWidgetItem::VarTypeBase;
    if (!format->edit(this, id, item->text(0)))
        return;
    const QString name = format->varName(id);
    say("Var %s changed\n", local(name).constData());
    updateValue(item);
    updateExpr(name);
}

void ConfTree::itemActivated(QTreeWidgetItem *item, QTreeWidgetItem *prev)
{
    Q_UNUSED(prev);
    if (!format || !item)
        return;
    auto *own = dynamic_cast<QMyTreeWidgetItem *>(item);
    emit showDesc(own ? own->desc : QString());
}

void ConfTree::updateValue(QTreeWidgetItem *item)
{
    if (!format || !item)
        return;
    if (item->type() < QMyTreeWidgetItem::VarTypeBase) {
        for (int i = 0; i < item->childCount(); ++i)
            updateValue(item->child(i));
        return;
    }
    item->setText(1, format->valueText(item->type() - QMyTreeWidgetItem::VarTypeBase));
}

void ConfTree::updateValues()
{
    if (!format)
        return;
    // One relayout afterwards is far cheaper than the view locating every
    // changed row on its own while the whole tree changes.
    scheduleDelayedItemsLayout();
    updateValue(topLevelItem(0));
}

void ConfTree::applyExpr(QMyTreeWidgetItem *item, const QString &var)
{
    const bool all = var.isNull();
    if (item->enabledExpr && (all || item->enabledExpr->varNames().contains(var)))
        item->setDisabled(!item->enabledExpr->evaluate(*format));
    if (item->visibleExpr && (all || item->visibleExpr->varNames().contains(var))) {
        const bool visible = item->visibleExpr->evaluate(*format);
        if (item->treeWidget() && item->isHidden() == visible)
            item->setHidden(!visible);
    }
}

void ConfTree::updateExprAll(QTreeWidgetItem *item, const QString &var)
{
    if (auto *own = dynamic_cast<QMyTreeWidgetItem *>(item))
        applyExpr(own, var);
    if (item->type() < QMyTreeWidgetItem::VarTypeBase) {
        for (int i = 0; i < item->childCount(); ++i)
            updateExprAll(item->child(i), var);
    }
}

void ConfTree::updateExpr(QString var, QTreeWidgetItem *item)
{
    if (!format)
        return;
    if (!item && !var.isNull()) {
        // The readers of one variable over the whole tree: the same items,
        // in the same order, as the walk below would evaluate.
        if (!m_exprIndexValid)
            rebuildExprIndex();
        const auto readers = m_exprIndex.constFind(var);
        if (readers != m_exprIndex.constEnd()) {
            for (QMyTreeWidgetItem *reader : readers.value())
                applyExpr(reader, var);
        }
        return;
    }
    if (!item) {
        item = topLevelItem(0);
        if (!item)
            return;
        scheduleDelayedItemsLayout(); // as in updateValues()
    }
    updateExprAll(item, var);
}

void ConfTree::dropExprIndex()
{
    m_exprIndexValid = false;
    m_exprIndex.clear();
}

void ConfTree::rebuildExprIndex()
{
    dropExprIndex();
    if (QTreeWidgetItem *root = topLevelItem(0))
        indexItem(root);
    m_exprIndexValid = true;
}

void ConfTree::indexItem(QTreeWidgetItem *item)
{
    if (auto *own = dynamic_cast<QMyTreeWidgetItem *>(item)) {
        QStringList names;
        if (own->enabledExpr)
            names += own->enabledExpr->varNames();
        if (own->visibleExpr)
            names += own->visibleExpr->varNames();
        names.removeDuplicates();
        for (const QString &name : std::as_const(names))
            m_exprIndex[name].push_back(own);
    }
    if (item->type() < QMyTreeWidgetItem::VarTypeBase) {
        for (int i = 0; i < item->childCount(); ++i)
            indexItem(item->child(i));
    }
}
