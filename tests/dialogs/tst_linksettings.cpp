// The link settings dialog: which port entry it preselects, and what it
// stores on Ok and on Cancel.

#include "comdialog.h"
#include "serial.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using PortList = QList<QPair<QString, QString>>;
// Registers PortList with Qt's metatype system, which QTest::addColumn<PortList> and QFETCH need
// before a data column can hold the list of name and description pairs.
Q_DECLARE_METATYPE(PortList)

namespace {

// Holds what the dialog displayed when it opened; run fills it before the test's action changes
// anything.
struct Shown
{
    // Starts at -2, which no QComboBox index can be (an empty combo reports -1), so a value never
    // recorded cannot pass for a real one.
    int driver = -2;
    // The text of each port combo entry, in combo order.
    QStringList ports;
    QString portText;
};

// What a test does with the open dialog.
using Action = std::function<void(QDialog *, QComboBox *driver, QComboBox *port)>;

} // namespace

// Each test runs the link settings dialog against its own temporary INI file and a port list it
// injects, then reads back what the dialog showed or stored.
class tst_LinkSettings : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before each test function and again for each data row, so every row starts
    // with a new, empty directory.
    void init();
    // Hands the port source an empty function so the lambda captured by the last run is not kept
    // past the test case.
    void cleanupTestCase();
    void matchingPort_data();
    void matchingPort();
    void preselection_data();
    void preselection();
    void okStores_data();
    void okStores();
    void cancelStoresNothing_data();
    void cancelStoresNothing();
    void verifyUploads_data();
    void verifyUploads();

private:
    // Runs the dialog with the given port list, records what it showed, then
    // applies `action` (which must close it). `stored` gets runLinkSettings' answer.
    void run(const PortList &ports, const Action &action, Shown *shown, bool *stored = nullptr);
    // The file need not exist yet: QSettings creates it on the first write.
    QString iniPath() const { return m_dir->filePath(QStringLiteral("link.ini")); }

    // Replaced in init; the previous QTemporaryDir is destroyed then and removes its files with
    // it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_LinkSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_LinkSettings::cleanupTestCase()
{
    setSerialPortSource({});
}

void tst_LinkSettings::run(const PortList &ports, const Action &action, Shown *shown, bool *stored)
{
    // The list is captured by value, so the source keeps its own copy after run returns.
    setSerialPortSource([ports] { return ports; });
    ModalDriver driver;
    // Set only once the action has run. A failed QVERIFY in the handler returns before this line,
    // and the check after runLinkSettings then fails too.
    bool handled = false;
    driver.push([&](QWidget *w) {
        auto *dialog = qobject_cast<QDialog *>(w);
        auto *comboDriver = w->findChild<QComboBox *>(QStringLiteral("comboDriver"));
        auto *comboPort = w->findChild<QComboBox *>(QStringLiteral("comboPort"));
        QVERIFY(dialog && comboDriver && comboPort);
        if (shown) {
            shown->driver = comboDriver->currentIndex();
            for (int i = 0; i < comboPort->count(); ++i)
                shown->ports << comboPort->itemText(i);
            shown->portText = comboPort->currentText();
        }
        action(dialog, comboDriver, comboPort);
        handled = true;
        // runLinkSettings does not return while the dialog stays open, so it is rejected before
        // QFAIL, which returns from the handler at once.
        if (dialog->isVisible()) {
            dialog->reject();
            QFAIL("the action left the dialog open");
        }
    });
    // The dialog reads and writes through this object. The sync after the run flushes it, so the
    // fresh QSettings objects the tests open afterwards see what was stored.
    QSettings settings(iniPath(), QSettings::IniFormat);
    const bool answer = runLinkSettings(nullptr, settings);
    settings.sync();
    if (stored)
        *stored = answer;
    QVERIFY(handled);
    QCOMPARE(driver.unexpected, 0);
}

// The rows pin down the matching rule: an entry matches when its text starts with the stored name
// and a blank, and if several match, the last one wins; otherwise the result is -1.
void tst_LinkSettings::matchingPort_data()
{
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");

    // COM10 comes first, so a plain prefix test for "COM1" would return 0 instead of 1.
    const QStringList com = { "COM10 USB Serial", "COM1 Communications Port", "COM11 Modem" };
    QTest::newRow("COM1 not COM10") << com << "COM1" << 1;
    QTest::newRow("COM10 not COM1") << com << "COM10" << 0;
    const QStringList tty = { "ttyUSB1 Korvana USB", "ttyUSB10 Other", "ttyUSB11 Other" };
    QTest::newRow("ttyUSB1 not ttyUSB10") << tty << "ttyUSB1" << 0;
    QTest::newRow("ttyUSB10") << tty << "ttyUSB10" << 1;
    QTest::newRow("absent") << tty << "ttyUSB2" << -1;
    // "COM1" has no blank after the name and "COM1x y" has an 'x' there, so neither matches.
    QTest::newRow("name without blank") << QStringList{ "COM1", "COM1x y" } << "COM1" << -1;
    QTest::newRow("empty description") << QStringList{ "ttyS0 ", "ttyS1 " } << "ttyS1" << 1;
    QTest::newRow("case-sensitive") << QStringList{ "com1 Port" } << "COM1" << -1;
    QTest::newRow("last of several") << QStringList{ "COM1 A", "COM2 B", "COM1 C" } << "COM1" << 2;
    QTest::newRow("empty list") << QStringList{} << "COM1" << -1;
    // With an empty name, the rule requires only a leading blank, which " odd" at index 1 has.
    QTest::newRow("empty stored name") << QStringList{ "COM1 A", " odd" } << "" << 1;
}

void tst_LinkSettings::matchingPort()
{
    QFETCH(QStringList, ports);
    QFETCH(QString, stored);
    QFETCH(int, expected);
    QCOMPARE(matchingPortIndex(ports, stored), expected);
}

// Invalid QVariants leave the key unwritten. With no keys, the driver is 0 and the COM1 entry is
// chosen; a stored port missing from the list leaves the first entry current; an empty list shows
// empty text.
void tst_LinkSettings::preselection_data()
{
    QTest::addColumn<QVariant>("storedDriver"); // invalid: key absent
    QTest::addColumn<QVariant>("storedPort");
    QTest::addColumn<PortList>("ports");
    QTest::addColumn<int>("driver");
    QTest::addColumn<QString>("portText");

    const PortList com = { { "COM10", "USB Serial Port" }, { "COM1", "Communications Port" },
                           { "COM5", "USB Serial Port" } };
    QTest::newRow("defaults pick COM1") << QVariant() << QVariant() << com << 0
                                        << "COM1 Communications Port";
    QTest::newRow("stored driver and port") << QVariant(2) << QVariant("COM5") << com << 2
                                            << "COM5 USB Serial Port";
    QTest::newRow("no match: first entry") << QVariant(1) << QVariant("COM7") << com << 1
                                           << "COM10 USB Serial Port";
    const PortList tty = { { "ttyUSB10", "FT232R" }, { "ttyUSB1", "Korvana USB" } };
    QTest::newRow("ttyUSB1 among ttyUSB10") << QVariant(1) << QVariant("ttyUSB1") << tty << 1
                                            << "ttyUSB1 Korvana USB";
    QTest::newRow("no ports") << QVariant(1) << QVariant("COM3") << PortList() << 1 << "";
}

void tst_LinkSettings::preselection()
{
    QFETCH(QVariant, storedDriver);
    QFETCH(QVariant, storedPort);
    QFETCH(PortList, ports);
    QFETCH(int, driver);
    QFETCH(QString, portText);
    {
        QSettings settings(iniPath(), QSettings::IniFormat);
        if (storedDriver.isValid())
            settings.setValue("Link/Driver", storedDriver);
        if (storedPort.isValid())
            settings.setValue("Link/COMPort", storedPort);
    }

    Shown shown;
    run(ports, [](QDialog *d, QComboBox *, QComboBox *) { d->reject(); }, &shown);
    // After a failure inside run, the fields of shown are meaningless, so comparing them would
    // only add noise.
    if (QTest::currentTestFailed())
        return;

    QStringList expectedPorts;
    // Each combo entry is the port name and its description joined by one blank, for example "COM5
    // USB Serial Port".
    for (const auto &p : ports)
        expectedPorts << p.first + QLatin1Char(' ') + p.second;
    QCOMPARE(shown.ports, expectedPorts);
    QCOMPARE(shown.driver, driver);
    QCOMPARE(shown.portText, portText);
}

// The stored port is the combo text up to its first blank. For " COM3" that blank is at 0, so ""
// is stored. A port is stored whatever driver is chosen.
void tst_LinkSettings::okStores_data()
{
    QTest::addColumn<int>("chooseDriver");
    QTest::addColumn<int>("choosePort"); // -1: type `typed` instead
    QTest::addColumn<QString>("typed");
    QTest::addColumn<PortList>("ports");
    QTest::addColumn<int>("driver");
    QTest::addColumn<QString>("port");

    const PortList ports = { { "COM1", "Communications Port" }, { "COM5", "USB Serial Port" },
                             { "ttyUSB0", "" } };
    QTest::newRow("serial entry") << 1 << 1 << "" << ports << 1 << "COM5";
    QTest::newRow("HID, port stored too") << 2 << 0 << "" << ports << 2 << "COM1";
    QTest::newRow("entry with empty description") << 0 << 2 << "" << ports << 0 << "ttyUSB0";
    QTest::newRow("typed name") << 1 << -1 << "COM12" << ports << 1 << "COM12";
    QTest::newRow("typed up to first blank") << 1 << -1 << "ttyACM0 my adapter" << ports << 1 << "ttyACM0";
    QTest::newRow("typed leading blank") << 1 << -1 << " COM3" << ports << 1 << "";
    QTest::newRow("empty list, nothing typed") << 1 << -1 << "" << PortList() << 1 << "";
}

void tst_LinkSettings::okStores()
{
    QFETCH(int, chooseDriver);
    QFETCH(int, choosePort);
    QFETCH(QString, typed);
    QFETCH(PortList, ports);
    QFETCH(int, driver);
    QFETCH(QString, port);

    bool stored = false;
    run(ports, [&](QDialog *d, QComboBox *comboDriver, QComboBox *comboPort) {
        comboDriver->setCurrentIndex(chooseDriver);
        if (choosePort >= 0) {
            comboPort->setCurrentIndex(choosePort);
        } else {
            // The edit text still holds the preselected entry; without clearing it, keyClicks
            // would append to it.
            comboPort->lineEdit()->clear();
            QTest::keyClicks(comboPort->lineEdit(), typed);
        }
        d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
    }, nullptr, &stored);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(stored);

    QSettings settings(iniPath(), QSettings::IniFormat);
    QCOMPARE(settings.value("Link/Driver").toInt(), driver);
    QCOMPARE(settings.value("Link/COMPort").toString(), port);
    // toString gives "" both for a stored empty string and for a missing key, so this check shows
    // that Ok wrote the key even when it is empty.
    QVERIFY(settings.contains("Link/COMPort"));
}

void tst_LinkSettings::cancelStoresNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("storedBefore");

    // Three ways to dismiss the dialog, each with and without earlier values: six rows.
    for (const char *how : { "Cancel", "Escape", "close" }) {
        QTest::addRow("%s, keys absent", how) << QString::fromLatin1(how) << false;
        QTest::addRow("%s, keys stored", how) << QString::fromLatin1(how) << true;
    }
}

void tst_LinkSettings::cancelStoresNothing()
{
    QFETCH(QString, how);
    QFETCH(bool, storedBefore);
    if (storedBefore) {
        QSettings settings(iniPath(), QSettings::IniFormat);
        settings.setValue("Link/Driver", 1);
        settings.setValue("Link/COMPort", "COM5");
    }

    const PortList ports = { { "COM1", "Communications Port" }, { "COM5", "USB Serial Port" } };
    // Starts true, so the later !stored check proves that run wrote runLinkSettings' false answer.
    bool stored = true;
    run(ports, [&](QDialog *d, QComboBox *comboDriver, QComboBox *comboPort) {
        // Driver and port are changed first, so any write made on dismissal would differ from the
        // values checked afterwards.
        comboDriver->setCurrentIndex(2);
        comboPort->setEditText(QStringLiteral("COM9"));
        if (how == QLatin1String("Cancel"))
            d->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        else if (how == QLatin1String("Escape"))
            QTest::keyClick(d, Qt::Key_Escape);
        else
            d->close();
    }, nullptr, &stored);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!stored);

    QSettings settings(iniPath(), QSettings::IniFormat);
    if (storedBefore) {
        QCOMPARE(settings.value("Link/Driver").toInt(), 1);
        QCOMPARE(settings.value("Link/COMPort").toString(), QStringLiteral("COM5"));
    } else {
        // Nothing at all was written, not just the two Link keys.
        QVERIFY(settings.allKeys().isEmpty());
    }
}

// shown is the checkbox state when the dialog opens, and after is the stored value afterwards
// (invalid: key absent). A missing key shows the box checked, and Cancel leaves the key as it was.
void tst_LinkSettings::verifyUploads_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: key absent
    QTest::addColumn<bool>("click");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QVariant>("after");

    QTest::newRow("default on, Ok") << QVariant() << false << true << true << QVariant(true);
    QTest::newRow("turned off") << QVariant() << true << true << true << QVariant(false);
    QTest::newRow("stored off, turned on") << QVariant(false) << true << true << false << QVariant(true);
    QTest::newRow("stored off, kept") << QVariant(false) << false << true << false << QVariant(false);
    QTest::newRow("turned off, Cancel") << QVariant() << true << false << true << QVariant();
    QTest::newRow("stored off, turned on, Cancel") << QVariant(false) << true << false << false << QVariant(false);
}

void tst_LinkSettings::verifyUploads()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, click);
    QFETCH(bool, ok);
    QFETCH(bool, shown);
    QFETCH(QVariant, after);
    if (stored.isValid())
        QSettings(iniPath(), QSettings::IniFormat).setValue("Device/VerifyUpload", stored);

    // Starts opposite to the expected state, so a handler that stops before reading the box fails
    // the comparison.
    bool checked = !shown;
    run({ { "COM1", "Communications Port" } }, [&](QDialog *d, QComboBox *, QComboBox *) {
        auto *box = d->findChild<QCheckBox *>(QStringLiteral("checkVerify"));
        QVERIFY(box);
        checked = box->isChecked();
        if (click)
            QTest::mouseClick(box, Qt::LeftButton);
        auto *buttons = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    }, nullptr);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(checked, shown);

    QSettings settings(iniPath(), QSettings::IniFormat);
    const QVariant value = settings.value("Device/VerifyUpload");
    // Validity is compared first so that an absent key is not mistaken for a stored false.
    QCOMPARE(value.isValid(), after.isValid());
    if (after.isValid())
        QCOMPARE(value.toBool(), after.toBool());
}

QTEST_MAIN(tst_LinkSettings)
#include "tst_linksettings.moc"
