// Converting values between formats with a report of every variable.

#include "conversion.h"
#include "formatstore.h"
#include "opstestutil.h"

#include <QtTest>

Q_DECLARE_METATYPE(VarConversion::Kind)

class tst_Conversion : public QObject
{
    Q_OBJECT

private slots:
    void oneVariable_data();
    void oneVariable();
    void presence();
    void sampleFormats();
    void rawValues();
    void stringIntoAMultiByteEncoding();
};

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
    QTest::newRow("byte to word") << "<byte name=\"v\"/>" << "200" << "<word name=\"v\"/>" << carried << "200 "
                                  << "200 ";
    QTest::newRow("word to byte, no bound checked")
        << "<word name=\"v\"/>" << "300" << "<byte name=\"v\" max=\"255\"/>" << carried << "300 " << "300 ";
    QTest::newRow("selection to integer") << "<byte name=\"v\" select=\"a|b|c\"/>" << "2" << "<word name=\"v\"/>"
                                          << carried << "c" << "2 ";
    QTest::newRow("hh:mm to word") << "<hhmm name=\"v\"/>" << "600" << "<word name=\"v\"/>" << carried << "10:00"
                                   << "600 ";
    QTest::newRow("whole float to word") << "<float name=\"v\"/>" << "5" << "<word name=\"v\"/>" << carried << "5.0 "
                                         << "5 ";
    QTest::newRow("fraction to word") << "<float name=\"v\"/>" << "5.5" << "<word name=\"v\"/>" << altered << "5.5 "
                                      << "0 ";
    QTest::newRow("word to float") << "<word name=\"v\"/>" << "7" << "<float name=\"v\"/>" << carried << "7 "
                                   << "7.0 ";
    QTest::newRow("float to fewer decimals, same number")
        << "<float name=\"v\" format=\"3\"/>" << "1.234" << "<float name=\"v\" format=\"1\"/>" << carried << "1.234 "
        << "1.2 ";
    QTest::newRow("string cut") << "<string name=\"v\" size=\"10\"/>" << "abcdef" << "<string name=\"v\" size=\"4\"/>"
                                << altered << "abcdef" << "abc";
    QTest::newRow("number text to word") << "<string name=\"v\" size=\"8\"/>" << "12" << "<word name=\"v\"/>"
                                         << carried << "12" << "12 ";
    QTest::newRow("text to word") << "<string name=\"v\" size=\"8\"/>" << "x" << "<word name=\"v\"/>" << altered
                                  << "x" << "0 ";
    QTest::newRow("word to string") << "<word name=\"v\"/>" << "42" << "<string name=\"v\" size=\"8\"/>" << carried
                                    << "42 " << "42";
    QTest::newRow("ip to dword") << "<ip name=\"v\"/>" << "167880896" << "<dword name=\"v\"/>" << carried
                                 << "192.168.1.10" << "167880896 ";
}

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
    QCOMPARE(conversionKindName(v.kind), conversionKindName(kind));
    QCOMPARE(v.fromText, fromText);
    QCOMPARE(v.toText, toText);
    // The report describes the values the target really holds now.
    QCOMPARE(target->varText(target->varByName(QStringLiteral("v"))), toText);
}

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
    QCOMPARE(report.count(VarConversion::Carried), 2);
    QCOMPARE(report.count(VarConversion::Dropped), 2);
    QCOMPARE(report.count(VarConversion::Zeroed), 2);
    QCOMPARE(report.count(VarConversion::Altered), 0);
}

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
    QSet<QString> expected;
    for (const ConfFormat *f : {source.get(), target.get()}) {
        for (const ConfVar *v : f->vars) {
            if (v->type != ConfVar::Struct)
                expected.insert(v->name);
        }
    }
    QCOMPARE(names, expected);
    QVERIFY(std::is_sorted(report.vars.begin(), report.vars.end(),
                           [](const VarConversion &a, const VarConversion &b) { return a.name < b.name; }));
    for (const auto kind : {VarConversion::Carried, VarConversion::Dropped, VarConversion::Zeroed})
        QVERIFY2(report.count(kind) > 0, qPrintable(conversionKindName(kind)));

    const auto find = [&report](const QString &name) {
        for (const VarConversion &v : report.vars) {
            if (v.name == name)
                return v;
        }
        return VarConversion();
    };
    QCOMPARE(find(QStringLiteral("device.language")).kind, VarConversion::Dropped);
    QCOMPARE(find(QStringLiteral("net.hostname")).kind, VarConversion::Zeroed);
    QCOMPARE(find(QStringLiteral("device.address")).kind, VarConversion::Carried);
}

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
    QCOMPARE(rawValue(*f->varByName(QStringLiteral("b"))), QVariant(QByteArray("\x01\x02\x03")));
    QCOMPARE(rawValue(*f->varByName(QStringLiteral("a"))), QVariant(qint32(167880896)));
    QCOMPARE(rawValue(*f->varByName(QStringLiteral("h"))), QVariant(qint32(601)));
}

// A string cut to its size in the target's encoding keeps whole characters.
void tst_Conversion::stringIntoAMultiByteEncoding()
{
    const QString e6 = QString::fromUtf8("\xc3\xa9").repeated(6);
    const auto source = makeFormat(QStringLiteral("<string name=\"v\" size=\"16\"/>"), {{QStringLiteral("v"), e6}});
    const auto target = makeFormat(QStringLiteral("<string name=\"v\" size=\"8\"/>"), {}, QStringLiteral("test"),
                                   QStringLiteral("encoding=\"UTF-8\""));
    QVERIFY(source && target);
    QVERIFY(convertValues(*source, *target).ok);
    QCOMPARE(target->varByName(QStringLiteral("v"))->text, e6.left(3));
    QCOMPARE(target->encode().mid(2, 8), QByteArray::fromHex("c3a9c3a9c3a90000"));
}

QTEST_GUILESS_MAIN(tst_Conversion)
#include "tst_conversion.moc"
