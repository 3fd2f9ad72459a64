/*
 * Checks the binary image a format encodes and decodes. The image is a two-byte little-endian data
 * size, then the variables' bytes at their offsets, then a CRC over both, stored low byte first.
 * Tests build a format with makeFormat, set values on its variables and encode. They then reset
 * those values and decode back into the same format, so any value that reappears must come from
 * the image. Hand-patched images are re-signed with resign so that only the intended check fails.
 * decodeImage captures what decode prints, because acceptance and each rejection are reported as
 * console lines.
 */
#include "confformat.h"
#include "consolecapture.h"
#include "crc16.h"
#include "formattestutil.h"

#include <QtTest>

namespace {

// Turns the hex digits of the expected-field columns into raw bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Recomputes the CRC after an image was patched by hand.
void resign(QByteArray &image)
{
    // The last two bytes hold the CRC, so it covers everything before them, the size field
    // included; for the five-byte image of a single byte variable, n is 3.
    const int n = int(image.size()) - 2;
    const quint16 crc = crc16(0xFFFF, reinterpret_cast<const unsigned char *>(image.constData()), n);
    // Stored low byte first, the same layout fiveByteImage expects.
    image[n] = char(crc & 0xFF);
    image[n + 1] = char(crc >> 8);
}

bool decodeImage(ConfFormat &f, const QByteArray &image, QByteArray *printed = nullptr)
{
    // Capture must start before decode and finish after it, so every line decode prints, whether
    // 'Config ok' or a rejection, lands in text.
    OutputCapture out;
    const bool ok = f.decode(reinterpret_cast<const unsigned char *>(image.constData()), int(image.size()));
    const QByteArray text = out.finish();
    if (printed)
        *printed = text;
    return ok;
}

} // namespace

class TestFormatImage : public QObject
{
    Q_OBJECT

private slots:
    void crc();
    void fiveByteImage();
    void integers_data();
    void integers();
    void floats();
    void strings_data();
    void strings();
    void fileLength_data();
    void fileLength();
    void fileLongerThanField();
    void capacity();
    void rejected_data();
    void rejected();
    void longerBuffer();
    void unknownCodec();
};

void TestFormatImage::crc()
{
    const QByteArray check("123456789");
    const auto *p = reinterpret_cast<const unsigned char *>(check.constData());
    // The nine-digit string with initial value 0xFFFF is the usual CRC check input; a zero length
    // returns the initial value untouched.
    QCOMPARE(crc16(0xFFFF, p, 9), quint16(0x4B37));
    QCOMPARE(crc16(0xFFFF, p, 0), quint16(0xFFFF));

    // Data followed by its CRC, low byte first, checks to zero.
    QByteArray framed = check + QByteArray("\x37\x4B", 2);
    QCOMPARE(crc16(0xFFFF, reinterpret_cast<const unsigned char *>(framed.constData()), 11), quint16(0));
}

void TestFormatImage::fiveByteImage()
{
    auto f = makeFormat(QStringLiteral("<byte name='x'/>"));
    QVERIFY(f);
    f->vars["x"]->value = 5;
    const QByteArray image = f->encode();

    // The size field is 1, written as 01 00, then the value 5; the CRC covers these three bytes.
    const unsigned char head[] = {0x01, 0x00, 0x05};
    const quint16 crc = crc16(0xFFFF, head, 3);
    QCOMPARE(image, QByteArray("\x01\x00\x05", 3) + char(crc & 0xFF) + char(crc >> 8));

    // Zeroing first means a 5 after decode can only have come from the image.
    f->vars["x"]->value = 0;
    QByteArray printed;
    QVERIFY(decodeImage(*f, image, &printed));
    QCOMPARE(printed, QByteArray("Config ok\n"));
    QCOMPARE(f->vars["x"]->value, 5);
}

// The field size alone decides the extension on reading.
void TestFormatImage::integers_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("readBack");

    // Byte 200 is stored as c8 and comes back as -56, so one-byte fields are sign-extended on
    // reading, while the word and hhmm rows show two-byte 0xffff returned as 65535.
    QTest::newRow("byte 200") << "<byte name='v'/>" << 200 << hex("c8") << -56;
    QTest::newRow("byte -1") << "<byte name='v'/>" << -1 << hex("ff") << -1;
    // Only the low eight bits are written, so 0x1234 leaves 0x34.
    QTest::newRow("byte 0x1234 keeps low bits") << "<byte name='v'/>" << 0x1234 << hex("34") << 0x34;
    QTest::newRow("bool 1") << "<bool name='v'/>" << 1 << hex("01") << 1;
    QTest::newRow("word -1") << "<word name='v'/>" << -1 << hex("ffff") << 65535;
    QTest::newRow("word 0x1234") << "<word name='v'/>" << 0x1234 << hex("3412") << 0x1234;
    QTest::newRow("dword -5") << "<dword name='v'/>" << -5 << hex("fbffffff") << -5;
    QTest::newRow("dword min") << "<dword name='v'/>" << INT_MIN << hex("00000080") << INT_MIN;
    QTest::newRow("hhmm 1439") << "<hhmm name='v'/>" << 1439 << hex("9f05") << 1439;
    QTest::newRow("hhmm -1") << "<hhmm name='v'/>" << -1 << hex("ffff") << 65535;
    // -939524086 is 0xC800000A; little-endian storage puts the first octet, 10, in the first byte.
    QTest::newRow("ip 10.0.0.200") << "<ip name='v'/>" << -939524086 << hex("0a0000c8") << -939524086;
}

void TestFormatImage::integers()
{
    QFETCH(QString, element);
    QFETCH(int, value);
    QFETCH(QByteArray, field);
    QFETCH(int, readBack);

    // A neighbour on each side shows the field stays inside its bytes.
    auto f = makeFormat(QStringLiteral("<byte name='a'/>") + element + QStringLiteral("<byte name='z'/>"));
    QVERIFY(f);
    f->vars["a"]->value = 0x11;
    f->vars["z"]->value = 0x22;
    f->vars["v"]->value = value;
    const QByteArray image = f->encode();
    // Four extra bytes: the two-byte size in front and the two-byte CRC behind.
    QCOMPARE(image.size(), f->size + 4);
    // Offset 2 skips the size field; the field must sit exactly between the 0x11 and 0x22
    // neighbours.
    QCOMPARE(image.mid(2, f->size), QByteArray("\x11") + field + QByteArray("\x22"));

    // 12345 matches no row's readBack, so a stale value would show.
    f->vars["v"]->value = 12345;
    QVERIFY(decodeImage(*f, image));
    QCOMPARE(f->vars["v"]->value, readBack);
    QCOMPARE(f->vars["a"]->value, 0x11);
    QCOMPARE(f->vars["z"]->value, 0x22);
}

void TestFormatImage::floats()
{
    auto f = makeFormat(QStringLiteral("<float name='a'/><float name='b'/>"));
    QVERIFY(f);
    f->vars["a"]->fvalue = 1.5f;
    f->vars["b"]->fvalue = -1e-30f;
    const QByteArray image = f->encode();
    // 1.5f is 0x3FC00000, written low byte first.
    QCOMPARE(image.mid(2, 4), hex("0000c03f"));
    f->vars["a"]->fvalue = 0;
    f->vars["b"]->fvalue = 0;
    QVERIFY(decodeImage(*f, image));
    QCOMPARE(f->vars["a"]->fvalue, 1.5f);
    // Exact comparisons show the float bits are copied unchanged, even for a tiny negative value.
    QCOMPARE(f->vars["b"]->fvalue, -1e-30f);
}

void TestFormatImage::strings_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("readBack");

    const QString cyr = QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8"); // three Cyrillic letters
    const QString e2 = QString::fromUtf8("a\xc3\xa9\xc3\xa9");         // a, e-acute, e-acute

    // The default encoding gives one byte per letter; the rest of the eight bytes is zero.
    QTest::newRow("cp1251 default") << QString() << 8 << cyr << hex("cff0e80000000000") << cyr;
    // Size 4 keeps at most three bytes of text; the last byte of the field is always zero.
    QTest::newRow("cut to size - 1") << QString() << 4 << "abcdef" << hex("61626300") << "abc";
    // Size 1 leaves room only for the terminating zero.
    QTest::newRow("size 1") << QString() << 1 << "abc" << hex("00") << "";
    QTest::newRow("utf-8 fits") << "UTF-8" << 6 << e2 << hex("61c3a9c3a900") << e2;
    QTest::newRow("utf-8 cut after a character") << "UTF-8" << 4 << e2 << hex("61c3a900") << e2.left(2);
    // The cut keeps whole characters: never the first byte of one alone.
    QTest::newRow("utf-8 cut inside a character") << "UTF-8" << 5 << e2 << hex("61c3a90000") << e2.left(2);
    // Size 3 allows two text bytes, 61 c3, but c3 starts a two-byte character, so only 'a' is
    // kept.
    QTest::newRow("utf-8 cut inside the first character") << "UTF-8" << 3 << e2 << hex("610000") << "a";
    // Eight bytes leave seven for text; three two-byte characters fill six, a fourth would not
    // fit, so two zeros end the field.
    QTest::newRow("utf-8 five two-byte characters") << "UTF-8" << 8 << e2.mid(1).repeated(3).left(5)
                                                    << hex("c3a9c3a9c3a90000") << e2.mid(1).repeated(2).left(3);
}

void TestFormatImage::strings()
{
    QFETCH(QString, encoding);
    QFETCH(int, size);
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QFETCH(QString, readBack);

    // A second string right behind shows that a cut character does not
    // leak into the next text.
    auto f = makeFormat(QStringLiteral("<string name='s' size='%1'/><string name='t' size='4'/>").arg(size),
                        encoding.isEmpty() ? QString() : QStringLiteral("encoding='%1'").arg(encoding));
    QVERIFY(f);
    f->vars["s"]->text = text;
    f->vars["t"]->text = QStringLiteral("xyz");
    const QByteArray image = f->encode();
    // s is the first variable, so its field starts right after the two-byte size.
    QCOMPARE(image.mid(2, size), field);

    // Values different from the image make a decode that skipped s or t visible.
    f->vars["s"]->text = QStringLiteral("old");
    f->vars["t"]->text.clear();
    QVERIFY(decodeImage(*f, image));
    QCOMPARE(f->vars["s"]->text, readBack);
    // t must read back intact, so nothing of s's cut character spilled into t's bytes.
    QCOMPARE(f->vars["t"]->text, QStringLiteral("xyz"));
}

void TestFormatImage::fileLength_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("readBack");

    // A size-10 file field holds a two-byte length and eight data bytes; a stored length over
    // eight is read as eight.
    QTest::newRow("9 in a field of 10") << 9 << 8;
    QTest::newRow("8") << 8 << 8;
    QTest::newRow("3") << 3 << 3;
    QTest::newRow("0") << 0 << 0;
    // The largest two-byte length is clamped to 8 as well.
    QTest::newRow("65535") << 65535 << 8;
}

void TestFormatImage::fileLength()
{
    QFETCH(int, length);
    QFETCH(int, readBack);

    auto f = makeFormat(QStringLiteral("<file name='f' size='10'/><byte name='z'/>"));
    QVERIFY(f);
    f->vars["z"]->value = 0x7F;
    QByteArray image = f->encode();
    // Image bytes 2 and 3 are f's length field, low byte first, since f is the first variable
    // after the image's size field.
    image[2] = char(length & 0xFF);
    image[3] = char(length >> 8);
    // Data bytes 4 to 11 get 'a' to 'h', so the read-back prefix shows how many were taken.
    for (int i = 0; i < 8; ++i)
        image[4 + i] = char('a' + i);
    // Patching broke the CRC; without re-signing, decode would reject the image with Bad CRC.
    resign(image);

    // Stale data and length show that decode replaces both, down to an empty array for length 0.
    f->vars["f"]->data = "old";
    f->vars["f"]->dataLength = 3;
    QVERIFY(decodeImage(*f, image));
    QCOMPARE(f->vars["f"]->dataLength, readBack);
    QCOMPARE(f->vars["f"]->data, QByteArray("abcdefgh").left(readBack));
}

// A value longer than the field (set by hand here) is cut to size - 2
// bytes, and the written length says so.
void TestFormatImage::fileLongerThanField()
{
    auto f = makeFormat(QStringLiteral("<file name='f' size='6'/><byte name='z'/>"));
    QVERIFY(f);
    f->vars["f"]->data = "0123456789";
    f->vars["f"]->dataLength = 10;
    f->vars["z"]->value = 0x55;
    const QByteArray image = f->encode();
    // Size 6 leaves four data bytes: length 4, then '0123', then z right behind at its own offset.
    QCOMPARE(image.mid(2, 7), QByteArray("\x04\x00" "0123" "\x55", 7));
    QVERIFY(decodeImage(*f, image));
    QCOMPARE(f->vars["f"]->data, QByteArray("0123"));
}

void TestFormatImage::capacity()
{
    auto f = makeFormat(QStringLiteral("<dword name='d'/>"));
    QVERIFY(f);
    unsigned char buf[16];
    std::memset(buf, 0xAA, sizeof buf);
    // A dword image needs 8 bytes, 4 of data plus 4; with room for only 7, encode returns -1 and
    // writes nothing into the buffer.
    QCOMPARE(f->encode(buf, 7), -1);
    for (unsigned char b : buf)
        QCOMPARE(b, 0xAA);
    // With exactly 8 it returns the byte count and leaves the byte past the capacity untouched.
    QCOMPARE(f->encode(buf, 8), 8);
    QCOMPARE(buf[8], 0xAA);
}

void TestFormatImage::rejected_data()
{
    QTest::addColumn<int>("damage");
    QTest::addColumn<QByteArray>("message");

    // damage: 0 one byte short, 1 length field S + 1, 2 one flipped data bit
    QTest::newRow("too small") << 0 << QByteArray("Config too small\n");
    QTest::newRow("bad size") << 1 << QByteArray("Bad config size (got 20, need 19)\n");
    QTest::newRow("bad crc") << 2 << QByteArray("Bad CRC\n");
}

void TestFormatImage::rejected()
{
    QFETCH(int, damage);
    QFETCH(QByteArray, message);

    auto f = makeFormat(QStringLiteral(
        "<byte name='a'/><word name='b'/><string name='s' size='6'/><file name='f' size='6'/><float name='x'/>"));
    QVERIFY(f);
    // 1 + 2 + 6 + 6 + 4 bytes of data.
    QCOMPARE(f->size, 19);
    f->vars["a"]->value = 1;
    f->vars["b"]->value = 2;
    f->vars["s"]->text = QStringLiteral("abc");
    f->vars["f"]->data = "xy";
    f->vars["f"]->dataLength = 2;
    f->vars["x"]->fvalue = 3.5f;
    QByteArray image = f->encode();

    // The image carries other values than the format holds now.
    f->vars["a"]->value = 9;
    f->vars["s"]->text = QStringLiteral("keep");
    // The snapshot holds the changed values, which the image does not, so a rejected decode that
    // wrote anything would alter toXml.
    const QByteArray before = f->toXml().toByteArray();

    if (damage == 0) {
        // Case 0 drops the last CRC byte.
        image.chop(1);
    } else if (damage == 1) {
        // Case 1 sets the size field's low byte to 20 and re-signs, so only the size check fails.
        image[0] = char(20);
        resign(image);
    } else {
        // Case 2 flips a bit at image offset 5, which is data offset 3, the first byte of s; the
        // CRC is not re-signed.
        image[5] = char(image[5] ^ 0x10);
    }
    QByteArray printed;
    QVERIFY(!decodeImage(*f, image, &printed));
    QCOMPARE(printed, message);
    // A rejected image leaves every variable as it was.
    QCOMPARE(f->toXml().toByteArray(), before);
}

void TestFormatImage::longerBuffer()
{
    auto f = makeFormat(QStringLiteral("<word name='w'/><string name='s' size='5'/>"));
    QVERIFY(f);
    f->vars["w"]->value = 4242;
    f->vars["s"]->text = QStringLiteral("hi");
    // Six trailing bytes follow the image while its size field still says 5; decode must accept
    // this and take the values from the declared part.
    QByteArray image = f->encode() + QByteArray(6, '\xEE');
    // The image is size + 4 bytes, plus the 6 extra.
    QCOMPARE(image.size(), f->size + 10);
    f->vars["w"]->value = 0;
    f->vars["s"]->text.clear();
    QVERIFY(decodeImage(*f, image));
    QCOMPARE(f->vars["w"]->value, 4242);
    QCOMPARE(f->vars["s"]->text, QStringLiteral("hi"));
}

void TestFormatImage::unknownCodec()
{
    auto f = makeFormat(QStringLiteral("<string name='s' size='8'/>"), QStringLiteral("encoding='no-such-codec'"));
    QVERIFY(f);
    f->vars["s"]->text = QStringLiteral("plain");

    // An unknown encoding is reported on the console during encode.
    OutputCapture out;
    const QByteArray image = f->encode();
    const QByteArray printed = out.finish();
    QCOMPARE(printed, QByteArray("No codec for no-such-codec\n"));
    // The ASCII text still reaches the image byte for byte, zero-filled to the field's 8 bytes.
    QCOMPARE(image.mid(2, 8), QByteArray("plain\0\0\0", 8));

    f->vars["s"]->text.clear();
    QByteArray decoded;
    QVERIFY(decodeImage(*f, image, &decoded));
    // Decode reports the missing codec again, before its success line.
    QCOMPARE(decoded, QByteArray("No codec for no-such-codec\nConfig ok\n"));
    QCOMPARE(f->vars["s"]->text, QStringLiteral("plain"));
}

// Runs the tests without a GUI application; the moc include supplies the meta-object code for the
// Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestFormatImage)
#include "tst_formatimage.moc"
