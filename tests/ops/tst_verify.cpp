// Comparing the image written to a device with the image read back.

#include "crc16.h"
#include "opstestutil.h"
#include "verify.h"

#include <QtTest>

class tst_Verify : public QObject
{
    Q_OBJECT

private slots:
    void mismatches_data();
    void mismatches();
    void layoutValuesAreNotUsed();
    void alikeTextsAndCrc_data();
    void alikeTextsAndCrc();
};

namespace {

// Image bytes: length 0-1, a 2-3, padding 4-5, s 6-9, b 10, CRC 11-12.
const QString Decl = QStringLiteral("<word name=\"a\"/><pad size=\"2\"/><string name=\"s\" size=\"4\"/>"
                                    "<byte name=\"b\" select=\"x|y\"/>");

std::unique_ptr<ConfFormat> written()
{
    return makeFormat(Decl, {{QStringLiteral("a"), QStringLiteral("513")}, {QStringLiteral("s"), QStringLiteral("ab")},
                             {QStringLiteral("b"), QStringLiteral("1")}});
}

// The lines found against the lines expected, where one ending in "*" needs
// only to begin with what comes before it.
void compareLines(const QStringList &found, const QStringList &expected)
{
    QCOMPARE(found.size(), expected.size());
    for (int i = 0; i < found.size(); ++i) {
        if (expected.at(i).endsWith(QLatin1Char('*')))
            QVERIFY2(found.at(i).startsWith(expected.at(i).chopped(1)), qPrintable(found.at(i)));
        else
            QCOMPARE(found.at(i), expected.at(i));
    }
}

} // namespace

void tst_Verify::mismatches_data()
{
    QTest::addColumn<int>("flip");       // image byte whose lowest bit the device changed; -1: none
    QTest::addColumn<int>("readLength"); // bytes read back; -1: the written image and a block's filling
    QTest::addColumn<QStringList>("expected"); // "name: written -> read back"; "*" skips the texts

    QTest::newRow("same image") << -1 << 13 << QStringList();
    QTest::newRow("whole blocks read back") << -1 << -1 << QStringList();
    // The read-back's CRC is broken too; its values are shown all the same.
    QTest::newRow("selection") << 10 << 13 << QStringList{"b: y -> x"};
    QTest::newRow("word") << 3 << 13 << QStringList{"a: 513  -> 769 "};
    QTest::newRow("string") << 6 << 13 << QStringList{"s: ab -> `b"};
    QTest::newRow("padding") << 5 << 13 << QStringList{"(byte 5): 00 -> 01"};
    QTest::newRow("length field") << 0 << 13 << QStringList{"(length): 09 00 -> 08 00"};
    QTest::newRow("crc") << 12 << 13 << QStringList{"(crc): *"};
    // What never came back is "nothing".
    QTest::newRow("cut short") << -1 << 5
                               << QStringList{"(byte 5): 00 -> nothing", "(crc): *", "b: y -> nothing",
                                              "s: ab -> nothing"};
}

void tst_Verify::mismatches()
{
    QFETCH(int, flip);
    QFETCH(int, readLength);
    QFETCH(QStringList, expected);
    const auto format = written();
    QVERIFY(format);
    const QByteArray image = format->encode();
    QCOMPARE(image.size(), 13);
    QByteArray readBack = readLength < 0 ? image + QByteArray(128 - image.size(), char(0xFF)) : image.left(readLength);
    if (flip >= 0)
        readBack[flip] = char(readBack.at(flip) ^ 1);

    QStringList found;
    for (const ImageMismatch &m : imageMismatches(*format, image, readBack))
        found << m.name + QStringLiteral(": ") + m.written + QStringLiteral(" -> ") + m.readBack;
    compareLines(found, expected);
}

void tst_Verify::layoutValuesAreNotUsed()
{
    // Texts come from the two images, not from the values the layout holds
    // now; the layout itself is left alone.
    const auto format = written();
    const QByteArray image = format->encode();
    QByteArray readBack = image;
    readBack[10] = char(readBack.at(10) ^ 1);
    const auto layout = makeFormat(Decl, {{QStringLiteral("b"), QStringLiteral("0")}});
    const QString layoutBefore = layout->toXml().toString();

    const std::vector<ImageMismatch> list = imageMismatches(*layout, image, readBack);
    QCOMPARE(list.size(), size_t(1));
    QCOMPARE(list.front().written, QStringLiteral("y"));
    QCOMPARE(list.front().readBack, QStringLiteral("x"));
    QCOMPARE(layout->toXml().toString(), layoutBefore);
}

void tst_Verify::alikeTextsAndCrc_data()
{
    // Image bytes: length 0-1, t 2-5 (21.5 = 00 00 ac 41), n 6-9, l 10-49, CRC 50-51.
    QTest::addColumn<int>("at");    // image byte the device keeps otherwise...
    QTest::addColumn<int>("value"); // ...as this
    QTest::addColumn<int>("crc");   // 0 as written, 1 the CRC of what it keeps, 2 a broken one
    QTest::addColumn<QStringList>("expected"); // "name: written -> read back"; "*" skips the texts
    QTest::addColumn<int>("counted");

    QTest::newRow("float below its digits") << 2 << 0x01 << 0
        << QStringList{"t: 21.5 °C [00 00 ac 41] -> 21.5 °C [01 00 ac 41]"} << 1;
    QTest::newRow("texts that differ need no bytes") << 5 << 0x42 << 0 << QStringList{"t: 21.5 °C -> 86.0 °C"} << 1;
    QTest::newRow("string past its end") << 9 << int('x') << 0 << QStringList{"n: ab [61 62 00 00] -> ab [61 62 00 78]"} << 1;
    QTest::newRow("long value: sixteen bytes from the first that differs") << 15 << int('y') << 0
        << QStringList{"l: x [… 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 …] -> "
                       "x [… 79 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 …]"} << 1;
    // The CRC the device computed over a changed value follows from it: shown
    // once, after the values, and not counted.
    QTest::newRow("crc of the kept value") << 2 << 0x01 << 1
        << QStringList{"t: 21.5 °C [00 00 ac 41] -> 21.5 °C [01 00 ac 41]", "explained (crc): *"} << 1;
    QTest::newRow("crc alone") << 50 << -1 << 0 << QStringList{"(crc): *"} << 1;
    QTest::newRow("value and a broken crc") << 2 << 0x01 << 2
        << QStringList{"(crc): *", "t: 21.5 °C [00 00 ac 41] -> 21.5 °C [01 00 ac 41]"} << 2;
}

void tst_Verify::alikeTextsAndCrc()
{
    QFETCH(int, at);
    QFETCH(int, value);
    QFETCH(int, crc);
    QFETCH(QStringList, expected);
    QFETCH(int, counted);
    const auto format = makeFormat(QStringLiteral("<float name=\"t\" suffix=\"°C\"/><string name=\"n\" size=\"4\"/>"
                                                  "<string name=\"l\" size=\"40\"/>"),
                                   {{QStringLiteral("t"), QStringLiteral("21.5")}, {QStringLiteral("n"), QStringLiteral("ab")},
                                    {QStringLiteral("l"), QStringLiteral("x")}});
    QVERIFY(format);
    const QByteArray image = format->encode();
    QCOMPARE(image.size(), 52);
    QByteArray readBack = image;
    readBack[at] = char(value < 0 ? readBack.at(at) ^ 1 : value);
    if (crc > 0) {
        const quint16 sum = crc16(0xFFFF, reinterpret_cast<const unsigned char *>(readBack.constData()), 50);
        readBack[50] = char(sum & 0xFF);
        readBack[51] = char((sum >> 8) ^ (crc == 2 ? 1 : 0));
    }

    const std::vector<ImageMismatch> list = imageMismatches(*format, image, readBack);
    QStringList found;
    for (const ImageMismatch &m : list)
        found << (m.explained ? QStringLiteral("explained ") : QString()) + m.name + QStringLiteral(": ")
                + m.writtenShown() + QStringLiteral(" -> ") + m.readBackShown();
    compareLines(found, expected);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(countedMismatches(list), counted);
}

QTEST_GUILESS_MAIN(tst_Verify)
#include "tst_verify.moc"
