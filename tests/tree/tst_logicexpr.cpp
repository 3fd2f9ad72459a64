/*
 * Tests that LogicExpr compiles text into a small program and evaluates it against variables of a
 * ConfFormat. initTestCase builds one format from inline XML and gives its variables fixed values.
 * Each compileAndEvaluate row states whether the text compiles and, if so, its truth value, while
 * the console output of create is captured: a rejected text must print an exact parse error (empty
 * text prints nothing), and an accepted one must stay silent. Two further tests pin the compiled
 * bytes and the variable-name list.
 */
#include "logicexpr.h"

#include "confformat.h"
#include "consolecapture.h"

#include <QtTest>

// m_format is built once in initTestCase and shared, read-only, by every row and test that
// follows.
class TestLogicExpr : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void compileAndEvaluate_data();
    void compileAndEvaluate();
    void notEqualFormsCompileAlike();
    void variableNames();

private:
    std::unique_ptr<ConfFormat> m_format;
};

void TestLogicExpr::initTestCase()
{
    QDomDocument doc;
    QVERIFY(doc.setContent(QByteArrayLiteral(
        "<Format>"
        "<byte name='mode'/><byte name='a'/><byte name='b'/><byte name='c'/>"
        "<dword name='neg'/><dword name='x_y.z'/>"
        "<struct name='relay[3]'><byte name='mode'/></struct>"
        "<float name='half'/><float name='minus'/>"
        "<string name='s' size='10'/>"
        "</Format>")));
    m_format = ConfFormat::create(QStringLiteral("t"), doc.documentElement());
    QVERIFY(m_format);
    // The struct declared as relay[3] is reached element by element. QVERIFY2 stops the setup if
    // any of these names is not found.
    const struct { const char *name; int value; } values[] = {
        {"mode", 2}, {"a", 3}, {"b", 4}, {"c", 0}, {"neg", -1}, {"x_y.z", 7}, {"relay[2].mode", 1},
    };
    for (const auto &v : values) {
        ConfVar *var = m_format->varByName(QLatin1String(v.name));
        QVERIFY2(var, v.name);
        var->value = v.value;
    }
    // Floats are set through fvalue and strings through text. The rows on half, minus and s show
    // how these are turned into integers.
    m_format->varByName(QStringLiteral("half"))->fvalue = 0.5f;
    m_format->varByName(QStringLiteral("minus"))->fvalue = -2.9f;
    m_format->varByName(QStringLiteral("s"))->text = QStringLiteral("abc");
}

void TestLogicExpr::compileAndEvaluate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("compiles");
    QTest::addColumn<bool>("value");

    // mode = 2, a = 3, b = 4, c = 0, neg = -1, relay[2].mode = 1, half = 0.5, minus = -2.9, s = "abc"
    QTest::newRow("plain variable") << "mode" << true << true;
    QTest::newRow("zero variable") << "c" << true << false;
    QTest::newRow("bang") << "!mode" << true << false;
    QTest::newRow("not") << "not mode" << true << false;
    QTest::newRow("NOT") << "NOT mode" << true << false;
    QTest::newRow("double negation") << "!!mode" << true << true;
    // With a = 3, both groupings of not give true here, so this row only checks that the form
    // compiles.
    QTest::newRow("not binds tighter than =") << "not a = 0" << true << true;
    QTest::newRow("!=") << "a != 3" << true << false;
    QTest::newRow("ne") << "a ne 3" << true << false;
    QTest::newRow("noteq") << "a noteq 4" << true << true;
    QTest::newRow("NoTeQ") << "a NoTeQ 3" << true << false;
    // Only the single = and the forms !=, ne and noteq (any case) compile. The doubled == and <>
    // are rejected.
    QTest::newRow("doubled equals") << "a == 3" << false << false;
    QTest::newRow("<>") << "a <> 3" << false << false;
    // & binds tighter than |: (3>=1 & 4<5) | 0 is true. In the next row, (3>=4 & 4<5) | 0 is
    // false. In the row after, false | mode(2) is true.
    QTest::newRow("and before or") << "a>=1&b<5|c" << true << true;
    QTest::newRow("and before or, false") << "a>=4&b<5|c" << true << false;
    QTest::newRow("or after false and") << "a>=4&b<5|mode" << true << true;
    QTest::newRow("keywords") << "a ge 1 and b lt 5 or c" << true << true;
    QTest::newRow("gt le") << "a gt 2 AND b le 4" << true << true;
    QTest::newRow("doubled bar") << "a || b" << false << false;
    QTest::newRow("doubled ampersand") << "a && b" << false << false;
    // Binary minus is not an operator, although the unary minus of the following rows is.
    QTest::newRow("subtraction") << "a - 1" << false << false;
    QTest::newRow("minus one") << "neg = -1" << true << true;
    QTest::newRow("minus one, other") << "a = -1" << true << false;
    // -3 > -4, so the minus applies to a alone.
    QTest::newRow("unary minus binds tight") << "-a > -4" << true << true;
    // Comparisons group right: 1 < (2<3) is 1 < 1, false. Left grouping would give true, which the
    // parenthesised row checks. Likewise a = (b = c) is 3 = (4=0), false.
    QTest::newRow("chained less") << "1 < 2 < 3" << true << false;
    QTest::newRow("chained equal groups right") << "a = b = c" << true << false;
    QTest::newRow("parentheses") << "(1 < 2) < 3" << true << true;
    QTest::newRow("brackets and dots") << "relay[2].mode = 1" << true << true;
    QTest::newRow("other element") << "relay[1].mode" << true << false;
    QTest::newRow("underscore and dot") << "x_y.z = 7" << true << true;
    // A name must start with a letter. An underscore or bracket may only follow.
    QTest::newRow("leading underscore") << "_x" << false << false;
    QTest::newRow("leading bracket") << "[a]" << false << false;
    QTest::newRow("names are case-sensitive") << "MODE" << true << false;
    QTest::newRow("unknown name is 0") << "nosuchvar = 0" << true << true;
    QTest::newRow("keyword as name") << "Or = 1" << false << false;
    // Only spaces separate tokens. Tab, line feed and carriage return are rejected.
    QTest::newRow("tab") << "a\t= 3" << false << false;
    QTest::newRow("line feed") << "a =\n3" << false << false;
    QTest::newRow("carriage return") << "a = 3\r" << false << false;
    QTest::newRow("number then name") << "12ab" << false << false;
    // A constant beyond 2147483647 compiles but counts as 0, so "= 0" holds and the constant alone
    // is false.
    QTest::newRow("oversized constant is 0") << "99999999999 = 0" << true << true;
    QTest::newRow("oversized constant alone") << "99999999999" << true << false;
    QTest::newRow("largest constant") << "2147483647 > 0" << true << true;
    // A float is truncated toward zero: 0.5 becomes 0 and -2.9 becomes -2. A string counts as its
    // length, "abc" as 3.
    QTest::newRow("float 0.5 is 0") << "half" << true << false;
    QTest::newRow("float truncates toward zero") << "minus = -2" << true << true;
    QTest::newRow("string is its length") << "s = 3" << true << true;
    QTest::newRow("empty parentheses") << "()" << false << false;
    QTest::newRow("unclosed parenthesis") << "(a" << false << false;
    QTest::newRow("stray close") << "a)" << false << false;
    QTest::newRow("trailing operator") << "a &" << false << false;
    // Blanks only is rejected with a parse error, unlike the empty text, which is rejected
    // silently.
    QTest::newRow("blanks only") << "   " << false << false;
    QTest::newRow("other character") << "a # b" << false << false;
    QTest::newRow("empty text") << "" << false << false;

    // 32 operands with 31 operators fill the 64-instruction program; one more does not fit.
    QStringList operands;
    // 32 c's plus "|mode" make 33 operands and 32 operators, 65 instructions. With one c removed
    // there are 32 and 31, so 63, and the value is true because mode is 2.
    for (int i = 0; i < 32; ++i)
        operands << QStringLiteral("c");
    QTest::newRow("or-chain of 65 instructions") << QString(operands.join('|') + "|mode") << false << false;
    operands.removeLast();
    QTest::newRow("or-chain of 63 instructions") << QString(operands.join('|') + "|mode") << true << true;
    // 63 '!' plus mode is 64 instructions. An odd number of negations of 2 gives false. One more
    // '!' no longer fits.
    QTest::newRow("64 instructions") << QString(QString(63, '!') + "mode") << true << false;
    QTest::newRow("65 instructions") << QString(QString(64, '!') + "mode") << false << false;
    // 100000 nested parentheses or unary minuses must both end in rejection.
    QTest::newRow("too deep parentheses")
        << QString(QString(100000, '(') + "a" + QString(100000, ')')) << false << false;
    QTest::newRow("very long negation") << QString(QString(100000, '-') + "a") << false << false;
}

void TestLogicExpr::compileAndEvaluate()
{
    QFETCH(QString, text);
    QFETCH(bool, compiles);
    QFETCH(bool, value);

    // Everything create prints between here and finish() is collected and compared below.
    OutputCapture capture;
    const std::unique_ptr<LogicExpr> expr = LogicExpr::create(text);
    const QByteArray out = capture.finish();

    QCOMPARE(bool(expr), compiles);
    if (expr) {
        QVERIFY(out.isEmpty());
        QCOMPARE(expr->evaluate(*m_format), value);
        QCOMPARE(expr->evaluate(*m_format), value); // evaluation leaves the program untouched
    } else if (text.isEmpty()) {
        QVERIFY(out.isEmpty());
    } else {
        // The message quotes the text as given and ends with a newline. It is compared in the
        // local 8-bit encoding.
        QCOMPARE(out, QString("LogicExpr: parse error '%1'\n").arg(text).toLocal8Bit());
    }
}

void TestLogicExpr::notEqualFormsCompileAlike()
{
    // The three spellings of not-equal must compile to identical bytes.
    const auto bang = LogicExpr::create(QStringLiteral("a != 3"));
    const auto ne = LogicExpr::create(QStringLiteral("a ne 3"));
    const auto noteq = LogicExpr::create(QStringLiteral("a noteq 3"));
    QVERIFY(bang && ne && noteq);
    const QByteArray expected("\x0e\x0d\x06", 3); // identifier, number, not-equal
    QCOMPARE(bang->program(), expected);
    QCOMPARE(ne->program(), expected);
    QCOMPARE(noteq->program(), expected);
}

void TestLogicExpr::variableNames()
{
    // Operands b, 1, a, b, relay[2].mode and a with operators =, >, !, &, | and | give twelve
    // instructions, matching the 12-byte program below, one byte each.
    const auto expr = LogicExpr::create(QStringLiteral("b = 1 | a > b & !relay[2].mode | a"));
    QVERIFY(expr);
    // Each name is listed once, in order of first appearance. The repeated b and a are not added
    // again.
    QCOMPARE(expr->varNames(), QStringList({"b", "a", "relay[2].mode"}));
    QCOMPARE(expr->program(), QByteArray("\x0e\x0d\x05\x0e\x0e\x07\x0e\x01\x04\x0e\x03\x03", 12));
}

QTEST_GUILESS_MAIN(TestLogicExpr)
#include "tst_logicexpr.moc"
