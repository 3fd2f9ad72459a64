// The serial transport on a pseudo-terminal whose other side the test holds.

#include "consolecapture.h"
#include "devicetestutil.h"
#include "serial.h"

#include <QElapsedTimer>
#include <QtTest>

#include <thread>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pseudo-terminal: the test writes on the master side and reads the line
// settings through its own descriptor of the terminal side.
struct Pty
{
    // Descriptor of the side the test writes on and reads from; -1 while closed, and closeMaster
    // sets it back to -1 so the destructor never closes it twice.
    int master = -1;
    int slave = -1;
    QString path;

    // Any failure in posix_openpt, grantpt or unlockpt returns false at once. The terminal side is
    // opened a second time here, apart from the port, and put in raw mode so bytes written on the
    // master reach the port unchanged and are not echoed back.
    bool open()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return false;
        path = QString::fromLocal8Bit(::ptsname(master));
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        termios tio;
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
        // Success depends in the end on the test's own descriptor of the terminal side, which
        // setupRules uses to read the line settings.
        return slave >= 0;
    }
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    ~Pty()
    {
        closeMaster();
        if (slave >= 0)
            ::close(slave);
    }
};

} // namespace

class TestSerial : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function, so each test starts with no port open; the first check in
    // writeAll depends on this.
    void cleanup() { serialClose(); }
    void setupRules_data();
    void setupRules();
    void readTimeouts();
    void readWakesOnData();
    void hangUpEndsReadsAndWrites();
    void writeAll();
    void deadline();
    void portList();
    void openFailure();
};

void TestSerial::setupRules_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<bool>("flow");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("parityOdd"); // a pseudo-terminal always clears PARENB
    QTest::addColumn<bool>("twoStop");

    QTest::newRow("115200 8N1") << 115200 << 0 << 1 << false << int(B115200) << 0 << false;
    QTest::newRow("9600") << 9600 << 0 << 1 << false << int(B9600) << 0 << false;
    QTest::newRow("2400") << 2400 << 0 << 1 << false << int(B2400) << 0 << false;
    // Rates outside the accepted set are expected to leave the line at B1200, as both 14400 and
    // 230400 show.
    QTest::newRow("14400 is not a listed rate") << 14400 << 0 << 1 << false << int(B1200) << 0 << false;
    QTest::newRow("230400 is not a listed rate") << 230400 << 0 << 1 << false << int(B1200) << 0 << false;
    QTest::newRow("odd parity") << 9600 << 1 << 1 << false << int(B9600) << int(PARODD) << false;
    QTest::newRow("even parity") << 9600 << 2 << 1 << false << int(B9600) << 0 << false;
    // Parity values other than 1 and 2 expect no parity bits, and stop-bit counts other than 2
    // expect one stop bit.
    QTest::newRow("parity 3 is none") << 9600 << 3 << 1 << false << int(B9600) << 0 << false;
    QTest::newRow("two stop bits") << 9600 << 0 << 2 << false << int(B9600) << 0 << true;
    QTest::newRow("stop bits 0 is one") << 9600 << 0 << 0 << false << int(B9600) << 0 << false;
    QTest::newRow("stop bits 3 is one") << 9600 << 0 << 3 << false << int(B9600) << 0 << false;
    QTest::newRow("flow control") << 9600 << 0 << 1 << true << int(B9600) << 0 << false;
}

void TestSerial::setupRules()
{
    QFETCH(int, rate);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(bool, flow);
    Pty pty;
    QVERIFY(pty.open());
    QVERIFY(serialOpen(pty.path));
    serialSetup(rate, 8, parity, stopBits, flow);
    termios tio;
    // The test's own descriptor sees the same terminal settings that serialSetup applied through
    // the port's descriptor.
    QCOMPARE(::tcgetattr(pty.slave, &tio), 0);
    QTEST(int(cfgetospeed(&tio)), "speed");
    QTEST(int(tio.c_cflag & PARODD), "parityOdd");
    QTEST(bool(tio.c_cflag & CSTOPB), "twoStop");
    QCOMPARE(bool(tio.c_cflag & CRTSCTS), flow);
    QCOMPARE(int(tio.c_cflag & CSIZE), int(CS8));
}

void TestSerial::readTimeouts()
{
    Pty pty;
    QVERIFY(pty.open());
    QVERIFY(serialOpen(pty.path));
    serialSetup(115200, 8, 0, 1, false);
    char buffer[16];
    // With nothing sent, both an immediate read and a 20 ms read return 0 rather than -1: silence
    // is not an error.
    QCOMPARE(serialRead(buffer, sizeof buffer, 0), 0);
    QCOMPARE(serialRead(buffer, sizeof buffer, 20), 0);
    QCOMPARE(::write(pty.master, "hello", 5), ssize_t(5));
    // Everything that has arrived comes at once, up to the requested count.
    QByteArray got;
    // With 3-byte reads the five bytes arrive in several pieces, for example 3 then 2; each read
    // must return between 1 and 3.
    while (got.size() < 5) {
        const int n = serialRead(buffer, 3, 5000);
        QVERIFY(n > 0 && n <= 3);
        got.append(buffer, n);
    }
    QCOMPARE(got, QByteArray("hello"));
    QCOMPARE(serialRead(buffer, sizeof buffer, 0), 0);
    // A read without time-out still takes what the system holds for the port.
    QCOMPARE(::write(pty.master, "abc", 3), ssize_t(3));
    got.clear();
    // QTRY_VERIFY evaluates this again and again, appending each read's bytes (a negative result
    // adds nothing through qMax) until three bytes are collected or its time-out ends.
    QTRY_VERIFY((got += QByteArray(buffer, qMax(0, serialRead(buffer, sizeof buffer, 0)))).size() == 3);
    QCOMPARE(got, QByteArray("abc"));
}

void TestSerial::readWakesOnData()
{
    Pty pty;
    QVERIFY(pty.open());
    QVERIFY(serialOpen(pty.path));
    serialSetup(115200, 8, 0, 1, false);
    std::thread writer([&pty] {
        // Let the read start waiting first.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        (void)!::write(pty.master, "x", 1);
    });
    char c = 0;
    QElapsedTimer timer;
    timer.start();
    // The read allows 20 s while the writer sends after about 50 ms; finishing within 10 s shows
    // the read woke on the data and did not run to its time-out.
    const int n = serialRead(&c, 1, 20000);
    const qint64 elapsed = timer.elapsed();
    writer.join();
    QCOMPARE(n, 1);
    QCOMPARE(c, 'x');
    QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
}

void TestSerial::hangUpEndsReadsAndWrites()
{
    Pty pty;
    QVERIFY(pty.open());
    QVERIFY(serialOpen(pty.path));
    serialSetup(115200, 8, 0, 1, false);
    QVERIFY(!serialLinkLost());
    ::close(pty.slave); // only the port keeps the terminal side open now
    pty.slave = -1;
    pty.closeMaster();
    char c;
    QElapsedTimer timer;
    timer.start();
    // The read must fail at once rather than wait 20 s. After that serialLinkLost stays set, and
    // later reads and writes also fail within the same 10 s budget.
    QCOMPARE(serialRead(&c, 1, 20000), -1);
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY(serialLinkLost());
    QCOMPARE(serialRead(&c, 1, 20000), -1);
    QVERIFY(serialWrite("x", 1) < 0);
    QVERIFY(serialWriteAll("xyz", 3) < 0);
    QVERIFY(timer.elapsed() < 10000);
}

void TestSerial::writeAll()
{
    QVERIFY(serialWriteAll("x", 1) < 0); // no port open
    Pty pty;
    QVERIFY(pty.open());
    QVERIFY(serialOpen(pty.path));
    serialSetup(115200, 8, 0, 1, false);
    // A zero-length write succeeds and reports 0 bytes.
    QCOMPARE(serialWriteAll("x", 0), 0);
    const QByteArray data = countingBytes(3000);
    QCOMPARE(serialWriteAll(data.constData(), int(data.size())), int(data.size()));
    QByteArray got;
    char buffer[4096];
    // The master side may deliver the 3000 bytes in several chunks, so reading continues until all
    // have arrived.
    while (got.size() < data.size()) {
        const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
        QVERIFY(n > 0);
        got.append(buffer, int(n));
    }
    QCOMPARE(got, data);
}

void TestSerial::deadline()
{
    // msLeft counts down from the deadline; a deadline of zero or below counts as already passed,
    // and msNow never goes backwards between two calls.
    setDeadline(60000);
    QVERIFY(msLeft() > 0 && msLeft() <= 60000);
    setDeadline(0);
    QVERIFY(msLeft() <= 0);
    setDeadline(-5);
    QVERIFY(msLeft() <= 0);
    const int a = msNow();
    const int b = msNow();
    QVERIFY(b - a >= 0);
}

void TestSerial::portList()
{
    QList<QPair<QString, QString>> ports = {
        { QStringLiteral("ttyS0"), QStringLiteral("Communications Port") },
        { QStringLiteral("ttyUSB0"), QStringLiteral("Korvana USB Serial Port") },
        { QStringLiteral("ttyACM1"), QString() },
    };
    // Forty extra ports make 43 in all. An entry is "name description", so an empty description
    // leaves a trailing space, while the numbered stdout lines show "description (name)".
    for (int i = 0; i < 40; ++i)
        ports.append({ QStringLiteral("ttyX%1").arg(i), QStringLiteral("Extra") });
    setSerialPortSource([&ports] { return ports; });
    OutputCapture capture(STDOUT_FILENO);
    const QStringList list = serialPortList();
    const QByteArray out = capture.finish();
    // The source is restored before the checks, so a failing compare cannot leave it set for later
    // tests.
    setSerialPortSource(nullptr);
    // Every port is listed; there is no fixed capacity.
    QCOMPARE(list.size(), 43);
    QCOMPARE(list.at(0), QStringLiteral("ttyS0 Communications Port"));
    QCOMPARE(list.at(1), QStringLiteral("ttyUSB0 Korvana USB Serial Port"));
    QCOMPARE(list.at(2), QStringLiteral("ttyACM1 "));
    QCOMPARE(list.at(42), QStringLiteral("ttyX39 Extra"));
    QVERIFY2(out.startsWith("Dev 1 name 'Communications Port (ttyS0)'\n"
                            "Dev 2 name 'Korvana USB Serial Port (ttyUSB0)'\n"
                            "Dev 3 name '(ttyACM1)'\n"),
             out.constData());
}

void TestSerial::openFailure()
{
    OutputCapture capture(STDERR_FILENO);
    // Opening a missing path fails and writes a line to stderr starting "COM Error "; afterwards a
    // read returns -1 because no port is open.
    const bool opened = serialOpen(QStringLiteral("/dev/korvana-no-such-port"));
    const QByteArray err = capture.finish();
    QVERIFY(!opened);
    QVERIFY2(err.startsWith("COM Error "), err.constData());
    char c;
    QCOMPARE(serialRead(&c, 1, 0), -1);
}

// The moc include is needed because the Q_OBJECT test class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestSerial)
#include "tst_serial.moc"
