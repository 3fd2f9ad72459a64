/*
 * Checks the demo mode from its files to the built program. The example files on disk must equal
 * what demofiles generates, and must decode or pass their checksum. DemoDevice::start must fail
 * with a leading reason and leave nothing running. A MainWindow pointed at the demo port through
 * setLinkOverride must identify, download, upload and flash the device. The program started with
 * --demo must announce a port that a Device can query, and its simulator must end after a kill.
 * initTestCase moves into the examples directory so that relative file names resolve there,
 * cleanupTestCase moves back, and init clears the stored application settings before each test
 * function so stored link settings cannot carry over.
 */
#include "conftree.h"
#include "crc16.h"
#include "demodevice.h"
#include "demofiles.h"
#include "device.h"
#include "mainwindow.h"
#include "processes.h"
#include "testsupport.h"

#include <QMenuBar>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <csignal>

// The demo mode: the files it uses, its simulated device, and the program
// started with --demo.
class tst_Demo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void filesMatchTheirSources();
    void startFailures_data();
    void startFailures();
    void windowWorksWithTheDemoDevice();
    void programWithDemoOption();

private:
    // Working directory at startup, kept so that cleanupTestCase can undo the move into the
    // examples directory.
    QString m_startDir;
};

namespace {

// Built at compile time from the source-directory macro, with no trailing slash; it serves both as
// the working directory and as the root that configurationImage reads its sources from.
const QString examples = QStringLiteral(KORVANA_SOURCE_DIR "/examples");

// Gives an empty array when the file cannot be opened, so a missing file shows up as a mismatch in
// a compare rather than as a separate error.
QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Walks each top-level menu's actions and matches the full text, the & mnemonic marker included;
// callers trigger the result directly, so the text has to match exactly.
QAction *menuAction(MainWindow &w, const QString &text)
{
    // Each menu-bar action is taken to carry a menu, since menu() is dereferenced without a check.
    for (QAction *menu : w.menuBar()->actions())
        for (QAction *a : menu->menu()->actions())
            if (a->text() == text)
                return a;
    return nullptr;
}

} // namespace

void tst_Demo::initTestCase()
{
    // Saved before setCurrent so the later tests and cleanupTestCase can rely on it; QVERIFY stops
    // the whole case if the examples directory is not there.
    m_startDir = QDir::currentPath();
    // The demo starts in examples/, where its files are.
    QVERIFY(QDir::setCurrent(examples));
}

void tst_Demo::cleanupTestCase()
{
    // Restored so that later code in the same process does not run inside the examples directory.
    QDir::setCurrent(m_startDir);
}

void tst_Demo::init()
{
    // Settings for the organisation/application pair are emptied before every test function; the
    // check that the demo stores no link keys would mean nothing if an earlier test had left them.
    QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator")).clear();
}

void tst_Demo::filesMatchTheirSources()
{
    // The image is the sample configuration encoded with its format; a change
    // of either is caught here (korvana-demofiles makes the files again).
    QString error;
    // An empty image means generation failed, and error then carries the reason that QVERIFY2
    // prints.
    const QByteArray image = demofiles::configurationImage(examples, &error);
    QVERIFY2(!image.isEmpty(), qPrintable(error));
    // The file on disk must equal the freshly built image byte for byte, so a stale
    // sample-config.bin fails here.
    QCOMPARE(readFile(QStringLiteral("sample-config.bin")), image);
    ConfTree tree;
    // The format is chosen by the demo device's software id, the same one the device reports, so
    // the image is decoded the way a download would decode it.
    QVERIFY(tree.loadFormat(QLatin1String(DemoDevice::SoftwareId)));
    // decode takes raw bytes and an int length; the QByteArray size is narrowed to int for it.
    QVERIFY(tree.format->decode(reinterpret_cast<const unsigned char *>(image.constData()), int(image.size())));
    QCOMPARE(tree.format->varByName(QStringLiteral("device.name"))->text, QStringLiteral("Boiler room controller"));

    // The firmware names the demo device's hardware and passes the file check.
    const QByteArray firmware = readFile(QStringLiteral("KRC-200-HW2-demo.fw"));
    // The stored firmware must equal a newly built one for the demo hardware id and the fixed
    // image size.
    QCOMPARE(firmware, demofiles::firmwareFile(DemoDevice::HardwareId, demofiles::FirmwareImageSize));
    // Layout of the file: a 32-byte header, FirmwareImageSize image bytes, then 2 checksum bytes.
    QCOMPARE(firmware.size(), 32 + demofiles::FirmwareImageSize + 2);
    // The header is the hardware id padded with NUL bytes up to 32.
    QCOMPARE(firmware.left(32), QByteArray(DemoDevice::HardwareId).leftJustified(32, '\0'));
    // Running crc16 from 0xFFFF over the whole file, its two trailing check bytes included, must
    // give 0; this checks the stored checksum without splitting it off.
    QCOMPARE(crc16(0xFFFF, reinterpret_cast<const unsigned char *>(firmware.constData()), int(firmware.size())), quint16(0));
}

void tst_Demo::startFailures_data()
{
    // program is the simulator path to run, where an empty string means none was given; reason is
    // the prefix that the error text must start with.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no simulator") << QString() << "sample-config.bin" << "can't find the korvana-devsim program";
    QTest::newRow("no image") << KORVANA_DEVSIM << "no-such-image.bin" << "can't find the demo configuration";
    // A path that does not exist makes the process fail to launch.
    QTest::newRow("program does not start") << "/no/such/program" << "sample-config.bin" << "can't start";
    // /bin/true starts and exits at once without printing anything, so there is no announcement to
    // read.
    QTest::newRow("program says nothing") << "/bin/true" << "sample-config.bin" << "the device simulator did not start";
}

void tst_Demo::startFailures()
{
    QFETCH(QString, program);
    QFETCH(QString, image);
    QFETCH(QString, reason);
    DemoDevice demo;
    QString error;
    // start returns false and writes its reason into error.
    QVERIFY(!demo.start(program, image, &error));
    QVERIFY2(error.startsWith(reason), qPrintable(error));
    // After any failed start no process is left running and no port path is exposed.
    QVERIFY(!demo.isRunning());
    QVERIFY(demo.portPath().isEmpty());
}

void tst_Demo::windowWorksWithTheDemoDevice()
{
    DemoDevice demo;
    QString error;
    // ImageFile is a relative name, found only because initTestCase made the examples directory
    // current.
    QVERIFY2(demo.start(QStringLiteral(KORVANA_DEVSIM), QLatin1String(DemoDevice::ImageFile), &error),
             qPrintable(error));
    // The simulator's port lives under /dev/, as a pseudo-terminal does.
    QVERIFY(demo.portPath().startsWith(QLatin1String("/dev/")));
    // Taken before stop so that the process's end can still be checked by pid afterwards.
    const qint64 pid = demo.processId();

    {
        // The window lives only inside this block and is destroyed before the stored settings are
        // read below.
        MainWindow w;
        // The window talks to the demo port through the override rather than through the stored
        // link settings.
        w.setLinkOverride(demo.portPath());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        ModalDriver driver;
        QString identification;
        // The identification dialog is answered by reading its text browser and then accepting it.
        driver.push([&](QWidget *dialog) {
            identification = dialog->findChild<QTextBrowser *>()->toPlainText();
            QMetaObject::invokeMethod(dialog, "accept");
        });
        // The identification text is four lines, and no UUID line is included for the demo device.
        menuAction(w, QStringLiteral("Read device &ID"))->trigger();
        QCOMPARE(identification, QStringLiteral("Hardware ID: KRC-200-HW2\nSoftware ID: KRC-200_v3\n"
                                                "Software Version: 3.0.7\nSerial No: 20417"));

        // Download, change, upload, download again: the device keeps what it got.
        QString text;
        // Ok closes the result box, and its text is captured into text.
        driver.push(ModalDriver::box(QMessageBox::Ok, nullptr, &text));
        menuAction(w, QStringLiteral("&Download configuration"))->trigger();
        QCOMPARE(text, QStringLiteral("Transfer ok."));
        auto *tree = w.findChild<ConfTree *>();
        // The download installed the format named by the device's software id.
        QCOMPARE(tree->formatId, QStringLiteral("KRC-200_v3"));
        // The downloaded tree re-encodes to exactly the sample image that the demo device was
        // started with.
        QCOMPARE(tree->format->encode(), readFile(QStringLiteral("sample-config.bin")));
        // The name is changed in the tree only, so that the upload has something to send.
        tree->format->varByName(QStringLiteral("device.name"))->text = QStringLiteral("Demo pump");

        driver.push(ModalDriver::box(QMessageBox::Ok, nullptr, &text));
        menuAction(w, QStringLiteral("&Upload configuration"))->trigger();
        QCOMPARE(text, QStringLiteral("Transfer ok."));
        // Reloading the format clears the tree's values, so the name read after the next download
        // can only have come from the device.
        QVERIFY(tree->loadFormat(QStringLiteral("KRC-200_v3"))); // forget the values
        driver.push(ModalDriver::box(QMessageBox::Ok, nullptr, &text));
        menuAction(w, QStringLiteral("&Download configuration"))->trigger();
        QCOMPARE(text, QStringLiteral("Transfer ok."));
        QCOMPARE(tree->format->varByName(QStringLiteral("device.name"))->text, QStringLiteral("Demo pump"));

        // Firmware for the demo device's hardware.
        driver.push(ModalDriver::file(QDir::current().absoluteFilePath(QStringLiteral("KRC-200-HW2-demo.fw"))));
        // Pushed after the file handler: the file dialog comes first, then the result box.
        driver.push(ModalDriver::box(QMessageBox::Ok, nullptr, &text));
        menuAction(w, QStringLiteral("Update firmwa&re"))->trigger();
        QCOMPARE(text, QStringLiteral("Transfer ok."));
        // unexpected stays 0 only if no dialog turned up beyond those answered above.
        QCOMPARE(driver.unexpected, 0);
    }
    // The demo changes none of the stored link settings.
    QSettings s(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
    // The override did not write the demo port into the stored link settings.
    QVERIFY(!s.contains(QStringLiteral("Link/Driver")));
    QVERIFY(!s.contains(QStringLiteral("Link/COMPort")));

    demo.stop();
    QVERIFY(!demo.isRunning());
    // The simulator process itself has ended, and not just DemoDevice's view of it.
    QVERIFY(processes::ended(pid));
}

void tst_Demo::programWithDemoOption()
{
    // The child program's settings go into this throwaway directory through XDG_CONFIG_HOME, which
    // QSettings uses on Linux.
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program create its window without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    program.setProcessEnvironment(env);
    // Started in examples/ so the program finds the demo files by their relative names.
    program.setWorkingDirectory(examples);
    program.start(QStringLiteral(KORVANA_BINARY_DIR "/app/korvana-conf"), {QStringLiteral("--demo")});
    QVERIFY(program.waitForStarted());
    // The first line on standard output is the announcement, and up to 20 s are allowed for it.
    QTRY_VERIFY_WITH_TIMEOUT(program.canReadLine(), 20000);
    // The text after the prefix is the port path that is used below.
    const QString line = QString::fromLocal8Bit(program.readLine()).trimmed();
    const QString prefix = QStringLiteral("Demo device KRC-200-HW2 on ");
    QVERIFY2(line.startsWith(prefix), qPrintable(line));

    // The simulator answers on the announced port.
    Device dev(line.mid(prefix.size()), nullptr);
    dev.startID();
    QVERIFY(dev.wait(20000));
    // A result of 0 is success, and the ids must be those of the demo device.
    QCOMPARE(dev.result, 0);
    QCOMPARE(dev.hardwareId, QStringLiteral("KRC-200-HW2"));
    QCOMPARE(dev.softwareId, QStringLiteral("KRC-200_v3"));

    // Even when the program is killed, its simulator does not stay behind.
    const QList<qint64> children = processes::childrenOf(program.processId());
    QCOMPARE(children.size(), 1);
    const qint64 simulator = children.first();
    QVERIFY(!processes::ended(simulator));
    // kill sends SIGKILL on Unix, so the program gets no chance to stop its child itself.
    program.kill();
    QVERIFY(program.waitForFinished(10000));
    // Up to 20 s are allowed for the orphaned simulator to end.
    QTRY_VERIFY_WITH_TIMEOUT(processes::ended(simulator), 20000);
}

QTEST_MAIN(tst_Demo)
#include "tst_demo.moc"
