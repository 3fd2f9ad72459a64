// The command line of the bench and tool programs: --help prints the usage
// and succeeds, a bad command line is a usage error (exit code 2) that
// names the problem, before the program does any work.

#include <QProcess>
#include <QtTest>

// Data-driven test: commandLine_data adds one row per program and command line, and QtTest runs
// commandLine once for each row with that row's values fetched.
class tst_Programs : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
};

void tst_Programs::commandLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output"); // expected in stdout (exit 0) or stderr

    // The first string of each pair only names the rows. The second is what QProcess::start runs.
    const QList<QPair<const char *, QString>> programs{
        {"bench_device", QStringLiteral(PROGRAM_bench_device)},
        {"bench_sessions", QStringLiteral(PROGRAM_bench_sessions)},
        {"soak_device", QStringLiteral(PROGRAM_soak_device)},
        {"bench_format", QStringLiteral(PROGRAM_bench_format)},
        {"bench_tree", QStringLiteral(PROGRAM_bench_tree)},
        {"bench_hostile", QStringLiteral(PROGRAM_bench_hostile)},
        {"bench_fetch", QStringLiteral(PROGRAM_bench_fetch)},
        {"bench_cli", QStringLiteral(PROGRAM_bench_cli)},
        {"korvana-devsim", QStringLiteral(PROGRAM_korvana_devsim)},
        {"korvana-demofiles", QStringLiteral(PROGRAM_korvana_demofiles)},
        {"korvana-screenshot", QStringLiteral(PROGRAM_korvana_screenshot)},
    };
    // Each program gets the same three rows. Because exit code 0 sends the check to stdout, the -h
    // row passes when the printed usage mentions "--help".
    for (const auto &p : programs) {
        QTest::addRow("%s --help", p.first) << p.second << QStringList{"--help"} << 0 << QByteArray("Usage: ");
        QTest::addRow("%s -h", p.first) << p.second << QStringList{"-h"} << 0 << QByteArray("--help");
        // The expected message quotes the option without its leading dashes, and the exit code is
        // 2 as for any other usage error.
        QTest::addRow("%s, unknown option", p.first)
            << p.second << QStringList{"--no-such-option"} << 2 << QByteArray("Unknown option 'no-such-option'");
    }
    // The rows below are specific to one program each. Their expected text is only a fragment, so
    // "positive" covers both a count that is not a number and a count of 0.
    const QString soak = QStringLiteral(PROGRAM_soak_device);
    QTest::newRow("soak_device, count not a number") << soak << QStringList{"many"} << 2 << QByteArray("positive");
    QTest::newRow("soak_device, count 0") << soak << QStringList{"0"} << 2 << QByteArray("positive");
    // With two counts, the surplus one, '6', is the one the message must name.
    QTest::newRow("soak_device, two counts") << soak << QStringList{"5", "6"} << 2 << QByteArray("'6'");
    // An unknown part name must draw a message listing the accepted parts.
    QTest::newRow("bench_device, unknown part") << QStringLiteral(PROGRAM_bench_device) << QStringList{"ax"} << 2
                                                << QByteArray("a, b, c and d");
    QTest::newRow("bench_sessions, runs not a number") << QStringLiteral(PROGRAM_bench_sessions)
                                                       << QStringList{"--runs", "x"} << 2 << QByteArray("positive");
    QTest::newRow("bench_hostile, bad case") << QStringLiteral(PROGRAM_bench_hostile) << QStringList{"--case", "x"}
                                             << 2 << QByteArray("bad number");
    QTest::newRow("bench_format, argument") << QStringLiteral(PROGRAM_bench_format) << QStringList{"x"} << 2
                                            << QByteArray("unexpected argument 'x'");
    QTest::newRow("korvana-devsim, bad number") << QStringLiteral(PROGRAM_korvana_devsim)
                                                << QStringList{"--baud", "fast"} << 2 << QByteArray("--baud");
    // A missing value and a value that is not a number are distinct errors: the first is reported
    // with its own wording, the second only has to mention the option.
    QTest::newRow("korvana-devsim, missing value") << QStringLiteral(PROGRAM_korvana_devsim)
                                                   << QStringList{"--baud"} << 2 << QByteArray("Missing value after '--baud'");
    QTest::newRow("korvana-demofiles, no folder") << QStringLiteral(PROGRAM_korvana_demofiles) << QStringList{}
                                                  << 2 << QByteArray("missing argument");
    const QString screenshot = QStringLiteral(PROGRAM_korvana_screenshot);
    QTest::newRow("korvana-screenshot, no picture") << screenshot << QStringList{"a.xml"} << 2
                                                    << QByteArray("missing argument");
    QTest::newRow("korvana-screenshot --download, no picture") << screenshot << QStringList{"--download"} << 2
                                                               << QByteArray("missing argument");
    // Three arguments after --download are accepted. The fourth, 'x', is the one reported.
    QTest::newRow("korvana-screenshot --download, too many") << screenshot
                                                             << QStringList{"--download", "a.png", "label", "x"}
                                                             << 2 << QByteArray("'x'");
    QTest::newRow("korvana-screenshot --compare, no picture") << screenshot << QStringList{"--compare", "b.xml", "a.xml"}
                                                              << 2 << QByteArray("missing argument");
}

void tst_Programs::commandLine()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    QProcess process;
    process.start(program, arguments);
    // Gives up after 60000 ms. On a timeout or a failure to start, the process's error string
    // becomes the failure message.
    QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    // A crash fails here even if its exit code happens to match the row.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    // Success is checked on stdout, every error on stderr. Both arrays are named locals, so the
    // reference binds to one of them.
    const QByteArray &text = exitCode == 0 ? out : err;
    // On a mismatch the whole stream is printed, so the actual message is visible.
    QVERIFY2(text.contains(output), text.constData());
    // Error rows must print both the specific reason and the usage to stderr.
    if (exitCode != 0)
        QVERIFY2(err.contains("Usage: "), err.constData()); // the usage follows the reason
}

// No GUI application is created for running the child processes.
QTEST_GUILESS_MAIN(tst_Programs)
#include "tst_programs.moc"
