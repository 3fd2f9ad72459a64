// The enabled and hidden states the tree shows: an item is enabled when its
// own expression holds and every ancestor is enabled, whichever path (full or
// selective re-evaluation, reloading a file) brought the tree there.

#include "conftree.h"

#include "treetestutil.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <array>
#include <functional>
#include <vector>

namespace {

// GP (enabled while a) holds P (enabled while b), which holds C (enabled
// while c) and C2 (no expression of its own).
const char nestedDocument[] = R"(<Formats id="nest">
<Format>
  <byte name="a"/>
  <byte name="b"/>
  <byte name="c"/>
</Format>
<Tree name="Root">
  <Group name="GP" enabled="a">
    <Group name="P" enabled="b">
      <Var var="c" name="C" enabled="c"/>
      <Var var="c" name="C2"/>
    </Group>
  </Group>
</Tree>
</Formats>
)";

// The labels of the disabled items, in tree order.
QString disabledLabels(ConfTree &tree)
{
    QStringList labels;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        if ((*it)->isDisabled())
            labels << (*it)->text(0);
    }
    return labels.join(QLatin1Char(' '));
}

// Runs a script of steps: "x=N" sets variable x behind the tree's back,
// "x" re-evaluates the readers of x (as an edit does), "*" re-evaluates all.
void run(ConfTree &tree, const QString &script)
{
    for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype eq = step.indexOf(QLatin1Char('='));
        if (step == QLatin1String("*"))
            tree.updateExpr();
        else if (eq < 0)
            tree.updateExpr(step);
        else
            tree.format->varByName(step.left(eq))->value = step.mid(eq + 1).toInt();
    }
}

// ---------------------------------------------------------------------------
// Generated trees over four byte variables v0..v3, for comparing both
// evaluation paths with a model of the rule.

constexpr int GenVars = 4;
using Values = std::array<int, GenVars>;

struct GenExpr
{
    const char *text; // as written in the document (unescaped)
    std::function<bool(const Values &)> holds;
};

// Index 0 is "no expression"; it is drawn more often than the others.
const std::vector<GenExpr> &genExprs()
{
    static const std::vector<GenExpr> exprs = {
        {"", [](const Values &) { return true; }},
        {"v0", [](const Values &v) { return v[0] != 0; }},
        {"not v1", [](const Values &v) { return v[1] == 0; }},
        {"v0 and v2", [](const Values &v) { return v[0] != 0 && v[2] != 0; }},
        {"v1 = 2", [](const Values &v) { return v[1] == 2; }},
        {"v2 or v3 > 1", [](const Values &v) { return v[2] != 0 || v[3] > 1; }},
        {"v3 < 2", [](const Values &v) { return v[3] < 2; }},
        {"v0 != v1", [](const Values &v) { return v[0] != v[1]; }},
    };
    return exprs;
}

struct GenNode
{
    int parent = -1; // index of the parent node; -1 for the root
    bool group = true;
    int enabled = 0; // index into genExprs()
    int visible = 0;
};

int drawExpr(QRandomGenerator &random)
{
    const int n = int(genExprs().size());
    return random.bounded(3) == 0 ? 0 : 1 + random.bounded(n - 1);
}

// Appends a group with a random subtree; nodes are kept in tree (pre-)order.
void genGroup(QRandomGenerator &random, std::vector<GenNode> &nodes, int parent, int depth, QString &xml)
{
    const int self = int(nodes.size());
    GenNode node;
    node.parent = parent;
    node.enabled = drawExpr(random);
    node.visible = random.bounded(3) == 0 ? drawExpr(random) : 0;
    nodes.push_back(node);

    const auto attributes = [](const GenNode &n) {
        const auto attribute = [](const char *name, int expr) {
            const QString text = QString::fromLatin1(genExprs()[size_t(expr)].text).toHtmlEscaped();
            return expr ? QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name), text) : QString();
        };
        return attribute("enabled", n.enabled) + attribute("visible", n.visible);
    };
    xml += QStringLiteral("<%1 name=\"n%2\"%3>\n")
               .arg(parent < 0 ? QStringLiteral("Tree") : QStringLiteral("Group"))
               .arg(self)
               .arg(attributes(node));
    const int children = random.bounded(5);
    for (int i = 0; i < children && nodes.size() < 40; ++i) {
        if (depth < 5 && random.bounded(5) < 2) {
            genGroup(random, nodes, self, depth + 1, xml);
            continue;
        }
        GenNode leaf;
        leaf.parent = self;
        leaf.group = false;
        leaf.enabled = drawExpr(random);
        leaf.visible = random.bounded(3) == 0 ? drawExpr(random) : 0;
        xml += QStringLiteral("<Var var=\"v%1\" name=\"n%2\"%3/>\n")
                   .arg(random.bounded(GenVars))
                   .arg(nodes.size())
                   .arg(attributes(leaf));
        nodes.push_back(leaf);
    }
    xml += parent < 0 ? QStringLiteral("</Tree>\n") : QStringLiteral("</Group>\n");
}

// Compares every item with the rule; empty when all agree.
QString checkAgainstRule(ConfTree &tree, const std::vector<GenNode> &nodes, const Values &values)
{
    std::vector<bool> enabled(nodes.size());
    size_t i = 0;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it, ++i) {
        if (i >= nodes.size())
            return QStringLiteral("more items than nodes");
        const GenNode &node = nodes[i];
        const bool parentEnabled = node.parent < 0 || enabled[size_t(node.parent)];
        enabled[i] = parentEnabled && genExprs()[node.enabled].holds(values);
        const bool shown = genExprs()[node.visible].holds(values);
        if ((*it)->text(0) != QStringLiteral("n%1").arg(i))
            return QStringLiteral("item %1 is %2").arg(i).arg((*it)->text(0));
        if ((*it)->isDisabled() == enabled[i])
            return QStringLiteral("n%1 shows %2").arg(i).arg(enabled[i] ? "disabled" : "enabled");
        if ((*it)->isHidden() == shown)
            return QStringLiteral("n%1 is %2").arg(i).arg(shown ? "hidden" : "shown");
    }
    return i == nodes.size() ? QString() : QStringLiteral("fewer items than nodes");
}

} // namespace

class TestTreeState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void nestedGroups_data();
    void nestedGroups();
    void fileOpenUnderDisabledGroup();
    void selectiveAndFullFollowTheRule();

private:
    QTemporaryDir m_dir;
};

void TestTreeState::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QVERIFY(QDir().mkdir("confxml"));
    QVERIFY(writeFile("confxml/nest.xml", nestedDocument));
}

void TestTreeState::nestedGroups_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("disabled");

    // The tree is loaded with a = b = c = 0: everything below Root disabled.
    QTest::newRow("as loaded") << "" << "GP P C C2";
    QTest::newRow("parent toggled under disabled grandparent")
        << "b=1 c=1 * b=0 b b=1 b" << "GP P C C2";
    QTest::newRow("the same, then a full pass")
        << "b=1 c=1 * b=0 b b=1 b *" << "GP P C C2";
    QTest::newRow("grandparent enabled again") << "b=1 c=1 * b=0 b b=1 b a=1 a" << "";
    QTest::newRow("parent disabled") << "a=1 b=1 c=1 * b=0 b" << "P C C2";
    QTest::newRow("parent enabled again") << "a=1 b=1 c=1 * b=0 b b=1 b" << "";
    QTest::newRow("child keeps its own state") << "a=1 b=1 * a=0 a a=1 a" << "C";
    QTest::newRow("child changed under disabled parent") << "a=1 * c=1 c" << "P C C2";
    QTest::newRow("child changed, then parent enabled") << "a=1 * c=1 c b=1 b" << "";
}

void TestTreeState::nestedGroups()
{
    QFETCH(QString, script);
    QFETCH(QString, disabled);

    ConfTree tree;
    QVERIFY(tree.loadFormat("nest"));
    run(tree, script);
    QCOMPARE(disabledLabels(tree), disabled);
}

void TestTreeState::fileOpenUnderDisabledGroup()
{
    // What File|Open does: load the file's format afresh, then its values,
    // then refresh texts and states.
    QVERIFY(writeFile("values.xml", R"(<Configuration id="nest">
<Var name="a" value="0"/>
<Var name="b" value="1"/>
<Var name="c" value="1"/>
</Configuration>
)"));
    ConfTree tree;
    QVERIFY(tree.loadFormat("nest"));
    QVERIFY(tree.openFile("values.xml"));
    tree.updateValues();
    tree.updateExpr();
    QCOMPARE(disabledLabels(tree), QString("GP P C C2"));

    run(tree, "a=1 a");
    QCOMPARE(disabledLabels(tree), QString());
}

void TestTreeState::selectiveAndFullFollowTheRule()
{
    // One tree is only ever updated the way an edit updates it, the other by
    // full passes; after every step both must show what the rule says.
    constexpr quint32 firstSeed = 1000;
    constexpr int trees = 60;
    constexpr int steps = 25;
    for (quint32 seed = firstSeed; seed < firstSeed + trees; ++seed) {
        QRandomGenerator random(seed);
        std::vector<GenNode> nodes;
        QString tree;
        genGroup(random, nodes, -1, 0, tree);
        QString document = QStringLiteral("<Formats id=\"gen\">\n<Format>\n");
        for (int v = 0; v < GenVars; ++v)
            document += QStringLiteral("<byte name=\"v%1\"/>\n").arg(v);
        document += QStringLiteral("</Format>\n") + tree + QStringLiteral("</Formats>\n");
        QVERIFY(writeFile("confxml/gen.xml", document.toUtf8()));

        ConfTree selective;
        ConfTree full;
        QVERIFY(selective.loadFormat("gen"));
        QVERIFY(full.loadFormat("gen"));
        Values values{};
        const auto set = [&](int v, int value) {
            values[size_t(v)] = value;
            const QString name = QStringLiteral("v%1").arg(v);
            selective.format->varByName(name)->value = value;
            full.format->varByName(name)->value = value;
        };

        for (int step = 0; step <= steps; ++step) {
            const QString where = QStringLiteral("seed %1, step %2: ").arg(seed).arg(step);
            QString fault = checkAgainstRule(selective, nodes, values);
            QVERIFY2(fault.isEmpty(), qPrintable(where + "selective: " + fault));
            fault = checkAgainstRule(full, nodes, values);
            QVERIFY2(fault.isEmpty(), qPrintable(where + "full: " + fault));

            if (random.bounded(5) == 0) {
                // Several values at once, as a file or a device brings them.
                for (int n = 1 + random.bounded(GenVars); n > 0; --n)
                    set(random.bounded(GenVars), random.bounded(4));
                selective.updateExpr();
            } else {
                const int v = random.bounded(GenVars);
                set(v, random.bounded(4));
                selective.updateExpr(QStringLiteral("v%1").arg(v));
            }
            full.updateExpr();
        }
    }
}

QTEST_MAIN(TestTreeState)
#include "tst_treestate.moc"
