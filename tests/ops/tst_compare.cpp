// Comparing two configurations by stored values.

#include "compare.h"
#include "opstestutil.h"

#include <QtTest>

namespace {

// Collects the names in `changed` in the order compareConfigurations put them there, so a whole
// list can be checked in one QCOMPARE. A comparison with no changes gives an empty list.
QStringList changedNames(const Comparison &c)
{
    QStringList names;
    for (const ValueDifference &d : c.changed)
        names << d.name;
    return names;
}

} // namespace

// Each slot builds its own formats with makeFormat and fills them from configuration texts, so no
// state carries from one test to the next. The slots then check what compareConfigurations or
// takeValues report.
class tst_Compare : public QObject
{
    Q_OBJECT

private slots:
    void oneFormat_data();
    void oneFormat();
    void differenceCarriesBothSides();
    void twoFormats_data();
    void twoFormats();
    void presenceIsSorted();
    void takeValues_data();
    void takeValues();
};

// Both sides use the same declaration of v, so only the stored value can differ. `differs` says
// whether v must appear in `changed`. Several rows pair values that display alike with stored
// values that are not equal.
void tst_Compare::oneFormat_data()
{
    QTest::addColumn<QString>("decl"); // declaration of v
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("differs");

    QTest::newRow("same word") << "<word name=\"v\"/>" << "7" << "7" << false;
    QTest::newRow("other word") << "<word name=\"v\"/>" << "7" << "8" << true;
    // Both show "1.23 ": the stored numbers still differ.
    QTest::newRow("float beyond shown decimals") << "<float name=\"v\" format=\"2\"/>" << "1.234" << "1.231" << true;
    QTest::newRow("same float") << "<float name=\"v\" format=\"2\"/>" << "1.234" << "1.234" << false;
    // The expected difference shows that compareConfigurations tells -0 from 0. Plain float
    // equality would call them equal.
    QTest::newRow("negative zero") << "<float name=\"v\"/>" << "-0" << "0" << true;
    // Both show "3 bytes".
    QTest::newRow("file, same length") << "<file name=\"v\" size=\"8\"/>" << "AQID" << "AQIE" << true;
    // Identical file contents give no change, while the row before shows that an equal length
    // alone is not enough.
    QTest::newRow("same file") << "<file name=\"v\" size=\"8\"/>" << "AQID" << "AQID" << false;
    // Only letter case differs, so string values are compared case-sensitively.
    QTest::newRow("string") << "<string name=\"v\" size=\"8\"/>" << "ab" << "aB" << true;
    // Both show "???".
    QTest::newRow("selection out of range") << "<byte name=\"v\" select=\"a|b\"/>" << "5" << "6" << true;
    // The two stored integers are one apart.
    QTest::newRow("ip") << "<ip name=\"v\"/>" << "167880896" << "167880897" << true;
}

// Both formats keep the default id "test". The final check confirms that a name on both sides is
// never reported as present on only one.
void tst_Compare::oneFormat()
{
    QFETCH(QString, decl);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, differs);
    const auto first = makeFormat(decl, {{QStringLiteral("v"), a}});
    const auto second = makeFormat(decl, {{QStringLiteral("v"), b}});
    // makeFormat returns null when the XML does not parse or ConfFormat::create fails. This check
    // guards the dereferences below.
    QVERIFY(first && second);
    const Comparison c = compareConfigurations(*first, *second);
    QCOMPARE(changedNames(c), differs ? QStringList{QStringLiteral("v")} : QStringList());
    // With both presence lists empty, identical() must agree exactly with whether `changed` is
    // empty.
    QCOMPARE(c.identical(), !differs);
    QVERIFY(c.onlyInFirst.isEmpty() && c.onlyInSecond.isEmpty());
}

// A difference keeps both raw values and both display texts. Here format="2" rounds 1.234 and
// 1.231 to the same "1.23 V", while the raw floats stay apart.
void tst_Compare::differenceCarriesBothSides()
{
    const QString decl = QStringLiteral("<float name=\"v\" format=\"2\" suffix=\"V\"/>");
    const auto first = makeFormat(decl, {{QStringLiteral("v"), QStringLiteral("1.234")}});
    const auto second = makeFormat(decl, {{QStringLiteral("v"), QStringLiteral("1.231")}});
    const Comparison c = compareConfigurations(*first, *second);
    // There is exactly one entry, which front() below relies on.
    QCOMPARE(c.changed.size(), size_t(1));
    const ValueDifference &d = c.changed.front();
    // A QVariant of a float literal, so the raw value must keep the declared float type and not
    // become a double.
    QCOMPARE(d.first, QVariant(1.234f));
    QCOMPARE(d.second, QVariant(1.231f));
    QCOMPARE(d.firstText, QStringLiteral("1.23 V"));
    QCOMPARE(d.secondText, QStringLiteral("1.23 V"));
}

// v has a different type or size on each side, and the ids X_1 and X_2 give two separate formats.
// The rows show that the second value is read in the first format's type before comparing. For
// example, word 5 against float 5.5 reads 5.5 as 0, and 0 differs from 5.
void tst_Compare::twoFormats_data()
{
    QTest::addColumn<QString>("declA");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("declB");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("differs");

    // 200 fits a byte, so the word's 200 compares as the same number.
    QTest::newRow("byte and word, same number") << "<byte name=\"v\"/>" << "200" << "<word name=\"v\"/>" << "200"
                                                << false;
    QTest::newRow("byte and word, other number") << "<byte name=\"v\"/>" << "200" << "<word name=\"v\"/>" << "300"
                                                 << true;
    // A whole float read as a word keeps its number, so 5 equals 5.
    QTest::newRow("word and whole float") << "<word name=\"v\"/>" << "5" << "<float name=\"v\"/>" << "5" << false;
    // Read as a word, 5.5 is 0.
    QTest::newRow("zero word and fraction") << "<word name=\"v\"/>" << "0" << "<float name=\"v\"/>" << "5.5" << false;
    QTest::newRow("word and fraction") << "<word name=\"v\"/>" << "5" << "<float name=\"v\"/>" << "5.5" << true;
    QTest::newRow("float and word") << "<float name=\"v\"/>" << "5" << "<word name=\"v\"/>" << "5" << false;
    // The string text "12" read as a word is 12, equal to the word's 12.
    QTest::newRow("number and text") << "<word name=\"v\"/>" << "12" << "<string name=\"v\" size=\"8\"/>" << "12"
                                     << false;
    // Cut to the first format's room before comparing.
    QTest::newRow("longer string") << "<string name=\"v\" size=\"4\"/>" << "abc"
                                   << "<string name=\"v\" size=\"10\"/>" << "abcdef" << false;
    // Cut to the 4-byte room, "abcdef" becomes "abc", as in the row above, and "abc" differs from
    // "abd".
    QTest::newRow("other string") << "<string name=\"v\" size=\"4\"/>" << "abd" << "<string name=\"v\" size=\"10\"/>"
                                  << "abcdef" << true;
    // Same type and room: compared as stored, not through a file's text.
    QTest::newRow("float digits beyond a file's text")
        << "<float name=\"v\"/>" << "1.0000001" << "<float name=\"v\" format=\"3\"/>" << "1.0000002" << true;
}

// Besides the changed list, this checks that the comparison leaves the second format as it was. It
// compares v's text before and after the call, and v's type against a freshly built format from
// declB.
void tst_Compare::twoFormats()
{
    QFETCH(QString, declA);
    QFETCH(QString, a);
    QFETCH(QString, declB);
    QFETCH(QString, b);
    QFETCH(bool, differs);
    const auto first = makeFormat(declA, {{QStringLiteral("v"), a}}, QStringLiteral("X_1"));
    const auto second = makeFormat(declB, {{QStringLiteral("v"), b}}, QStringLiteral("X_2"));
    QVERIFY(first && second);
    // The text is taken before comparing, so it can show afterwards that converting for the
    // comparison wrote nothing back into the second format.
    const QString before = second->varText(second->varByName(QStringLiteral("v")));
    const Comparison c = compareConfigurations(*first, *second);
    QCOMPARE(changedNames(c), differs ? QStringList{QStringLiteral("v")} : QStringList());
    // Neither input changes.
    QCOMPARE(second->varText(second->varByName(QStringLiteral("v"))), before);
    // A new format from declB has v's declared type. A retyped variable in `second` would fail
    // here.
    QCOMPARE(second->varByName(QStringLiteral("v"))->type, makeFormat(declB)->varByName(QStringLiteral("v"))->type);
    // The recorded second value is the second variable's own raw value. In "word and fraction"
    // that is the float 5.5, not the 0 it becomes when read as a word.
    if (differs) // the second raw value is the second format's own
        QCOMPARE(c.changed.front().second, rawValue(*second->varByName(QStringLiteral("v"))));
}

// The names are declared out of order, yet `changed` and both presence lists come back sorted by
// name. z and m exist as words on both sides with values 1 and 2. Unset variables still count for
// presence.
void tst_Compare::presenceIsSorted()
{
    const auto first = makeFormat(QStringLiteral("<word name=\"z\"/><word name=\"b\"/><word name=\"m\"/>"
                                                 "<struct name=\"s\"><byte name=\"x\"/></struct><word name=\"t\"/>"),
                                  {{QStringLiteral("z"), QStringLiteral("1")}, {QStringLiteral("m"), QStringLiteral("1")}});
    const auto second = makeFormat(QStringLiteral("<word name=\"y\"/><word name=\"a\"/><word name=\"m\"/>"
                                                  "<word name=\"z\"/><struct name=\"t\"><byte name=\"u\"/></struct>"),
                                   {{QStringLiteral("z"), QStringLiteral("2")}, {QStringLiteral("m"), QStringLiteral("2")}});
    QVERIFY(first && second);
    const Comparison c = compareConfigurations(*first, *second);
    // z is declared before m, but m sorts first.
    QCOMPARE(changedNames(c), (QStringList{QStringLiteral("m"), QStringLiteral("z")}));
    // Structure records are not values; "t" is a record in the second.
    QCOMPARE(c.onlyInFirst, (QStringList{QStringLiteral("b"), QStringLiteral("s.x"), QStringLiteral("t")}));
    // Members appear by their full dotted path, so "t.u" sorts between "a" and "y" as a whole
    // string.
    QCOMPARE(c.onlyInSecond, (QStringList{QStringLiteral("a"), QStringLiteral("t.u"), QStringLiteral("y")}));
    QVERIFY(!c.identical());
}

// The target always holds a=1, b="here", c=3 (see takeValues). Each row names what to copy from
// another format and gives the three texts expected afterwards. A word's text ends in a space
// where no unit follows, hence "1 ".
void tst_Compare::takeValues_data()
{
    QTest::addColumn<QString>("declFrom");
    QTest::addColumn<QStringList>("valuesFrom"); // name=value
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("expected"); // texts of a, b, c afterwards, joined by "|"

    const QString same = QStringLiteral("<word name=\"a\"/><string name=\"b\" size=\"8\"/><word name=\"c\"/>");
    // name=value texts, split at the first '=' in takeValues.
    const QStringList values{"a=7", "b=from", "c=9"};
    QTest::newRow("one of three") << same << values << QStringList{"b"} << "1 |from|3 ";
    QTest::newRow("all") << same << values << QStringList{"a", "b", "c"} << "7 |from|9 ";
    // An empty name list copies nothing.
    QTest::newRow("none") << same << values << QStringList() << "1 |here|3 ";
    // Names one side lacks, and structure records, change nothing.
    QTest::newRow("unknown here") << same << values << QStringList{"x"} << "1 |here|3 ";
    // This source has no b, and s is a structure record, so neither name changes the target.
    QTest::newRow("missing there or a record")
        << QStringLiteral("<word name=\"a\"/><struct name=\"s\"><byte name=\"x\"/></struct>") << values
        << QStringList{"b", "s"} << "1 |here|3 ";
    // Another variant's types, by the conversion rules: 7.5 read as a word
    // is 0, a number into a string is its text, "9x" as a word is 0.
    QTest::newRow("other types")
        << QStringLiteral("<float name=\"a\"/><word name=\"b\"/><string name=\"c\" size=\"3\"/>")
        << QStringList{"a=7.5", "b=8", "c=9x"} << QStringList{"a", "b", "c"} << "0 |8|0 ";
}

// The source's XML is taken before and after the call, to show that takeValues only reads from it.
void tst_Compare::takeValues()
{
    QFETCH(QString, declFrom);
    QFETCH(QStringList, valuesFrom);
    QFETCH(QStringList, names);
    QFETCH(QString, expected);
    const auto into = makeFormat(QStringLiteral("<word name=\"a\"/><string name=\"b\" size=\"8\"/><word name=\"c\"/>"),
                                 {{"a", "1"}, {"b", "here"}, {"c", "3"}}, QStringLiteral("X_1"));
    Values fromValues;
    for (const QString &v : valuesFrom)
        fromValues.append({v.section(QLatin1Char('='), 0, 0), v.section(QLatin1Char('='), 1)});
    const auto from = makeFormat(declFrom, fromValues, QStringLiteral("X_2"));
    QVERIFY(into && from);
    const QString fromBefore = from->toXml().toString();

    ::takeValues(*from, *into, names);
    QStringList texts;
    // The names are fixed because the target is always declared with a, b and c.
    for (const char *name : {"a", "b", "c"})
        texts << into->varText(into->varByName(QLatin1String(name)));
    QCOMPARE(texts.join(QLatin1Char('|')), expected);
    QCOMPARE(from->toXml().toString(), fromBefore);
}

QTEST_GUILESS_MAIN(tst_Compare)
#include "tst_compare.moc"
