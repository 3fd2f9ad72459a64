/*
 * Drives ConfFormat::setVarText over formats holding a variable of each kind. Each row checks
 * whether the text is accepted, what varText shows afterwards and the exact reason given on
 * refusal. A refused call leaves the variable at its earlier value, which in a fresh format is
 * zero or the first option. String rows also check the bytes encode writes, and file rows read
 * real files written into a temporary directory.
 */
#include "confformat.h"
#include "formattestutil.h"

#include <QtTest>

// Values set from text by the editors' rules, as the command line's --set
// and the tree's time and address editors take them.
class TestFormatText : public QObject
{
    Q_OBJECT

private slots:
    void setText_data();
    void setText();
    void stringsInTheEncoding_data();
    void stringsInTheEncoding();
    void fileValue();

private:
    // Removed with all written files when the test object is destroyed.
    QTemporaryDir m_dir;
};

namespace {

// Shared by all setText rows: sel has five options, off, 1, x, x and an empty one, and fine and
// coarse check bounds against their decimals.
const char *const Vars =
    "<byte name='b' min='-12' max='14' suffix='h'/><dword name='d'/>"
    "<byte name='sel' select='off|1|x|x|'/><bool name='flag' true='DHCP' false='static'/>"
    "<byte name='three' select='a|b|c'/>"
    "<hhmm name='t'/><ip name='ip'/>"
    "<float name='f' format='1' min='-40' max='125' suffix='°C'/><float name='fpos'/>"
    "<float name='hyst' format='2' min='0.1' max='10'/><float name='fine' format='9' min='0.1' max='0.7'/>"
    "<float name='coarse' format='1' min='-1' max='0.05'/>"
    "<string name='s' size='5'/><struct name='st'><byte name='m'/></struct>";

} // namespace

void TestFormatText::setText_data()
{
    QTest::addColumn<QString>("var");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("shown"); // display text afterwards
    QTest::addColumn<QString>("error");

    QTest::newRow("integer") << "b" << "-12" << true << "-12 h" << "";
    // The text may end with the variable's own unit.
    QTest::newRow("integer with its unit") << "b" << "14 h" << true << "14 h" << "";
    // A refused value leaves b at 0, still shown with its unit.
    QTest::newRow("integer above max") << "b" << "15" << false << "0 h" << "Out of range (-12 to 14).";
    QTest::newRow("integer not a number") << "b" << "5x" << false << "0 h" << "Not a number.";
    // Trailing letters refuse the whole text rather than being read up to the first letter.
    QTest::newRow("integer with letters after") << "b" << "12abc" << false << "0 h" << "Not a number.";
    QTest::newRow("integer empty") << "b" << "" << false << "0 h" << "Not a number.";
    QTest::newRow("dword full range") << "d" << "-2147483648" << true << "-2147483648 " << "";
    // One past INT_MAX is a range error, not a wrap to INT_MIN.
    QTest::newRow("dword beyond 32 bits") << "d" << "2147483648" << false << "0 " << "Out of range (-2147483648 to 2147483647).";
    // An option's own text wins over the index reading of the same text.
    QTest::newRow("option text that is a digit") << "sel" << "1" << true << "1" << "";
    // A number that is no option's text picks by index, so 2 selects the first x.
    QTest::newRow("option by index") << "sel" << "2" << true << "x" << "";
    QTest::newRow("duplicate option takes the first") << "sel" << "x" << true << "x" << "";
    // Valid indexes are 0 to 4; the message lists every option, the empty one appearing as a blank
    // before the final period.
    QTest::newRow("index past the options") << "sel" << "5" << false << "off" << "No such option; choose one of: off, 1, x, x, .";
    // The empty fifth option cannot be chosen by empty text.
    QTest::newRow("empty option text is no choice") << "sel" << "" << false << "off" << "No such option; choose one of: off, 1, x, x, .";
    QTest::newRow("bool by option text") << "flag" << "DHCP" << true << "DHCP" << "";
    // A two-option bool also takes on, true and 1 for its true option and off for its false one,
    // regardless of case.
    QTest::newRow("bool on") << "flag" << "On" << true << "DHCP" << "";
    QTest::newRow("bool true") << "flag" << "true" << true << "DHCP" << "";
    QTest::newRow("bool 1") << "flag" << "1" << true << "DHCP" << "";
    QTest::newRow("bool off") << "flag" << "off" << true << "static" << "";
    QTest::newRow("bool other word") << "flag" << "yes" << false << "static" << "No such option; choose one of: static, DHCP.";
    // Those words apply only where there are exactly two options.
    QTest::newRow("three options take no on/off") << "three" << "on" << false << "a" << "No such option; choose one of: a, b, c.";
    QTest::newRow("option index with letters after") << "three" << "1abc" << false << "a" << "No such option; choose one of: a, b, c.";
    QTest::newRow("negative index") << "three" << "-1" << false << "a" << "No such option; choose one of: a, b, c.";
    // Hours and minutes need no leading zeros; exactly one colon, hours from 0 to 23 and no sign
    // are required.
    QTest::newRow("time") << "t" << "7:5" << true << "07:05" << "";
    QTest::newRow("time extra part") << "t" << "12:30:45" << false << "00:00" << "Incorrect format for time.";
    QTest::newRow("time trailing colon") << "t" << "12:30:" << false << "00:00" << "Incorrect format for time.";
    QTest::newRow("time 24:00") << "t" << "24:00" << false << "00:00" << "Incorrect format for time.";
    QTest::newRow("time without minutes") << "t" << "12" << false << "00:00" << "Incorrect format for time.";
    QTest::newRow("time with sign") << "t" << "+1:00" << false << "00:00" << "Incorrect format for time.";
    QTest::newRow("address") << "ip" << "192.168.1.10" << true << "192.168.1.10" << "";
    // Exactly four dot-separated octets, each from 0 to 255.
    QTest::newRow("address five parts") << "ip" << "1.2.3.4.5" << false << "0.0.0.0" << "Incorrect format for IP address.";
    QTest::newRow("address trailing dot") << "ip" << "1.2.3.4." << false << "0.0.0.0" << "Incorrect format for IP address.";
    QTest::newRow("address three parts") << "ip" << "1.2.3" << false << "0.0.0.0" << "Incorrect format for IP address.";
    QTest::newRow("address octet 256") << "ip" << "256.0.0.1" << false << "0.0.0.0" << "Incorrect format for IP address.";
    // The stored value is rounded to the format's one decimal: 21.46 becomes 21.5.
    QTest::newRow("float rounded to its digits") << "f" << "21.46" << true << "21.5 °C" << "";
    QTest::newRow("float with its unit") << "f" << "-40 °C" << true << "-40.0 °C" << "";
    QTest::newRow("float below min") << "f" << "-40.1" << false << "0.0 °C" << "Out of range (-40 to 125).";
    QTest::newRow("float with letters after") << "f" << "1.5x" << false << "0.0 °C" << "Not a number.";
    // A bound is a single-precision number: the text of the bound itself is in range.
    QTest::newRow("float at its min") << "hyst" << "0.1" << true << "0.10 " << "";
    QTest::newRow("float at its max") << "hyst" << "10" << true << "10.00 " << "";
    QTest::newRow("float below its min") << "hyst" << "0.09" << false << "0.00 " << "Out of range (0.1 to 10).";
    // Nine decimals show the stored float: 0.1 is 0.100000001 and 0.7 is 0.699999988, yet both
    // equal their bounds.
    QTest::newRow("float at its min, many digits") << "fine" << "0.1" << true << "0.100000001 " << "";
    QTest::newRow("float at its max, many digits") << "fine" << "0.7" << true << "0.699999988 " << "";
    // 0.7000001 is a different float above 0.7f and is refused.
    QTest::newRow("float above its max, many digits") << "fine" << "0.7000001" << false << "0.000000000 " << "Out of range (0.1 to 0.7).";
    // Rounding to the shown digits never carries a value past its bound.
    QTest::newRow("float bound finer than its digits") << "coarse" << "0.05" << true << "0.1 " << "";
    QTest::newRow("float not finite") << "f" << "nan" << false << "0.0 °C" << "Not a number.";
    // Without a minimum the editor's lower bound is the smallest positive float.
    QTest::newRow("float without min refuses 0") << "fpos" << "0" << false << "0.0 " << "Out of range (1.17549e-38 to 3.40282e+38).";
    // Size 5 keeps four characters, leaving one byte for the terminator.
    QTest::newRow("string cut to size - 1") << "s" << "abcdefgh" << true << "abcd" << "";
    QTest::newRow("string empty") << "s" << "" << true << "" << "";
    // A struct refuses every text and shows nothing.
    QTest::newRow("structure has no value") << "st" << "1" << false << "" << "This variable has no value.";
}

void TestFormatText::setText()
{
    QFETCH(QString, var);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, shown);
    QFETCH(QString, error);

    auto f = makeFormat(QString::fromUtf8(Vars));
    QVERIFY(f);
    ConfVar *v = f->varByName(var);
    QVERIFY(v);
    // The sentinel shows whether an accepted call leaves reason untouched.
    QString reason = QStringLiteral("<none>");
    QCOMPARE(ConfFormat::setVarText(v, text, &reason), accepted);
    QCOMPARE(f->varText(v), shown);
    QCOMPARE(reason, accepted ? QStringLiteral("<none>") : error);
}

void TestFormatText::stringsInTheEncoding_data()
{
    QTest::addColumn<QString>("encoding"); // empty: the default
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("field"); // the string's bytes in the image afterwards
    QTest::addColumn<QString>("error");

    const QString e5 = QString::fromUtf8("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"); // five e-acute
    const QString smile = QString::fromUtf8("\U0001F600");
    const QString lacking = QString::fromUtf8("a\u2603b\u2603\u20ac\u2713"); // snowman, euro, check mark
    // Seven usable bytes hold three two-byte characters; the fourth is dropped whole.
    QTest::newRow("utf-8 cut keeps whole characters") << "UTF-8" << 8 << e5 << true << QByteArray::fromHex("c3a9c3a9c3a90000") << "";
    // Two four-byte characters need 8 bytes, so only one fits in 7.
    QTest::newRow("utf-8 four-byte characters") << "UTF-8" << 8 << smile + smile << true << QByteArray::fromHex("f09f988000000000") << "";
    // Five ASCII bytes and one two-byte character fill the seven exactly.
    QTest::newRow("utf-8 exactly filled") << "UTF-8" << 8 << "abcde" + e5.left(1) << true << QByteArray::fromHex("6162636465c3a900") << "";
    // Five bytes keep four single-byte letters, and '!' falls past the cut.
    QTest::newRow("cp1251 cut") << "" << 5 << QString::fromUtf8("\xd0\x9f\xd1\x83\xd1\x81\xd0\xba!") << true << QByteArray::fromHex("cff3f1ea00") << "";
    // Each character the encoding lacks is named once, in order; the euro sign is held, so only
    // the snowman and the check mark appear, and the field stays zero.
    QTest::newRow("cp1251 lacks characters") << "" << 8 << lacking << false << QByteArray(8, '\0')
        << QString::fromUtf8("The format's encoding (CP1251) cannot hold '\u2603' (U+2603), '\u2713' (U+2713).");
    // Only characters that survive the cut must be encodable: with size 2 only 'a' remains.
    QTest::newRow("lacking characters behind the cut") << "" << 2 << lacking << true << QByteArray("a\0", 2) << "";
    // A lone surrogate is not quoted as a character; only its code point is given.
    QTest::newRow("lone surrogate") << "UTF-8" << 8 << "a" + QString(QChar(0xD800)) + "b" << false << QByteArray(8, '\0')
        << "The format's encoding (UTF-8) cannot hold U+D800.";
}

// What reaches the image of a string: whole characters of its encoding,
// never a stand-in for one it cannot hold.
void TestFormatText::stringsInTheEncoding()
{
    QFETCH(QString, encoding);
    QFETCH(int, size);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, field);
    QFETCH(QString, error);

    auto f = makeFormat(QStringLiteral("<string name='s' size='%1'/>").arg(size),
                        encoding.isEmpty() ? QString() : QStringLiteral("encoding='%1'").arg(encoding));
    QVERIFY(f);
    ConfVar *v = f->varByName(QStringLiteral("s"));
    QString reason;
    QCOMPARE(ConfFormat::setVarText(v, text, &reason), accepted);
    QCOMPARE(reason, error);
    // Offset 2 skips the image's size field; a refused text leaves the fresh zero field.
    QCOMPARE(f->encode().mid(2, size), field);
    // After every row, no variable remains that the encoding cannot hold.
    QVERIFY(f->unencodableValues().isEmpty());
}

void TestFormatText::fileValue()
{
    auto f = makeFormat(QStringLiteral("<file name='logo' size='10'/>"));
    QVERIFY(f);
    ConfVar *v = f->varByName(QStringLiteral("logo"));
    // Writes a file of the given number of 'z' bytes, succeeding only if all of them are written.
    auto write = [&](const QString &name, int bytes) {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, 'z')) == bytes;
    };
    // Size 10 leaves 8 data bytes after the two-byte length, so 8 bytes fit and 9 do not.
    QVERIFY(write(QStringLiteral("fits"), 8));
    QVERIFY(write(QStringLiteral("large"), 9));
    QVERIFY(write(QStringLiteral("empty"), 0));

    QString error;
    QVERIFY(ConfFormat::setVarText(v, QLatin1Char('@') + m_dir.filePath(QStringLiteral("fits")), &error));
    QCOMPARE(v->data, QByteArray(8, 'z'));
    QCOMPARE(v->dataLength, 8);

    // Refusals keep the data.
    QVERIFY(!ConfFormat::setVarText(v, QLatin1Char('@') + m_dir.filePath(QStringLiteral("large")), &error));
    QCOMPARE(error, QStringLiteral("File too large."));
    QVERIFY(!ConfFormat::setVarText(v, QLatin1Char('@') + m_dir.filePath(QStringLiteral("absent")), &error));
    QCOMPARE(error, QStringLiteral("Can't open file."));
    // Without the leading '@' the text is refused even though the file exists.
    QVERIFY(!ConfFormat::setVarText(v, m_dir.filePath(QStringLiteral("fits")), &error));
    QCOMPARE(error, QStringLiteral("A file value is given as @path."));
    QCOMPARE(v->dataLength, 8);

    // An empty file is accepted and shown as a zero length.
    QVERIFY(ConfFormat::setVarText(v, QLatin1Char('@') + m_dir.filePath(QStringLiteral("empty")), &error));
    QCOMPARE(f->varText(v), QStringLiteral("0 bytes"));
}

QTEST_GUILESS_MAIN(TestFormatText)
#include "tst_formattext.moc"
