// Converting values between formats with a report of every variable.

#include "conversion.h"
#include "formatstore.h"
#include "naturalorder.h"
#include "opstestutil.h"

#include <QtTest>

// Registered so Kind and Range can be QTest data column types.
Q_DECLARE_METATYPE(VarConversion::Kind)
Q_DECLARE_METATYPE(VarConversion::Range)

class tst_Conversion : public QObject
{
    Q_OBJECT

private slots:
    void oneVariable_data();
    void oneVariable();
    void presence();
    void zeroedOutOfRange_data();
    void zeroedOutOfRange();
    void order_data();
    void order();
    void sampleFormats();
    void rawValues();
    void stringIntoAMultiByteEncoding();
};

// Each row converts a single v. The kind is Altered whenever the type, the option texts or the
// unit change. It is Carried when only the bounds, a string's room or the shown decimals differ.
// fromText and toText are the displays before and after.
void tst_Conversion::oneVariable_data()
{
    QTest::addColumn<QString>("from");     // declaration of v in the source
    QTest::addColumn<QString>("value");    // its value, as a configuration file writes it
    QTest::addColumn<QString>("to");       // declaration of v in the target
    QTest::addColumn<VarConversion::Kind>("kind");
    QTest::addColumn<QString>("fromText");
    QTest::addColumn<QString>("toText");

    const auto carried = VarConversion::Carried;
    const auto altered = VarConversion::Altered;
    // Another type is a change even where the number is kept: the tree marks
    // it, and the value means something else now.
    QTest::newRow("byte to word") << "<byte name=\"v\"/>" << "200" << "<word name=\"v\"/>" << altered << "200 "
                                  << "200 ";
    QTest::newRow("byte with a unit to word") << "<byte name=\"v\" suffix=\"h\"/>" << "5" << "<word name=\"v\"/>"
                                              << altered << "5 h" << "5 ";
    // 300 lands in a byte declared max 255 and still shows "300 ", so the converted value is
    // neither clamped nor rejected.
    QTest::newRow("word to byte, no bound checked")
        << "<word name=\"v\"/>" << "300" << "<byte name=\"v\" max=\"255\"/>" << altered << "300 " << "300 ";
    // The stored index 2 shows as the third option "c" in the source, and as the plain number in
    // the target.
    QTest::newRow("selection to integer") << "<byte name=\"v\" select=\"a|b|c\"/>" << "2" << "<word name=\"v\"/>"
                                          << altered << "c" << "2 ";
    QTest::newRow("other option texts") << "<byte name=\"v\" select=\"a|b\"/>" << "1"
                                        << "<byte name=\"v\" select=\"a|x\"/>" << altered << "b" << "x";
    QTest::newRow("other unit") << "<word name=\"v\" suffix=\"s\"/>" << "5" << "<word name=\"v\" suffix=\"min\"/>"
                                << altered << "5 s" << "5 min";
    // The hh:mm value 600 shows as "10:00". As a word, the number 600 is kept.
    QTest::newRow("hh:mm to word") << "<hhmm name=\"v\"/>" << "600" << "<word name=\"v\"/>" << altered << "10:00"
                                   << "600 ";
    QTest::newRow("whole float to word") << "<float name=\"v\"/>" << "5" << "<word name=\"v\"/>" << altered << "5.0 "
                                         << "5 ";
    // A float with a fraction becomes 0 as a word, not 5. The compare rows follow the same rule.
    QTest::newRow("fraction to word") << "<float name=\"v\"/>" << "5.5" << "<word name=\"v\"/>" << altered << "5.5 "
                                      << "0 ";
    QTest::newRow("word to float") << "<word name=\"v\"/>" << "7" << "<float name=\"v\"/>" << altered << "7 "
                                   << "7.0 ";
    // Into a room of 4, "abcdef" keeps three characters.
    QTest::newRow("string cut") << "<string name=\"v\" size=\"10\"/>" << "abcdef" << "<string name=\"v\" size=\"4\"/>"
                                << altered << "abcdef" << "abc";
    QTest::newRow("number text to word") << "<string name=\"v\" size=\"8\"/>" << "12" << "<word name=\"v\"/>"
                                         << altered << "12" << "12 ";
    // Text that is no number becomes 0 in a word.
    QTest::newRow("text to word") << "<string name=\"v\" size=\"8\"/>" << "x" << "<word name=\"v\"/>" << altered
                                  << "x" << "0 ";
    QTest::newRow("word to string") << "<word name=\"v\"/>" << "42" << "<string name=\"v\" size=\"8\"/>" << altered
                                    << "42 " << "42";
    QTest::newRow("ip to dword") << "<ip name=\"v\"/>" << "167880896" << "<dword name=\"v\"/>" << altered
                                 << "192.168.1.10" << "167880896 ";
    // The same type: bounds, a string's room and a float's shown digits
    // leave the value as it was.
    QTest::newRow("same type, other bounds") << "<word name=\"v\" min=\"1\" max=\"500\" suffix=\"s\"/>" << "300"
                                             << "<word name=\"v\" max=\"1000\" suffix=\"s\"/>" << carried << "300 s"
                                             << "300 s";
    QTest::newRow("same selection") << "<byte name=\"v\" select=\"a|b\"/>" << "1" << "<byte name=\"v\" select=\"a|b\"/>"
                                    << carried << "b" << "b";
    QTest::newRow("longer string") << "<string name=\"v\" size=\"4\"/>" << "abc" << "<string name=\"v\" size=\"10\"/>"
                                   << carried << "abc" << "abc";
    // The stored 1.234 is kept, and only the display drops to one decimal, so the value counts as
    // Carried.
    QTest::newRow("float to fewer decimals, same number")
        << "<float name=\"v\" format=\"3\"/>" << "1.234" << "<float name=\"v\" format=\"1\"/>" << carried << "1.234 "
        << "1.2 ";
    // The file text "AQID" shows as "3 bytes" on both sides, since the larger room does not change
    // the content.
    QTest::newRow("bigger file") << "<file name=\"v\" size=\"8\"/>" << "AQID" << "<file name=\"v\" size=\"20\"/>"
                                 << carried << "3 bytes" << "3 bytes";
}

// The source gets v from the row, and the target starts empty. convertValues writes into the
// target and reports exactly one entry, for v.
void tst_Conversion::oneVariable()
{
    QFETCH(QString, from);
    QFETCH(QString, value);
    QFETCH(QString, to);
    QFETCH(VarConversion::Kind, kind);
    QFETCH(QString, fromText);
    QFETCH(QString, toText);

    const auto source = makeFormat(from, {{QStringLiteral("v"), value}});
    const auto target = makeFormat(to);
    QVERIFY(source && target);
    const ConversionReport report = convertValues(*source, *target);
    QVERIFY(report.ok);
    QCOMPARE(report.vars.size(), size_t(1));
    const VarConversion &v = report.vars.front();
    QCOMPARE(v.name, QStringLiteral("v"));
    // Kinds are compared by name, so a failure prints readable kinds.
    QCOMPARE(conversionKindName(v.kind), conversionKindName(kind));
    QCOMPARE(v.fromText, fromText);
    QCOMPARE(v.toText, toText);
    // The report describes the values the target really holds now.
    QCOMPARE(target->varText(target->varByName(QStringLiteral("v"))), toText);
}

// Expected lines are in name order. gone, and t (a value in the source but a record in the
// target), are Dropped with an empty toText. new and t.y exist only in the target, so they are
// Zeroed with "0 ". s.x is matched by its dotted path and Carried. Records themselves never get a
// line.
void tst_Conversion::presence()
{
    // Names only on one side, structure records, and a name that is a record
    // on one side and a value on the other.
    const auto source = makeFormat(QStringLiteral("<word name=\"both\"/><word name=\"gone\"/>"
                                                  "<struct name=\"s\"><byte name=\"x\"/></struct>"
                                                  "<word name=\"t\"/>"),
                                   {{QStringLiteral("both"), QStringLiteral("1")},
                                    {QStringLiteral("gone"), QStringLiteral("2")},
                                    {QStringLiteral("s.x"), QStringLiteral("3")},
                                    {QStringLiteral("t"), QStringLiteral("4")}});
    const auto target = makeFormat(QStringLiteral("<word name=\"both\"/><word name=\"new\"/>"
                                                  "<struct name=\"s\"><byte name=\"x\"/></struct>"
                                                  "<struct name=\"t\"><byte name=\"y\"/></struct>"));
    QVERIFY(source && target);
    const ConversionReport report = convertValues(*source, *target);

    QStringList lines;
    for (const VarConversion &v : report.vars)
        lines << QStringLiteral("%1 %2 [%3] [%4]").arg(v.name, conversionKindName(v.kind), v.fromText, v.toText);
    const QStringList expected{
        QStringLiteral("both carried [1 ] [1 ]"),
        QStringLiteral("gone dropped [2 ] []"),
        QStringLiteral("new zeroed [] [0 ]"),
        QStringLiteral("s.x carried [3 ] [3 ]"),
        QStringLiteral("t dropped [4 ] []"),
        QStringLiteral("t.y zeroed [] [0 ]"),
    };
    QCOMPARE(lines, expected);
    // The counts follow the six lines: two each of Carried, Dropped and Zeroed, and none Altered.
    QCOMPARE(report.count(VarConversion::Carried), 2);
    QCOMPARE(report.count(VarConversion::Dropped), 2);
    QCOMPARE(report.count(VarConversion::Zeroed), 2);
    QCOMPARE(report.count(VarConversion::Altered), 0);
}

// n exists only in the target, so it is zeroed. range and bound tell how 0 stands against n's
// declared limits. For example, with min 5, 0 is BelowMinimum with bound "5". With max -1, 0 is
// AboveMaximum with bound "-1". bound stays empty when the value is InRange.
void tst_Conversion::zeroedOutOfRange_data()
{
    QTest::addColumn<QString>("declaration"); // of n, only in the target
    QTest::addColumn<VarConversion::Range>("range");
    QTest::addColumn<QString>("bound");

    const auto within = VarConversion::InRange;
    const auto below = VarConversion::BelowMinimum;
    const auto above = VarConversion::AboveMaximum;
    QTest::newRow("no bounds") << "<byte name=\"n\"/>" << within << "";
    QTest::newRow("minimum 5") << "<word name=\"n\" min=\"5\" max=\"9\"/>" << below << "5";
    QTest::newRow("minimum 0") << "<word name=\"n\" min=\"0\"/>" << within << "";
    QTest::newRow("maximum below 0") << "<word name=\"n\" min=\"-9\" max=\"-1\"/>" << above << "-1";
    // 0 lies under the float minimum 0.1.
    QTest::newRow("float minimum") << "<float name=\"n\" min=\"0.1\"/>" << below << "0.1";
    // A float without a minimum has the smallest positive number as its
    // bound; zero is no fault there.
    QTest::newRow("float without minimum") << "<float name=\"n\"/>" << within << "";
    QTest::newRow("negative float maximum") << "<float name=\"n\" min=\"-5\" max=\"-0.5\"/>" << above << "-0.5";
    // A choice starts at its first option, whatever its bounds say.
    QTest::newRow("selection") << "<byte name=\"n\" select=\"a|b\" min=\"3\"/>" << within << "";
    // A zeroed hh:mm and a zeroed string both count as InRange with no bound.
    QTest::newRow("time") << "<hhmm name=\"n\"/>" << within << "";
    QTest::newRow("string") << "<string name=\"n\" size=\"4\"/>" << within << "";
}

void tst_Conversion::zeroedOutOfRange()
{
    QFETCH(QString, declaration);
    QFETCH(VarConversion::Range, range);
    QFETCH(QString, bound);
    // The source a is 1, while the target's a is declared min 5, so a carried value outside its
    // bounds is present to be judged.
    const auto source = makeFormat(QStringLiteral("<word name=\"a\"/>"), {{QStringLiteral("a"), QStringLiteral("1")}});
    const auto target = makeFormat(QStringLiteral("<word name=\"a\" min=\"5\"/>") + declaration);
    QVERIFY(source && target);
    const ConversionReport report = convertValues(*source, *target);
    QCOMPARE(report.vars.size(), size_t(2));
    // Only a zeroed value is judged: a carried one keeps what it had.
    QCOMPARE(report.vars.at(0).range, VarConversion::InRange);
    // Index 1 is n because "a" sorts before "n".
    const VarConversion &n = report.vars.at(1);
    QCOMPARE(n.name, QStringLiteral("n"));
    QCOMPARE(n.kind, VarConversion::Zeroed);
    QCOMPARE(n.range, range);
    QCOMPARE(n.bound, bound);
}

// fromTree and toTree list names in each side's tree order, and an empty list means no tree.
// expected is the order of report entries.
void tst_Conversion::order_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("fromTree"); // variables in the order each tree shows them
    QTest::addColumn<QStringList>("toTree");
    QTest::addColumn<QStringList>("expected");

    // Twelve names, s[0].on to s[11].on. The target's s[12] gives these twelve, and the source's
    // s[8] adds only names already among them.
    QStringList onTimes;
    for (int i = 0; i < 12; ++i)
        onTimes << QStringLiteral("s[%1].on").arg(i);
    // Without trees, natural order puts b2 before b10 and the array elements in numeric order.
    QTest::newRow("no tree: numbers in numeric order")
        << "<struct name=\"s[8]\"><hhmm name=\"on\"/></struct>"
        << "<byte name=\"b10\"/><byte name=\"b2\"/><struct name=\"s[12]\"><hhmm name=\"on\"/></struct><byte name=\"a\"/>"
        << QStringList() << QStringList() << QStringList{"a", "b2", "b10"} + onTimes;
    // For names on both sides, the target's tree order wins over the source's.
    QTest::newRow("the target's tree")
        << "<byte name=\"a\"/><byte name=\"b\"/><byte name=\"c\"/>" << "<byte name=\"a\"/><byte name=\"b\"/><byte name=\"c\"/>"
        << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"} << QStringList{"c", "a", "b"};
    // A dropped variable stays beside the one it followed in its own tree.
    QTest::newRow("dropped beside their neighbours")
        << "<byte name=\"a\"/><byte name=\"b\"/><byte name=\"c\"/><byte name=\"d\"/>"
        << "<byte name=\"a\"/><byte name=\"c\"/>" << QStringList{"d", "a", "b", "c"} << QStringList{"c", "a"}
        << QStringList{"c", "d", "a", "b"};
    // m and a follow the target's tree. The z[11] elements lie in no tree, so they go after them
    // in numeric order, z[0] to z[10].
    QTest::newRow("not in a tree: after the tree's, numbers in numeric order")
        << "<byte name=\"a\"/>" << "<byte name=\"a\"/><byte name=\"z[11]\"/><byte name=\"m\"/>" << QStringList{"a"}
        << QStringList{"m", "a"} << QStringList{"m", "a", "z[0]", "z[1]", "z[2]", "z[3]", "z[4]", "z[5]", "z[6]",
                                                "z[7]", "z[8]", "z[9]", "z[10]"};
}

// No values are set, so only the names and the trees decide the order given by the four-argument
// convertValues.
void tst_Conversion::order()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, fromTree);
    QFETCH(QStringList, toTree);
    QFETCH(QStringList, expected);
    const auto source = makeFormat(from);
    const auto target = makeFormat(to);
    QVERIFY(source && target);
    QStringList names;
    for (const VarConversion &v : convertValues(*source, *target, fromTree, toTree).vars)
        names << v.name;
    QCOMPARE(names, expected);
}

// Both formats are loaded by id through FormatStore, and the sample configuration is loaded into
// the source. The first loop fails on any name reported twice.
void tst_Conversion::sampleFormats()
{
    // The two shipped variants of one device: every kind occurs, and the
    // report covers every value variable of both formats exactly once.
    const FormatStore store({QStringLiteral(KORVANA_SOURCE_DIR "/examples/confxml")});
    auto source = store.load(QStringLiteral("KRC-200_v3"));
    auto target = store.load(QStringLiteral("KRC-200_v4"));
    QVERIFY(source && target);
    QVERIFY(source->load(QStringLiteral(KORVANA_SOURCE_DIR "/examples/sample-config.xml")));
    const ConversionReport report = convertValues(*source, *target);
    QVERIFY(report.ok);

    QSet<QString> names;
    for (const VarConversion &v : report.vars) {
        QVERIFY2(!names.contains(v.name), qPrintable(v.name));
        names.insert(v.name);
    }
    // Every non-structure variable of both formats, with names on both sides counted once by the
    // set.
    QSet<QString> expected;
    for (const ConfFormat *f : {source.get(), target.get()}) {
        for (const ConfVar *v : f->vars) {
            if (v->type != ConfVar::Struct)
                expected.insert(v->name);
        }
    }
    QCOMPARE(names, expected);
    // Without the trees, in natural name order.
    QVERIFY(std::is_sorted(report.vars.begin(), report.vars.end(),
                           [](const VarConversion &a, const VarConversion &b) { return naturalLess(a.name, b.name); }));
    for (const auto kind : {VarConversion::Carried, VarConversion::Altered, VarConversion::Dropped, VarConversion::Zeroed})
        QVERIFY2(report.count(kind) > 0, qPrintable(conversionKindName(kind)));

    // Returns a copy of the matching entry, or a default VarConversion when the name is missing. A
    // missing name then fails on its kind comparison instead of crashing.
    const auto find = [&report](const QString &name) {
        for (const VarConversion &v : report.vars) {
            if (v.name == name)
                return v;
        }
        return VarConversion();
    };
    QCOMPARE(find(QStringLiteral("device.language")).kind, VarConversion::Dropped);
    QCOMPARE(find(QStringLiteral("net.hostname")).kind, VarConversion::Zeroed);
    QCOMPARE(find(QStringLiteral("net.mask")).kind, VarConversion::Carried);
    // A word that became a byte, a byte with a unit that became a string.
    QCOMPARE(find(QStringLiteral("device.address")).kind, VarConversion::Altered);
    const VarConversion timezone = find(QStringLiteral("net.timezone"));
    QCOMPARE(timezone.kind, VarConversion::Altered);
    // The byte's "1 h" becomes the string "1", so the unit does not pass into the new text.
    QCOMPARE(timezone.fromText, QStringLiteral("1 h"));
    QCOMPARE(timezone.toText, QStringLiteral("1"));
    // The new schedule slots' relay must be 1 to 4.
    const VarConversion relay = find(QStringLiteral("schedule[8].relay"));
    QCOMPARE(relay.kind, VarConversion::Zeroed);
    QCOMPARE(relay.range, VarConversion::BelowMinimum);
    // The bound is the minimum "1", which 0 falls below.
    QCOMPARE(relay.bound, QStringLiteral("1"));
}

// rawValue gives a QVariant in the storage type: qint32 for word, ip and hhmm, float for float,
// QString for string and QByteArray for file.
void tst_Conversion::rawValues()
{
    const auto f = makeFormat(QStringLiteral("<word name=\"i\"/><float name=\"f\"/><string name=\"s\" size=\"8\"/>"
                                             "<file name=\"b\" size=\"8\"/><ip name=\"a\"/><hhmm name=\"h\"/>"),
                              {{QStringLiteral("i"), QStringLiteral("-5")},
                               {QStringLiteral("f"), QStringLiteral("0.25")},
                               {QStringLiteral("s"), QStringLiteral("abc")},
                               {QStringLiteral("b"), QStringLiteral("AQID")},
                               {QStringLiteral("a"), QStringLiteral("167880896")},
                               {QStringLiteral("h"), QStringLiteral("601")}});
    QVERIFY(f);
    QCOMPARE(rawValue(*f->varByName(QStringLiteral("i"))), QVariant(qint32(-5)));
    QCOMPARE(rawValue(*f->varByName(QStringLiteral("f"))), QVariant(0.25f));
    QCOMPARE(rawValue(*f->varByName(QStringLiteral("s"))), QVariant(QStringLiteral("abc")));
    // The file text "AQID" becomes these three bytes, which matches the "3 bytes" display in the
    // conversion rows.
    QCOMPARE(rawValue(*f->varByName(QStringLiteral("b"))), QVariant(QByteArray("\x01\x02\x03")));
    QCOMPARE(rawValue(*f->varByName(QStringLiteral("a"))), QVariant(qint32(167880896)));
    QCOMPARE(rawValue(*f->varByName(QStringLiteral("h"))), QVariant(qint32(601)));
}

// A string cut to its size in the target's encoding keeps whole characters.
void tst_Conversion::stringIntoAMultiByteEncoding()
{
    // Six repetitions of a two-byte UTF-8 sequence make 12 bytes, within the source's room of 16.
    const QString e6 = QString::fromUtf8("\xc3\xa9").repeated(6);
    const auto source = makeFormat(QStringLiteral("<string name=\"v\" size=\"16\"/>"), {{QStringLiteral("v"), e6}});
    // Only the target gets encoding="UTF-8", through makeFormat's attributes. The id and the empty
    // values are passed only to reach that argument.
    const auto target = makeFormat(QStringLiteral("<string name=\"v\" size=\"8\"/>"), {}, QStringLiteral("test"),
                                   QStringLiteral("encoding=\"UTF-8\""));
    QVERIFY(source && target);
    QVERIFY(convertValues(*source, *target).ok);
    // Within a room of 8 the target keeps three of the two-byte characters, 6 bytes. Taking a
    // fourth would fill all 8, and the cut does not split a character.
    QCOMPARE(target->varByName(QStringLiteral("v"))->text, e6.left(3));
    // Bytes 2 to 9 of the encoded data: the three characters fill six, and the rest of the room is
    // zero.
    QCOMPARE(target->encode().mid(2, 8), QByteArray::fromHex("c3a9c3a9c3a90000"));
}

QTEST_GUILESS_MAIN(tst_Conversion)
#include "tst_conversion.moc"
