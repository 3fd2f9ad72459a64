// Comparing the image written to a device with the image read back.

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
    QCOMPARE(found.size(), expected.size());
    for (int i = 0; i < found.size(); ++i) {
        if (expected.at(i).endsWith(QLatin1Char('*')))
            QVERIFY2(found.at(i).startsWith(expected.at(i).chopped(1)), qPrintable(found.at(i)));
        else
            QCOMPARE(found.at(i), expected.at(i));
    }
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

QTEST_GUILESS_MAIN(tst_Verify)
#include "tst_verify.moc"
