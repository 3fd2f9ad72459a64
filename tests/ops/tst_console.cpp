// The console sink: which stream each line reaches in each mode.

#include "console.h"
#include "consolecapture.h"

#include <QtTest>

#include <QRegularExpression>

#include <thread>
#include <vector>

// Registers ConsoleMode so it can be the type of a QTest data column.
Q_DECLARE_METATYPE(ConsoleMode)

class tst_Console : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void modes_data();
    void modes();
    void handlerTakesEveryLine();
    void linesFromThreadsStayWhole();
};

// Runs after every test function. Mode and handler are global, so this keeps a Silent mode or a
// leftover handler from reaching the next test.
void tst_Console::cleanup()
{
    setConsoleHandler({});
    setConsoleMode(ConsoleMode::Standard);
}

// Each row checks three lines: two to Out and one to Err. Standard keeps them on their own
// streams. AllToStderr sends all three to stderr in call order. Silent drops them.
void tst_Console::modes_data()
{
    QTest::addColumn<ConsoleMode>("mode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("standard") << ConsoleMode::Standard << QByteArray("Bad ID\nhttp status 404\n")
                              << QByteArray("Can't open file 'a b.xml' for reading\n");
    QTest::newRow("all to stderr")
        << ConsoleMode::AllToStderr << QByteArray()
        << QByteArray("Bad ID\nCan't open file 'a b.xml' for reading\nhttp status 404\n");
    QTest::newRow("silent") << ConsoleMode::Silent << QByteArray() << QByteArray();
}

void tst_Console::modes()
{
    QFETCH(ConsoleMode, mode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    setConsoleMode(mode);
    QCOMPARE(consoleMode(), mode);
    // The capture starts after the mode is set, so it collects only the three lines below.
    ConsoleCapture capture;
    consoleOut("Bad ID\n");
    consoleErr("Can't open file '%s' for reading\n", "a b.xml");
    consolePrint(ConsoleStream::Out, "http status %d\n", 404);
    QCOMPARE(capture.out.finish(), out);
    QCOMPARE(capture.err.finish(), err);
}

// The handler gets the stream and the formatted text even in Silent mode. Once the handler is
// cleared and the mode is Standard, output reaches stdout again.
void tst_Console::handlerTakesEveryLine()
{
    QList<QPair<ConsoleStream, QByteArray>> lines;
    setConsoleMode(ConsoleMode::Silent); // the handler wins over the mode
    setConsoleHandler([&lines](ConsoleStream s, const QByteArray &text) { lines.append({s, text}); });
    ConsoleCapture capture;
    consoleOut("http dataReadProgress(%d, %d)\n", 10, -1);
    consoleErr("%s\n", "Format description too large");
    setConsoleHandler({});
    setConsoleMode(ConsoleMode::Standard);
    consoleOut("after\n");
    QCOMPARE(capture.out.finish(), QByteArray("after\n"));
    QCOMPARE(capture.err.finish(), QByteArray());

    const QList<QPair<ConsoleStream, QByteArray>> expected{
        {ConsoleStream::Out, "http dataReadProgress(10, -1)\n"},
        {ConsoleStream::Err, "Format description too large\n"}};
    QCOMPARE(lines, expected);
}

void tst_Console::linesFromThreadsStayWhole()
{
    // Device workers print from their own threads.
    ConsoleCapture capture;
    // Four threads print 200 lines each. The 800 newline-ended lines split on '\n' into 801 parts,
    // the last one empty.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t]() {
            for (int i = 0; i < 200; ++i)
                consoleOut("thread %d line %03d\n", t, i);
        });
    }
    for (std::thread &t : threads)
        t.join();
    const QList<QByteArray> lines = capture.out.finish().split('\n');
    QCOMPARE(lines.size(), 801);
    // Each line must match the whole pattern, so writes from two threads mixing inside one line
    // would fail. The failing line is printed.
    for (qsizetype i = 0; i < 800; ++i)
        QVERIFY2(QRegularExpression(QStringLiteral("^thread \\d line \\d{3}$")).match(QString::fromLatin1(lines.at(i))).hasMatch(),
                 lines.at(i).constData());
}

QTEST_GUILESS_MAIN(tst_Console)
#include "tst_console.moc"
