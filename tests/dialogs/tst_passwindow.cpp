// The password dialog: generated passwords, and their upload to a simulated
// device on a pseudo-terminal.

#include "apprandom.h"
#include "devsim.h"
#include "device.h"
#include "passwindow.h"
#include "testsupport.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

QPushButton *button(QDialog *host, const char *name)
{
    return host->findChild<QPushButton *>(QLatin1String(name));
}

QString generate(QDialog &host, passWindow &window)
{
    button(&host, "buttonGenerate")->click();
    return window.label()->text();
}

} // namespace

class tst_PassWindow : public QObject
{
    Q_OBJECT

private slots:
    void sameSeedSamePasswords_data();
    void sameSeedSamePasswords();
    void passwordAlphabet();
    void uploadNeedsDeviceAndGeneratedPassword();
    void dialogUploadsGeneratedPassword();
    void secondUploadWhileRunningIsIgnored();
};

void tst_PassWindow::sameSeedSamePasswords_data()
{
    QTest::addColumn<quint32>("seed");
    // The process seeds the generator with the millisecond part of the time.
    QTest::newRow("0") << 0u;
    QTest::newRow("517") << 517u;
    QTest::newRow("999") << 999u;
}

void tst_PassWindow::sameSeedSamePasswords()
{
    QFETCH(quint32, seed);
    const auto run = [](quint32 s) {
        seedAppRandom(s);
        QDialog host;
        passWindow window(&host, QString());
        QStringList passwords;
        for (int i = 0; i < 5; ++i) {
            passwords << generate(host, window);
            if (window.currentPassword() != passwords.last())
                return QStringList{ QStringLiteral("label and stored password differ") };
        }
        return passwords;
    };
    const QStringList first = run(seed);
    QCOMPARE(run(seed), first);
    QCOMPARE(QSet<QString>(first.begin(), first.end()).size(), first.size());
    QVERIFY(run(seed + 1).first() != first.first());
}

void tst_PassWindow::passwordAlphabet()
{
    seedAppRandom(42);
    QDialog host;
    passWindow window(&host, QString());
    QHash<QChar, int> counts;
    for (int i = 0; i < 2000; ++i) {
        const QString password = generate(host, window);
        QCOMPARE(password.size(), 16);
        for (QChar c : password) {
            const ushort u = c.unicode();
            const bool allowed = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
            QVERIFY2(allowed, qPrintable(password));
            ++counts[c];
        }
    }
    QCOMPARE(counts.size(), 62);

    // Digits and A to G come from one byte value each, H to Z and a to z from
    // two: the latter turn up about twice as often.
    double once = 0, twice = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const ushort u = it.key().unicode();
        if (u <= '9' || (u >= 'A' && u <= 'G'))
            once += it.value();
        else
            twice += it.value();
    }
    const double ratio = (twice / 45) / (once / 17);
    QVERIFY2(ratio > 1.8 && ratio < 2.2, qPrintable(QString::number(ratio)));
}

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

    QVERIFY(!worker.isRunning());
    QVERIFY(!worker.isFinished());
    QVERIFY(worker.password.isEmpty());
    QCOMPARE(sim.commands(), QByteArray());
}

void tst_PassWindow::dialogUploadsGeneratedPassword()
{
    DevSimConfig config;
    config.password = "OldPassword01234";
    DevSim sim(config);
    QVERIFY(sim.start());
    auto worker = std::make_unique<Device>(sim.portPath(), nullptr);
    worker->password = QStringLiteral("<no password>");

    QString shown, generated;
    bool closedByOk = false;
    ModalDriver driver;
    driver.push([&](QWidget *w) {
        auto *host = qobject_cast<QDialog *>(w);
        QVERIFY(host);
        shown = host->findChild<QLabel *>(QStringLiteral("label"))->text();
        button(host, "buttonGenerate")->click();
        generated = host->findChild<QLabel *>(QStringLiteral("label"))->text();
        button(host, "buttonUpload")->click();
        QTRY_VERIFY(worker->isFinished());
        button(host, "buttonOK")->click();
        closedByOk = !host->isVisible();
        if (!closedByOk)
            host->reject();
    });
    runPasswordDialog(nullptr, worker.get());
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(driver.pending(), 0);
    QVERIFY(closedByOk);

    QCOMPARE(shown, QStringLiteral("<no password>"));
    QCOMPARE(generated.size(), 16);
    QCOMPARE(worker->result, 0);
    QCOMPARE(worker->password, generated);
    QCOMPARE(sim.receivedPassword(), generated.toLatin1());
    QCOMPARE(sim.commands(), QByteArray("K"));
}

void tst_PassWindow::secondUploadWhileRunningIsIgnored()
{
    DevSim sim;
    QVERIFY(sim.start());
    Device worker(sim.portPath(), nullptr);
    QDialog host;
    passWindow window(&host, QString());
    window.setDevice(&worker);

    // The device holds the first upload before acknowledging its block.
    sim.setGate(1);
    const QString first = generate(host, window);
    button(&host, "buttonUpload")->click();
    QTRY_VERIFY(sim.atGate());

    const QString second = generate(host, window);
    QVERIFY(second != first);
    button(&host, "buttonUpload")->click();
    QVERIFY(worker.isRunning());
    QCOMPARE(worker.password, first);

    sim.openGate();
    QTRY_VERIFY(worker.isFinished());
    QCOMPARE(worker.result, 0);
    QCOMPARE(sim.receivedPassword(), first.toLatin1());
    QCOMPARE(sim.commands(), QByteArray("K"));

    // Once the upload has ended, Upload sends the password shown now.
    button(&host, "buttonUpload")->click();
    QTRY_VERIFY(worker.isFinished());
    QCOMPARE(worker.result, 0);
    QCOMPARE(sim.receivedPassword(), second.toLatin1());
    QCOMPARE(sim.commands(), QByteArray("KK"));
}

QTEST_MAIN(tst_PassWindow)
#include "tst_passwindow.moc"
