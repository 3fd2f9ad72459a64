/*
 * Tests the format download dialog against a TestHttpServer on the loopback address. init gives
 * every test a new temporary working directory with a confxml folder, starts a server and stores
 * its URL under Network/FormatServer in the application settings; cleanup destroys the server and
 * restores the starting directory. Each test sets the server's status head, withLength, body and
 * holdAfter, runs a FormatDL for an id, then checks the dialog's result, the request lines the
 * server recorded and what is left in confxml. Error boxes are answered through a ModalDriver, and
 * diskFull runs a second time on a tiny file system.
 */
#include "consolecapture.h"
#include "formatdl.h"
#include "testsupport.h"
#include "xmlfile.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_FormatDL : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void download_data();
    void download();
    void doneLine_data();
    void doneLine();
    void progressWhileHeld_data();
    void progressWhileHeld();
    void cancel_data();
    void cancel();
    void refusedBeforeAnyRequest_data();
    void refusedBeforeAnyRequest();
    void errorBoxOnVisibleWindow();
    void pathIsPercentEncoded_data();
    void pathIsPercentEncoded();
    void oversizedBody();
    void oversizedAnnouncement();
    void unreachableServer();
    void failureKeepsEarlierFile();
    void execRunsToTheEnd();
    void diskFull();

private:
    // The relative path resolves against the working directory that init set. Hidden entries are
    // listed too, so a leftover partial or temporary file still makes the list differ from the
    // expected one.
    static QStringList folderEntries()
    {
        return QDir(QStringLiteral("confxml"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // A missing file reads as an empty array, the same as an empty file.
    static QByteArray readFile(const QString &name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QProgressBar *progressOf(FormatDL &dlg)
    {
        return dlg.findChild<QProgressBar *>(QStringLiteral("progress"));
    }
    // Shows the dialog and waits until the download has ended.
    static int runShown(FormatDL &dlg)
    {
        QSignalSpy finished(&dlg, &QDialog::finished);
        dlg.show();
        if (!QTest::qWaitFor([&]() { return finished.count() == 1; }, 30000))
            return -1;
        return dlg.result();
    }

    QString m_startDir;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestHttpServer> m_server;
};

static const QByteArray sampleBody =
    "<?xml version=\"1.0\"?>\n<Device id=\"KRC-200_v3\">\n<Format/>\n<Tree/>\n</Device>\n";

void tst_FormatDL::initTestCase()
{
    // Clears proxy variables so that no proxy taken from the environment stands between the dialog
    // and the loopback server.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    // Saved once, so that cleanup can leave each test's temporary directory.
    m_startDir = QDir::currentPath();
}

void tst_FormatDL::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Relative paths such as confxml/… now land in this test's own directory.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QVERIFY(QDir().mkdir(QStringLiteral("confxml")));
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isListening());
    // The same organization and application pair is used wherever a test moves the server URL.
    QSettings settings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
    settings.setValue(QStringLiteral("Network/FormatServer"), m_server->url());
}

void tst_FormatDL::cleanup()
{
    // The server goes first. The working directory then moves back before the temporary directory
    // is removed, so the removal never targets the process's current directory.
    m_server.reset();
    QDir::setCurrent(m_startDir);
    m_dir.reset();
}

void tst_FormatDL::download_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("200 with length") << QByteArray("HTTP/1.1 200 OK\r\n") << true << true;
    QTest::newRow("200 without length") << QByteArray("HTTP/1.1 200 OK\r\n") << false << true;
    QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found\r\n") << true << false;
    QTest::newRow("500 without length") << QByteArray("HTTP/1.1 500 Oops\r\n") << false << false;
    // The target lives on the same server: following it would show as a second request.
    QTest::newRow("301") << QByteArray("HTTP/1.1 301 Moved Permanently\r\nLocation: /moved/KRC-200_v3.xml\r\n")
                         << true << false;
    QTest::newRow("302") << QByteArray("HTTP/1.1 302 Found\r\nLocation: /moved/KRC-200_v3.xml\r\n")
                         << true << false;
}

void tst_FormatDL::download()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, withLength);
    QFETCH(bool, accepted);
    m_server->head = head;
    m_server->withLength = withLength;
    m_server->body = sampleBody;

    FormatDL dlg(QStringLiteral("KRC-200_v3"));
    QCOMPARE(runShown(dlg), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QVERIFY(!dlg.isVisible());
    QCOMPARE(m_server->requestLines, QList<QByteArray>{"GET /confxml/KRC-200_v3.xml HTTP/1.1"});
    if (accepted) {
        QCOMPARE(folderEntries(), QStringList{QStringLiteral("KRC-200_v3.xml")});
        QCOMPARE(readFile(QStringLiteral("confxml/KRC-200_v3.xml")), sampleBody);
    } else {
        // A rejected download leaves the folder empty, with no partial or temporary file.
        QCOMPARE(folderEntries(), QStringList());
    }
}

void tst_FormatDL::doneLine_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QByteArray>("line");

    // Any answer with a status ends without error; only a transport failure
    // is an error.
    QTest::newRow("200") << QByteArray("HTTP/1.1 200 OK\r\n") << true << QByteArray("http done error=0\n");
    QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found\r\n") << true << QByteArray("http done error=0\n");
    QTest::newRow("301") << QByteArray("HTTP/1.1 301 Moved Permanently\r\nLocation: /x.xml\r\n") << true
                         << QByteArray("http done error=0\n");
    QTest::newRow("500") << QByteArray("HTTP/1.1 500 Oops\r\n") << true << QByteArray("http done error=0\n");
    QTest::newRow("connection refused") << QByteArray() << false << QByteArray("http done error=1\n");
}

void tst_FormatDL::doneLine()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, reachable);
    QFETCH(QByteArray, line);
    m_server->head = head;
    m_server->body = sampleBody;
    if (!reachable) {
        // The port is read before the server is destroyed, so the URL names a port that nothing
        // listens on anymore.
        const quint16 port = m_server->serverPort();
        m_server.reset();
        QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"))
            .setValue(QStringLiteral("Network/FormatServer"), QStringLiteral("http://127.0.0.1:%1").arg(port));
    }

    OutputCapture out;
    FormatDL dlg(QStringLiteral("KRC-200_v3"));
    runShown(dlg);
    const QByteArray printed = out.finish();
    // Exactly one completion line per download, whatever the outcome.
    QCOMPARE(printed.count("http done"), 1);
    QVERIFY2(printed.contains(line), printed.constData());
}

void tst_FormatDL::progressWhileHeld_data()
{
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<int>("percent");
    // With a length, 100 of 400 bytes is 25 percent. Without a length the bar is expected at 50
    // while the body is held.
    QTest::newRow("known length") << true << 25;
    QTest::newRow("unknown length") << false << 50;
}

void tst_FormatDL::progressWhileHeld()
{
    QFETCH(bool, withLength);
    QFETCH(int, percent);
    m_server->withLength = withLength;
    m_server->body = QByteArray(400, 'x');
    m_server->holdAfter = 100;

    FormatDL dlg(QStringLiteral("slow"));
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();
    QTRY_COMPARE(progressOf(dlg)->value(), percent);
    // The server is still holding the rest and the dialog has not finished: progress is shown
    // mid-transfer.
    QVERIFY(m_server->holding());
    QCOMPARE(finished.count(), 0);

    m_server->release();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    // After release the whole 400-byte body is written out.
    QCOMPARE(readFile(QStringLiteral("confxml/slow.xml")), m_server->body);
}

void tst_FormatDL::cancel_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << QStringLiteral("button");
    QTest::newRow("Escape key") << QStringLiteral("escape");
    QTest::newRow("window closed") << QStringLiteral("close");
}

void tst_FormatDL::cancel()
{
    QFETCH(QString, how);
    m_server->body = QByteArray(4000, 'x');
    m_server->holdAfter = 1000;

    FormatDL dlg(QStringLiteral("slow"));
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();
    QTRY_COMPARE(progressOf(dlg)->value(), 25); // a quarter of the body is in
    if (how == QLatin1String("button"))
        dlg.findChild<QPushButton *>(QStringLiteral("buttonCancel"))->click();
    else if (how == QLatin1String("escape"))
        QTest::keyClick(&dlg, Qt::Key_Escape);
    else
        dlg.close();

    // Checked right away without waiting: each of the three ways ends the dialog within the call
    // itself.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(folderEntries(), QStringList());
    // The rest arriving later changes nothing.
    m_server->release();
    // The released rest neither writes a file nor finishes the dialog a second time.
    QCOMPARE(folderEntries(), QStringList());
    QCOMPARE(finished.count(), 1);
}

void tst_FormatDL::refusedBeforeAnyRequest_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("folder");
    QTest::newRow("no confxml folder") << QStringLiteral("KRC-200_v3") << false;
    // Ids come from files and devices: they may not reach outside the folder.
    QTest::newRow("parent path") << QStringLiteral("../escaped") << true;
    QTest::newRow("sub path") << QStringLiteral("sub/inner") << true;
    QTest::newRow("backslash") << QStringLiteral("a\\b") << true;
}

void tst_FormatDL::refusedBeforeAnyRequest()
{
    QFETCH(QString, id);
    QFETCH(bool, folder);
    // For the path ids a confxml/sub folder exists, so "sub/inner" would have a real target. A
    // refusal then comes from the id, not from a missing folder.
    if (!folder)
        QVERIFY(QDir(QStringLiteral("confxml")).removeRecursively());
    else
        QVERIFY(QDir().mkpath(QStringLiteral("confxml/sub")));

    ModalDriver driver;
    QString title, text;
    int icon = 0;
    // Answers the expected error box with Ok and records its title, text and icon.
    driver.push(ModalDriver::box(QMessageBox::Ok, &title, &text, &icon));
    {
        FormatDL dlg(id);
        // The handler has already run once the constructor returns, so the error box was shown and
        // answered during construction.
        QCOMPARE(driver.pending(), 0);
        // exec then returns Rejected without running the dialog.
        QCOMPARE(dlg.exec(), int(QDialog::Rejected)); // at once, without showing
        QVERIFY(!dlg.isVisible());
    }
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("Error creating file 'confxml/%1.xml'.").arg(id));
    QCOMPARE(icon, int(QMessageBox::Critical));
    // Neither the escaped path nor the sub path was written.
    QVERIFY(!QFile::exists(QStringLiteral("escaped.xml")));
    QVERIFY(!QFile::exists(QStringLiteral("confxml/sub/inner.xml")));

    // A later download is the first connection the server sees.
    QVERIFY(QDir().mkpath(QStringLiteral("confxml")));
    m_server->body = sampleBody;
    FormatDL next(QStringLiteral("next"));
    QCOMPARE(runShown(next), int(QDialog::Accepted));
    // One connection in total: the refused dialog never connected.
    QCOMPARE(m_server->connections, 1);
    QCOMPARE(m_server->requestLines, QList<QByteArray>{"GET /confxml/next.xml HTTP/1.1"});
    QCOMPARE(driver.unexpected, 0);
}

void tst_FormatDL::errorBoxOnVisibleWindow()
{
    // The dialog never shows when its file cannot be created; the box belongs
    // to the window the user sees.
    QVERIFY(QDir(QStringLiteral("confxml")).removeRecursively());
    QWidget window;
    auto *inner = new QWidget(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    ModalDriver driver;
    QWidget *boxParent = nullptr;
    driver.push([&boxParent](QWidget *w) {
        boxParent = w->parentWidget();
        ModalDriver::box(QMessageBox::Ok)(w);
    });
    FormatDL dlg(QStringLiteral("KRC-200_v3"), inner);
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(boxParent, &window);
}

void tst_FormatDL::pathIsPercentEncoded_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("path");
    // Characters outside the unreserved set become %XX of their UTF-8 bytes; letters, digits and
    // -_.~ stay as they are.
    QTest::newRow("blank") << QStringLiteral("KRC 200 v3") << QByteArray("/confxml/KRC%20200%20v3.xml");
    QTest::newRow("unreserved kept") << QStringLiteral("A-z_0.9~") << QByteArray("/confxml/A-z_0.9~.xml");
    QTest::newRow("delimiters") << QStringLiteral("a+b&c=d;e?f#g") << QByteArray("/confxml/a%2Bb%26c%3Dd%3Be%3Ff%23g.xml");
    QTest::newRow("percent") << QStringLiteral("50%") << QByteArray("/confxml/50%25.xml");
    QTest::newRow("non-ASCII") << QString::fromUtf8("Щит") << QByteArray("/confxml/%D0%A9%D0%B8%D1%82.xml");
}

void tst_FormatDL::pathIsPercentEncoded()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, path);
    m_server->body = sampleBody;

    FormatDL dlg(id);
    QCOMPARE(runShown(dlg), int(QDialog::Accepted));
    QCOMPARE(m_server->requestLines, QList<QByteArray>{"GET " + path + " HTTP/1.1"});
    // The saved file keeps the raw id, not its encoded form.
    QCOMPARE(readFile(QStringLiteral("confxml/") + id + QStringLiteral(".xml")), sampleBody);
}

void tst_FormatDL::oversizedBody()
{
    // More than any format description may be: refused while it arrives.
    m_server->withLength = false;
    // The body is 4096 bytes over MaxXmlSize and has no length header, so the limit must be
    // enforced while the body is counted.
    m_server->body = QByteArray(int(MaxXmlSize) + 4096, 'x');
    FormatDL dlg(QStringLiteral("huge"));
    QCOMPARE(runShown(dlg), int(QDialog::Rejected));
    QCOMPARE(folderEntries(), QStringList());
}

void tst_FormatDL::oversizedAnnouncement()
{
    // A server that announces more than any description may be is refused on
    // the announcement, without waiting for (or buffering) the body.
    m_server->head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(MaxXmlSize + 1) + "\r\n";
    m_server->withLength = false;
    m_server->body = QByteArray(4096, 'x');
    m_server->holdAfter = 0;
    FormatDL dlg(QStringLiteral("huge"));
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000); // the body is never released
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(folderEntries(), QStringList());
}

void tst_FormatDL::unreachableServer()
{
    // Gives a port that was just free and now has no listener.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"))
        .setValue(QStringLiteral("Network/FormatServer"), QStringLiteral("http://127.0.0.1:%1").arg(port));

    FormatDL dlg(QStringLiteral("KRC-200_v3"));
    QCOMPARE(runShown(dlg), int(QDialog::Rejected));
    QCOMPARE(folderEntries(), QStringList());
}

void tst_FormatDL::failureKeepsEarlierFile()
{
    // A local document that the loader rejected stays as it was when the
    // download fails, and is replaced only by a complete download.
    const QString name = QStringLiteral("confxml/KRC-200_v3.xml");
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<Device id=\"hand-edited\"/>");
    }
    // A 404 with an HTML body must not overwrite the existing file.
    m_server->head = "HTTP/1.1 404 Not Found\r\n";
    m_server->body = "<html>not here</html>";
    {
        FormatDL dlg(QStringLiteral("KRC-200_v3"));
        QCOMPARE(runShown(dlg), int(QDialog::Rejected));
    }
    QCOMPARE(readFile(name), QByteArray("<Device id=\"hand-edited\"/>"));

    m_server->head = "HTTP/1.1 200 OK\r\n";
    m_server->body = sampleBody;
    {
        FormatDL dlg(QStringLiteral("KRC-200_v3"));
        QCOMPARE(runShown(dlg), int(QDialog::Accepted));
    }
    QCOMPARE(readFile(name), sampleBody);
    // A single entry: the replacement left nothing beside the file.
    QCOMPARE(folderEntries(), QStringList{QStringLiteral("KRC-200_v3.xml")});
}

void tst_FormatDL::execRunsToTheEnd()
{
    m_server->body = sampleBody;
    // exec runs the whole download in its own loop; no length header is sent here.
    m_server->withLength = false;
    FormatDL dlg(QStringLiteral("KRC-200_v3"));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Downloading Format"));
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QCOMPARE(readFile(QStringLiteral("confxml/KRC-200_v3.xml")), sampleBody);
}

void tst_FormatDL::diskFull()
{
    // fullFsDir is empty in an ordinary run. That run hands this function to runOnTinyFs with a
    // new mount point and ends. In the inner run the directory is set and the checks below apply.
    const QString dir = fullFsDir();
    if (dir.isEmpty()) {
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        runOnTinyFs("diskFull", mountPoint.path());
        return;
    }
    // Inner run: a 16 KiB file system cannot take a 256 KiB body.
    QVERIFY(QDir::setCurrent(dir));
    QVERIFY(QDir().mkpath(QStringLiteral("confxml")));
    m_server->body = QByteArray(256 * 1024, 'x');
    FormatDL dlg(QStringLiteral("KRC-200_v3"));
    QCOMPARE(runShown(dlg), int(QDialog::Rejected));
    // The failed write leaves no partial file in confxml.
    QCOMPARE(folderEntries(), QStringList());
}

QTEST_MAIN(tst_FormatDL)
#include "tst_formatdl.moc"
