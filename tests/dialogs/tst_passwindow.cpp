// The password dialog: generated passwords, and their upload to a simulated
// device on a pseudo-terminal.

#include "devsim.h"
#include "device.h"
#include "forkedrun.h"
#include "passwindow.h"
#include "testsupport.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

// Looks the button up by object name; the result is null if the dialog has no such button.
QPushButton *button(QDialog *host, const char *name)
{
    return host->findChild<QPushButton *>(QLatin1String(name));
}

// Returns the label's text after clicking Generate, that is, the password as the dialog shows it.
QString generate(QDialog &host, passWindow &window)
{
    button(&host, "buttonGenerate")->click();
    return window.label()->text();
}

// Accepts only ASCII digits and letters, 62 characters in all. The test is on the UTF-16 value, so
// letters outside ASCII are rejected.
bool isPasswordChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// Answers the box that tells how an upload ended, noting "title: text|informative text".
ModalDriver::Handler outcome(QStringList *log)
{
    // On any widget other than a QMessageBox, QVERIFY2 reports that widget's class name. Clicking
    // Ok closes the box so the dialog can carry on.
    return [log](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY2(box, w->metaObject()->className());
        log->append(box->windowTitle() + QStringLiteral(": ") + box->text() + QLatin1Char('|') + box->informativeText());
        box->button(QMessageBox::Ok)->click();
    };
}

} // namespace

class tst_PassWindow : public QObject
{
    Q_OBJECT

private slots:
    void passwordsDifferAcrossStarts();
    void passwordAlphabet();
    void uploadNeedsDeviceAndGeneratedPassword();
    void uploadOutcome_data();
    void uploadOutcome();
    void secondUploadWhileRunningIsIgnored();
};

// Each forked run writes three 16-character passwords, each followed by a blank: 3 * 17 bytes. On
// failure, the message shows the first run's output.
void tst_PassWindow::passwordsDifferAcrossStarts()
{
    // Two copies of this process, started from one state, each open the
    // dialog and generate: nothing of that state may decide the password.
    const auto start = []() {
        return runForked([]() {
            QDialog host;
            passWindow window(&host, QString());
            QByteArray passwords;
            for (int i = 0; i < 3; ++i)
                passwords += generate(host, window).toLatin1() + ' ';
            return passwords;
        });
    };
    const QByteArray first = start();
    const QByteArray second = start();
    QCOMPARE(first.size(), 3 * 17);
    QCOMPARE(second.size(), 3 * 17);
    QVERIFY2(first != second, first.constData());
}

// 2000 passwords of 16 characters give 32000 draws, about 516 per character. The bounds are
// roughly 361 and 671, and counts.size() == 62 shows that every allowed character occurred.
void tst_PassWindow::passwordAlphabet()
{
    QDialog host;
    passWindow window(&host, QString());
    QHash<QChar, int> counts;
    for (int i = 0; i < 2000; ++i) {
        const QString password = generate(host, window);
        QCOMPARE(password.size(), 16);
        QCOMPARE(window.currentPassword(), password);
        for (QChar c : password) {
            QVERIFY2(isPasswordChar(c), qPrintable(password));
            ++counts[c];
        }
    }
    QCOMPARE(counts.size(), 62);

    // Every character is as likely as any other: 32000 draws give each about
    // 516, far inside these bounds unless some are favoured.
    const double mean = 2000.0 * 16 / 62;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        QVERIFY2(it.value() > 0.7 * mean && it.value() < 1.3 * mean,
                 qPrintable(QStringLiteral("%1: %2").arg(it.key()).arg(it.value())));
}

// None of the three Upload clicks may start the worker, set its password or send the simulator
// anything.
void tst_PassWindow::uploadNeedsDeviceAndGeneratedPassword()
{
    DevSim sim;
    QVERIFY(sim.start());
    Device worker(sim.portPath(), nullptr);

    // No worker: nothing to upload to.
    QDialog host1;
    passWindow noDevice(&host1, QString());
    generate(host1, noDevice);
    button(&host1, "buttonUpload")->click();

    // A worker, but the password is still the constructor's empty text...
    QDialog host2;
    passWindow notGenerated(&host2, QString());
    notGenerated.setDevice(&worker);
    button(&host2, "buttonUpload")->click();

    // ...or a text that is not 16 characters long.
    QDialog host3;
    passWindow shortText(&host3, QStringLiteral("abc"));
    shortText.setDevice(&worker);
    button(&host3, "buttonUpload")->click();

    // Neither running nor finished means the worker was never started.
    QVERIFY(!worker.isRunning());
    QVERIFY(!worker.isFinished());
    QVERIFY(worker.password.isEmpty());
    QCOMPARE(sim.commands(), QByteArray());
}

// nakBlock 1 makes the simulator refuse the first block. An ignored "K" leaves the protocol
// waiting for an answer. Every early-close row still expects the upload's own message, which shows
// the close waits for the upload to end.
void tst_PassWindow::uploadOutcome_data()
{
    QTest::addColumn<QString>("close"); // after the outcome (wait), or at once: ok, escape, window
    QTest::addColumn<int>("nakBlock");
    QTest::addColumn<QByteArray>("ignoredCommands");
    QTest::addColumn<QString>("message");
    const QString uploaded = QStringLiteral("Information: Password uploaded.|");
    QTest::newRow("OK after the upload") << "wait" << 0 << QByteArray() << uploaded;
    QTest::newRow("OK right after Upload") << "ok" << 0 << QByteArray() << uploaded;
    QTest::newRow("Escape right after Upload") << "escape" << 0 << QByteArray() << uploaded;
    QTest::newRow("window closed right after Upload") << "window" << 0 << QByteArray() << uploaded;
    QTest::newRow("block refused") << "wait" << 1 << QByteArray()
                                   << "Error: Password upload failed.|Protocol error.";
    // The close waits as long as the protocol waits for an answer, then gives up.
    QTest::newRow("silent device, closed") << "ok" << 0 << QByteArray("K")
                                           << "Error: Password upload failed.|Transfer canceled.";
}

void tst_PassWindow::uploadOutcome()
{
    QFETCH(QString, close);
    QFETCH(int, nakBlock);
    QFETCH(QByteArray, ignoredCommands);
    QFETCH(QString, message);
    DevSimConfig config;
    config.password = "OldPassword01234";
    config.nakBlock = nakBlock;
    config.ignoredCommands = ignoredCommands;
    DevSim sim(config);
    QVERIFY(sim.start());
    auto worker = std::make_unique<Device>(sim.portPath(), nullptr);
    // Set so the check below can show that the dialog opens with the worker's current password in
    // its label.
    worker->password = QStringLiteral("<no password>");

    QString shown, generated;
    QStringList outcomes;
    bool buttonsOffWhileRunning = false, buttonsBackAfter = false, waitedForUpload = false;
    ModalDriver driver;
    // Handler for the password dialog itself; the second handler pushed below answers the box
    // reporting the outcome.
    driver.push([&](QWidget *w) {
        auto *host = qobject_cast<QDialog *>(w);
        QVERIFY(host);
        shown = host->findChild<QLabel *>(QStringLiteral("label"))->text();
        button(host, "buttonGenerate")->click();
        generated = host->findChild<QLabel *>(QStringLiteral("label"))->text();
        button(host, "buttonUpload")->click();
        buttonsOffWhileRunning = !button(host, "buttonUpload")->isEnabled()
            && !button(host, "buttonGenerate")->isEnabled();
        if (close == QLatin1String("wait")) {
            // Lets the event loop run until the outcome box has been answered, while the password
            // dialog stays open.
            QTRY_COMPARE(outcomes.size(), 1);
            buttonsBackAfter = button(host, "buttonUpload")->isEnabled() && button(host, "buttonGenerate")->isEnabled();
            button(host, "buttonOK")->click();
            return;
        }
        if (close == QLatin1String("ok"))
            button(host, "buttonOK")->click();
        else if (close == QLatin1String("escape"))
            QTest::keyClick(host, Qt::Key_Escape);
        else
            host->close();
        // Right after the close request, the dialog must still be visible with no outcome logged:
        // the close is held until the upload finishes.
        waitedForUpload = host->isVisible() && outcomes.isEmpty();
    });
    driver.push(outcome(&outcomes));
    runPasswordDialog(nullptr, worker.get());
    QCOMPARE(driver.unexpected, 0);
    // Both handlers were consumed: the dialog and exactly one outcome box.
    QCOMPARE(driver.pending(), 0);
    QVERIFY(worker->isFinished());

    QCOMPARE(shown, QStringLiteral("<no password>"));
    QCOMPARE(generated.size(), 16);
    QVERIFY(buttonsOffWhileRunning);
    QCOMPARE(outcomes, QStringList{message});
    if (close == QLatin1String("wait"))
        QVERIFY(buttonsBackAfter);
    else
        QVERIFY(waitedForUpload);
    // The device holds the generated password only after an upload that succeeded, and then result
    // is 0.
    const bool uploaded = message.startsWith(QLatin1String("Information"));
    QCOMPARE(sim.receivedPassword(), uploaded ? generated.toLatin1() : QByteArray());
    QCOMPARE(worker->result == 0, uploaded);
}

void tst_PassWindow::secondUploadWhileRunningIsIgnored()
{
    DevSim sim;
    QVERIFY(sim.start());
    Device worker(sim.portPath(), nullptr);
    QDialog host;
    passWindow window(&host, QString());
    window.setDevice(&worker);
    ModalDriver driver;
    QStringList outcomes;
    driver.push(outcome(&outcomes));
    driver.push(outcome(&outcomes));

    // The device holds the first upload before acknowledging its block.
    sim.setGate(1);
    const QString first = generate(host, window);
    button(&host, "buttonUpload")->click();
    // Waits until the upload has actually reached the held block, so the checks below happen
    // mid-transfer.
    QTRY_VERIFY(sim.atGate());

    // Neither a new password nor a second upload while it runs.
    QVERIFY(!button(&host, "buttonGenerate")->isEnabled());
    QVERIFY(!button(&host, "buttonUpload")->isEnabled());
    // Generate is disabled, so the click leaves the label unchanged.
    QCOMPARE(generate(host, window), first);
    button(&host, "buttonUpload")->click();
    // Calls the slot directly, bypassing the disabled button. The running worker must keep the
    // first password anyway.
    QMetaObject::invokeMethod(&window, "updatePass");
    QVERIFY(worker.isRunning());
    QCOMPARE(worker.password, first);

    sim.openGate();
    QTRY_COMPARE(outcomes.size(), 1);
    QVERIFY(worker.isFinished());
    QCOMPARE(worker.result, 0);
    QCOMPARE(sim.receivedPassword(), first.toLatin1());
    // Exactly one command reached the simulator, so the second Upload click sent nothing.
    QCOMPARE(sim.commands(), QByteArray("K"));

    // Once the upload has ended, Upload sends the password shown now.
    const QString second = generate(host, window);
    QVERIFY(second != first);
    button(&host, "buttonUpload")->click();
    QTRY_COMPARE(outcomes.size(), 2);
    QCOMPARE(worker.result, 0);
    QCOMPARE(sim.receivedPassword(), second.toLatin1());
    // A second "K" shows that the later upload ran as a new command.
    QCOMPARE(sim.commands(), QByteArray("KK"));
    QCOMPARE(outcomes, QStringList(2, QStringLiteral("Information: Password uploaded.|")));
}

QTEST_MAIN(tst_PassWindow)
#include "tst_passwindow.moc"
