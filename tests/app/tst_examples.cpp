/*
 * Loads the sample format descriptions and the sample configuration from the examples folder of
 * the source tree and checks them through ConfTree. Each format must build with no console output,
 * use every variable type, and give each non-structure variable exactly one tree item. The sample
 * file must name exactly its format's variables, in order, and expressions must hide, disable and
 * expand items as values change. Converting to the next format carries values over by name.
 * initTestCase makes the examples folder current so that relative names resolve, and
 * cleanupTestCase restores the previous folder; each test builds its own ConfTree.
 */
#include "conftree.h"
#include "consolecapture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <set>

// The sample format descriptions and the sample configuration that come with
// the program must load cleanly and behave as their descriptions say.
class tst_Examples : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void formatsLoadCleanly_data();
    void formatsLoadCleanly();
    void sampleConfiguration();
    void expressionsFollowValues();
    void conversionToNextVersion();

private:
    // The variable's item is the one whose item type equals VarTypeBase plus the id that varId
    // gives for the name. The first match in traversal order is returned, or null when no item has
    // that type.
    static QTreeWidgetItem *itemOf(ConfTree &tree, const QString &var)
    {
        const int id = tree.format->varId(var);
        for (QTreeWidgetItemIterator it(&tree); *it; ++it)
            if ((*it)->type() == QMyTreeWidgetItem::VarTypeBase + id)
                return *it;
        return nullptr;
    }
    // Group items are told apart by item type 0 and are matched on the label in column 0. The
    // first match in traversal order wins, and null is returned when there is none.
    static QTreeWidgetItem *groupOf(ConfTree &tree, const QString &label)
    {
        for (QTreeWidgetItemIterator it(&tree); *it; ++it)
            if ((*it)->type() == 0 && (*it)->text(0) == label)
                return *it;
        return nullptr;
    }

    // The working directory before initTestCase, so that cleanupTestCase can put it back for
    // whatever runs later in the same process.
    QString m_startDir;
};

void tst_Examples::initTestCase()
{
    m_startDir = QDir::currentPath();
    // KORVANA_SOURCE_DIR is fixed at compile time, so the tests read the examples kept with the
    // sources. Relative names such as "sample-config.xml" below resolve against this folder.
    QVERIFY(QDir::setCurrent(QStringLiteral(KORVANA_SOURCE_DIR "/examples")));
}

void tst_Examples::cleanupTestCase()
{
    QDir::setCurrent(m_startDir);
}

void tst_Examples::formatsLoadCleanly_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("v3") << QStringLiteral("KRC-200_v3");
    QTest::newRow("v4") << QStringLiteral("KRC-200_v4");
}

void tst_Examples::formatsLoadCleanly()
{
    QFETCH(QString, id);
    ConfTree tree;
    bool loaded = false;
    // captureOutput collects whatever loadFormat prints. The next checks can then require silence
    // and show that output as the failure message.
    const QByteArray output = captureOutput([&]() { loaded = tree.loadFormat(id); });
    QVERIFY2(loaded, output.constData());
    // No expression, macro or variable problem is reported while building.
    QVERIFY2(output.trimmed().isEmpty(), output.constData());
    QCOMPARE(tree.formatId, id);
    QVERIFY(tree.format->size <= ConfFormat::MaxDeviceDataSize);

    // Every kind of variable occurs, including selections and arrays.
    std::set<int> types;
    int selections = 0, arrays = 0;
    for (const ConfVar *v : tree.format->vars) {
        types.insert(v->type);
        // Only variables with more than two options count as selections, so a variable with two
        // options does not satisfy the check below.
        if (v->options.size() > 2)
            ++selections;
        // An element of an array is recognised by the bracket in its name, as in
        // "relay[0].setpoint".
        if (v->name.contains(QLatin1Char('[')))
            ++arrays;
    }
    QCOMPARE(types, (std::set<int>{ConfVar::Integer, ConfVar::Hhmm, ConfVar::Ip, ConfVar::Float,
                                   ConfVar::String, ConfVar::Struct, ConfVar::File}));
    QVERIFY(selections > 0);
    QVERIFY(arrays > 0);

    // Every variable is shown by exactly one item (structure records by none).
    std::multiset<int> shown;
    // Subtracting VarTypeBase gives back the number each variable item was created with. The loop
    // below expects that number to equal the variable's offset, and each offset to occur once.
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        if ((*it)->type() >= QMyTreeWidgetItem::VarTypeBase)
            shown.insert((*it)->type() - QMyTreeWidgetItem::VarTypeBase);
    for (const ConfVar *v : tree.format->vars) {
        // Structure records get no item of their own, so they would always count zero here.
        if (v->type == ConfVar::Struct)
            continue;
        QVERIFY2(shown.count(v->offset) == 1, qPrintable(v->name));
    }
}

void tst_Examples::sampleConfiguration()
{
    ConfTree tree;
    QVERIFY(tree.openFile(QStringLiteral("sample-config.xml")));
    // Both item texts and expression-driven states are checked below, so values are refreshed
    // first and expressions after them, as in every test here.
    tree.updateValues();
    tree.updateExpr();
    QCOMPARE(tree.formatId, QStringLiteral("KRC-200_v3"));

    // The sample names every variable of its format, and nothing else.
    QFile file(QStringLiteral("sample-config.xml"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QDomDocument doc;
    QVERIFY(doc.setContent(&file));
    QStringList named;
    // Only top-level Var elements are collected, in document order. The comparison with the
    // format's order therefore checks order as well as membership.
    for (QDomElement e = doc.documentElement().firstChildElement(QStringLiteral("Var")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Var")))
        named << e.attribute(QStringLiteral("name"));
    QStringList expected;
    for (const ConfVar *v : tree.format->vars)
        if (v->type != ConfVar::Struct)
            expected << v->name;
    QCOMPARE(named, expected);

    // Values are read from the format for text, float, time and file variables, but from the
    // item's second column for the IP address, so that its shown form is checked.
    QCOMPARE(tree.format->varByName(QStringLiteral("device.name"))->text, QStringLiteral("Boiler room controller"));
    QCOMPARE(itemOf(tree, QStringLiteral("net.ip"))->text(1), QStringLiteral("192.168.1.50"));
    QCOMPARE(tree.format->varByName(QStringLiteral("relay[0].setpoint"))->fvalue, 21.5f);
    // The hh:mm value is compared with hours times sixty plus minutes: 6 * 60 + 30 = 390 for the
    // time 06:30.
    QCOMPARE(tree.format->varByName(QStringLiteral("schedule[0].on"))->value, 6 * 60 + 30);
    QCOMPARE(tree.format->varByName(QStringLiteral("logo"))->dataLength, 16);
}

void tst_Examples::expressionsFollowValues()
{
    ConfTree tree;
    QVERIFY(tree.openFile(QStringLiteral("sample-config.xml")));
    tree.updateValues();
    tree.updateExpr();

    // Relay 1 is a thermostat, relay 2 runs on the schedule, relay 3 is manual.
    QVERIFY(!itemOf(tree, QStringLiteral("relay[0].setpoint"))->isHidden());
    QVERIFY(itemOf(tree, QStringLiteral("relay[0].pulse"))->isHidden());
    QVERIFY(!itemOf(tree, QStringLiteral("relay[2].pulse"))->isHidden());
    QVERIFY(itemOf(tree, QStringLiteral("relay[2].setpoint"))->isHidden());
    QVERIFY(!groupOf(tree, QStringLiteral("Schedule"))->isHidden());
    QVERIFY(!itemOf(tree, QStringLiteral("schedule[0].on"))->isDisabled());
    QVERIFY(itemOf(tree, QStringLiteral("schedule[5].on"))->isDisabled());
    QVERIFY(!itemOf(tree, QStringLiteral("alarm.phone[1]"))->isHidden());
    QVERIFY(groupOf(tree, QStringLiteral("Relay 1"))->isExpanded());
    QVERIFY(!groupOf(tree, QStringLiteral("Relay 2"))->isExpanded());

    // Static addressing: the address fields are editable until DHCP is chosen.
    QVERIFY(!itemOf(tree, QStringLiteral("net.ip"))->isDisabled());
    QVERIFY(!itemOf(tree, QStringLiteral("net.dns[1]"))->isDisabled());
    // The value is set directly on the variable, and updateExpr is then given that variable's
    // name. The states checked next are those that follow from it.
    tree.format->varByName(QStringLiteral("net.dhcp"))->value = 1;
    tree.updateExpr(QStringLiteral("net.dhcp"));
    QVERIFY(itemOf(tree, QStringLiteral("net.ip"))->isDisabled());
    QVERIFY(itemOf(tree, QStringLiteral("net.dns[1]"))->isDisabled());

    // No relay on the schedule: the schedule disappears.
    tree.format->varByName(QStringLiteral("relay[1].mode"))->value = 0;
    tree.updateExpr(QStringLiteral("relay[1].mode"));
    QVERIFY(groupOf(tree, QStringLiteral("Schedule"))->isHidden());
}

void tst_Examples::conversionToNextVersion()
{
    ConfTree tree;
    QVERIFY(tree.openFile(QStringLiteral("sample-config.xml")));
    // The file variable's bytes are copied before convert, so that they can be compared after the
    // old format has been replaced.
    const QByteArray logo = tree.format->varByName(QStringLiteral("logo"))->data;
    QVERIFY(tree.convert(QStringLiteral("KRC-200_v4")));
    tree.updateValues();
    tree.updateExpr();
    QCOMPARE(tree.formatId, QStringLiteral("KRC-200_v4"));
    const ConfFormat &f = *tree.format;

    // Kept by name; retyped values carried over by the rules of their new type.
    QCOMPARE(f.varByName(QStringLiteral("device.name"))->text, QStringLiteral("Boiler room controller"));
    QCOMPARE(f.varByName(QStringLiteral("device.address"))->value, 12);            // word -> byte
    QCOMPARE(f.varByName(QStringLiteral("net.port"))->value, 502);                 // word -> dword
    QCOMPARE(f.varByName(QStringLiteral("relay[2].pulse"))->fvalue, 5.0f);         // word -> float
    QCOMPARE(f.varByName(QStringLiteral("net.timezone"))->text, QStringLiteral("1")); // byte -> string
    QCOMPARE(f.varByName(QStringLiteral("alarm.phone[0]"))->text, QStringLiteral("+15550100"));
    QCOMPARE(f.varByName(QStringLiteral("relay[0].setpoint"))->fvalue, 21.5f);
    QCOMPARE(f.varByName(QStringLiteral("logo"))->data, logo);
    // Dropped, and new with their zero values.
    QVERIFY(!f.varByName(QStringLiteral("device.language")));
    QVERIFY(!f.varByName(QStringLiteral("net.dns[1]")));
    QCOMPARE(f.varByName(QStringLiteral("relay[0].name"))->text, QString());
    QCOMPARE(f.varByName(QStringLiteral("schedule[11].enabled"))->value, 0);
}

QTEST_MAIN(tst_Examples)
#include "tst_examples.moc"
