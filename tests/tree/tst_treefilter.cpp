// The tree's filter and its marks of changed values: what the filter shows,
// that it composes with the "visible" expressions, and that clearing it gives
// back exactly the tree the user had.

#include "conftree.h"

#include "treetestutil.h"

#include <QDir>
#include <QInputDialog>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <functional>

namespace {

// "Extras" is shown while "show" is set; "port" has two items.
const char filterDocument[] = R"(<Formats id="flt">
<Format>
  <byte name="show"/>
  <byte name="pump.speed"/>
  <word name="port"/>
  <string name="site" size="16"/>
  <float name="gain" format="2"/>
  <file name="blob" size="8"/>
</Format>
<Tree name="Root">
  <Var var="show" name="Show extras"/>
  <Group name="Pumps">
    <Var var="pump.speed" name="Speed"/>
    <Group name="Extras" visible="show">
      <Var var="port" name="Service port"/>
    </Group>
  </Group>
  <Group name="Network" expand="yes">
    <Var var="site" name="Site name"/>
    <Var var="gain" name="Gain"/>
    <Var var="port" name="Port"/>
    <Var var="blob" name="Key"/>
  </Group>
</Tree>
</Formats>
)";

QTreeWidgetItem *itemNamed(ConfTree &tree, const QString &label)
{
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        if ((*it)->text(0) == label)
            return *it;
    }
    return nullptr;
}

// Every item as the view would draw it: its label, "+" when expanded,
// "-" when hidden itself; drawn items are those without a hidden ancestor.
QString state(ConfTree &tree)
{
    QStringList parts;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        QString part = (*it)->text(0);
        if ((*it)->childCount() > 0 && (*it)->isExpanded())
            part += QLatin1Char('+');
        if ((*it)->isHidden())
            part += QLatin1Char('-');
        parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

// The labels of the items drawn, skipping hidden subtrees.
QString drawn(ConfTree &tree)
{
    QStringList labels;
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *item) {
        if (item->isHidden())
            return;
        labels << item->text(0);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    if (tree.topLevelItem(0))
        walk(tree.topLevelItem(0));
    return labels.join(QLatin1Char(','));
}

bool bold(QTreeWidgetItem *item)
{
    return item->font(1).bold();
}

} // namespace

class tst_TreeFilter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void filterShows_data();
    void filterShows();
    void clearingRestoresTheTree();
    void composesWithVisibleExpressions();
    void editWhileFiltered();
    void changedMarks();
    void changedOnly();
    void baselineAcrossLoads();

private:
    void load()
    {
        QVERIFY(m_tree->loadFormat(QStringLiteral("flt")));
    }
    ConfVar *var(const char *name) { return m_tree->format->varByName(QLatin1String(name)); }

    QString m_startDir;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConfTree> m_tree;
};

void tst_TreeFilter::init()
{
    m_startDir = QDir::currentPath();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QVERIFY(QDir().mkdir(QStringLiteral("confxml")));
    QVERIFY(writeFile(QStringLiteral("confxml/flt.xml"), filterDocument));
    m_tree = std::make_unique<ConfTree>();
    load();
    var("site")->text = QStringLiteral("North Plant");
    var("port")->value = 502;
    m_tree->updateValues();
    m_tree->takeBaseline();
}

void tst_TreeFilter::cleanup()
{
    m_tree.reset();
    QDir::setCurrent(m_startDir);
    m_dir.reset();
}

void tst_TreeFilter::filterShows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // "Extras" is hidden by its expression throughout ("show" is 0).
    QTest::newRow("label, any case") << "sPEED" << "Root,Pumps,Speed";
    QTest::newRow("variable name") << "pump." << "Root,Pumps,Speed";
    QTest::newRow("value text") << "north" << "Root,Network,Site name";
    QTest::newRow("a number's text") << "502" << "Root,Network,Port";
    QTest::newRow("group label shows its subtree") << "netw" << "Root,Network,Site name,Gain,Port,Key";
    QTest::newRow("a match hidden by its expression stays hidden") << "service" << "";
    QTest::newRow("nothing matches") << "zzz" << "";
    QTest::newRow("the root's label") << "root" << "Root,Show extras,Pumps,Speed,Network,Site name,Gain,Port,Key";
}

void tst_TreeFilter::filterShows()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    m_tree->setFilterText(text);
    QCOMPARE(drawn(*m_tree), shown);
    // The groups on the way to a match are expanded.
    if (shown.contains(QLatin1String("Speed")))
        QVERIFY(itemNamed(*m_tree, QStringLiteral("Pumps"))->isExpanded());
}

void tst_TreeFilter::clearingRestoresTheTree()
{
    // The user's own expansion: Network collapsed, Pumps and Extras expanded.
    itemNamed(*m_tree, QStringLiteral("Network"))->setExpanded(false);
    itemNamed(*m_tree, QStringLiteral("Pumps"))->setExpanded(true);
    itemNamed(*m_tree, QStringLiteral("Extras"))->setExpanded(true);
    const QString before = state(*m_tree);
    const QByteArray values = m_tree->format->encode();

    for (const char *text : {"port", "po", "p", "site", "zzz", "NETWORK"}) {
        m_tree->setFilterText(QLatin1String(text));
        QCOMPARE(m_tree->format->encode(), values);
    }
    // Collapsing a group while filtered is the filter's business, not the user's.
    itemNamed(*m_tree, QStringLiteral("Network"))->setExpanded(false);
    m_tree->setFilterText(QString());
    QCOMPARE(state(*m_tree), before);

    m_tree->setChangedOnly(true);
    m_tree->setChangedOnly(false);
    QCOMPARE(state(*m_tree), before);
    QCOMPARE(m_tree->format->encode(), values);
}

void tst_TreeFilter::composesWithVisibleExpressions()
{
    m_tree->setFilterText(QStringLiteral("port"));
    QCOMPARE(drawn(*m_tree), QStringLiteral("Root,Network,Port"));

    // The expression now shows "Extras": its match appears, with its groups.
    var("show")->value = 1;
    m_tree->updateExpr(QStringLiteral("show"));
    QCOMPARE(drawn(*m_tree), QStringLiteral("Root,Pumps,Extras,Service port,Network,Port"));

    // Cleared, the tree is what the expressions say.
    m_tree->setFilterText(QString());
    QCOMPARE(drawn(*m_tree), QStringLiteral("Root,Show extras,Pumps,Speed,Extras,Service port,Network,Site name,Gain,Port,Key"));

    // And hidden again while filtered, it stays hidden when the filter goes.
    m_tree->setFilterText(QStringLiteral("service"));
    QCOMPARE(drawn(*m_tree), QStringLiteral("Root,Pumps,Extras,Service port"));
    var("show")->value = 0;
    m_tree->updateExpr();
    QCOMPARE(drawn(*m_tree), QString());
    m_tree->setFilterText(QString());
    QCOMPARE(drawn(*m_tree), QStringLiteral("Root,Show extras,Pumps,Speed,Network,Site name,Gain,Port,Key"));
    QVERIFY(itemNamed(*m_tree, QStringLiteral("Extras"))->isHidden());
}

void tst_TreeFilter::editWhileFiltered()
{
    m_tree->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_tree.get()));
    m_tree->setFilterText(QStringLiteral("show"));
    QCOMPARE(drawn(*m_tree), QStringLiteral("Root,Show extras"));

    // Editing "show" through its item re-evaluates "Extras", which does not
    // match: it stays out of the filtered tree, and shows once cleared.
    QTreeWidgetItem *show = itemNamed(*m_tree, QStringLiteral("Show extras"));
    ModalAnswer answer("QInputDialog", [](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        input->setIntValue(1);
        input->accept();
    });
    m_tree->itemClicked(show, 0);
    QVERIFY(answer.answered);
    QCOMPARE(var("show")->value, 1);
    QVERIFY(bold(show));
    QCOMPARE(drawn(*m_tree), QStringLiteral("Root,Show extras"));
    m_tree->setFilterText(QString());
    QCOMPARE(drawn(*m_tree), QStringLiteral("Root,Show extras,Pumps,Speed,Extras,Service port,Network,Site name,Gain,Port,Key"));
}

void tst_TreeFilter::changedMarks()
{
    QVERIFY(!m_tree->hasChanges());
    for (QTreeWidgetItemIterator it(m_tree.get()); *it; ++it)
        QVERIFY2(!bold(*it), qPrintable((*it)->text(0)));

    // Every kind of value, changed and changed back; the texts are not what is compared.
    struct Step {
        const char *var;
        std::function<void(ConfVar *)> change, back;
    };
    const Step steps[] = {
        {"pump.speed", [](ConfVar *v) { v->value = 7; }, [](ConfVar *v) { v->value = 0; }},
        {"site", [](ConfVar *v) { v->text = QStringLiteral("South"); }, [](ConfVar *v) { v->text = QStringLiteral("North Plant"); }},
        // 0.001 shows as "0.00", as the baseline does.
        {"gain", [](ConfVar *v) { v->fvalue = 0.001f; }, [](ConfVar *v) { v->fvalue = 0.0f; }},
        {"blob", [](ConfVar *v) { v->data = "\x01"; v->dataLength = 1; }, [](ConfVar *v) { v->data.clear(); v->dataLength = 0; }},
    };
    for (const Step &step : steps) {
        ConfVar *v = var(step.var);
        step.change(v);
        QVERIFY2(m_tree->isChanged(v->offset), step.var);
        QVERIFY(m_tree->hasChanges());
        step.back(v);
        QVERIFY2(!m_tree->isChanged(v->offset), step.var);
        QVERIFY(!m_tree->hasChanges());
    }

    // Marks follow a refresh; both items of a variable are marked.
    var("port")->value = 503;
    m_tree->updateValues();
    QVERIFY(bold(itemNamed(*m_tree, QStringLiteral("Port"))));
    QVERIFY(bold(itemNamed(*m_tree, QStringLiteral("Service port"))));
    QVERIFY(!bold(itemNamed(*m_tree, QStringLiteral("Gain"))));
    QVERIFY(!bold(itemNamed(*m_tree, QStringLiteral("Pumps"))));

    // A new baseline (a save) clears them.
    m_tree->takeBaseline();
    QVERIFY(!m_tree->hasChanges());
    QVERIFY(!bold(itemNamed(*m_tree, QStringLiteral("Port"))));
}

void tst_TreeFilter::changedOnly()
{
    m_tree->setChangedOnly(true);
    QCOMPARE(drawn(*m_tree), QString());
    var("pump.speed")->value = 3;
    var("site")->text = QStringLiteral("South");
    m_tree->updateValues();
    QCOMPARE(drawn(*m_tree), QStringLiteral("Root,Pumps,Speed,Network,Site name"));
    // Together with a text: both must hold, a matching group included.
    m_tree->setFilterText(QStringLiteral("network"));
    QCOMPARE(drawn(*m_tree), QStringLiteral("Root,Network,Site name"));
    m_tree->setFilterText(QString());

    // Changed back, the item leaves the narrowed tree.
    var("site")->text = QStringLiteral("North Plant");
    m_tree->updateValues();
    QCOMPARE(drawn(*m_tree), QStringLiteral("Root,Pumps,Speed"));
    m_tree->takeBaseline();
    QCOMPARE(drawn(*m_tree), QString());
}

void tst_TreeFilter::baselineAcrossLoads()
{
    // A reload is a new baseline; the filter applies to the new items and
    // their own expansion comes back when it is cleared.
    m_tree->setFilterText(QStringLiteral("speed"));
    var("pump.speed")->value = 9;
    QVERIFY(m_tree->hasChanges());
    load();
    QVERIFY(!m_tree->hasChanges());
    QCOMPARE(drawn(*m_tree), QStringLiteral("Root,Pumps,Speed"));
    m_tree->setFilterText(QString());
    QCOMPARE(state(*m_tree), QStringLiteral("Root+ Show extras Pumps Speed Extras- Service port Network+ Site name Gain Port Key"));

    // A conversion keeps comparing with what was loaded, by name: a value
    // carried over unchanged is not a change.
    var("pump.speed")->value = 4;
    m_tree->takeBaseline();
    QVERIFY(m_tree->convert(QStringLiteral("flt")));
    QCOMPARE(var("pump.speed")->value, 4);
    QVERIFY(!m_tree->hasChanges());
    var("pump.speed")->value = 5;
    QVERIFY(m_tree->hasChanges());
}

QTEST_MAIN(tst_TreeFilter)
#include "tst_treefilter.moc"
