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
    void fileValue();

private:
    QTemporaryDir m_dir;
};

namespace {

const char *const Vars =
    "<byte name='b' min='-12' max='14' suffix='h'/><dword name='d'/>"
    "<byte name='sel' select='off|1|x|x|'/><bool name='flag' true='DHCP' false='static'/>"
    "<byte name='three' select='a|b|c'/>"
    "<hhmm name='t'/><ip name='ip'/>"
    "<float name='f' format='1' min='-40' max='125' suffix='°C'/><float name='fpos'/>"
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
    QTest::newRow("integer with its unit") << "b" << "14 h" << true << "14 h" << "";
    QTest::newRow("integer above max") << "b" << "15" << false << "0 h" << "Out of range (-12 to 14).";
    QTest::newRow("integer not a number") << "b" << "5x" << false << "0 h" << "Not a number.";
    QTest::newRow("integer empty") << "b" << "" << false << "0 h" << "Not a number.";
    QTest::newRow("dword full range") << "d" << "-2147483648" << true << "-2147483648 " << "";
    QTest::newRow("dword beyond 32 bits") << "d" << "2147483648" << false << "0 " << "Out of range (-2147483648 to 2147483647).";
    // An option's own text wins over the index reading of the same text.
    QTest::newRow("option text that is a digit") << "sel" << "1" << true << "1" << "";
    QTest::newRow("option by index") << "sel" << "2" << true << "x" << "";
    QTest::newRow("duplicate option takes the first") << "sel" << "x" << true << "x" << "";
    QTest::newRow("index past the options") << "sel" << "5" << false << "off" << "No such option; choose one of: off, 1, x, x, .";
    QTest::newRow("empty option text is no choice") << "sel" << "" << false << "off" << "No such option; choose one of: off, 1, x, x, .";
    QTest::newRow("bool by option text") << "flag" << "DHCP" << true << "DHCP" << "";
    QTest::newRow("bool on") << "flag" << "On" << true << "DHCP" << "";
    QTest::newRow("bool true") << "flag" << "true" << true << "DHCP" << "";
    QTest::newRow("bool 1") << "flag" << "1" << true << "DHCP" << "";
    QTest::newRow("bool off") << "flag" << "off" << true << "static" << "";
    QTest::newRow("bool other word") << "flag" << "yes" << false << "static" << "No such option; choose one of: static, DHCP.";
    QTest::newRow("three options take no on/off") << "three" << "on" << false << "a" << "No such option; choose one of: a, b, c.";
    QTest::newRow("negative index") << "three" << "-1" << false << "a" << "No such option; choose one of: a, b, c.";
    QTest::newRow("time") << "t" << "7:5" << true << "07:05" << "";
    QTest::newRow("time extra part") << "t" << "12:30:45" << true << "12:30" << "";
    QTest::newRow("time 24:00") << "t" << "24:00" << false << "00:00" << "Incorrect format for time.";
    QTest::newRow("time without minutes") << "t" << "12" << false << "00:00" << "Incorrect format for time.";
    QTest::newRow("time with sign") << "t" << "+1:00" << false << "00:00" << "Incorrect format for time.";
    QTest::newRow("address") << "ip" << "192.168.1.10" << true << "192.168.1.10" << "";
    QTest::newRow("address five parts") << "ip" << "1.2.3.4.5" << true << "1.2.3.4" << "";
    QTest::newRow("address three parts") << "ip" << "1.2.3" << false << "0.0.0.0" << "Incorrect format for IP address.";
    QTest::newRow("address octet 256") << "ip" << "256.0.0.1" << false << "0.0.0.0" << "Incorrect format for IP address.";
    QTest::newRow("float rounded to its digits") << "f" << "21.46" << true << "21.5 °C" << "";
    QTest::newRow("float with its unit") << "f" << "-40 °C" << true << "-40.0 °C" << "";
    QTest::newRow("float below min") << "f" << "-40.1" << false << "0.0 °C" << "Out of range (-40 to 125).";
    QTest::newRow("float not finite") << "f" << "nan" << false << "0.0 °C" << "Not a number.";
    // Without a minimum the editor's lower bound is the smallest positive float.
    QTest::newRow("float without min refuses 0") << "fpos" << "0" << false << "0.0 " << "Out of range (1.17549e-38 to 3.40282e+38).";
    QTest::newRow("string cut to size - 1") << "s" << "abcdefgh" << true << "abcd" << "";
    QTest::newRow("string empty") << "s" << "" << true << "" << "";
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
    QString reason = QStringLiteral("<none>");
    QCOMPARE(ConfFormat::setVarText(v, text, &reason), accepted);
    QCOMPARE(f->varText(v), shown);
    QCOMPARE(reason, accepted ? QStringLiteral("<none>") : error);
}

void TestFormatText::fileValue()
{
    auto f = makeFormat(QStringLiteral("<file name='logo' size='10'/>"));
    QVERIFY(f);
    ConfVar *v = f->varByName(QStringLiteral("logo"));
    auto write = [&](const QString &name, int bytes) {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, 'z')) == bytes;
    };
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
    QVERIFY(!ConfFormat::setVarText(v, m_dir.filePath(QStringLiteral("fits")), &error));
    QCOMPARE(error, QStringLiteral("A file value is given as @path."));
    QCOMPARE(v->dataLength, 8);

    QVERIFY(ConfFormat::setVarText(v, QLatin1Char('@') + m_dir.filePath(QStringLiteral("empty")), &error));
    QCOMPARE(f->varText(v), QStringLiteral("0 bytes"));
}

QTEST_GUILESS_MAIN(TestFormatText)
#include "tst_formattext.moc"
