#include "conftree.h"
#include "console.h"

#include "conversion.h"
#include "formatstore.h"
#include "treelabels.h"
#include "xmlfile.h"

#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QHeaderView>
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

// Fills the placeholders of a macro's text in one pass: "%", a parameter's
// name, "%" becomes the parameter's value, which is not searched again; any
// other "%" stays. False, with `out` incomplete, as soon as the text would
// grow past MaxMacroText characters.
bool substitute(const QString &text, const QHash<QString, QString> &parameters, QString &out)
{
    const QStringView view(text);
    out.clear();
    out.reserve(qMin<qsizetype>(text.size(), ConfTree::MaxMacroText));
    auto append = [&out](QStringView part) {
        if (out.size() + part.size() > ConfTree::MaxMacroText)
            return false;
        out += part;
        return true;
    };
    qsizetype from = 0;
    while (from < view.size()) {
        const qsizetype open = view.indexOf(QLatin1Char('%'), from);
        const qsizetype close = open < 0 ? -1 : view.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0)
            return append(view.mid(from));
        const auto value = parameters.constFind(view.mid(open + 1, close - open - 1).toString());
        if (value == parameters.constEnd()) {
            // Not a placeholder; its closing "%" may open the next one.
            if (!append(view.mid(from, close - from)))
                return false;
            from = close;
        } else {
            if (!append(view.mid(from, open - from)) || !append(value.value()))
                return false;
            from = close + 1;
        }
    }
    return true;
}

// A parameter value that, put into the macro's text, can only ever be
// character data: no markup, no reference, no quote, nothing the parser
// would normalise or refuse.
bool isInert(const QString &value)
{
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0xD800 && u < 0xE000) || u > 0xFFFD || u == u'<' || u == u'>' || u == u'&'
            || u == u'"' || u == u'\'' || u == u']')
            return false;
    }
    return true;
}

// A parsed macro holds only elements and text: what a copy of it can stand for.
bool onlyElementsAndText(const QDomElement &element)
{
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement() ? !onlyElementsAndText(node.toElement()) : !(node.isText() && !node.isCDATASection()))
            return false;
    }
    return true;
}

bool isXmlSpace(const QString &text)
{
    for (const QChar c : text) {
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    }
    return true;
}

// Fills the placeholders of a copy of a parsed macro, attribute by attribute
// and text by text. With inert values this gives the document that filling
// the text and parsing it gives: a placeholder cannot span markup, since
// parameter names cannot hold it, and the parser drops text that is only
// white space.
void fillPlaceholders(QDomElement element, const QHash<QString, QString> &parameters)
{
    QString filled;
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        QDomAttr attr = attributes.item(i).toAttr();
        if (attr.value().contains(QLatin1Char('%')) && substitute(attr.value(), parameters, filled))
            attr.setValue(filled);
    }
    QDomNode node = element.firstChild();
    while (!node.isNull()) {
        const QDomNode next = node.nextSibling();
        if (node.isElement()) {
            fillPlaceholders(node.toElement(), parameters);
        } else {
            QDomText text = node.toText();
            if (text.data().contains(QLatin1Char('%')) && substitute(text.data(), parameters, filled)) {
                if (isXmlSpace(filled))
                    element.removeChild(text);
                else
                    text.setData(filled);
            }
        }
        node = next;
    }
}

} // namespace

struct ConfTree::BuildState
{
    explicit BuildState(QHash<QString, QString> &definitions) : macros(definitions) {}

    QHash<QString, QString> &macros; // the definitions met so far, by name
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

    // A group one level deeper, and its item.
    bool enterGroup(int groupDepth)
    {
        if (groupDepth >= MaxGroupDepth) {
            say("Groups nested deeper than %d levels\n", MaxGroupDepth);
            return false;
        }
        return addItem();
    }

    // A macro used inside `macroDepth` expansions.
    static bool mayNest(const QDomElement &use, int macroDepth)
    {
        if (macroDepth < MaxMacroNesting)
            return true;
        say("Macro '%s' nested deeper than %d levels\n", local(use.attribute(QStringLiteral("template"))).constData(),
            MaxMacroNesting);
        return false;
    }

    // Counts one more expansion of the named macro.
    bool addExpansion(const QString &name)
    {
        if (++expansions <= MaxMacroExpansions)
            return true;
        say("More than %d macro expansions in this tree (at macro '%s')\n", MaxMacroExpansions,
            local(name).constData());
        return false;
    }

    // The parsed text of each macro used in this build, from which uses
    // whose parameters are inert are copied instead of parsed again: a
    // parse costs several times a copy, and trees expand macros thousands
    // of times.
    struct Parsed
    {
        QString text; // the macro's text when it was parsed
        QDomDocument document;
        bool usable = false;
    };
    QHash<QString, Parsed> parsed;

    // A copy of the named macro's parsed text with its placeholders filled;
    // false when the macro or the values need the text to be parsed.
    bool copyExpansion(const QString &name, const QString &text, const QHash<QString, QString> &parameters,
                       QDomDocument &expanded)
    {
        for (const QString &value : parameters) {
            if (!isInert(value))
                return false;
        }
        Parsed &macro = parsed[name];
        // A definition made later in the build replaces the text.
        if (macro.text.constData() != text.constData() || macro.text.size() != text.size()) {
            macro.text = text;
            macro.usable = parseXml(text.toUtf8(), macro.document, nullptr, nullptr, nullptr)
                && onlyElementsAndText(macro.document.documentElement());
        }
        if (!macro.usable)
            return false;
        expanded = macro.document.cloneNode(true).toDocument();
        fillPlaceholders(expanded.documentElement(), parameters);
        return true;
    }

    // Counts the characters of one more expansion.
    bool addExpanded(const QString &name, qsizetype characters)
    {
        expandedTotal += characters;
        if (expandedTotal <= MaxMacroTotal)
            return true;
        say("Macro expansions of this tree exceed %lld characters (at macro '%s')\n",
            static_cast<long long>(MaxMacroTotal), local(name).constData());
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

    connect(header(), &QHeaderView::sectionResized, this, [this](int section) {
        if (section == 0 && !m_fittingPropertyColumn)
            m_propertyWidthKept = true;
    });
}

ConfTree::~ConfTree()
{
    // Remove the items while this object is still whole: clearing moves the
    // current item, and that signal must not reach a half-destroyed tree.
    disconnect(this, nullptr, this, nullptr);
    disconnect(model(), nullptr, this, nullptr);
    disconnect(header(), nullptr, this, nullptr);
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
    BuildState state(macros);
    return buildGroupAt(element, fmt, state, 0, 0);
}

std::unique_ptr<QMyTreeWidgetItem> ConfTree::buildDetached(QDomElement element, ConfFormat *fmt)
{
    QHash<QString, QString> definitions;
    BuildState state(definitions);
    return buildGroupAt(element, fmt, state, 0, 0);
}

std::unique_ptr<QMyTreeWidgetItem> ConfTree::buildGroupAt(QDomElement element, ConfFormat *fmt,
                                                          BuildState &state, int macroDepth, int groupDepth)
{
    if (!state.enterGroup(groupDepth))
        return nullptr;
    auto group = std::make_unique<QMyTreeWidgetItem>(QMyTreeWidgetItem::GroupType);
    group->setText(0, element.attribute(QStringLiteral("name"), tr("Unnamed")));
    group->expandRequested = wantsExpand(element);
    group->enabledExpr = LogicExpr::create(element.attribute(QStringLiteral("enabled")));
    group->visibleExpr = LogicExpr::create(element.attribute(QStringLiteral("visible")));

    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (!buildChild(child, *group, fmt, state, macroDepth, groupDepth))
            return nullptr;
    }
    return group;
}

bool ConfTree::buildChild(QDomElement child, QMyTreeWidgetItem &group, ConfFormat *fmt, BuildState &state,
                          int macroDepth, int groupDepth)
{
    if (child.tagName() == QLatin1String("Def")) {
        defineMacro(child, state);
        return true;
    }

    // Keeps the expanded element's document alive while it is in use.
    QDomDocument expanded;
    if (child.hasAttribute(QStringLiteral("template"))) {
        if (!BuildState::mayNest(child, macroDepth) || !expandMacro(child, expanded, state))
            return false;
        ++macroDepth;
    }

    const QString tag = child.tagName();
    if (tag == QLatin1String("Desc")) {
        group.desc += paragraph(child);
    } else if (tag == QLatin1String("Group")) {
        std::unique_ptr<QMyTreeWidgetItem> sub = buildGroupAt(child, fmt, state, macroDepth, groupDepth + 1);
        if (!sub)
            return false;
        group.addChild(sub.release());
    } else if (tag == QLatin1String("Var")) {
        std::unique_ptr<QMyTreeWidgetItem> item = buildVar(child, fmt, state);
        if (!item)
            return false;
        group.addChild(item.release());
    }
    return true;
}

void ConfTree::defineMacro(QDomElement def, BuildState &state)
{
    const QString name = def.attribute(QStringLiteral("template"));
    def.removeAttribute(QStringLiteral("template"));
    state.macros.insert(name, serialise(def));
}

std::unique_ptr<QMyTreeWidgetItem> ConfTree::buildVar(QDomElement element, ConfFormat *fmt, BuildState &state)
{
    if (!element.hasAttribute(QStringLiteral("var"))) {
        say("No 'var' attribute\n");
        return nullptr;
    }
    const QString varName = element.attribute(QStringLiteral("var"));
    const int id = fmt ? fmt->varId(varName) : -1;
    if (id < 0) {
        say("Variable '%s' not found\n", local(varName).constData());
        return nullptr;
    }
    const QString label = element.attribute(QStringLiteral("name"), varName);
    const QString enabled = element.attribute(QStringLiteral("enabled"));
    const QString visible = element.attribute(QStringLiteral("visible"));

    if (!state.addItem())
        return nullptr;
    auto item = std::make_unique<QMyTreeWidgetItem>(QMyTreeWidgetItem::VarTypeBase + id);
    item->setText(0, label);
    item->desc = paragraph(element);
    item->enabledExpr = LogicExpr::create(enabled);
    item->visibleExpr = LogicExpr::create(visible);
    return item;
}

bool ConfTree::expandMacro(QDomElement &element, QDomDocument &expanded, BuildState &state)
{
    const QString name = element.attribute(QStringLiteral("template"));
    const auto found = state.macros.constFind(name);
    if (found == state.macros.constEnd()) {
        say("Macro '%s' not found !\n", local(name).constData());
        return false;
    }
    if (!state.addExpansion(name))
        return false;
    element.removeAttribute(QStringLiteral("template"));

    const QDomNamedNodeMap attributes = element.attributes();
    if (attributes.count() > MaxMacroParameters) {
        say("Macro '%s' used with more than %d parameters\n", local(name).constData(), MaxMacroParameters);
        return false;
    }
    QHash<QString, QString> parameters;
    parameters.reserve(attributes.count());
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attr = attributes.item(i).toAttr();
        parameters.insert(attr.name(), attr.value());
    }
    QString text;
    if (!substitute(found.value(), parameters, text)) {
        say("Macro '%s' expands to more than %d characters\n", local(name).constData(), MaxMacroText);
        return false;
    }
    if (!state.addExpanded(name, text.size()))
        return false;

    QString error;
    int line = 0;
    int column = 0;
    const bool copied = state.copyExpansion(name, found.value(), parameters, expanded);
    if (!copied && !parseXml(text.toUtf8(), expanded, &error, &line, &column)) {
        consoleErr("Parse error for macro %s: %s. At line %d, column %d.\n",
                local(name).constData(), local(error).constData(), line, column);
        return false;
    }
    QDomElement root = expanded.documentElement();
    root.setTagName(element.tagName());
    element = root;
    return true;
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
    const bool built = walkFormatDocument(
        root,
        [&](const QDomElement &element) {
            newFormat = ConfFormat::create(documentId, element);
            return bool(newFormat);
        },
        [&](const QDomElement &element) {
            newRoot = buildGroup(element, newFormat.get());
            return bool(newRoot);
        });
    if (!built)
        return false;

    clear();
    format = std::move(newFormat);
    formatId = documentId;
    snapshotBaseline();
    m_filterApplied = false; // the items it was applied to are gone
    QMyTreeWidgetItem *rootItem = newRoot.release();
    updateValue(rootItem);
    addTopLevelItem(rootItem);
    rebuildExprIndex();
    updateExpr();
    rootItem->setExpanded(true);
    expandRequested(rootItem);
    fitPropertyColumn();
    if (isFiltered())
        applyFilter();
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
    QString id;
    {
        // Only the id is needed here; the document goes before the format
        // and the values are loaded, so that no two parses of a file are
        // ever held at once.
        bool ok = false;
        const QDomDocument document = loadXmlFile(fileName, &ok);
        if (!ok)
            return false;
        id = document.documentElement().attribute(QStringLiteral("id"), QStringLiteral("noname"));
    }
    if (!loadFormat(id))
        return false;
    if (!format->load(fileName))
        return false;
    takeBaseline();
    return true;
}

bool ConfTree::convert(const QString &newId, ConversionReport *report)
{
    if (!format)
        return false;
    // The old values stay in their format until the new one is installed;
    // the tree goes without a format only for the load itself. The converted
    // values are still compared with what was loaded, by name.
    // The report follows the trees, the old one for what it drops.
    const QStringList oldOrder = variableOrder(*this);
    std::unique_ptr<ConfFormat> old = std::move(format);
    const QHash<QString, ConfVar> baseline = m_baseline;
    if (!loadFormat(newId)) {
        format = std::move(old);
        return false;
    }
    m_baseline = baseline;
    ConversionReport done = convertValues(*old, *format, oldOrder, variableOrder(*this));
    const bool ok = done.ok;
    if (report)
        *report = std::move(done);
    if (QTreeWidgetItem *root = topLevelItem(0))
        markItems(root, -1);
    return ok;
}

void ConfTree::expandRequested(QTreeWidgetItem *item)
{
    if (auto *own = dynamic_cast<QMyTreeWidgetItem *>(item); own && own->expandRequested)
        item->setExpanded(true);
    for (int i = 0; i < item->childCount(); ++i)
        expandRequested(item->child(i));
}

void ConfTree::fitPropertyColumn()
{
    // A hidden view has no width to take a share of.
    if (m_propertyWidthKept || !isVisible())
        return;
    // Wide enough for the labels, but the values keep at least two fifths
    // of the view; never narrower than a fresh column.
    const int contents = sizeHintForColumn(0);
    const int share = viewport()->width() * 3 / 5;
    const int width = qMax(header()->defaultSectionSize(), qMin(contents, share));
    m_fittingPropertyColumn = true;
    header()->resizeSection(0, width);
    m_fittingPropertyColumn = false;
}

// ---------------------------------------------------------------------------
// Behaviour

void ConfTree::itemClicked(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    if (!format || !item || item->type() < QMyTreeWidgetItem::VarTypeBase)
        return;
    // The view still reports double-clicks on a disabled row.
    if (item->isDisabled() || !enabledByRule(item))
        return;
    const int id = item->type() - QMyTreeWidgetItem::VarTypeBase;
    // The prompt names the setting's place: many settings share a label ("Mode").
    if (!format->edit(this, id, labelPath(item)))
        return;
    const QString name = format->varName(id);
    say("Var %s changed\n", local(name).constData());
    updateValue(item);
    updateExpr(name);
    afterEdit(item);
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
    if (auto *own = dynamic_cast<QMyTreeWidgetItem *>(item))
        own->filterKeyValid = false;
    markChanged(item);
}

void ConfTree::updateValues()
{
    if (!format)
        return;
    // One relayout afterwards is far cheaper than the view locating every
    // changed row on its own while the whole tree changes.
    scheduleDelayedItemsLayout();
    updateValue(topLevelItem(0));
    refilter(); // value texts and changes are what the filter looks at
}

namespace {

bool ownEnabled(const QTreeWidgetItem *item)
{
    const auto *own = dynamic_cast<const QMyTreeWidgetItem *>(item);
    return !own || own->ownEnabled;
}

} // namespace

bool ConfTree::enabledByRule(const QTreeWidgetItem *item)
{
    for (; item; item = item->parent()) {
        if (!ownEnabled(item))
            return false;
    }
    return true;
}

void ConfTree::applyExpr(QMyTreeWidgetItem *item, const QString &var)
{
    const bool all = var.isNull();
    if (item->enabledExpr && (all || item->enabledExpr->varNames().contains(var)))
        item->ownEnabled = item->enabledExpr->evaluate(*format);
    if (item->visibleExpr && (all || item->visibleExpr->varNames().contains(var))) {
        const bool visible = item->visibleExpr->evaluate(*format);
        if (visible != item->ownVisible) {
            item->ownVisible = visible;
            // Whether its groups are shown by the filter may change with it.
            m_refilterPending = m_filterApplied;
        }
        if (item->treeWidget())
            setShown(item, visible && item->filterShown);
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

void ConfTree::showEnabled(QTreeWidgetItem *item, bool parentEnabled, bool wholeSubtree)
{
    const bool enabled = parentEnabled && ownEnabled(item);
    const bool changed = item->isDisabled() == enabled;
    if (changed)
        item->setDisabled(!enabled);
    // The toolkit carries a changed flag into the subtree by a rule of its
    // own (it re-enables items under a disabled ancestor), so the subtree of
    // a changed item is derived again.
    if (!changed && !wholeSubtree)
        return;
    for (int i = 0; i < item->childCount(); ++i)
        showEnabled(item->child(i), enabled, true);
}

void ConfTree::updateExpr(QString var, QTreeWidgetItem *item)
{
    if (!format)
        return;
    if (!item && !var.isNull()) {
        // The readers of one variable over the whole tree: the same items,
        // in the same order, as the walk below would evaluate.
        const bool itemsChanged = !m_exprIndexValid;
        if (itemsChanged)
            rebuildExprIndex();
        const auto readers = m_exprIndex.constFind(var);
        if (readers != m_exprIndex.constEnd()) {
            for (QMyTreeWidgetItem *reader : readers.value())
                applyExpr(reader, var);
        }
        if (itemsChanged) {
            // Items added since the last pass carry what the toolkit gave them.
            if (QTreeWidgetItem *root = topLevelItem(0))
                showEnabled(root, true, true);
        } else if (readers != m_exprIndex.constEnd()) {
            // Only the readers' own states changed; below an unchanged item
            // nothing needs to be derived again.
            for (QMyTreeWidgetItem *reader : readers.value())
                showEnabled(reader, enabledByRule(reader->parent()), false);
        }
        if (m_refilterPending)
            refilter();
        return;
    }
    if (!item) {
        item = topLevelItem(0);
        if (!item)
            return;
        scheduleDelayedItemsLayout(); // as in updateValues()
    }
    updateExprAll(item, var);
    showEnabled(item, enabledByRule(item->parent()), true);
    if (m_refilterPending)
        refilter();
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
