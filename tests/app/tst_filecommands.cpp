/*
 * Drives the file commands of the real MainWindow through its menu actions. ModalDriver answers
 * each file dialog and message box in the order the handlers were pushed and counts any dialog it
 * was not prepared for. init gives each test a fresh temporary working directory holding one
 * format description under confxml and the sample configuration as plant.xml, with cleared
 * settings and a new window shown. cleanup destroys the window before leaving and removing that
 * directory. The scenarios cover warnings, cancelled dialogs, file name suffixes, load failures
 * and backup copies, saves that fail on full or limited storage, firmware files checked against a
 * simulated device, formats fetched from a local HTTP server, the discard question and the recent
 * files menu.
 */
#include "consolecapture.h"
#include "conftree.h"
#include "devsim.h"
#include "filesizelimit.h"
#include "mainwindow.h"
#include "testsupport.h"
#include "windowtestutil.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QInputDialog>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// File|Open, File|Save and File|Save Binary driven through the menus of the
// real window, with the file dialogs and message boxes answered as a user would.
class tst_FileCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nothingLoaded_data();
    void nothingLoaded();
    void cancelledDialogs_data();
    void cancelledDialogs();
    void suffixRule_data();
    void suffixRule();
    void openFailure();
    void openFailureReasons_data();
    void openFailureReasons();
    void openFromBackup();
    void openNamesValuesTheFormatCannotHold_data();
    void openNamesValuesTheFormatCannotHold();
    void saveBinaryReplacesWithoutBackup();
    void saveBinaryToFullDevice();
    void savesOnFullDisk();
    void failedSavesKeepGoodFiles();
    void saveBinaryOverSizeLimit();
    void saveToFolderName_data();
    void saveToFolderName();
    void firmwareFileProblems_data();
    void firmwareFileProblems();
    void endToEnd();
    void discardQuestion_data();
    void discardQuestion();
    void saveProposesName();
    void saveBinaryAddedSuffix_data();
    void saveBinaryAddedSuffix();
    void recentFiles();

private:
    // Actions are looked up by their menu text, mnemonic ampersand included, so the strings passed
    // in must match the menu exactly, as in "Save &Binary".
    QAction *action(const QString &text) const { return menuItem(m_window.get(), text); }
    // Every test reaches the loaded format and its items through the window's one ConfTree child.
    ConfTree *tree() const { return m_window->findChild<ConfTree *>(); }
    // Resolves against the current directory, which init has set to the test's temporary
    // directory.
    static QString path(const QString &name) { return QDir::current().absoluteFilePath(name); }
    // Returns an empty array when the file cannot be opened, so a missing file compares equal to
    // an empty one.
    static QByteArray readFile(const QString &name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool copy(const QString &from, const QString &to) { return QFile::copy(from, to); }
    // Loads plant.xml straight into the tree without the menu and its dialogs. It then refreshes
    // item texts and expression state, as a menu open would leave them.
    void openSample()
    {
        QVERIFY(tree()->openFile(QStringLiteral("plant.xml")));
        tree()->updateValues();
        tree()->updateExpr();
    }
    QTreeWidgetItem *itemOf(const QString &var) const { return firstItemOf(tree(), var); }

    // The recent files live in the submenu of the "&Recent files" action.
    QMenu *recentMenu() const { return action(QStringLiteral("&Recent files"))->menu(); }
    // The recent entries as shown, after the menu looked at its files again.
    QStringList recentEntries() const
    {
        // The menu is never actually opened, so its rebuild is started by emitting the signal by
        // hand. recentFiles relies on that rebuild to drop entries for files that are gone.
        emit recentMenu()->aboutToShow();
        QStringList texts;
        for (QAction *a : recentMenu()->actions())
            texts << a->text();
        return texts;
    }
    // Opens a file through File|Open and requires that exactly the one file dialog appeared. No
    // discard question is answered, so with unsaved changes that question would count as
    // unexpected.
    void openByMenu(const QString &name)
    {
        ModalDriver driver;
        driver.push(ModalDriver::file(path(name)));
        action(QStringLiteral("&Open"))->trigger();
        QCOMPARE(driver.pending(), 0);
        QCOMPARE(driver.unexpected, 0);
    }

    // Runs a save command to `file` that must fail with the error box;
    // `exists` answers the question whether to replace the file. The test's
    // one driver answers the dialogs: a second one would race it.
    void expectSaveError(ModalDriver &driver, const QString &command, const QString &file, bool exists)
    {
        // The count of unexpected dialogs is taken before the save. A shared driver may already
        // carry earlier ones, and only new ones fail this check.
        const int unexpected = driver.unexpected;
        QString title, text, reason;
        int icon = 0;
        // The handlers go in the order the dialogs come up: the file dialog, the question whether
        // to replace an existing file, then the error box.
        driver.push(ModalDriver::file(file));
        if (exists)
            driver.push(ModalDriver::box(QMessageBox::Yes));
        driver.push(ModalDriver::box(QMessageBox::Ok, &title, &text, &icon, &reason));
        // Collects what the failed save prints, so that it stays out of the test log; finish() is
        // called once the command has returned.
        OutputCapture err(STDERR_FILENO); // what the failed save prints
        action(command)->trigger();
        err.finish();
        QCOMPARE(driver.pending(), 0);
        QCOMPARE(driver.unexpected, unexpected);
        QCOMPARE(title, QStringLiteral("Error"));
        QCOMPARE(text, QStringLiteral("Error saving file."));
        QCOMPARE(icon, int(QMessageBox::Critical));
        // The box says which file and why, not only the console.
        QVERIFY2(reason.contains(QDir::toNativeSeparators(file)), qPrintable(reason));
    }

    // The working directory before the first test, restored in cleanup before the temporary
    // directory is removed.
    QString m_startDir;
    // The temporary directory of the current test. Resetting it removes the directory and
    // everything in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
};

// The examples folder of the source tree, with a trailing separator so that relative names can be
// appended directly.
static const QString examples = QStringLiteral(KORVANA_SOURCE_DIR "/examples/");

namespace {

// Answers a message box with Ok and records its icon, title, text and informative text.
ModalDriver::Handler recordBox(QStringList *lines)
{
    // The recorded order is icon number, title, text, then informative text; firmwareFileProblems
    // reads the four lines by these positions.
    return [=](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY2(box, w->metaObject()->className());
        *lines << QString::number(int(box->icon())) << box->windowTitle() << box->text() << box->informativeText();
        box->button(QMessageBox::Ok)->click();
    };
}

} // namespace

void tst_FileCommands::initTestCase()
{
    // Proxy variables are unset so that the window's requests reach the local test server
    // directly.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    m_startDir = QDir::currentPath();
}

void tst_FileCommands::init()
{
    // Clearing the settings keeps recent files and the format server address from earlier tests or
    // runs out of this one.
    QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator")).clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Relative names, including the confxml folder where formats are looked up and downloaded to,
    // resolve inside the temporary directory.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QVERIFY(QDir().mkdir(QStringLiteral("confxml")));
    // Only the v3 format description is copied, so any other format id is unknown locally unless a
    // test downloads it.
    QVERIFY(copy(examples + QStringLiteral("confxml/KRC-200_v3.xml"), QStringLiteral("confxml/KRC-200_v3.xml")));
    QVERIFY(copy(examples + QStringLiteral("sample-config.xml"), QStringLiteral("plant.xml")));
    // The window is created only after files and settings are in place.
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    // Mouse clicks and modal dialogs need the window to be actually shown.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_FileCommands::cleanup()
{
    // The window goes first. Restoring the working directory before m_dir is reset means the
    // temporary directory is no longer current when it is removed.
    m_window.reset();
    QDir::setCurrent(m_startDir);
    m_dir.reset();
}

void tst_FileCommands::nothingLoaded_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Save") << QStringLiteral("&Save");
    QTest::newRow("Save Binary") << QStringLiteral("Save &Binary");
}

// Nothing is loaded in a fresh window, so both commands stop at a warning.
void tst_FileCommands::nothingLoaded()
{
    QFETCH(QString, command);
    ModalDriver driver;
    QString title, text;
    int icon = 0;
    driver.push(ModalDriver::box(QMessageBox::Ok, &title, &text, &icon));
    action(command)->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0); // no file dialog
    QCOMPARE(title, QStringLiteral("Warning"));
    QCOMPARE(text, QStringLiteral("No configuration to save."));
    QCOMPARE(icon, int(QMessageBox::Warning));
}

void tst_FileCommands::cancelledDialogs_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");
    QTest::newRow("Open") << QStringLiteral("&Open") << QStringLiteral("Open file")
                          << QStringLiteral("Configuration files (*.xml)");
    QTest::newRow("Save") << QStringLiteral("&Save") << QStringLiteral("Save file")
                          << QStringLiteral("Configuration files (*.xml)");
    QTest::newRow("Save Binary") << QStringLiteral("Save &Binary") << QStringLiteral("Save file")
                                 << QStringLiteral("Binary files (*.bin)");
}

void tst_FileCommands::cancelledDialogs()
{
    QFETCH(QString, command);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    openSample();
    const QStringList before = QDir().entryList(QDir::Files);
    const QString name = tree()->format->varByName(QStringLiteral("device.name"))->text;

    ModalDriver driver;
    QString shownCaption;
    QStringList filters;
    // An empty answer cancels the file dialog; the caption and name filters it showed are recorded
    // for the checks below.
    driver.push(ModalDriver::file(QString(), &shownCaption, &filters));
    action(command)->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0); // no message after a cancel
    QCOMPARE(shownCaption, caption);
    QCOMPARE(filters, QStringList{filter});
    // A cancel must leave the folder unchanged, the format unswitched and the values untouched.
    QCOMPARE(QDir().entryList(QDir::Files), before);
    QCOMPARE(tree()->formatId, QStringLiteral("KRC-200_v3"));
    QCOMPARE(tree()->format->varByName(QStringLiteral("device.name"))->text, name);
}

void tst_FileCommands::suffixRule_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    const QString save = QStringLiteral("&Save"), bin = QStringLiteral("Save &Binary");
    // The rule the rows check: the command's own suffix is kept when the typed name already ends
    // with it, in any letter case; otherwise it is appended, even after another suffix.
    QTest::newRow("xml added") << save << "config" << "config.xml";
    QTest::newRow("xml added after another suffix") << save << "config.txt" << "config.txt.xml";
    QTest::newRow("XML kept") << save << "CONFIG.XML" << "CONFIG.XML";
    QTest::newRow("Xml kept") << save << "Config.Xml" << "Config.Xml";
    QTest::newRow("bin added") << bin << "image" << "image.bin";
    QTest::newRow("bin added after another suffix") << bin << "image.xml" << "image.xml.bin";
    QTest::newRow("BIN kept") << bin << "IMAGE.BIN" << "IMAGE.BIN";
}

void tst_FileCommands::suffixRule()
{
    QFETCH(QString, command);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    openSample();
    // The expected listing is the files present before the save plus the stored name. Both lists
    // are sorted the same way so that the comparison does not depend on entryList's order.
    QStringList expected = QDir().entryList(QDir::Files);
    expected << stored;
    expected.sort();
    auto filesNow = []() {
        QStringList files = QDir().entryList(QDir::Files);
        files.sort();
        return files;
    };

    ModalDriver driver;
    driver.push(ModalDriver::file(path(typed)));
    action(command)->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(filesNow(), expected);
    // The file must also have content, not just exist.
    QVERIFY(QFileInfo(stored).size() > 0);
}

void tst_FileCommands::openFailure()
{
    openSample();
    {
        // The file is cut off inside an attribute, so it is not well-formed XML.
        QFile broken(QStringLiteral("broken.xml"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("<Configuration id=\"KRC-200_v3\"><Var name=");
    }
    // The tree may lose its refresh if the command stops at the message: a value
    // changed behind its back must show afterwards all the same.
    tree()->format->varByName(QStringLiteral("device.name"))->text = QStringLiteral("Changed meanwhile");

    ModalDriver driver;
    QString title, text;
    int icon = 0;
    // The value changed above makes the tree report unsaved changes, so the discard question comes
    // before the file dialog.
    driver.push(ModalDriver::box(QMessageBox::Yes)); // discard the unsaved change
    driver.push(ModalDriver::file(path(QStringLiteral("broken.xml"))));
    driver.push(ModalDriver::box(QMessageBox::Ok, &title, &text, &icon));
    action(QStringLiteral("&Open"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0); // shown once
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("Error loading file."));
    QCOMPARE(icon, int(QMessageBox::Critical));
    QCOMPARE(tree()->formatId, QStringLiteral("KRC-200_v3"));
    // The item shows the value set before the failed open, so the tree was refreshed even though
    // the command ended at the error box.
    QCOMPARE(itemOf(QStringLiteral("device.name"))->text(1), QStringLiteral("Changed meanwhile"));
}

void tst_FileCommands::openNamesValuesTheFormatCannotHold_data()
{
    QTest::addColumn<bool>("menu"); // File|Open, or the name from the command line
    QTest::newRow("File|Open") << true;
    QTest::newRow("command line") << false;
}

// The file opens with its values as they are, and a warning names every
// setting whose characters the format's encoding cannot hold.
void tst_FileCommands::openNamesValuesTheFormatCannotHold()
{
    QFETCH(bool, menu);
    QByteArray text = readFile(QStringLiteral("plant.xml"));
    // Both original values must be present, or the replacements below would silently change
    // nothing and the warning would not appear.
    QVERIFY(text.contains("\"Boiler room controller\"") && text.contains("\"Building 2, basement\""));
    // The replacement values hold characters that the warning below says the format's encoding
    // cannot represent.
    text.replace("\"Boiler room controller\"", "\"Boiler \u2603\"");
    text.replace("\"Building 2, basement\"", "\"Building \u2713\u2603\"");
    {
        QFile file(QStringLiteral("plant.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A short write would leave a truncated file and a different failure.
        QCOMPARE(file.write(text), text.size());
    }

    ModalDriver driver;
    QString title, shown;
    int icon = 0;
    // Only the File|Open variant shows a file dialog; the command-line variant passes the name to
    // openConfiguration directly.
    if (menu)
        driver.push(ModalDriver::file(path(QStringLiteral("plant.xml"))));
    driver.push(ModalDriver::box(QMessageBox::Ok, &title, &shown, &icon));
    if (menu)
        action(QStringLiteral("&Open"))->trigger();
    else
        m_window->openConfiguration(path(QStringLiteral("plant.xml")));
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(title, QStringLiteral("Warning"));
    QCOMPARE(icon, int(QMessageBox::Warning));
    // The warning has one line per setting. Each line lists that setting's unrepresentable
    // characters, quoted with their code points and in the order they occur.
    QVERIFY2(shown.contains(QString::fromUtf8("device.location: '\u2713' (U+2713), '\u2603' (U+2603)\n")), qPrintable(shown));
    QVERIFY2(shown.contains(QString::fromUtf8("device.name: '\u2603' (U+2603)")), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("CP1251")));
    QCOMPARE(tree()->formatId, QStringLiteral("KRC-200_v3"));
    // The value is loaded with the unrepresentable character still in it.
    QCOMPARE(itemOf(QStringLiteral("device.name"))->text(1), QString::fromUtf8("Boiler \u2603"));
}

void tst_FileCommands::openFailureReasons_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content"); // empty: no such file
    QTest::addColumn<bool>("download");       // the format is asked of the server
    QTest::addColumn<QStringList>("reason");  // what the box's detail says besides the file's name, in parts

    // An empty content means the file is not created at all.
    QTest::newRow("missing file") << "absent.xml" << QByteArray() << false
                                  << QStringList{"No such file or directory"};
    // The length is given explicitly because the bytes contain a zero byte, which would end a
    // plain C string early.
    QTest::newRow("no XML") << "image.xml" << QByteArray("\x05\x00<\xff\xfe binary", 12) << false
                            << QStringList{"line 1, column"};
    QTest::newRow("cut short") << "cut.xml"
                               << QByteArray("<!DOCTYPE Configuration>\n<Configuration id=\"KRC-200_v3\">\n<Var na")
                               << false << QStringList{"line 3, column"};
    // Opening a format description, whose root element is Device, instead of a configuration.
    QTest::newRow("format description") << "confxml/KRC-200_v3.xml" << QByteArray() << false
                                        << QStringList{"not a configuration file", "<Device>"};
    // This id has no local format, so the window asks the server for it and the server's 404 reply
    // becomes the reason.
    QTest::newRow("format nowhere") << "unknown.xml" << QByteArray("<Configuration id=\"KRC-900_v1\"/>") << true
                                    << QStringList{"KRC-900_v1", "not found here", "HTTP status 404"};
}

void tst_FileCommands::openFailureReasons()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(bool, download);
    QFETCH(QStringList, reason);
    if (!content.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
    }
    // The server answers every request with 404 and the body set here.
    TestHttpServer server;
    QVERIFY(server.isListening());
    server.head = "HTTP/1.1 404 Not Found\r\n";
    server.body = "no such format";
    server.holdAfter = 0; // until the download dialog is seen
    // The window takes the format server address from this setting, so its downloads go to the
    // local server.
    QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"))
        .setValue(QStringLiteral("Network/FormatServer"), server.url());

    // As File|Open after its dialog, which would not take a missing file.
    ModalDriver driver;
    QString title, text, shownReason;
    if (download)
        driver.push(ModalDriver::expect("FormatDL", [&server]() { server.release(); }));
    // The icon is not recorded here; the informative text is kept as shownReason.
    driver.push(ModalDriver::box(QMessageBox::Ok, &title, &text, nullptr, &shownReason));
    // Both streams are captured so that what the failed load prints stays out of the test log.
    OutputCapture out(STDOUT_FILENO);
    OutputCapture err(STDERR_FILENO);
    m_window->openConfiguration(path(file));
    err.finish();
    out.finish();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("Error loading file."));
    for (const QString &part : reason)
        QVERIFY2(shownReason.contains(part), qPrintable(shownReason));
    // The file is named, unless its format is what is missing.
    QVERIFY2(download || shownReason.startsWith(QDir::toNativeSeparators(path(file)) + QLatin1Char(' ')),
             qPrintable(shownReason));
}

// A damaged file whose backup copy is sound opens from the backup copy, and
// the window says so once the values are in the tree.
void tst_FileCommands::openFromBackup()
{
    // The sound sample becomes the backup copy, and a damaged file takes its name.
    QVERIFY(QFile::rename(QStringLiteral("plant.xml"), QStringLiteral("plant.xml.bak")));
    {
        QFile damaged(QStringLiteral("plant.xml"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("<!DOCTYPE Configuration>\n<Configuration id=\"KRC-200_v3\">\n<Var na");
    }
    ModalDriver driver;
    QString title, text, reason, shownValue;
    int icon = 0;
    driver.push(ModalDriver::file(path(QStringLiteral("plant.xml"))));
    // The handler reads the item while the warning is up, which proves the values reached the tree
    // before the box. If nothing was loaded, shownValue stays empty and the comparison below
    // fails.
    driver.push([&](QWidget *w) {
        if (tree()->format)
            shownValue = itemOf(QStringLiteral("device.name"))->text(1);
        ModalDriver::box(QMessageBox::Ok, &title, &text, &icon, &reason)(w);
    });
    OutputCapture err(STDERR_FILENO); // the parse error of the damaged file
    action(QStringLiteral("&Open"))->trigger();
    const QByteArray printed = err.finish();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(title, QStringLiteral("Warning"));
    QCOMPARE(icon, int(QMessageBox::Warning));
    QVERIFY2(text.contains(QDir::toNativeSeparators(path(QStringLiteral("plant.xml")))), qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(path(QStringLiteral("plant.xml.bak")))), qPrintable(text));
    QVERIFY2(reason.contains(QStringLiteral("line 3, column")), qPrintable(reason));
    QCOMPARE(shownValue, QStringLiteral("Boiler room controller"));
    // The console line is as it always was.
    QVERIFY(printed.startsWith("Parse error for file '" + QFile::encodeName(path(QStringLiteral("plant.xml")))));
}

void tst_FileCommands::saveBinaryReplacesWithoutBackup()
{
    openSample();
    {
        QFile old(QStringLiteral("image.bin"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old file is far longer than the new image, so an image written over its start
        // without truncating would leave the size at 100000 and fail the size check.
        old.write(QByteArray(100000, 'o'));
    }
    ModalDriver driver;
    driver.push(ModalDriver::file(path(QStringLiteral("image.bin"))));
    driver.push(ModalDriver::box(QMessageBox::Yes)); // replace the existing file
    action(QStringLiteral("Save &Binary"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);

    const QByteArray image = readFile(QStringLiteral("image.bin"));
    // The saved file is four bytes longer than the format's data size, and equals what encode()
    // returns.
    QCOMPARE(image.size(), tree()->format->size + 4);
    QCOMPARE(image, tree()->format->encode());
    QVERIFY(!QFile::exists(QStringLiteral("image.bin.bak")));
}

void tst_FileCommands::saveBinaryToFullDevice()
{
    // makeFullDevice places at this name a file that takes no writes; the test is skipped where
    // that cannot be made.
    if (!makeFullDevice(path(QStringLiteral("full.bin"))))
        QSKIP("no full device here");
    openSample();
    ModalDriver driver;
    expectSaveError(driver, QStringLiteral("Save &Binary"), path(QStringLiteral("full.bin")), true);
}

void tst_FileCommands::savesOnFullDisk()
{
    // An empty result means this is the outer run. runOnTinyFs runs this test again on a small
    // file system mounted at mountPoint, where fullFsDir names that file system.
    const QString dir = fullFsDir();
    if (dir.isEmpty()) {
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        runOnTinyFs("savesOnFullDisk", mountPoint.path());
        return;
    }
    // Inner run: `dir` is a 16 KiB tmpfs.
    openSample();
    const QString config = dir + QStringLiteral("/config.xml");
    ModalDriver driver;
    driver.push(ModalDriver::file(config));
    action(QStringLiteral("&Save"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    // The first save happens while there is still room, so it must succeed and leave the good
    // content.
    const QByteArray firstSave = readFile(config);
    QVERIFY(firstSave.contains("Boiler room controller"));

    fillFileSystem(dir + QStringLiteral("/filler"));
    // The rest needs a full file system, and a failed check inside fillFileSystem only ends that
    // function, so the test stops here itself.
    if (QTest::currentTestFailed())
        return;

    // A changed value makes the new save's content differ from the file already on disk.
    tree()->format->varByName(QStringLiteral("device.name"))->text = QStringLiteral("Pump station");
    expectSaveError(driver, QStringLiteral("&Save"), config, true);
    // QCOMPARE failures inside expectSaveError return only from that helper, hence the check
    // before going on.
    if (QTest::currentTestFailed())
        return;
    // Nothing on disk changed: the previous save is still under its name, and
    // no backup copy or temporary file appeared.
    QCOMPARE(readFile(config), firstSave);
    // Hidden files are listed too, so a dot-named temporary file left behind would show up.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("config.xml"), QStringLiteral("filler")}));
    // A separate tree confirms the file still loads with its old value.
    ConfTree reader;
    QVERIFY(reader.openFile(config));
    QCOMPARE(reader.format->varByName(QStringLiteral("device.name"))->text, QStringLiteral("Boiler room controller"));

    // image.bin does not exist yet, so no replace question is expected.
    expectSaveError(driver, QStringLiteral("Save &Binary"), dir + QStringLiteral("/image.bin"), false);
}

// A failed save must not take the last good copy of a file with it: neither
// the sound backup copy of a damaged configuration file nor an image that
// Save Binary was about to replace.
void tst_FileCommands::failedSavesKeepGoodFiles()
{
    const QString dir = fullFsDir();
    if (dir.isEmpty()) {
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        runOnTinyFs("failedSavesKeepGoodFiles", mountPoint.path(), QStringLiteral("32k"));
        return;
    }
    // Inner run: `dir` is a 32 KiB tmpfs. The new content of both saves is
    // larger than a page of the file system, so that deleting or truncating
    // an old file would make room for a part of it only.
    {
        // The format description is written under confxml in the working directory, outside the
        // small file system, and declares 40 pages of 255 characters.
        QFile big(QStringLiteral("confxml/BIG_v1.xml"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write("<Device id=\"BIG_v1\"><Format><string name=\"page[40]\" size=\"255\"/></Format>"
                  "<Tree name=\"Big\"><Var var=\"page[0]\" name=\"Page\"/></Tree></Device>");
    }
    const QString config = dir + QStringLiteral("/b.xml");
    const QString image = dir + QStringLiteral("/old.bin");
    const QByteArray good = "<!DOCTYPE Configuration>\n<Configuration id=\"BIG_v1\">\n"
                            "<Var name=\"page[0]\" value=\"good data\"/>\n</Configuration>\n";
    const QByteArray damaged = "<!DOCTYPE Configuration>\n<Configuration id=\"BIG_v1\">\n<Var na";
    const QByteArray oldImage = "an image saved before";
    // On the small file system: a sound backup copy, a damaged configuration under the main name,
    // and an older image.
    for (const auto &[name, bytes] : {std::pair{config + QStringLiteral(".bak"), good}, std::pair{config, damaged},
                                      std::pair{image, oldImage}}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }

    ModalDriver driver;
    driver.push(ModalDriver::file(config));
    // The warning that the file was opened from its backup copy.
    driver.push(ModalDriver::box(QMessageBox::Ok)); // opened from the backup copy
    {
        OutputCapture err(STDERR_FILENO); // the parse error of the damaged file
        action(QStringLiteral("&Open"))->trigger();
        err.finish();
    }
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(tree()->formatId, QStringLiteral("BIG_v1"));
    QCOMPARE(tree()->format->varByName(QStringLiteral("page[0]"))->text, QStringLiteral("good data"));
    // The listing expected at the end: the files now present plus the filler that fillFileSystem
    // is about to create.
    QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden) << QStringLiteral("filler");
    files.sort();
    fillFileSystem(dir + QStringLiteral("/filler"));
    if (QTest::currentTestFailed())
        return;

    // All 40 pages get 200 characters each, which makes the new content large.
    for (int i = 0; i < 40; ++i)
        tree()->format->varByName(QStringLiteral("page[%1]").arg(i))->text = QString(200, QLatin1Char('n'));
    // Neither the sound backup nor the damaged file may be replaced or truncated by the failed
    // save.
    expectSaveError(driver, QStringLiteral("&Save"), config, true);
    QCOMPARE(readFile(config + QStringLiteral(".bak")), good);
    QCOMPARE(readFile(config), damaged);

    // The image exists, so the replace question is answered before the save fails.
    expectSaveError(driver, QStringLiteral("Save &Binary"), image, true);
    QCOMPARE(readFile(image), oldImage);
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), files); // and no temporary file left behind
}

// A write that a file size limit cuts short commits nothing: the old image
// stays, and the error box says so.
void tst_FileCommands::saveBinaryOverSizeLimit()
{
    openSample();
    const QByteArray old(2000, 'o');
    {
        QFile f(QStringLiteral("image.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
    }
    // The image must exceed the 512-byte limit set below, or the write would not be cut short.
    QVERIFY(tree()->format->encode().size() > 512);
    const QStringList before = QDir().entryList(QDir::Files | QDir::Hidden);
    ModalDriver driver;
    {
        // The limit holds only within this block; isSet() is false where the limit could not be
        // set.
        FileSizeLimit limit(512);
        QVERIFY(limit.isSet());
        expectSaveError(driver, QStringLiteral("Save &Binary"), path(QStringLiteral("image.bin")), true);
    }
    QCOMPARE(readFile(QStringLiteral("image.bin")), old);
    // Hidden files are included so that a leftover temporary file would show up.
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), before);
}

// A folder, or a link to one, under the name that a save chose is left
// where it is, whole, and the save fails.
void tst_FileCommands::saveToFolderName_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("typed");  // the name typed; the suffix is added
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("asked");     // whether the window asks to replace it
    QTest::newRow("Save, folder") << QStringLiteral("&Save") << "d" << false << false;
    QTest::newRow("Save, link to a folder") << QStringLiteral("&Save") << "d" << true << false;
    // Only the Save Binary row expects the question whether to replace the existing name.
    QTest::newRow("Save Binary, folder") << QStringLiteral("Save &Binary") << "d" << false << true;
}

void tst_FileCommands::saveToFolderName()
{
    QFETCH(QString, command);
    QFETCH(QString, typed);
    QFETCH(bool, link);
    QFETCH(bool, asked);
    openSample();
    // The folder carries the suffix the command adds, so the typed "d" resolves onto it.
    const QString folder = typed + (command == QLatin1String("&Save") ? QStringLiteral(".xml") : QStringLiteral(".bin"));
    QVERIFY(QDir().mkpath(QStringLiteral("target/inside")));
    // Either a symbolic link to target, whose inside folder exists, or a real folder with an
    // inside folder of its own.
    QVERIFY(link ? QFile::link(QStringLiteral("target"), folder) : QDir().mkpath(folder + QStringLiteral("/inside")));
    // Dot-files and folders are included, so that anything added or removed is seen.
    const QStringList before = QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    ModalDriver driver;
    expectSaveError(driver, command, path(typed), asked);
    QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    QVERIFY(QFileInfo(folder + QStringLiteral("/inside")).isDir());
    // A link must remain a link and not be replaced by a file or a folder.
    QCOMPARE(QFileInfo(folder).isSymLink(), link);
}

// A firmware file that cannot be right is refused before the device is
// asked: "File error." with the file and the reason. One for other hardware
// is refused once the device has named its own, before anything is sent.
void tst_FileCommands::firmwareFileProblems_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty and "sparse": see below
    QTest::addColumn<bool>("sparse");      // made larger than any device accepts
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("commands");
    // A 300-byte image that makeFirmwareFile wraps together with a hardware name.
    const QByteArray image(300, '\x5a');
    QByteArray damaged = makeFirmwareFile("KRC-200-HW2", image);
    // One byte is changed after the file was made, so the file no longer matches its CRC.
    damaged[100] = 'g';
    const QString fileError = QStringLiteral("File error.");
    QTest::newRow("empty") << QByteArray() << false << fileError << "is empty." << QByteArray();
    QTest::newRow("too short") << QByteArray(20, 'x') << false << fileError << "shorter than" << QByteArray();
    QTest::newRow("bad CRC") << damaged << false << fileError << "CRC does not match" << QByteArray();
    // This row's bytes are sound, but the test then extends the file to 64 * 1024 * 1024 + 1 =
    // 67108865 bytes.
    QTest::newRow("too large") << makeFirmwareFile("KRC-200-HW2", image) << true << fileError
                               << "larger than a device accepts" << QByteArray();
    // The only row where the device is contacted: the simulator must receive exactly the command
    // "I" and no firmware. The other rows expect no command at all.
    QTest::newRow("other hardware") << makeFirmwareFile("KRC-100", image) << false
                                    << QStringLiteral("Incompatible version of hardware/software.")
                                    << "for hardware 'KRC-100', not for the device's hardware 'KRC-200-HW2'"
                                    << QByteArray("I");
}

void tst_FileCommands::firmwareFileProblems()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, sparse);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    QFETCH(QByteArray, commands);
    const QString file = path(QStringLiteral("unit.fw"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }
    // QFile::resize extends the file without writing the added bytes, which keeps the large file
    // cheap to make.
    if (sparse)
        QVERIFY(QFile::resize(file, qint64(64) * 1024 * 1024 + 1));
    DevSim sim;
    QVERIFY(sim.start());
    // The window talks to the simulated device on this port, not to real hardware.
    m_window->setLinkOverride(sim.portPath());

    ModalDriver driver;
    QStringList box;
    driver.push(ModalDriver::file(file));
    driver.push(recordBox(&box));
    action(QStringLiteral("Update firmwa&re"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    // The first three recorded lines are the icon, the title and the text; the fourth is the
    // informative text checked next.
    QCOMPARE(box.mid(0, 3), (QStringList{QString::number(int(QMessageBox::Critical)), QStringLiteral("Error"), text}));
    const QString informative = box.value(3);
    QVERIFY2(informative.contains(QLatin1Char('\'') + file + QLatin1Char('\'')) && informative.contains(reason),
             qPrintable(informative));
    QCOMPARE(sim.commands(), commands);
    QCOMPARE(sim.receivedFirmware(), QByteArray());
    // A refused file must leave the command usable for another try.
    QVERIFY(action(QStringLiteral("Update firmwa&re"))->isEnabled());
}

void tst_FileCommands::endToEnd()
{
    // The format is not here yet: it comes from the format server.
    QVERIFY(QFile::remove(QStringLiteral("confxml/KRC-200_v3.xml")));
    TestHttpServer server;
    QVERIFY(server.isListening());
    // The server serves the real v3 description, which is later compared byte for byte with the
    // stored copy.
    server.body = readFile(examples + QStringLiteral("confxml/KRC-200_v3.xml"));
    server.holdAfter = 100; // until the download dialog is seen
    QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"))
        .setValue(QStringLiteral("Network/FormatServer"), server.url());
    const QByteArray original = readFile(QStringLiteral("plant.xml"));

    ModalDriver driver;
    driver.push(ModalDriver::file(path(QStringLiteral("plant.xml"))));
    driver.push(ModalDriver::expect("FormatDL", [&server]() { server.release(); }));
    action(QStringLiteral("&Open"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    // Exactly one request, for the description under confxml, reached the server.
    QCOMPARE(server.requestLines, QList<QByteArray>{"GET /confxml/KRC-200_v3.xml HTTP/1.1"});
    // The downloaded description is kept under confxml in the working directory.
    QCOMPARE(readFile(QStringLiteral("confxml/KRC-200_v3.xml")), server.body);
    QCOMPARE(tree()->formatId, QStringLiteral("KRC-200_v3"));
    QTreeWidgetItem *name = itemOf(QStringLiteral("device.name"));
    QVERIFY(name);
    QCOMPARE(name->text(1), QStringLiteral("Boiler room controller"));
    QCOMPARE(itemOf(QStringLiteral("net.gateway"))->text(1), QStringLiteral("192.168.1.1"));

    // Edit the name as a user does: double-click, type, OK.
    driver.push([](QWidget *w) {
        auto *input = qobject_cast<QInputDialog *>(w);
        QVERIFY(input);
        input->setTextValue(QStringLiteral("Pump station"));
        input->accept();
    });
    tree()->scrollToItem(name);
    const QPoint at = tree()->visualItemRect(name).center();
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at); // the first click of two
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The input dialog may come up only after further event processing, so the count is polled
    // until it reaches zero.
    QTRY_COMPARE(driver.pending(), 0);
    QCOMPARE(name->text(1), QStringLiteral("Pump station"));

    driver.push(ModalDriver::file(path(QStringLiteral("plant.xml"))));
    // plant.xml exists, so the replace question is answered.
    driver.push(ModalDriver::box(QMessageBox::Yes)); // replace
    action(QStringLiteral("&Save"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    // The save keeps the file's previous content as the backup copy.
    QCOMPARE(readFile(QStringLiteral("plant.xml.bak")), original);

    // Reopening finds the format locally now.
    tree()->format->varByName(QStringLiteral("device.name"))->text = QStringLiteral("not saved");
    driver.push(ModalDriver::box(QMessageBox::Yes)); // discard it
    driver.push(ModalDriver::file(path(QStringLiteral("plant.xml"))));
    action(QStringLiteral("&Open"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    // Still the one connection from the first open, so the reopen used the local description.
    QCOMPARE(server.connections, 1);
    QCOMPARE(itemOf(QStringLiteral("device.name"))->text(1), QStringLiteral("Pump station"));
    QCOMPARE(itemOf(QStringLiteral("net.gateway"))->text(1), QStringLiteral("192.168.1.1"));

    // No plant.bin exists, so no replace question follows, and the added suffix makes the file
    // plant.bin.
    driver.push(ModalDriver::file(path(QStringLiteral("plant"))));
    action(QStringLiteral("Save &Binary"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(QFileInfo(QStringLiteral("plant.bin")).size(), qint64(tree()->format->size) + 4);
}

void tst_FileCommands::discardQuestion_data()
{
    QTest::addColumn<bool>("recent");
    QTest::addColumn<int>("answer");
    QTest::newRow("Open, keep") << false << int(QMessageBox::No);
    QTest::newRow("Open, discard") << false << int(QMessageBox::Yes);
    QTest::newRow("recent file, keep") << true << int(QMessageBox::No);
    QTest::newRow("recent file, discard") << true << int(QMessageBox::Yes);
}

void tst_FileCommands::discardQuestion()
{
    QFETCH(bool, recent);
    QFETCH(int, answer);
    openByMenu(QStringLiteral("plant.xml"));
    tree()->format->varByName(QStringLiteral("device.name"))->text = QStringLiteral("Pump station");
    // The items are refreshed so that the changed name shows, and the kept case can be checked
    // against it.
    tree()->updateValues();

    ModalDriver driver;
    QString title, text;
    QMessageBox::StandardButtons buttons;
    bool defaultIsNo = false;
    // Records the title, text, buttons and default button of the discard question, then clicks the
    // row's answer.
    driver.push([&](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        defaultIsNo = static_cast<QAbstractButton *>(box->defaultButton()) == box->button(QMessageBox::No);
        box->button(QMessageBox::StandardButton(answer))->click();
    });
    // Asked before the file dialog.
    if (answer == QMessageBox::Yes && !recent)
        driver.push(ModalDriver::file(path(QStringLiteral("plant.xml"))));
    if (recent)
        recentMenu()->actions().value(0)->trigger();
    else
        action(QStringLiteral("&Open"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(title, QStringLiteral("Unsaved changes"));
    QCOMPARE(text, QStringLiteral("Discard unsaved changes?"));
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(defaultIsNo);
    const bool discarded = answer == QMessageBox::Yes;
    QCOMPARE(itemOf(QStringLiteral("device.name"))->text(1),
             discarded ? QStringLiteral("Boiler room controller") : QStringLiteral("Pump station"));
    // Discarding reloads the file and clears the changes; keeping leaves the change pending.
    QCOMPARE(tree()->hasChanges(), !discarded);
}

void tst_FileCommands::saveProposesName()
{
    // The file dialog's name field, with its folder, as it comes up.
    auto proposal = [](QString *shown, const QString &answer) {
        return [=](QWidget *w) {
            auto *fd = qobject_cast<QFileDialog *>(w);
            QVERIFY(fd);
            const QString typed = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
            *shown = typed.isEmpty() ? QString() : QDir(fd->directory().absolutePath()).filePath(typed);
            ModalDriver::file(answer)(w);
        };
    };
    openByMenu(QStringLiteral("plant.xml"));
    ModalDriver driver;
    QString shown;
    // The answer "other" is saved as other.xml.
    driver.push(proposal(&shown, path(QStringLiteral("other"))));
    action(QStringLiteral("&Save"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(shown, path(QStringLiteral("plant.xml")));
    QVERIFY(QFile::exists(QStringLiteral("other.xml")));

    // Then the name it was saved under; Save Binary proposes nothing, as before.
    driver.push(proposal(&shown, QString()));
    action(QStringLiteral("&Save"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(shown, path(QStringLiteral("other.xml")));
    driver.push(proposal(&shown, QString()));
    action(QStringLiteral("Save &Binary"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(shown, QString());
    QCOMPARE(driver.unexpected, 0);
}

void tst_FileCommands::saveBinaryAddedSuffix_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("replace") << int(QMessageBox::Yes);
    QTest::newRow("keep") << int(QMessageBox::No);
}

void tst_FileCommands::saveBinaryAddedSuffix()
{
    QFETCH(int, answer);
    openSample();
    const QByteArray old(10, 'o');
    {
        QFile f(QStringLiteral("image.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    // "image" does not exist, so the dialog asked nothing; "image.bin" does.
    ModalDriver driver;
    QString title, text;
    driver.push(ModalDriver::file(path(QStringLiteral("image"))));
    // The question about image.bin is answered with the row's button, and its title and text are
    // recorded.
    driver.push(ModalDriver::box(QMessageBox::StandardButton(answer), &title, &text));
    action(QStringLiteral("Save &Binary"))->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(title, QStringLiteral("Save file"));
    QCOMPARE(text, QStringLiteral("image.bin already exists.\nDo you want to replace it?"));
    // Replacing writes the encoded image; keeping leaves the old ten bytes.
    QCOMPARE(readFile(QStringLiteral("image.bin")),
             answer == QMessageBox::Yes ? tree()->format->encode() : old);
}

void tst_FileCommands::recentFiles()
{
    // With no recent files yet, the submenu's action is disabled.
    QVERIFY(!action(QStringLiteral("&Recent files"))->isEnabled());
    for (int i = 0; i < 9; ++i)
        QVERIFY(copy(QStringLiteral("plant.xml"), QStringLiteral("p%1.xml").arg(i)));
    // The nine copies are opened p0 first and p8 last.
    for (int i = 0; i < 9; ++i)
        openByMenu(QStringLiteral("p%1.xml").arg(i));
    // The newest first, eight of them; saving counts too, once per file.
    ModalDriver driver;
    // The list keeps eight names, so p0 drops out and p8 to p1 remain newest first. Saving p5 then
    // moves it to the front: p5, p8, p7, p6, p4, p3, p2, p1.
    driver.push(ModalDriver::file(path(QStringLiteral("p5.xml"))));
    driver.push(ModalDriver::box(QMessageBox::Yes)); // replace
    action(QStringLiteral("&Save"))->trigger();
    QCOMPARE(driver.pending(), 0);
    // Entries read "&n path", numbered from 1, with the path in native separators.
    auto entry = [](int n, const char *name) {
        return QStringLiteral("&%1 %2").arg(n).arg(QDir::toNativeSeparators(path(QLatin1String(name))));
    };
    QCOMPARE(recentEntries(), (QStringList{entry(1, "p5.xml"), entry(2, "p8.xml"), entry(3, "p7.xml"),
                                           entry(4, "p6.xml"), entry(5, "p4.xml"), entry(6, "p3.xml"),
                                           entry(7, "p2.xml"), entry(8, "p1.xml")}));

    // A file that went is dropped, from the menu and from the setting.
    QVERIFY(QFile::remove(QStringLiteral("p8.xml")));
    // With p8 gone, p7 moves up to the second place and seven entries remain.
    QCOMPARE(recentEntries().value(1), entry(2, "p7.xml"));
    QCOMPARE(recentEntries().size(), 7);
    // The stored list is pruned as well, and keeps p5 first.
    const QStringList stored = QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"))
                                   .value(QStringLiteral("File/Recent")).toStringList();
    QCOMPARE(stored.size(), 7);
    QCOMPARE(stored.value(0), path(QStringLiteral("p5.xml")));

    // Kept for the next run; choosing one opens it as File|Open would.
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(recentEntries().size(), 7);
    // The entries are p5, p7, p6, ..., so index 2 is p6.
    recentMenu()->actions().value(2)->trigger(); // p6.xml
    QCOMPARE(driver.unexpected, 0);
    QCOMPARE(tree()->formatId, QStringLiteral("KRC-200_v3"));
    QCOMPARE(recentEntries().value(0), entry(1, "p6.xml"));

    // A file that is there but cannot be loaded reports as Open does.
    QVERIFY(QFile::resize(QStringLiteral("p7.xml"), 20));
    QString text;
    driver.push(ModalDriver::box(QMessageBox::Ok, nullptr, &text));
    // After p6 moved to the front, the order is p6, p5, p7, so p7 is at index 2.
    QCOMPARE(recentEntries().value(2), entry(3, "p7.xml"));
    recentMenu()->actions().value(2)->trigger();
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(text, QStringLiteral("Error loading file."));
}

QTEST_MAIN(tst_FileCommands)
#include "tst_filecommands.moc"
