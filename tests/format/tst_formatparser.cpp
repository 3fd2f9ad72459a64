/*
 * Checks how ConfFormat::create turns the XML children of a Format element into variables: array
 * and struct name expansion, offsets and sizes with their clamps, attribute parsing, and the
 * limits that make creation fail. Formats come from makeFormat. Accepted layouts must print
 * nothing, and each rejection must print exactly one line and return null. Lookups by name, by
 * offset and for display text are then checked on the created format. There an offset resolves to
 * a value-holding variable, so a struct gives way to the member that shares its offset.
 */
#include "confformat.h"
#include "consolecapture.h"
#include "formattestutil.h"

#include <QtTest>

class TestFormatParser : public QObject
{
    Q_OBJECT

private slots:
    void workedExample();
    void layout_data();
    void layout();
    void rejected_data();
    void rejected();
    void attributes();
    void structNames();
    void lookups();
    void varText_data();
    void varText();
};

void TestFormatParser::workedExample()
{
    auto f = makeFormat(QStringLiteral(
        "<byte name='a'/>"
        "<word name='b[2]'/>"
        "<struct name='s'><dword name='x'/><pad size='2'/><string name='n' size='8'/></struct>"
        "<file name='f' size='100'/>"));
    QVERIFY(f);
    // The default id and encoding; imageSize adds the four bytes of size field and CRC to size.
    QCOMPARE(f->id, QStringLiteral("test"));
    QCOMPARE(f->encoding, QStringLiteral("CP1251"));
    QCOMPARE(f->size, 119);
    QCOMPARE(f->imageSize(), 123);

    // The expected keys are sorted by name, not listed in declaration order, so f comes before s.
    const QStringList order{"a", "b[0]", "b[1]", "f", "s", "s.n", "s.x"};
    QCOMPARE(f->vars.keys(), order);

    struct Row { const char *name; ConfVar::Type type; int offset; int size; };
    // b[2] expands into two words at 1 and 3; s has size 0 and shares offset 5 with s.x; the pad
    // takes 9 and 10, so s.n starts at 11; f starts at 19, and 19 + 100 = 119.
    const Row rows[] = {
        {"a", ConfVar::Integer, 0, 1},   {"b[0]", ConfVar::Integer, 1, 2}, {"b[1]", ConfVar::Integer, 3, 2},
        {"s", ConfVar::Struct, 5, 0},    {"s.x", ConfVar::Integer, 5, 4},  {"s.n", ConfVar::String, 11, 8},
        {"f", ConfVar::File, 19, 100},
    };
    for (const Row &r : rows) {
        const ConfVar *v = f->vars.value(QLatin1String(r.name));
        QVERIFY2(v, r.name);
        QCOMPARE(v->name, QLatin1String(r.name));
        QCOMPARE(v->type, r.type);
        QCOMPARE(v->offset, r.offset);
        QCOMPARE(v->size, r.size);
        // varId maps a name to that variable's offset.
        QCOMPARE(f->varId(QLatin1String(r.name)), r.offset);
    }
    // The pad's bytes belong to no variable.
    QVERIFY(f->varName(9).isEmpty());
    QVERIFY(f->varName(10).isEmpty());
    // An unknown name gives -1.
    QCOMPARE(f->varId(QStringLiteral("nosuch")), -1);
}

// Accepted layouts: one variable's offset and size, and the total size.
void TestFormatParser::layout_data()
{
    QTest::addColumn<QString>("children");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("count");

    // A pad without a size takes one byte, so the total is 1 + 3; comments and text nodes are
    // skipped, and pads create no variable.
    QTest::newRow("only pads") << "<pad/><pad size='3'/><!-- c -->text" << QString() << -1 << -1 << 4 << 0;
    QTest::newRow("array of 3") << "<byte name='x[3]'/>" << "x[2]" << 2 << 1 << 3 << 3;
    // 100 is the largest accepted array dimension.
    QTest::newRow("array of 100") << "<byte name='x[100]'/>" << "x[99]" << 99 << 1 << 100 << 100;
    // Strings are clamped to 255 bytes; a size of 0, a negative size or one that is not a number
    // becomes 1.
    QTest::newRow("string 300") << "<string name='s' size='300'/>" << "s" << 0 << 255 << 255 << 1;
    QTest::newRow("string 0") << "<string name='s' size='0'/>" << "s" << 0 << 1 << 1 << 1;
    QTest::newRow("string -5") << "<string name='s' size='-5'/>" << "s" << 0 << 1 << 1 << 1;
    QTest::newRow("string junk size") << "<string name='s' size='abc'/>" << "s" << 0 << 1 << 1 << 1;
    // Files are clamped to 10240 bytes and raised to 2 so that the two-byte length fits.
    QTest::newRow("file 20000") << "<file name='f' size='20000'/>" << "f" << 0 << 10240 << 10240 << 1;
    QTest::newRow("file 1 has room for its length") << "<file name='f' size='1'/>" << "f" << 0 << 2 << 2 << 1;
    // d takes 0 to 3, s starts at 4 with size 0, s.a sits at 4 and s.b at 5; the count covers d,
    // s, s.a and s.b.
    QTest::newRow("struct after dword") << "<dword name='d'/><struct name='s'><byte name='a'/><word name='b'/></struct>"
                                        << "s.b" << 5 << 2 << 7 << 4;
    QTest::newRow("struct record") << "<dword name='d'/><struct name='s'><byte name='a'/><word name='b'/></struct>"
                                   << "s" << 4 << 0 << 7 << 4;
    // An empty struct takes no bytes, so z also starts at 0.
    QTest::newRow("empty struct") << "<struct name='e'/><byte name='z'/>" << "z" << 0 << 1 << 1 << 2;
    QTest::newRow("nested prefix") << "<struct name='a'><struct name='b'><ip name='c'/></struct></struct>"
                                   << "a.b.c" << 0 << 4 << 4 << 3;
    QTest::newRow("pad size 0") << "<pad size='0'/><hhmm name='t'/>" << "t" << 0 << 2 << 2 << 1;
    // 65531 + 1 = 65532, the largest size accepted.
    QTest::newRow("largest format") << "<pad size='65531'/><byte name='x'/>" << "x" << 65531 << 1 << 65532 << 1;
}

void TestFormatParser::layout()
{
    QFETCH(QString, children);
    QFETCH(QString, name);
    QFETCH(int, offset);
    QFETCH(int, size);
    QFETCH(int, total);
    QFETCH(int, count);

    OutputCapture out;
    auto f = makeFormat(children);
    // An accepted layout prints nothing.
    QCOMPARE(out.finish(), QByteArray()); // accepted silently
    QVERIFY(f);
    QCOMPARE(f->size, total);
    QCOMPARE(f->vars.size(), count);
    // Rows without a name check only the total size and the variable count.
    if (!name.isEmpty()) {
        const ConfVar *v = f->vars.value(name);
        QVERIFY(v);
        QCOMPARE(v->offset, offset);
        QCOMPARE(v->size, size);
    }
}

// Every rejection prints its one line and yields no format.
void TestFormatParser::rejected_data()
{
    QTest::addColumn<QString>("children");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("no name") << "<byte/>" << QByteArray("No 'name' property\n");
    QTest::newRow("no name in struct") << "<struct name='s'><byte/></struct>" << QByteArray("No 'name' property\n");
    // A missing closing bracket is a format error; any other bad content inside the brackets is a
    // dimension error.
    QTest::newRow("x[3") << "<byte name='x[3'/>" << QByteArray("Bad array format\n");
    // Dimensions must lie from 1 to 100; letters, an empty index and a second bracket pair are
    // refused too.
    QTest::newRow("x[0]") << "<byte name='x[0]'/>" << QByteArray("Bad array dim\n");
    QTest::newRow("x[101]") << "<byte name='x[101]'/>" << QByteArray("Bad array dim\n");
    QTest::newRow("x[a]") << "<byte name='x[a]'/>" << QByteArray("Bad array dim\n");
    QTest::newRow("x[2][3]") << "<byte name='x[2][3]'/>" << QByteArray("Bad array dim\n");
    QTest::newRow("x[]") << "<byte name='x[]'/>" << QByteArray("Bad array dim\n");
    QTest::newRow("duplicate") << "<byte name='a'/><word name='a'/>" << QByteArray("Duplicate var name 'a'\n");
    // x[2] already made x[0] and x[1]; x[1] expands to x[0] again, which is the first clash
    // reported.
    QTest::newRow("duplicate element") << "<byte name='x[2]'/><byte name='x[1]'/>" << QByteArray("Duplicate var name 'x[0]'\n");
    QTest::newRow("duplicate member") << "<struct name='s'><byte name='a'/><byte name='a'/></struct>"
                                      << QByteArray("Duplicate var name 's.a'\n");
    QTest::newRow("string without size") << "<string name='s'/>" << QByteArray("No 'size' property\n");
    QTest::newRow("file without size") << "<file name='f'/>" << QByteArray("No 'size' property\n");
    QTest::newRow("int") << "<int name='i'/>" << QByteArray("Bad type 'int'\n");
    // Type tags are matched case-sensitively.
    QTest::newRow("case-sensitive tag") << "<Byte name='b'/>" << QByteArray("Bad type 'Byte'\n");
    QTest::newRow("negative pad") << "<byte name='a'/><pad size='-1'/><byte name='b'/>" << QByteArray("Bad pad size\n");
    QTest::newRow("over 65532 bytes") << "<pad size='65532'/><byte name='x'/>"
                                      << QByteArray("Format too large (more than 65532 bytes)\n");
    // The largest int pad is caught by the same size limit.
    QTest::newRow("huge pad") << "<pad size='2147483647'/>" << QByteArray("Format too large (more than 65532 bytes)\n");
    // 100 elements of 3 × 255 bytes make 76500 bytes.
    QTest::newRow("arrays of big strings") << "<struct name='s[100]'><string name='t' size='255'/><string name='u' size='255'/><string name='v' size='255'/></struct>"
                                           << QByteArray("Format too large (more than 65532 bytes)\n");
    // Empty structs add no bytes, so only the variable-count limit stops four nested dimensions of
    // 100.
    QTest::newRow("nested empty struct arrays")
        << "<struct name='a[100]'><struct name='b[100]'><struct name='c[100]'><struct name='d[100]'/></struct></struct></struct>"
        << QByteArray("Too many variables\n");
}

void TestFormatParser::rejected()
{
    QFETCH(QString, children);
    QFETCH(QByteArray, message);

    OutputCapture out;
    auto f = makeFormat(children);
    const QByteArray printed = out.finish();
    QVERIFY(!f);
    QCOMPARE(printed, message);
}

void TestFormatParser::attributes()
{
    auto f = makeFormat(QStringLiteral(
        "<bool name='b'/>"
        "<bool name='yn' true='yes' false='no'/>"
        "<byte name='sel' select='a||b'/>"
        "<word name='one' select=''/>"
        "<dword name='d' min='-5' max='x' suffix='ms'/>"
        "<byte name='plain'/>"
        "<float name='f'/>"
        "<float name='g' format='3' min='-1.5' max='2.5' suffix='V'/>"),
        QStringLiteral("encoding='UTF-8'"));
    QVERIFY(f);
    QCOMPARE(f->encoding, QStringLiteral("UTF-8"));

    // Without true and false attributes a bool shows off and on; the options list holds the false
    // text first.
    QCOMPARE(f->vars["b"]->options, QStringList({"off", "on"}));
    QCOMPARE(f->vars["yn"]->options, QStringList({"no", "yes"}));
    // select splits on '|' and keeps empty items, so 'a||b' gives three options and an empty
    // select gives one empty option.
    QCOMPARE(f->vars["sel"]->options, QStringList({"a", "", "b"}));
    QCOMPARE(f->vars["one"]->options, QStringList({""}));
    QVERIFY(f->vars["plain"]->options.isEmpty());

    const ConfVar *d = f->vars["d"];
    QCOMPARE(d->min, -5);
    // A bound that is not a number reads as 0, not as the default.
    QCOMPARE(d->max, 0); // not a number
    QCOMPARE(d->suffix, QStringLiteral("ms"));
    // Missing integer bounds default to the int extremes.
    QCOMPARE(f->vars["plain"]->min, INT_MIN);
    QCOMPARE(f->vars["plain"]->max, INT_MAX);

    const ConfVar *fl = f->vars["f"];
    QCOMPARE(fl->decimals, 1);
    // For floats the default minimum is FLT_MIN, the smallest positive normal value, not the most
    // negative one; the default is one decimal.
    QCOMPARE(fl->fmin, FLT_MIN);
    QCOMPARE(fl->fmax, FLT_MAX);
    const ConfVar *g = f->vars["g"];
    QCOMPARE(g->decimals, 3);
    QCOMPARE(g->fmin, -1.5f);
    QCOMPARE(g->fmax, 2.5f);
    QCOMPARE(g->suffix, QStringLiteral("V"));

    // A fresh format holds zero values.
    for (const ConfVar *v : std::as_const(f->vars)) {
        QCOMPARE(v->value, 0);
        QCOMPARE(v->fvalue, 0.0f);
    }
}

void TestFormatParser::structNames()
{
    auto f = makeFormat(QStringLiteral(
        "<struct name='s[2]'><byte name='x'/><word name='y'/></struct>"
        "<struct name='t'><byte name='x'/></struct>"));
    QVERIFY(f);
    // Each element of s takes 3 bytes, so s[1] starts at 3 and t at 6.
    QCOMPARE(f->vars.keys(), QStringList({"s[0]", "s[0].x", "s[0].y", "s[1]", "s[1].x", "s[1].y", "t", "t.x"}));
    QCOMPARE(f->vars["s[1]"]->offset, 3);
    QCOMPARE(f->vars["s[1].y"]->offset, 4);
    QCOMPARE(f->vars["t.x"]->offset, 6);
}

void TestFormatParser::lookups()
{
    auto f = makeFormat(QStringLiteral(
        "<struct name='s'><byte name='first'/></struct>"
        "<float name='f'/><string name='str' size='10'/><file name='blob' size='10'/><float name='big'/>"));
    QVERIFY(f);

    // A structure shares its offset with its first member; ids name the member.
    QCOMPARE(f->varName(0), QStringLiteral("s.first"));
    // var looks up by offset the same variable that varName names.
    QCOMPARE(f->var(0), f->vars["s.first"]);
    QCOMPARE(f->varId(QStringLiteral("s")), 0);
    // -1 and 100 fall outside every variable; the variables here end at offset 28.
    QVERIFY(f->varName(-1).isEmpty());
    QVERIFY(!f->var(100));

    f->vars["f"]->fvalue = -2.7f;
    f->vars["str"]->text = QStringLiteral("abc");
    f->vars["blob"]->data = QByteArray(5, 'x');
    f->vars["blob"]->dataLength = 5;
    f->vars["s.first"]->value = -7;
    f->vars["big"]->fvalue = 3e38f;
    // varValue gives a number for any type: floats truncate toward zero, strings give their
    // length, files their dataLength, and structs and unknown names 0.
    QCOMPARE(f->varValue(QStringLiteral("f")), -2);
    QCOMPARE(f->varValue(QStringLiteral("str")), 3);
    QCOMPARE(f->varValue(QStringLiteral("blob")), 5);
    QCOMPARE(f->varValue(QStringLiteral("s.first")), -7);
    QCOMPARE(f->varValue(QStringLiteral("s")), 0);
    QCOMPARE(f->varValue(QStringLiteral("nosuch")), 0);
    // A float past the int range is clamped to INT_MAX.
    QCOMPARE(f->varValue(QStringLiteral("big")), INT_MAX);

    // valueText takes an offset, not a name.
    QCOMPARE(f->valueText(f->varId(QStringLiteral("str"))), QStringLiteral("abc"));
    // A file shows its length in bytes.
    QCOMPARE(f->valueText(f->varId(QStringLiteral("blob"))), QStringLiteral("5 bytes"));
    QVERIFY(f->valueText(1000).isEmpty());
    QVERIFY(f->varText(nullptr).isEmpty());
}

void TestFormatParser::varText_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<int>("value");
    QTest::addColumn<float>("fvalue");
    QTest::addColumn<QString>("text");

    // Without a suffix the number is still followed by a space.
    QTest::newRow("byte no suffix") << "<byte name='v'/>" << 5 << 0.0f << "5 ";
    QTest::newRow("word suffix") << "<word name='v' suffix='ms'/>" << 300 << 0.0f << "300 ms";
    QTest::newRow("dword negative") << "<dword name='v'/>" << -12 << 0.0f << "-12 ";
    QTest::newRow("bool on") << "<bool name='v'/>" << 1 << 0.0f << "on";
    QTest::newRow("bool 2") << "<bool name='v'/>" << 2 << 0.0f << "???";
    QTest::newRow("select negative") << "<byte name='v' select='a|b'/>" << -1 << 0.0f << "???";
    // A select shows only the option; its suffix is not appended.
    QTest::newRow("select") << "<byte name='v' select='a|b' suffix='x'/>" << 1 << 0.0f << "b";
    QTest::newRow("hhmm 0") << "<hhmm name='v'/>" << 0 << 0.0f << "00:00";
    // hhmm counts minutes: 1439 = 23 × 60 + 59.
    QTest::newRow("hhmm 1439") << "<hhmm name='v'/>" << 1439 << 0.0f << "23:59";
    // 167880896 is 0x0A01A8C0; the low byte is printed first, giving 192.
    QTest::newRow("ip") << "<ip name='v'/>" << 167880896 << 0.0f << "192.168.1.10";
    QTest::newRow("ip high octet") << "<ip name='v'/>" << -939524086 << 0.0f << "10.0.0.200";
    QTest::newRow("float 2 decimals") << "<float name='v' format='2' suffix='C'/>" << 0 << 21.5f << "21.50 C";
    QTest::newRow("float default") << "<float name='v'/>" << 0 << 3.14159f << "3.1 ";
    QTest::newRow("struct") << "<struct name='v'/>" << 0 << 0.0f << "";
}

void TestFormatParser::varText()
{
    QFETCH(QString, element);
    QFETCH(int, value);
    QFETCH(float, fvalue);
    QFETCH(QString, text);

    // The trailing byte w gives an empty struct v a neighbour that shares its offset.
    auto f = makeFormat(element + QStringLiteral("<byte name='w'/>"));
    QVERIFY(f);
    ConfVar *v = f->vars["v"];
    v->value = value;
    v->fvalue = fvalue;
    QCOMPARE(f->varText(v), text);
    // valueText resolves an offset to the value-holding variable there, which for the empty struct
    // is w, so the struct row is checked only through varText.
    if (v->type != ConfVar::Struct)
        QCOMPARE(f->valueText(v->offset), text);
}

QTEST_GUILESS_MAIN(TestFormatParser)
#include "tst_formatparser.moc"
