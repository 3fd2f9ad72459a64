// The password generator shared by the window and korvana-cli.

#include "forkedrun.h"
#include "password.h"

#include <QRegularExpression>
#include <QtTest>

class tst_Password : public QObject
{
    Q_OBJECT

private slots:
    void lengthAndAlphabet_data();
    void lengthAndAlphabet();
    void notDecidedByTheProcessState();
};

void tst_Password::lengthAndAlphabet_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected");
    // Builds an install tree and a Debian package once, then checks what they hold and how the
    // installed program behaves. initTestCase runs cmake --install into m_dest under the /usr
    // prefix and cpack into m_packageDir, and records the single .deb in m_package. Every later
    // test reads those results, so they depend on initTestCase having passed. installed() and
    // installedList() read the same tree, which the file checks, the placement check and the
    // package comparison all share. The last two tests start the installed binary through
    // ProbedProgram from an empty temporary folder.
    QTest::newRow("device password") << DevicePasswordLength << 16;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("long") << 200 << 200;
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("negative") << -3 << 0;
}

void tst_Password::lengthAndAlphabet()
{
    QFETCH(int, length);
    QFETCH(int, expected);
    static const QRegularExpression allowed(QStringLiteral("^[0-9A-Za-z]*$"));
    // Fifty draws per row give a character outside the alphabet many chances to appear; the
    // pattern also accepts the empty string, which the zero and negative rows produce.
    for (int i = 0; i < 50; ++i) {
        const QString password = generatePassword(length);
        QCOMPARE(password.size(), expected);
        QVERIFY2(allowed.match(password).hasMatch(), qPrintable(password));
    }
}

void tst_Password::notDecidedByTheProcessState()
{
    // Warm up whatever a generator might keep, then start twice from here.
    generatePassword(DevicePasswordLength);
    // Both runs go through runForked from the same point after the warm-up, so identical results
    // would mean the password follows from state the process already held.
    const auto start = []() { return runForked([]() { return generatePassword(DevicePasswordLength).toLatin1(); }); };
    const QByteArray first = start();
    const QByteArray second = start();
    QCOMPARE(first.size(), 16);
    QCOMPARE(second.size(), 16);
    // Two independent 16-character alphanumeric passwords match by chance with odds of one in
    // 62^16, so equality points to a shared state.
    QVERIFY(first != second);
}

QTEST_MAIN(tst_Password)
#include "tst_password.moc"
