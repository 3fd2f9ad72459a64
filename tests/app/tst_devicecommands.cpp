/*
 * Drives the Device-menu commands of a real MainWindow against a simulated device on a
 * pseudo-terminal (m_sim, started by startSim with a DevSimConfig) and a format server (m_server),
 * both from DeviceWindowFixture. init builds and shows a fresh window and cleanup tears it down,
 * so each test function starts clean. Dialogs are answered by handlers pushed on a ModalDriver
 * before an action is triggered, and note() records boxes as title, colon, text. Outcomes are read
 * from the simulator's logged command letters and received data. setGate/openGate hold a transfer
 * at a block while WhenTrue acts from the command's own event loop, for cancelling, closing or
 * pressing keys while the worker still runs; helpers such as baseFormatId, createDevice and
 * showResult are checked directly.
 */
#include "crc16.h"
#include "device.h"
#include "devicewindowfixture.h"
#include "serial.h"
#include "testfiles.h"
#include "testsupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <atomic>
#include <memory>

// The Device menu's commands driven through the real window's menu actions,
// against the simulated device on a pseudo-terminal.
class tst_DeviceCommands : public QObject, private DeviceWindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void baseFormatIdTable_data();
    void baseFormatIdTable();
    void linkFromSettings_data();
    void linkFromSettings();
    void linkSettingsDriveNextWorker();
    void linkOverrideKeepsSettings();
    void resultMessages_data();
    void resultMessages();
    void finishedWorkerShowsNoDialog();
    void failureReasons_data();
    void failureReasons();

    void readId_data();
    void readId();
    void download_data();
    void download();
    void downloadOverUnsavedChanges_data();
    void downloadOverUnsavedChanges();
    void downloadWithoutDescriptor_data();
    void downloadWithoutDescriptor();
    void upload();
    void uploadSizeLimit_data();
    void uploadSizeLimit();
    void uploadToOtherFormat_data();
    void uploadToOtherFormat();
    void firmware_data();
    void firmware();
    void password_data();
    void password();

    void cancel_data();
    void cancel();
    void menuDisabledWhileRunning();
    void closeDuringTransfer_data();
    void closeDuringTransfer();

private:
    // Looked up as a child of the window; null when none exists, which lets tests both read the
    // dialog and assert that it is gone.
    QProgressDialog *progressDialog() const { return m_window->findChild<QProgressDialog *>(); }
    // The window's current worker; the tests treat null as no command running.
    Device *worker() const { return m_window->m_worker; }

    // The sample configuration's image, with the device name replaced.
    static QByteArray sampleImage(const QString &name)
    {
        // A throwaway tree, separate from the window's, loaded from plant.xml in the working
        // directory.
        ConfTree scratch;
        // Gives an empty image if the file cannot be opened, so a broken setup surfaces as
        // mismatched data.
        if (!scratch.openFile(QStringLiteral("plant.xml")))
            return QByteArray();
        scratch.format->varByName(QStringLiteral("device.name"))->text = name;
        return scratch.format->encode();
    }
};

namespace {

// Ends in a slash, so file names can be appended to it directly.
const QString examples = QStringLiteral(KORVANA_SOURCE_DIR "/examples/");

// What the device stores of an upload: whole 128-byte blocks, the last one
// filled up with 0xFF.
QByteArray blocks(const QByteArray &data)
{
    // Pads up to the next multiple of 128: 300 bytes leave 44 over, so 84 bytes of 0xFF make 384.
    // The outer % 128 keeps an exact multiple such as 256 unpadded, and an empty array stays
    // empty.
    return data + QByteArray((128 - data.size() % 128) % 128, char(0xFF));
}

QByteArray firmwareFile(const QByteArray &hardwareId, const QByteArray &image)
{
    // Header of the hardware id padded with NUL bytes to 32 bytes, followed by the image.
    QByteArray file = hardwareId + QByteArray(32 - hardwareId.size(), '\0') + image;
    // The checksum covers header and image together.
    const quint16 crc = crc16(0xFFFF, reinterpret_cast<const unsigned char *>(file.constData()), int(file.size()));
    // Appended low byte first, then high byte.
    file.append(char(crc & 0xFF));
    file.append(char(crc >> 8));
    return file;
}

// Runs an action once, as soon as a condition holds, from the event loop
// that is running at that moment (a device command's wait, for instance).
class WhenTrue : public QObject
{
public:
    // Polls the condition every 5 ms on a QTimer. The timer fires in whatever event loop runs,
    // including the nested loop of a command that waits for its worker or a modal dialog. The
    // action therefore runs while the command has not returned yet. Polling lasts until the
    // condition holds once, or until the object is destroyed at the end of its scope.
    WhenTrue(std::function<bool()> condition, std::function<void()> action)
        : m_condition(std::move(condition)), m_action(std::move(action))
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this]() {
            if (!m_condition())
                return;
            // Stopped first, so that a nested event loop started by the action cannot run it a
            // second time.
            m_timer.stop();
            // Set before the action, since the action may block in a loop of its own (a close
            // question, for instance); done lets the test check afterwards that the moment was
            // reached at all.
            done = true;
            m_action();
        });
        m_timer.start();
    }
    // Read by tests after the command returns to confirm the condition ever held.
    bool done = false;

private:
    std::function<bool()> m_condition;
    std::function<void()> m_action;
    QTimer m_timer;
};

} // namespace

void tst_DeviceCommands::initTestCase()
{
    unsetProxies();
    // The link settings dialog lists these instead of the machine's ports.
    setSerialPortSource([]() {
        return QList<QPair<QString, QString>>{{QStringLiteral("ttyS0"), QStringLiteral("Serial line")},
                                              {QStringLiteral("ttyUSB0"), QStringLiteral("Korvana USB")}};
    });
}

void tst_DeviceCommands::init()
{
    // The window is created before the setting is written and is shown only after it, so the value
    // is in place before any command runs.
    setUpWindow();
    // The commands as they are without the read-back after an upload; the
    // window tests of comparing cover that check.
    QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"))
        .setValue(QStringLiteral("Device/VerifyUpload"), false);
    showWindow();
}

void tst_DeviceCommands::cleanup()
{
    tearDownWindow();
}

void tst_DeviceCommands::baseFormatIdTable_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("base");
    // baseFormatId cuts at the last '-' or '_'. For example, in "abc_2-1" the last one is the '-',
    // which gives "abc_2".
    QTest::newRow("last is underscore") << "abc-1_2" << "abc-1";
    QTest::newRow("last is hyphen") << "abc_2-1" << "abc_2";
    QTest::newRow("no separator") << "abc" << "abc";
    // A separator in the first position is not a cut point, so the id stays whole.
    QTest::newRow("separator first") << "-abc" << "-abc";
    QTest::newRow("underscore first") << "_abc" << "_abc";
    // A trailing separator is cut off and leaves "abc".
    QTest::newRow("separator last") << "abc_" << "abc";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("sample format") << "KRC-200_v3" << "KRC-200";
}

void tst_DeviceCommands::baseFormatIdTable()
{
    QFETCH(QString, id);
    QFETCH(QString, base);
    QCOMPARE(baseFormatId(id), base);
}

void tst_DeviceCommands::linkFromSettings_data()
{
    QTest::addColumn<QVariant>("driver");
    QTest::addColumn<QVariant>("port");
    QTest::addColumn<QString>("link");
    // Driver 0, or no driver stored, gives AUTO whatever port is stored.
    QTest::newRow("nothing stored") << QVariant() << QVariant() << "AUTO";
    QTest::newRow("Auto") << QVariant(0) << QVariant("ttyUSB3") << "AUTO";
    // USB-Serial without a stored port falls back to COM1.
    QTest::newRow("USB-Serial, no port") << QVariant(1) << QVariant() << "COM1";
    QTest::newRow("USB-Serial") << QVariant(1) << QVariant("ttyUSB3") << "ttyUSB3";
    QTest::newRow("USB-HID") << QVariant(2) << QVariant("ttyUSB3") << "HID";
    // Any driver value other than 0 or 1, unknown or negative, gives HID.
    QTest::newRow("unknown driver") << QVariant(7) << QVariant() << "HID";
    QTest::newRow("negative driver") << QVariant(-1) << QVariant() << "HID";
}

void tst_DeviceCommands::linkFromSettings()
{
    QFETCH(QVariant, driver);
    QFETCH(QVariant, port);
    QFETCH(QString, link);
    {
        QSettings s(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
        // An invalid QVariant means the key is left unset, not stored as empty.
        if (driver.isValid())
            s.setValue(QStringLiteral("Link/Driver"), driver);
        if (port.isValid())
            s.setValue(QStringLiteral("Link/COMPort"), port);
    }
    // The caller owns the returned Device through the unique_ptr, even though the window is set as
    // its parent.
    std::unique_ptr<Device> dev = m_window->createDevice();
    QCOMPARE(dev->port, link);
    QCOMPARE(dev->parent(), m_window.get());
}

void tst_DeviceCommands::linkSettingsDriveNextWorker()
{
    // Default simulator configuration.
    startSim(DevSimConfig());
    ModalDriver driver;
    QStringList boxes;

    // "Link settings" stores what the dialog chose; the next command uses it.
    driver.push([](QWidget *w) {
        QCOMPARE(w->objectName(), QStringLiteral("COMDialog"));
        // Index 1 is USB-Serial; together with a port that does not exist, the next command has to
        // fail at opening the port.
        w->findChild<QComboBox *>(QStringLiteral("comboDriver"))->setCurrentIndex(1);
        w->findChild<QComboBox *>(QStringLiteral("comboPort"))->setEditText(QStringLiteral("/dev/no-such-port"));
        QMetaObject::invokeMethod(w, "accept");
    });
    driver.push(note(&boxes));
    action(QStringLiteral("&Link settings"))->trigger();
    action(QStringLiteral("Read device &ID"))->trigger();
    QCOMPARE(boxes, QStringList{QStringLiteral("Error: COM-port error.")});
    // The failure comes before any byte reaches the simulator.
    QCOMPARE(m_sim->commands(), QByteArray());

    // Back to the simulator's port, typed as a user would.
    driver.push([this](QWidget *w) {
        // Only the port is edited here; the driver index chosen by the previous dialog is kept.
        w->findChild<QComboBox *>(QStringLiteral("comboPort"))->setEditText(m_sim->portPath() + QStringLiteral(" typed"));
        QMetaObject::invokeMethod(w, "accept");
    });
    // The identification dialog is found as the active modal widget once a QDialog is up, and is
    // accepted.
    driver.push(ModalDriver::expect("QDialog", []() {
        QWidget *w = QApplication::activeModalWidget();
        QCOMPARE(w->objectName(), QStringLiteral("DevIdDialog"));
        QMetaObject::invokeMethod(w, "accept");
    }));
    action(QStringLiteral("&Link settings"))->trigger();
    action(QStringLiteral("Read device &ID"))->trigger();
    // Only the ID command reached the simulator, which shows that the edited link took effect.
    QCOMPARE(m_sim->commands(), QByteArray("I"));

    // USB-HID: the next worker's link is "HID".
    driver.push([](QWidget *w) {
        // Index 2 is USB-HID.
        w->findChild<QComboBox *>(QStringLiteral("comboDriver"))->setCurrentIndex(2);
        QMetaObject::invokeMethod(w, "accept");
    });
    action(QStringLiteral("&Link settings"))->trigger();
    // The link is visible from createDevice right away, without a command being run.
    QCOMPARE(m_window->createDevice()->port, QStringLiteral("HID"));
    // pending 0 means every pushed handler was used.
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
}

void tst_DeviceCommands::linkOverrideKeepsSettings()
{
    startSim(DevSimConfig());
    {
        QSettings s(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
        // Driver 2 with no port would give HID, so a working read shows that the override won.
        s.setValue(QStringLiteral("Link/Driver"), 2);
        s.remove(QStringLiteral("Link/COMPort"));
    }
    m_window->setLinkOverride(m_sim->portPath());
    // createDevice takes the override port as it stands.
    QCOMPARE(m_window->createDevice()->port, m_sim->portPath());

    ModalDriver driver;
    driver.push(ModalDriver::expect("QDialog", []() {
        QMetaObject::invokeMethod(QApplication::activeModalWidget(), "accept");
    }));
    action(QStringLiteral("Read device &ID"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(m_sim->commands(), QByteArray("I"));

    QSettings s(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
    // The stored link settings are untouched by the override.
    QCOMPARE(s.value(QStringLiteral("Link/Driver")).toInt(), 2);
    QVERIFY(!s.contains(QStringLiteral("Link/COMPort")));

    // An empty override falls back to the stored driver, which is HID.
    m_window->setLinkOverride(QString());
    QCOMPARE(m_window->createDevice()->port, QStringLiteral("HID"));
}

void tst_DeviceCommands::resultMessages_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("message");
    // Kept as int because the column type is int.
    const int critical = QMessageBox::Critical;
    QTest::newRow("1") << 1 << critical << "Error: COM-port error.";
    QTest::newRow("2") << 2 << critical << "Error: Device not found.";
    QTest::newRow("3") << 3 << critical << "Error: File error.";
    QTest::newRow("4") << 4 << critical << "Error: Protocol error.";
    // Result 5, a cancel, is the only one shown as information rather than as an error.
    QTest::newRow("5") << 5 << int(QMessageBox::Information) << "Information: Transfer canceled.";
    QTest::newRow("6") << 6 << critical << "Error: Incompatible version of hardware/software.";
    // 0 and any value outside 1 to 6, negative ones included, give the unknown error.
    QTest::newRow("0") << 0 << critical << "Error: Unknown error.";
    QTest::newRow("7") << 7 << critical << "Error: Unknown error.";
    QTest::newRow("-124") << -124 << critical << "Error: Unknown error.";
}

void tst_DeviceCommands::resultMessages()
{
    QFETCH(int, result);
    QFETCH(int, icon);
    QFETCH(QString, message);
    ModalDriver driver;
    QStringList boxes;
    driver.push([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        // The box is parented to the window and offers Ok only.
        QCOMPARE(box->parentWidget(), m_window.get());
        QCOMPARE(int(box->icon()), icon);
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        note(&boxes)(w);
    });
    // Called directly with the raw result code, without any worker.
    m_window->showResult(result);
    QCOMPARE(boxes, QStringList{message});
}

void tst_DeviceCommands::finishedWorkerShowsNoDialog()
{
    // A worker that is done before the first look is not waited for in a dialog.
    QSettings s(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
    s.setValue(QStringLiteral("Link/Driver"), 1);
    // A port file in the test's temporary directory that does not exist, so the worker ends
    // quickly with a port error.
    s.setValue(QStringLiteral("Link/COMPort"), m_dir->filePath(QStringLiteral("no-such-port")));
    std::unique_ptr<Device> dev = m_window->createDevice();
    dev->startID();
    // The worker has already finished before waitDevice is called.
    QVERIFY(dev->wait(10000));

    // Counts Show events of any QProgressDialog in the application; returning false lets each
    // event through unchanged.
    struct ShowSpy : QObject
    {
        int shown = 0;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Show && qobject_cast<QProgressDialog *>(o))
                ++shown;
            return false;
        }
    } spy;
    qApp->installEventFilter(&spy);
    // waitDevice returns the finished worker's result without showing progress.
    QCOMPARE(m_window->waitDevice(dev.get()), int(Device::ResultPortError));
    // Lets any deferred show be delivered before the count is read.
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&spy);
    QCOMPARE(spy.shown, 0);
    QVERIFY(!progressDialog());
}

void tst_DeviceCommands::failureReasons_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    // Each part must appear in the box's informative text; parts are separate so that their order
    // and wording in between do not matter.
    QTest::addColumn<QStringList>("reason"); // what the box's detail says, in parts

    const QString id = QStringLiteral("Read device &ID");
    const QString download = QStringLiteral("&Download configuration");
    QTest::newRow("port that cannot be opened") << "no port" << id << "Error: COM-port error."
                                                << QStringList{"no-such-port"};
    QTest::newRow("no HID device") << "hid" << id << "Error: Device not found." << QStringList{"USB HID"};
    QTest::newRow("silent device") << "silent" << id << "Error: Protocol error."
                                   << QStringList{"did not answer"};
    QTest::newRow("line lost during a download") << "hang-up" << download << "Error: Protocol error."
                                                 << QStringList{"connection", "lost"};
    QTest::newRow("bad checksum") << "bad crc" << download << "Error: Binary data format error."
                                  << QStringList{"CRC"};
    QTest::newRow("image too short") << "short image" << download << "Error: Binary data format error."
                                     << QStringList{"256 bytes", "KRC-200_v3"};
    QTest::newRow("format nowhere") << "unknown format" << download
                                    << "Error: Can't get device descriptor.\nNo Internet connection ?"
                                    << QStringList{"KRC-300_v1", "not found here", "HTTP status 404"};
    QTest::newRow("conversion to a format nowhere") << "unknown variant" << QStringLiteral("&Upload configuration")
                                                    << "Warning: Convertion failed."
                                                    << QStringList{"KRC-200_v9", "HTTP status 404"};
}

// The failure boxes keep their text and say why below it.
void tst_DeviceCommands::failureReasons()
{
    QFETCH(QString, setup);
    QFETCH(QString, command);
    QFETCH(QString, message);
    QFETCH(QStringList, reason);
    DevSimConfig config;
    // Every row starts from a valid image, so only the one change below makes it fail.
    config.image = sampleImage(QStringLiteral("Pump station 7"));
    config.silent = setup == QLatin1String("silent");
    if (setup == QLatin1String("hang-up"))
        config.hangupAfterBlocks = 2;
    if (setup == QLatin1String("bad crc"))
        config.image[config.image.size() - 1] = char(config.image.at(config.image.size() - 1) ^ 0x55);
    if (setup == QLatin1String("short image"))
        config.image = config.image.left(200);
    if (setup == QLatin1String("unknown format"))
        config.softwareId = "KRC-300_v1";
    if (setup == QLatin1String("unknown variant")) {
        // Same base as the sample but an unknown variant; the sample is opened so that an upload
        // asks to convert.
        config.softwareId = "KRC-200_v9";
        openSample();
    }
    startSim(config);
    QSettings settings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
    // These settings are written after the simulator started, so the next worker takes them over
    // the link to it.
    if (setup == QLatin1String("no port"))
        settings.setValue(QStringLiteral("Link/COMPort"), m_dir->filePath(QStringLiteral("no-such-port")));
    if (setup == QLatin1String("hid"))
        settings.setValue(QStringLiteral("Link/Driver"), 2);

    ModalDriver driver;
    QStringList boxes;
    if (setup == QLatin1String("unknown variant"))
        driver.push(note(&boxes)); // the conversion question, answered Ok
    if (setup.startsWith(QLatin1String("unknown")))
        driver.push(ModalDriver::expect("FormatDL", [this]() { m_server->release(); }));
    QString shownReason;
    driver.push([&](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            shownReason = box->informativeText();
        note(&boxes)(w);
    });
    action(command)->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    // value() of the last index gives an empty string when no box was recorded, so that case fails
    // the compare instead of reading out of range.
    QCOMPARE(boxes.value(boxes.size() - 1), message);
    for (const QString &part : reason)
        QVERIFY2(shownReason.contains(part), qPrintable(shownReason));
}

void tst_DeviceCommands::readId_data()
{
    QTest::addColumn<QByteArray>("uuid");
    QTest::addColumn<QString>("text");
    QTest::newRow("four lines") << QByteArray()
        << "Hardware ID: KRC-200-HW2\nSoftware ID: KRC-200_v3\nSoftware Version: 3.0.7\nSerial No: 20417";
    QTest::newRow("five lines") << QByteArray("7d3c0e52-93a1-4b7e-8f0a-2c6e5b1d9f40")
        << "Hardware ID: KRC-200-HW2\nSoftware ID: KRC-200_v3\nSoftware Version: 3.0.7\n"
           "UUID: 7d3c0e52-93a1-4b7e-8f0a-2c6e5b1d9f40\nSerial No: 20417";
    // A marker in what the device says is text like any other.
    QTest::newRow("markers in the answer") << QByteArray("%1")
        << "Hardware ID: KRC-200-HW2\nSoftware ID: KRC-200_v3\nSoftware Version: 3.0.7-%1\n"
           "UUID: %1\nSerial No: 20417";
}

void tst_DeviceCommands::readId()
{
    QFETCH(QByteArray, uuid);
    QFETCH(QString, text);
    DevSimConfig config;
    config.uuid = uuid;
    // The marker row also puts the marker into the software version, so two fields are checked for
    // substitution.
    if (!uuid.isEmpty() && uuid.startsWith('%'))
        config.softwareVersion = "3.0.7-%1";
    startSim(config);

    ModalDriver driver;
    QString shown, title;
    driver.push([&](QWidget *w) {
        QCOMPARE(w->objectName(), QStringLiteral("DevIdDialog"));
        QCOMPARE(w->parentWidget(), m_window.get());
        title = w->windowTitle();
        // The identification text comes from the browser named "text" in the DevIdDialog.
        shown = w->findChild<QTextBrowser *>(QStringLiteral("text"))->toPlainText();
        QVERIFY(!progressDialog()); // gone before the answer is shown
        // Closed with its own OK button, not by accept().
        w->findChild<QPushButton *>(QStringLiteral("buttonOK"))->click();
    });
    action(QStringLiteral("Read device &ID"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(title, QStringLiteral("Device Identification"));
    QCOMPARE(shown, text);
    // Reading the ID sends the single command I.
    QCOMPARE(m_sim->commands(), QByteArray("I"));
    // The worker Device is no longer a child of the window once the command has returned.
    QVERIFY(!m_window->findChild<Device *>());
}

void tst_DeviceCommands::download_data()
{
    QTest::addColumn<bool>("goodImage");
    QTest::addColumn<QString>("message");
    QTest::newRow("good image") << true << "Information: Transfer ok.";
    QTest::newRow("bad checksum") << false << "Error: Binary data format error.";
}

void tst_DeviceCommands::download()
{
    QFETCH(bool, goodImage);
    QFETCH(QString, message);
    DevSimConfig config;
    config.image = sampleImage(QStringLiteral("Pump station 7"));
    // The image spans more than two 128-byte blocks.
    QVERIFY(config.image.size() > 256);
    if (!goodImage)
        config.image[config.image.size() - 1] = char(config.image.at(config.image.size() - 1) ^ 0x55);
    startSim(config);

    ModalDriver driver;
    QStringList boxes;
    QString nameAtBox;
    driver.push([&](QWidget *w) {
        // The name is read while the box is up, which shows what the user sees behind it.
        nameAtBox = itemText(QStringLiteral("device.name"));
        note(&boxes)(w);
    });
    action(QStringLiteral("&Download configuration"))->trigger();
    QCOMPARE(boxes, QStringList{message});
    QCOMPARE(driver.unexpected, 0);
    // Identification, then read.
    QCOMPARE(m_sim->commands(), QByteArray("IR"));
    // The box stands in front of the downloaded values, not an empty tree.
    QCOMPARE(nameAtBox, goodImage ? QStringLiteral("Pump station 7") : QString());

    // The device's format is installed either way; its values only when the image was good.
    QCOMPARE(tree()->formatId, QStringLiteral("KRC-200_v3"));
    // The format's items are present even when the values are not.
    QVERIFY(tree()->topLevelItemCount() > 0);
    if (goodImage) {
        QCOMPARE(itemText(QStringLiteral("device.name")), QStringLiteral("Pump station 7"));
        QCOMPARE(itemText(QStringLiteral("net.gateway")), QStringLiteral("192.168.1.1"));
        // The tree re-encodes to the exact image the device sent.
        QCOMPARE(tree()->format->encode(), config.image);
    } else {
        QCOMPARE(itemText(QStringLiteral("device.name")), QString());
    }
}

void tst_DeviceCommands::downloadOverUnsavedChanges_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("keep") << int(QMessageBox::No);
    QTest::newRow("discard") << int(QMessageBox::Yes);
}

void tst_DeviceCommands::downloadOverUnsavedChanges()
{
    QFETCH(int, answer);
    DevSimConfig config;
    config.image = sampleImage(QStringLiteral("Pump station 7"));
    startSim(config);
    ModalDriver driver;
    // Loads plant.xml through the file dialog so the tree has a file behind it, then edits a value
    // without saving.
    driver.push(ModalDriver::file(QDir::current().absoluteFilePath(QStringLiteral("plant.xml"))));
    action(QStringLiteral("&Open"))->trigger();
    QCOMPARE(driver.pending(), 0);
    tree()->format->varByName(QStringLiteral("device.location"))->text = QStringLiteral("Cellar");

    // Asked before any transfer.
    QStringList boxes;
    // The question is answered with the row's button.
    driver.push(note(&boxes, QMessageBox::StandardButton(answer)));
    // Only discarding leads to a transfer and therefore to a result box.
    if (answer == QMessageBox::Yes)
        driver.push(note(&boxes));
    action(QStringLiteral("&Download configuration"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    if (answer == QMessageBox::No) {
        QCOMPARE(boxes, QStringList{QStringLiteral("Unsaved changes: Discard unsaved changes?")});
        // Keeping the edits stops the command before anything is sent.
        QCOMPARE(m_sim->commands(), QByteArray());
        QCOMPARE(tree()->format->varByName(QStringLiteral("device.location"))->text, QStringLiteral("Cellar"));
        return;
    }
    QCOMPARE(boxes, (QStringList{QStringLiteral("Unsaved changes: Discard unsaved changes?"),
                                 QStringLiteral("Information: Transfer ok.")}));
    QCOMPARE(itemText(QStringLiteral("device.name")), QStringLiteral("Pump station 7"));
    // After a download the tree counts as unchanged.
    QVERIFY(!tree()->hasChanges());

    // The downloaded values come from no file: Save proposes no name.
    QString proposed = QStringLiteral("unset");
    driver.push([&proposed](QWidget *w) {
        auto *edit = w->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        proposed = edit->text();
        // Queued, so the rejection is delivered from the file dialog's own running loop.
        QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
    });
    action(QStringLiteral("&Save"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(proposed, QString());
}

void tst_DeviceCommands::downloadWithoutDescriptor_data()
{
    QTest::addColumn<QByteArray>("softwareId");
    QTest::addColumn<bool>("asksServer");
    QTest::newRow("not on the format server") << QByteArray("KRC-300_v1") << true;
    // An id shaped like a path is refused before the server is asked.
    QTest::newRow("id that is no file name") << QByteArray("../KRC-200_v3") << false;
}

void tst_DeviceCommands::downloadWithoutDescriptor()
{
    QFETCH(QByteArray, softwareId);
    QFETCH(bool, asksServer);
    DevSimConfig config;
    config.softwareId = softwareId;
    config.image = sampleImage(QStringLiteral("Pump station 7"));
    startSim(config);
    openSample();
    // Item count of the open sample, used to show below that the tree stayed as it was.
    const int items = tree()->topLevelItemCount();

    ModalDriver driver;
    QStringList boxes;
    if (asksServer)
        driver.push(ModalDriver::expect("FormatDL", [this]() { m_server->release(); }));
    driver.push(note(&boxes));
    action(QStringLiteral("&Download configuration"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(boxes, QStringList{QStringLiteral("Error: Can't get device descriptor.\nNo Internet connection ?")});
    // The server saw one request for the unknown id and none for the path-like one.
    QCOMPARE(m_server->requestLines.size(), asksServer ? 1 : 0);

    // The previous configuration stays.
    QCOMPARE(tree()->formatId, QStringLiteral("KRC-200_v3"));
    QCOMPARE(tree()->topLevelItemCount(), items);
    QCOMPARE(itemText(QStringLiteral("device.name")), QStringLiteral("Boiler room controller"));
}

void tst_DeviceCommands::upload()
{
    ModalDriver driver;
    QStringList boxes;
    driver.push(note(&boxes));
    action(QStringLiteral("&Upload configuration"))->trigger();
    // With no configuration loaded the command stops at a warning and creates no worker.
    QCOMPARE(boxes, QStringList{QStringLiteral("Warning: No configuration to upload.")});
    QVERIFY(!m_window->findChild<Device *>());

    startSim(DevSimConfig());
    openSample();
    const QByteArray image = tree()->format->encode();
    boxes.clear();
    driver.push(note(&boxes));
    action(QStringLiteral("&Upload configuration"))->trigger();
    QCOMPARE(boxes, QStringList{QStringLiteral("Information: Transfer ok.")});
    QCOMPARE(driver.unexpected, 0);
    // Identification, then write.
    QCOMPARE(m_sim->commands(), QByteArray("IW"));
    // The device holds the image padded to whole blocks with 0xFF.
    QCOMPARE(m_sim->receivedImage(), blocks(image));
    // Uploading changes nothing in the tree.
    QCOMPARE(tree()->format->encode(), image);
}

void tst_DeviceCommands::uploadSizeLimit_data()
{
    QTest::addColumn<int>("dataSize");
    QTest::addColumn<QString>("message");
    // 16380 is the largest size accepted and 16381 the first that is refused.
    QTest::newRow("largest image") << 16380 << "Information: Transfer ok.";
    QTest::newRow("one byte more") << 16381 << "Error: Incompatible version of hardware/software.";
}

void tst_DeviceCommands::uploadSizeLimit()
{
    QFETCH(int, dataSize);
    QFETCH(QString, message);
    // Strings hold at most 255 bytes and arrays 100 elements.
    const QByteArray document = QStringLiteral(
        "<Device id=\"BIG_v1\"><Format><string name=\"page[64]\" size=\"255\"/>"
        "<string name=\"text\" size=\"%1\"/></Format>"
        "<Tree name=\"Big\"><Var var=\"text\" name=\"Text\"/></Tree></Device>")
                                    .arg(dataSize - 64 * 255)
                                    .toUtf8();
    // loadFormat below finds the descriptor written under confxml.
    QVERIFY(writeFile(QStringLiteral("confxml/BIG_v1.xml"), document));
    QVERIFY(tree()->loadFormat(QStringLiteral("BIG_v1")));
    // The format's size is the sum of the string sizes, so it equals dataSize exactly.
    QCOMPARE(tree()->format->size, dataSize);
    tree()->format->varByName(QStringLiteral("text"))->text = QStringLiteral("large");

    DevSimConfig config;
    config.softwareId = "BIG_v1";
    startSim(config);
    ModalDriver driver;
    QStringList boxes;
    driver.push(note(&boxes));
    action(QStringLiteral("&Upload configuration"))->trigger();
    QCOMPARE(boxes, QStringList{message});
    // Below the limit, the device receives exactly the encoded image, which is DataCapacity bytes
    // and needs no padding.
    if (dataSize <= ConfFormat::MaxDeviceDataSize) {
        QCOMPARE(m_sim->receivedImage(), tree()->format->encode());
        QCOMPARE(m_sim->receivedImage().size(), int(Device::DataCapacity));
    } else {
        // Above the limit, the simulator logs no command at all.
        QCOMPARE(m_sim->commands(), QByteArray()); // refused before any worker ran
    }
}

void tst_DeviceCommands::uploadToOtherFormat_data()
{
    QTest::addColumn<QByteArray>("deviceId");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("treeId");
    const QString question = QStringLiteral("Question: Incompatible configuration.\n"
                                            "Do you want to try to convert it to device's format ?");
    // The report's first line is the message the conversion always gave.
    QTest::newRow("next variant, convert") << QByteArray("KRC-200_v4") << int(QMessageBox::Ok)
        << QStringList{question, QStringLiteral("Conversion report: Convertion finished.\n"
                                                "Don't forget to check configuration before upload !")}
        << "KRC-200_v4";
    // Cancelling the question keeps the tree in its original format and shows nothing more.
    QTest::newRow("next variant, cancel") << QByteArray("KRC-200_v4") << int(QMessageBox::Cancel)
        << QStringList{question} << "KRC-200_v3";
    QTest::newRow("unknown variant") << QByteArray("KRC-200_v9") << int(QMessageBox::Ok)
        << QStringList{question, QStringLiteral("Warning: Convertion failed.")} << "KRC-200_v3";
    // A different base id gives no question (answer 0), just the error.
    QTest::newRow("other device") << QByteArray("KRD-100_v3") << 0
        << QStringList{QStringLiteral("Error: Incompatible version of hardware/software.")} << "KRC-200_v3";
}

void tst_DeviceCommands::uploadToOtherFormat()
{
    QFETCH(QByteArray, deviceId);
    QFETCH(int, answer);
    QFETCH(QStringList, messages);
    QFETCH(QString, treeId);
    DevSimConfig config;
    config.softwareId = deviceId;
    startSim(config);
    openSample();

    ModalDriver driver;
    QStringList boxes;
    bool questionDefaultOk = false;
    // A question comes only in the rows with an answer.
    if (answer) {
        driver.push([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            // The question offers Ok and Cancel, and Ok must be its default.
            QCOMPARE(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
            questionDefaultOk = box->defaultButton() == box->button(QMessageBox::Ok);
            note(&boxes, QMessageBox::StandardButton(answer))(w);
        });
        if (deviceId == "KRC-200_v9") // fetched for the conversion, not found
            driver.push(ModalDriver::expect("FormatDL", [this]() { m_server->release(); }));
    }
    // A successful conversion ends in a report dialog rather than a message box; it is recorded in
    // the same title and text form.
    if (treeId == QLatin1String("KRC-200_v4"))
        driver.push([&](QWidget *w) {
            QCOMPARE(w->objectName(), QStringLiteral("ConversionReportDialog"));
            boxes << w->windowTitle() + QStringLiteral(": ") + w->findChild<QLabel *>(QStringLiteral("labelMessage"))->text();
            QMetaObject::invokeMethod(w, "accept");
        });
    else if (messages.size() > 1 || !answer)
        driver.push(note(&boxes));
    action(QStringLiteral("&Upload configuration"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(boxes, messages);
    if (answer)
        QVERIFY(questionDefaultOk);

    // The device was asked who it is, and nothing was written to it.
    QCOMPARE(m_sim->commands(), QByteArray("I"));
    QCOMPARE(m_sim->receivedImage(), QByteArray());
    QCOMPARE(tree()->formatId, treeId);
    if (treeId == QLatin1String("KRC-200_v4")) {
        // Converted and shown: the values carried over are in the tree.
        QCOMPARE(itemText(QStringLiteral("device.name")), QStringLiteral("Boiler room controller"));
        // Both the tree's id and its format's id are the converted variant.
        QCOMPARE(tree()->format->id, QStringLiteral("KRC-200_v4"));
    }
}

void tst_DeviceCommands::firmware_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("commands");
    // The shipped demo firmware is read from the examples directory by its absolute path.
    QTest::newRow("demo firmware") << examples + QStringLiteral("KRC-200-HW2-demo.fw")
                                   << "Information: Transfer ok." << QByteArray("IP");
    QTest::newRow("other hardware") << "other.fw" << "Error: Incompatible version of hardware/software."
                                    << QByteArray("I");
    // A file failing its checksum is refused before the device is asked, so nothing is sent.
    QTest::newRow("bad checksum") << "broken.fw" << "Error: File error." << QByteArray(); // refused before the device is asked
    // An empty path is what the file dialog hands back when cancelled: no box, no command.
    QTest::newRow("no file chosen") << QString() << QString() << QByteArray();
}

void tst_DeviceCommands::firmware()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    QFETCH(QByteArray, commands);
    // A 700-byte image of 'f'.
    const QByteArray image(700, 'f');
    QVERIFY(writeFile(QStringLiteral("other.fw"), firmwareFile("KRC-300-HW1", image)));
    QByteArray broken = firmwareFile("KRC-200-HW2", image);
    // Byte 100 lies in the image, past the 32-byte header, and changing it leaves the stored
    // checksum wrong.
    broken[100] = 'g';
    QVERIFY(writeFile(QStringLiteral("broken.fw"), broken));
    startSim(DevSimConfig());

    ModalDriver driver;
    QStringList boxes;
    QString caption;
    QStringList filters;
    // Caption and filters are captured so that the dialog's title and file filter can be checked.
    driver.push(ModalDriver::file(file.isEmpty() ? QString() : QDir::current().absoluteFilePath(file),
                                  &caption, &filters));
    if (!message.isEmpty())
        driver.push(note(&boxes));
    action(QStringLiteral("Update firmwa&re"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(caption, QStringLiteral("Open file"));
    QCOMPARE(filters, QStringList{QStringLiteral("Firmware files (*.fw)")});
    QCOMPARE(boxes, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(m_sim->commands(), commands);
    if (commands == "IP") {
        const QByteArray fw = readFile(file);
        // What the device holds is the file without its 32-byte header and 2 check bytes, padded
        // to whole blocks.
        QCOMPARE(m_sim->receivedFirmware(), blocks(fw.mid(32, fw.size() - 34)));
    } else {
        QCOMPARE(m_sim->receivedFirmware(), QByteArray());
    }
}

void tst_DeviceCommands::password_data()
{
    QTest::addColumn<bool>("closeAtOnce");
    QTest::newRow("upload, then close") << false;
    QTest::newRow("close right after upload") << true;
}

void tst_DeviceCommands::password()
{
    QFETCH(bool, closeAtOnce);
    DevSimConfig config;
    // The password the simulator reports when asked for it.
    config.password = "Xk0Uj0Ur6Ms1Vd1T";
    startSim(config);

    ModalDriver driver;
    QString shown, generated;
    QStringList boxes;
    // Atomic because the lambda below runs in the worker's thread.
    std::atomic<bool> finished{false};
    driver.push([&](QWidget *host) {
        QCOMPARE(host->objectName(), QStringLiteral("PassDialog"));
        QCOMPARE(host->parentWidget(), m_window.get());
        auto *label = host->findChild<QLabel *>(QStringLiteral("label"));
        shown = label->text();
        // The password label must allow selecting by mouse.
        QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        auto *dev = m_window->findChild<Device *>();
        QVERIFY(dev);
        // DirectConnection makes the flag be set in the worker's thread as it finishes, not later
        // through the event loop.
        connect(dev, &QThread::finished, dev, [&finished]() { finished = true; }, Qt::DirectConnection);

        // Generate replaces the label's text with a new password.
        host->findChild<QPushButton *>(QStringLiteral("buttonGenerate"))->click();
        generated = label->text();
        host->findChild<QPushButton *>(QStringLiteral("buttonUpload"))->click();
        if (!closeAtOnce)
            QTRY_COMPARE(m_sim->transfersCompleted(), 1);
        host->findChild<QPushButton *>(QStringLiteral("buttonOK"))->click();
    });
    // The dialog tells how the upload ended, also when it was closed at once.
    driver.push(note(&boxes));
    // The slot is invoked by name, since no menu action is used here.
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "passwordDownload"));
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(shown, QStringLiteral("Xk0Uj0Ur6Ms1Vd1T"));
    QCOMPARE(generated.size(), 16);
    // 16 characters, letters and digits only.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-Za-z]{16}$")).match(generated).hasMatch(),
             qPrintable(generated));
    QVERIFY(generated != shown);

    // The command ended only after the upload's thread had.
    QVERIFY(finished);
    QVERIFY(!m_window->findChild<Device *>());
    // Closing did not drop the upload: the device holds the new password.
    QCOMPARE(boxes, QStringList{QStringLiteral("Information: Password uploaded.")});
    // The device received the generated text, whichever way the dialog was closed.
    QCOMPARE(m_sim->receivedPassword(), generated.toLatin1());
    // The letters the simulator logged for reading and writing the password.
    QCOMPARE(m_sim->commands(), QByteArray("LK"));
    // The device is fit for the next command.
    driver.push(ModalDriver::expect("QDialog", []() {
        QMetaObject::invokeMethod(QApplication::activeModalWidget(), "accept");
    }));
    action(QStringLiteral("Read device &ID"))->trigger();
    QCOMPARE(driver.pending(), 0);
    // A following identification is answered, so the device is back in a usable state.
    QVERIFY(m_sim->commands().endsWith('I'));
}

void tst_DeviceCommands::cancel_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("how"); // button, escape (key) or close (the dialog's window)
    QTest::newRow("upload") << QStringLiteral("&Upload configuration") << "button";
    QTest::newRow("download") << QStringLiteral("&Download configuration") << "button";
    QTest::newRow("download, Escape") << QStringLiteral("&Download configuration") << "escape";
    QTest::newRow("download, dialog closed") << QStringLiteral("&Download configuration") << "close";
}

void tst_DeviceCommands::cancel()
{
    QFETCH(QString, command);
    QFETCH(QString, how);
    // Only an upload is followed by a check that the device got the cancel.
    const bool upload = command == QLatin1String("&Upload configuration");
    DevSimConfig config;
    config.image = sampleImage(QStringLiteral("Pump station 7"));
    startSim(config);
    openSample();
    // The encoded tree before the command, compared at the end.
    const QByteArray before = tree()->format->encode();
    // The device holds on to the second block until the dialog was cancelled.
    m_sim->setGate(2);

    bool progressShown = false;
    // The condition waits for the gate and for a visible progress dialog, so the cancel comes
    // mid-transfer.
    WhenTrue press([this]() { return m_sim->atGate() && progressDialog() && progressDialog()->isVisible(); },
                   [&]() {
                       progressShown = true;
                       QCOMPARE(progressDialog()->windowTitle(), QStringLiteral("Transfer"));
                       // The progress dialog counts to 100 and is not modal.
                       QCOMPARE(progressDialog()->maximum(), 100);
                       QVERIFY(!progressDialog()->isModal());
                       // Three ways of cancelling: Escape, closing the dialog, or its only push
                       // button.
                       if (how == QLatin1String("escape"))
                           QTest::keyClick(progressDialog(), Qt::Key_Escape);
                       else if (how == QLatin1String("close"))
                           progressDialog()->close();
                       else
                           progressDialog()->findChild<QPushButton *>()->click();
                   });
    // From the click until the worker has stopped the dialog stays up, says
    // that it is cancelling and offers no second cancel.
    QStringList dialogWhileCanceling;
    // Records one line describing the dialog's state each time it is called.
    auto noteDialog = [&]() {
        QProgressDialog *d = progressDialog();
        dialogWhileCanceling.append(QStringLiteral("visible %1, '%2', button enabled %3")
                                        .arg(d->isVisible())
                                        .arg(d->labelText())
                                        .arg(d->findChild<QPushButton *>()->isEnabled()));
    };
    QTimer watch;
    watch.setInterval(5);
    connect(&watch, &QTimer::timeout, this, [&]() {
        // Runs only after the press and only while the worker has not finished, so just the
        // cancelling phase is recorded.
        if (progressShown && worker() && !worker()->isFinished())
            noteDialog();
    });
    watch.start();
    // The gate opens only once the worker's cancel flag is set, so the device never gets the held
    // block before the cancel.
    WhenTrue release([this]() { return worker() && worker()->cancel; }, [&]() {
        noteDialog();
        m_sim->openGate();
    });

    ModalDriver driver;
    QStringList boxes;
    bool workerStopped = false;
    driver.push([&](QWidget *w) {
        // At the time of the final box the window's worker is cleared, the Device child has
        // finished, and no progress dialog is left.
        workerStopped = !worker() && m_window->findChild<Device *>()->isFinished() && !progressDialog();
        note(&boxes)(w);
    });
    action(command)->trigger();
    QVERIFY(progressShown);
    QVERIFY(release.done);
    // Many polls record the same state, so one distinct line must remain.
    dialogWhileCanceling.removeDuplicates();
    QCOMPARE(dialogWhileCanceling, QStringList{QStringLiteral("visible 1, 'Canceling\u2026', button enabled 0")});
    QCOMPARE(boxes, QStringList{QStringLiteral("Information: Transfer canceled.")});
    QVERIFY(workerStopped);
    QCOMPARE(driver.unexpected, 0);
    if (upload) {
        // QTRY because the cancel may reach the simulator after the command returned.
        QTRY_COMPARE(m_sim->cansReceived(), 1);
        QCOMPARE(m_sim->receivedImage(), QByteArray());
    }
    // Nothing of a cancelled download reaches the tree.
    QCOMPARE(tree()->format->encode(), before);
    QCOMPARE(itemText(QStringLiteral("device.name")), QStringLiteral("Boiler room controller"));
}

void tst_DeviceCommands::menuDisabledWhileRunning()
{
    DevSimConfig config;
    config.image = sampleImage(QStringLiteral("Pump station 7"));
    startSim(config);
    // The download is held at the second block while the menus are inspected.
    m_sim->setGate(2);
    // A recent file to open, so that its menu is not disabled for being empty.
    QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"))
        .setValue(QStringLiteral("File/Recent"), QStringList{QDir::current().absoluteFilePath(QStringLiteral("plant.xml"))});
    // Fills the recent-files menu from the setting so that it has an entry.
    emit m_window->m_recentMenu->aboutToShow();

    QMap<QString, bool> enabled;
    QByteArray commandsAtGate;
    bool treeReplaced = true;
    // Runs while the download is held, from the command's event loop.
    WhenTrue check([this]() { return m_sim->atGate(); }, [&]() {
        emit m_window->m_recentMenu->aboutToShow(); // refreshed as the user opens it
        for (QAction *menu : m_window->menuBar()->actions())
            for (QAction *a : menu->menu()->actions())
                if (!a->isSeparator())
                    enabled[a->text()] = a->isEnabled();
        // Neither the menu nor a shortcut starts a second command.
        action(QStringLiteral("Read device &ID"))->trigger();
        action(QStringLiteral("&Link settings"))->trigger();
        m_window->activateWindow();
        QTest::keyClick(m_window.get(), Qt::Key_I, Qt::ControlModifier);
        QTest::keyClick(m_window.get(), Qt::Key_C, Qt::ControlModifier);
        // Read before the gate opens, so any command that did start would show up here.
        commandsAtGate = m_sim->commands();
        // Nothing replaces the tree that the download is about to fill.
        QTest::keyClick(m_window.get(), Qt::Key_O, Qt::ControlModifier);
        action(QStringLiteral("&Open"))->trigger();
        action(QStringLiteral("Con&vert to format…"))->trigger();
        m_window->m_recentMenu->actions().value(0)->trigger();
        // openConfiguration is called directly, not just through the menu.
        m_window->openConfiguration(QStringLiteral("plant.xml"));
        // No file was opened before, so a format set here would mean something replaced the tree.
        treeReplaced = tree()->format != nullptr;
        m_sim->openGate();
    });

    ModalDriver driver;
    QStringList boxes;
    driver.push(note(&boxes));
    action(QStringLiteral("&Download configuration"))->trigger();
    QVERIFY(check.done);
    QCOMPARE(boxes, QStringList{QStringLiteral("Information: Transfer ok.")});
    QCOMPARE(driver.unexpected, 0);
    // Only the running download's commands reached the device.
    QCOMPARE(commandsAtGate, QByteArray("IR"));
    QCOMPARE(m_sim->commands(), QByteArray("IR"));
    QVERIFY(!treeReplaced);

    const QMap<QString, bool> expected{
        {QStringLiteral("&Open"), false},
        {QStringLiteral("&Save"), true},
        {QStringLiteral("Save &Binary"), true},
        {QStringLiteral("&Recent files"), false},
        {QStringLiteral("Co&mpare with file…"), true},
        {QStringLiteral("Con&vert to format…"), false},
        {QStringLiteral("E&xit"), true},
        {QStringLiteral("Read device &ID"), false},
        {QStringLiteral("&Download configuration"), false},
        {QStringLiteral("&Upload configuration"), false},
        {QStringLiteral("Update firmwa&re"), false},
        {QStringLiteral("&Link settings"), false},
        {QStringLiteral("&Find"), true},
        {QStringLiteral("Show &changed only"), true},
        {QStringLiteral("&Compare with device"), false},
    };
    // The enabled state of each action, taken at the gate.
    QCOMPARE(enabled, expected);
    // All back once the command has ended, the recent files too.
    emit m_window->m_recentMenu->aboutToShow();
    for (QAction *menu : m_window->menuBar()->actions())
        for (QAction *a : menu->menu()->actions())
            QVERIFY2(a->isEnabled() != (a->menu() && a->menu()->isEmpty()), qPrintable(a->text()));
    // Enabled because the recent-files list holds one entry.
    QVERIFY(action(QStringLiteral("&Recent files"))->isEnabled());
}

void tst_DeviceCommands::closeDuringTransfer_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("how"); // close (the window's), exit (File|Exit), shortcut (Ctrl+X), quit (the application)
    QTest::addColumn<int>("answer");  // 0: no question
    QTest::addColumn<bool>("inLoop"); // the command runs in the application's event loop
    const QString upload = QStringLiteral("&Upload configuration");
    const QString firmware = QStringLiteral("Update firmwa&re");
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    QTest::newRow("upload, stay") << upload << "close" << no << false;
    QTest::newRow("upload, exit") << upload << "close" << yes << false;
    QTest::newRow("upload, File|Exit") << upload << "exit" << yes << false;
    QTest::newRow("upload, Ctrl+X") << upload << "shortcut" << yes << false;
    QTest::newRow("upload, exit in the application's loop") << upload << "close" << yes << true;
    QTest::newRow("upload, the application quits") << upload << "quit" << 0 << true;
    QTest::newRow("firmware, stay") << firmware << "close" << no << false;
    QTest::newRow("firmware, exit") << firmware << "close" << yes << false;
}

void tst_DeviceCommands::closeDuringTransfer()
{
    QFETCH(QString, command);
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(bool, inLoop);
    const bool firmware = command == QLatin1String("Update firmwa&re");
    const QString firmwareName = examples + QStringLiteral("KRC-200-HW2-demo.fw");
    startSim(DevSimConfig());
    openSample();
    const QByteArray image = tree()->format->encode();
    // Held at the second block.
    m_sim->setGate(2);

    // The window may go only once its worker has.
    struct HideSpy : QObject
    {
        // For each Hide event of the window, whether a Device child still existed at that moment.
        QList<bool> workerLeft;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Hide)
                workerLeft << (o->findChild<Device *>() != nullptr);
            return false;
        }
    } hideSpy;
    m_window->installEventFilter(&hideSpy);

    ModalDriver driver;
    QStringList boxes;
    bool defaultNo = false, runningAtAnswer = false, answered = false;
    if (firmware)
        driver.push(ModalDriver::file(firmwareName));
    // A question is asked only in the rows with an answer; the quit row has none.
    if (answer)
        driver.push([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            // No must be the question's default button.
            defaultNo = box->defaultButton() == box->button(QMessageBox::No);
            // The worker still runs while the question is up, so asking comes before cancelling.
            runningAtAnswer = worker() && worker()->isRunning();
            note(&boxes, QMessageBox::StandardButton(answer))(w);
            answered = true;
        });
    // After No the transfer goes on and ends with its result box.
    if (answer == QMessageBox::No)
        driver.push(note(&boxes));
    // Triggered once the transfer is held and the progress dialog exists.
    WhenTrue closeWindow([this]() { return m_sim->atGate() && progressDialog(); }, [&]() {
        if (how == QLatin1String("exit")) {
            action(QStringLiteral("E&xit"))->trigger();
        } else if (how == QLatin1String("shortcut")) {
            // Typed into the main window, which the progress dialog took the focus from.
            m_window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_window->windowHandle()));
            QTest::keyClick(m_window->windowHandle(), Qt::Key_X, Qt::ControlModifier);
        } else if (how == QLatin1String("quit")) {
            QCoreApplication::exit(0); // no question: the event loops just end
        } else {
            m_window->close();
        }
    });
    // The device lets the held block go once the answer was given. When the
    // application quits no event loop runs any more: the worker sees the
    // cancel request by itself.
    WhenTrue release([&]() {
        // After No the gate opens once the question is answered; otherwise only once the worker's
        // cancel flag is set.
        return worker() && (answer == QMessageBox::No ? answered : bool(worker()->cancel));
    }, [this]() { m_sim->openGate(); });

    bool returned = false;
    if (inLoop) {
        // The command is started from inside the application's own loop, so closing has that loop
        // to end.
        QTimer::singleShot(0, m_window.get(), [&]() {
            action(command)->trigger();
            returned = true;
        });
        // Returns when the close or the quit ends the application's loop.
        QApplication::exec();
        // The window's close may post a quit after the loop was left; it
        // would end the event loops of the tests that follow.
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    } else {
        action(command)->trigger();
        returned = true;
    }
    // The command's call returned in every row.
    QVERIFY(returned);
    QVERIFY(closeWindow.done);
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QVERIFY(!m_window->findChild<Device *>());
    // No worker and no progress dialog remain after the command.
    QVERIFY(!progressDialog());
    m_window->removeEventFilter(&hideSpy);

    if (answer) {
        const QString line = firmware
            ? QStringLiteral("A firmware update is running; exiting now can leave the device without working firmware.")
            : QStringLiteral("A transfer with the device is running; exiting cancels it.");
        QCOMPARE(boxes.value(0), QStringLiteral("Question: Do you really want to exit ?\n") + line);
        QVERIFY(defaultNo);
        QVERIFY(runningAtAnswer);
    }
    // The demo firmware without its 32-byte header and 2 check bytes; this is what the device gets
    // on completion.
    const QByteArray firmwareImage = readFile(firmwareName).mid(32, readFile(firmwareName).size() - 34);
    if (answer == QMessageBox::No) {
        // The transfer ran to its end.
        QCOMPARE(boxes.value(1), QStringLiteral("Information: Transfer ok."));
        // Exactly two boxes: the question and the result.
        QCOMPARE(boxes.size(), 2);
        QVERIFY(m_window->isVisible());
        QCOMPARE(hideSpy.workerLeft, QList<bool>());
        QCOMPARE(m_sim->transfersCompleted(), 1);
        if (firmware)
            QCOMPARE(m_sim->receivedFirmware(), blocks(firmwareImage));
        else
            QCOMPARE(m_sim->receivedImage(), blocks(image));
        // The device commands are enabled again once the transfer has ended.
        QVERIFY(action(QStringLiteral("Read device &ID"))->isEnabled());
        return;
    }
    // Exited: no message after the question; the device saw the transfer
    // cancelled, and the window went once, after its worker.
    QCOMPARE(boxes.size(), answer ? 1 : 0);
    QVERIFY(!m_window->isVisible());
    // Hidden exactly once, and only when no Device was left.
    QCOMPARE(hideSpy.workerLeft, QList<bool>{false});
    // Opening the gate lets the simulator move past the held block; the check then waits up to its
    // default timeout for one cancel.
    m_sim->openGate();
    QTRY_COMPARE(m_sim->cansReceived(), 1);
    QCOMPARE(m_sim->receivedImage(), QByteArray());
    QCOMPARE(m_sim->receivedFirmware(), QByteArray());
    m_window.reset(); // stores the layout as after any close
    QSettings s(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
    // The geometry key is present after the reset.
    QVERIFY(s.contains(QStringLiteral("Window/Geometry")));
}

QTEST_MAIN(tst_DeviceCommands)
#include "tst_devicecommands.moc"
