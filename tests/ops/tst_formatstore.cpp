// The format store: folder order, the folders setting, lookup, the download
// target, the document checks and loading with a fetch.

#include "confformat.h"
#include "console.h"
#include "formatstore.h"
#include "testhttpserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The smallest accepted description: its id matches the id it is looked up by, its Format defines
// word "a", and its Tree uses that variable.
const QByteArray validDoc =
    "<Device id=\"KRC-200_v3\"><Format><word name=\"a\"/></Format><Tree><Var var=\"a\"/></Tree></Device>";

// Creates the parent folders first; a failure to open is ignored, so the test sees no file rather
// than stopping here.
void writeFile(const QString &name, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(name).path());
    QFile f(name);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

// Every test clears the groups it may touch, in init and cleanup, so a folder setting does not
// leak from one test into the next.
QSettings settings()
{
    return QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
}

} // namespace

class tst_FormatStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void defaultOrder();
    void settingReplacesList_data();
    void settingReplacesList();
    void firstFolderWins();
    void downloadTarget();
    void unsafeIds_data();
    void unsafeIds();
    void documentChecks_data();
    void documentChecks();
    void available();
    void loadFetchesMissing_data();
    void loadFetchesMissing();
    void openConfiguration_data();
    void openConfiguration();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Runs the callable while console output is captured with the same "E: " and "O: " prefixes as
    // in the fetcher tests, and returns the captured lines.
    QByteArray captureLoad(const std::function<void()> &run);

    QString m_startDir;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_FormatStore::initTestCase()
{
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    // The starting folder is restored in cleanup, before the temporary folder that init makes
    // current is deleted.
    m_startDir = QDir::currentPath();
}

void tst_FormatStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Relative folders such as "confxml", "one" and "two" resolve inside the temporary folder
    // because it is made the current folder.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // The data locations are read from the environment on every call.
    qputenv("XDG_DATA_HOME", QFile::encodeName(path(QStringLiteral("user"))));
    // Two system data folders, joined by ':', keep their order in the store's search list.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(path(QStringLiteral("sys1")) + QLatin1Char(':')
                                                + path(QStringLiteral("sys2"))));
    settings().remove(QStringLiteral("Formats"));
}

void tst_FormatStore::cleanup()
{
    settings().remove(QStringLiteral("Formats"));
    settings().remove(QStringLiteral("Network"));
    QDir::setCurrent(m_startDir);
    m_dir.reset();
}

QByteArray tst_FormatStore::captureLoad(const std::function<void()> &run)
{
    QByteArray lines;
    setConsoleHandler([&lines](ConsoleStream s, const QByteArray &text) {
        lines += (s == ConsoleStream::Err ? "E: " : "O: ") + text;
    });
    run();
    setConsoleHandler({});
    return lines;
}

void tst_FormatStore::defaultOrder()
{
    // The order is: the relative "confxml", then the user data folder, then the system folders in
    // environment order, then a share folder beside the application, each with the same subpath.
    const QStringList expected{
        QStringLiteral("confxml"),
        path(QStringLiteral("user/korvana-conf/confxml")),
        path(QStringLiteral("sys1/korvana-conf/confxml")),
        path(QStringLiteral("sys2/korvana-conf/confxml")),
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/korvana-conf/confxml")),
    };
    QCOMPARE(FormatStore::defaultFolders(), expected);
    QCOMPARE(FormatStore::configuredFolders(), expected);
    QCOMPARE(FormatStore().folders(), expected);
    // The user folder is the second entry, the first one taken from the environment.
    QCOMPARE(FormatStore::userFolder(), expected.at(1));

    // Extra folders (the command line's) come after all of them.
    FormatStore store;
    store.appendFolder(QStringLiteral("/opt/extra"));
    QCOMPARE(store.folders(), expected + QStringList{QStringLiteral("/opt/extra")});
}

void tst_FormatStore::settingReplacesList_data()
{
    QTest::addColumn<QStringList>("setting");
    QTest::newRow("two folders") << QStringList{QStringLiteral("/srv/formats"), QStringLiteral("mine")};
    QTest::newRow("one folder") << QStringList{QStringLiteral("/srv/formats")};
    // Set but empty: nothing is searched, not the built-in list.
    QTest::newRow("empty") << QStringList();
}

void tst_FormatStore::settingReplacesList()
{
    QFETCH(QStringList, setting);
    // A folder setting replaces the built-in list word for word, keeping the relative "mine"
    // relative.
    settings().setValue(QStringLiteral("Formats/Folders"), setting);
    QCOMPARE(FormatStore::configuredFolders(), setting);
    QCOMPARE(FormatStore().folders(), setting);
    // The built-in list itself does not change.
    QCOMPARE(FormatStore::defaultFolders().first(), QStringLiteral("confxml"));
}

void tst_FormatStore::firstFolderWins()
{
    const FormatStore store({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    writeFile(QStringLiteral("two/a.xml"), validDoc);
    writeFile(QStringLiteral("three/a.xml"), validDoc);
    writeFile(QStringLiteral("one/b.xml.bak"), validDoc); // a backup copy alone counts
    writeFile(QStringLiteral("three/b.xml"), validDoc);
    // "confxml" is made here so that the fallback for a format found nowhere is "confxml/c.xml"
    // and not the user's folder.
    QDir().mkpath(QStringLiteral("confxml"));

    // "a" is in two and three, and the earlier folder wins; "b" exists in "one" only as a backup
    // yet is reported as "one/b.xml"; "c" is found nowhere, which gives an empty string.
    QCOMPARE(store.findFile(QStringLiteral("a")), QStringLiteral("two/a.xml"));
    QCOMPARE(store.findFile(QStringLiteral("b")), QStringLiteral("one/b.xml"));
    QCOMPARE(store.findFile(QStringLiteral("c")), QString());
    QCOMPARE(store.lookupFile(QStringLiteral("a")), QStringLiteral("two/a.xml"));
    // Found nowhere: the loader reads, and reports on, where a download goes.
    QCOMPARE(store.lookupFile(QStringLiteral("c")), QStringLiteral("confxml/c.xml"));
}

void tst_FormatStore::downloadTarget()
{
    const QString user = path(QStringLiteral("user/korvana-conf/confxml"));
    // Without "confxml" here: the user's folder, made when asked for.
    QCOMPARE(FormatStore::downloadFolder(), user);
    QCOMPARE(FormatStore::downloadFile(QStringLiteral("x")), user + QStringLiteral("/x.xml"));
    // downloadFolder only names the folder; prepareDownloadFolder is what creates it.
    QVERIFY(!QFileInfo::exists(user));
    QVERIFY(FormatStore::prepareDownloadFolder());
    QVERIFY(QFileInfo(user).isDir());

    // With it: "confxml", named as the messages name it.
    QVERIFY(QDir().mkdir(QStringLiteral("confxml")));
    QCOMPARE(FormatStore::downloadFolder(), QStringLiteral("confxml"));
    QCOMPARE(FormatStore::downloadFile(QStringLiteral("x")), QStringLiteral("confxml/x.xml"));
    QVERIFY(FormatStore::prepareDownloadFolder());

    // A plain file of that name is no folder.
    QVERIFY(QDir(QStringLiteral("confxml")).removeRecursively());
    writeFile(QStringLiteral("confxml"), "not a folder");
    // With "confxml" being a plain file, the target falls back to the user's folder.
    QCOMPARE(FormatStore::downloadFolder(), user);
}

void tst_FormatStore::unsafeIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("empty") << QString() << QByteArray("");
    QTest::newRow("dot") << QStringLiteral(".") << QByteArray(".");
    QTest::newRow("dot dot") << QStringLiteral("..") << QByteArray("..");
    QTest::newRow("slash") << QStringLiteral("../a") << QByteArray("../a");
    QTest::newRow("backslash") << QStringLiteral("a\\b") << QByteArray("a\\b");
    // In the shown id a control character appears as '?', so the reported line stays on one line.
    QTest::newRow("control") << QStringLiteral("a\nb") << QByteArray("a?b");
}

void tst_FormatStore::unsafeIds()
{
    QFETCH(QString, id);
    QFETCH(QByteArray, shown);
    // Spaces and dots inside an id are allowed; only the rows' cases are refused.
    QVERIFY(FormatStore::isSafeId(QStringLiteral("KRC 200.v3")));
    QVERIFY(!FormatStore::isSafeId(id));
    writeFile(QStringLiteral("confxml/a.xml"), validDoc);
    // From "confxml/sub", the id "../a" would resolve to the confxml/a.xml written above, so a
    // refusal proves the id was checked before any lookup.
    const FormatStore store({QStringLiteral("confxml/sub")});
    QCOMPARE(store.findFile(id), QString());
    // Even with fetching allowed, a refused id gives just one line and no download attempt.
    const QByteArray lines = captureLoad([&]() { QVERIFY(!store.load(id, true)); });
    QCOMPARE(lines, "O: Refusing format id '" + shown + "': not a plain file name\n");
}

void tst_FormatStore::documentChecks_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QByteArray>("lines");

    QTest::newRow("valid") << validDoc << QByteArray();
    // Elements other than Format and Tree are skipped, wherever they stand.
    QTest::newRow("other elements around") << QByteArray("<D id=\"KRC-200_v3\"><x/><Format><word name=\"a\"/></Format>"
                                                         "<y/><Tree/><z/></D>")
                                           << QByteArray();
    QTest::newRow("no id") << QByteArray("<D><Format/><Tree/></D>") << QByteArray("O: Bad ID\n");
    QTest::newRow("other id") << QByteArray("<D id=\"KRC-200_v4\"><Format/><Tree/></D>")
                              << QByteArray("O: Bad ID\n");
    QTest::newRow("no format") << QByteArray("<D id=\"KRC-200_v3\"><Tree/></D>")
                               << QByteArray("O: No format before tree\n");
    QTest::newRow("nothing") << QByteArray("<D id=\"KRC-200_v3\"/>") << QByteArray("O: No format in file\n");
    QTest::newRow("no tree") << QByteArray("<D id=\"KRC-200_v3\"><Format/></D>")
                             << QByteArray("O: No tree in file\n");
    // The second Format is refused as a duplicate, before its bad content is reported.
    QTest::newRow("two formats") << QByteArray("<D id=\"KRC-200_v3\"><Format/><Format><bad/></Format><Tree/></D>")
                                 << QByteArray("O: Duplicate format\n");
    QTest::newRow("two trees") << QByteArray("<D id=\"KRC-200_v3\"><Format/><Tree/><Tree/></D>")
                               << QByteArray("O: Duplicate tree\n");
    QTest::newRow("bad format") << QByteArray("<D id=\"KRC-200_v3\"><Format><word/></Format><Tree/></D>")
                                << QByteArray("O: Error loading format\n");
    // A document that is not XML is refused with "XML error" rather than one of the structural
    // messages.
    QTest::newRow("not XML") << QByteArray("<D id=") << QByteArray("XML error\n");
}

void tst_FormatStore::documentChecks()
{
    QFETCH(QByteArray, document);
    QFETCH(QByteArray, lines);
    writeFile(QStringLiteral("confxml/KRC-200_v3.xml"), document);

    std::unique_ptr<ConfFormat> format;
    QString file;
    const QByteArray printed = captureLoad([&]() {
        // Fetching is off; the file out-parameter receives the path that was read, on success and
        // on failure alike.
        format = FormatStore().load(QStringLiteral("KRC-200_v3"), false, &file);
    });
    QCOMPARE(file, QStringLiteral("confxml/KRC-200_v3.xml"));
    if (lines.isEmpty()) {
        QVERIFY(format);
        QCOMPARE(format->id, QStringLiteral("KRC-200_v3"));
        QVERIFY(format->varByName(QStringLiteral("a")));
        QCOMPARE(printed, QByteArray());
    } else {
        QVERIFY(!format);
        // The loader's own line comes last (a format's parse message may precede it).
        QVERIFY2(printed.endsWith(lines), printed.constData());
    }
}

void tst_FormatStore::available()
{
    writeFile(QStringLiteral("one/b.xml"), validDoc);
    writeFile(QStringLiteral("two/a.xml"), validDoc);
    writeFile(QStringLiteral("two/b.xml"), validDoc);
    writeFile(QStringLiteral("two/notes.txt"), "x");
    writeFile(QStringLiteral("two/c.xml.bak"), validDoc);
    // A missing folder is skipped, notes.txt is ignored, and c.xml.bak alone is not listed, unlike
    // findFile, which counts a backup; for "b" the earlier folder wins.
    const FormatStore store({QStringLiteral("one"), QStringLiteral("missing"), QStringLiteral("two")});
    const QMap<QString, QString> expected{{QStringLiteral("a"), QStringLiteral("two/a.xml")},
                                          {QStringLiteral("b"), QStringLiteral("one/b.xml")}};
    QCOMPARE(store.available(), expected);
}

void tst_FormatStore::loadFetchesMissing_data()
{
    QTest::addColumn<bool>("localFolder");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("into confxml") << true << QByteArray("HTTP/1.1 200 OK\r\n") << true;
    QTest::newRow("into the user's folder") << false << QByteArray("HTTP/1.1 200 OK\r\n") << true;
    QTest::newRow("404") << true << QByteArray("HTTP/1.1 404 Not Found\r\n") << false;
}

void tst_FormatStore::loadFetchesMissing()
{
    QFETCH(bool, localFolder);
    QFETCH(QByteArray, head);
    QFETCH(bool, loaded);
    TestHttpServer server;
    QVERIFY(server.isListening());
    server.head = head;
    server.body = validDoc;
    if (localFolder)
        QVERIFY(QDir().mkdir(QStringLiteral("confxml")));
    // Whether "confxml" was just made decides the target: "confxml" when it exists, the user's
    // folder otherwise.
    const QString target = FormatStore::downloadFile(QStringLiteral("KRC-200_v3"));

    FormatStore store;
    store.setServer(QUrl(server.url()));
    // Without permission to fetch, a missing description is just missing.
    QVERIFY(!store.load(QStringLiteral("KRC-200_v3")));
    QCOMPARE(server.connections, 0);

    std::unique_ptr<ConfFormat> format;
    QString file;
    QString reason;
    const QByteArray lines =
        captureLoad([&]() { format = store.load(QStringLiteral("KRC-200_v3"), true, &file, &reason); });
    QCOMPARE(bool(format), loaded);
    // Why it could not be had: not here, and what the server said.
    QCOMPARE(reason, loaded ? QString()
                            : QStringLiteral("Format 'KRC-200_v3' is not found here, and downloading it failed.\n"
                                             "The server %1 answered with HTTP status 404.").arg(server.url()));
    QCOMPARE(file, target);
    QCOMPARE(QFile::exists(target), loaded);
    QVERIFY(!server.requestLines.isEmpty());
    for (const QByteArray &line : std::as_const(server.requestLines))
        QCOMPARE(line, QByteArray("GET /confxml/KRC-200_v3.xml HTTP/1.1"));
    // The failed read of the missing file is printed first, then the download notice and the
    // server's status.
    QVERIFY2(lines.contains("O: XML error\nO: Downloading format...\nO: http status"), lines.constData());
    if (loaded) {
        // Found by the next lookup without a fetch.
        QCOMPARE(store.findFile(QStringLiteral("KRC-200_v3")), target);
        QVERIFY(store.load(QStringLiteral("KRC-200_v3")));
    }
}

void tst_FormatStore::openConfiguration_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QByteArray>("backup"); // c.xml.bak; empty: none
    QTest::addColumn<QString>("reason");    // the start of the reason (of the damage, from the backup)

    // A configuration for KRC-200_v3 setting variable "a" to 513, which must show through varValue
    // once opened.
    const QByteArray values = "<!DOCTYPE Configuration><Configuration id=\"KRC-200_v3\">"
                              "<Var name=\"a\" value=\"513\"/></Configuration>";
    QTest::newRow("values applied") << values << "KRC-200_v3" << true << QByteArray() << QString();
    // The configuration names a format that is nowhere here, and fetching is off, so it cannot
    // open, though its id is still reported.
    QTest::newRow("format missing") << QByteArray("<Configuration id=\"other\"/>") << "other" << false << QByteArray()
                                    << "Format 'other' is not found here.";
    QTest::newRow("not a configuration") << QByteArray("<Device id=\"KRC-200_v3\"/>") << "KRC-200_v3" << false
                                         << QByteArray() << "c.xml is not a configuration file";
    // The XML does not parse, so no id can be read and the reported id is empty.
    QTest::newRow("not XML") << QByteArray("<Configuration") << "" << false << QByteArray()
                             << "c.xml is not a well-formed XML file";
    // The main file is broken but the backup holds the values: the configuration opens from the
    // backup, and report.damage describes the broken main file.
    QTest::newRow("from the backup") << QByteArray("<Configuration") << "KRC-200_v3" << true << values
                                     << "c.xml is not a well-formed XML file";
}

void tst_FormatStore::openConfiguration()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, id);
    QFETCH(bool, opened);
    QFETCH(QByteArray, backup);
    QFETCH(QString, reason);
    writeFile(QStringLiteral("confxml/KRC-200_v3.xml"), validDoc);
    writeFile(QStringLiteral("c.xml"), config);
    if (!backup.isEmpty())
        writeFile(QStringLiteral("c.xml.bak"), backup);
    // Starting from "stale" shows that openConfiguration always sets the id, to an empty string
    // where none can be read.
    QString named = QStringLiteral("stale");
    std::unique_ptr<ConfFormat> format;
    LoadReport report;
    captureLoad([&]() { format = FormatStore().openConfiguration(QStringLiteral("c.xml"), false, &named, &report); });
    QCOMPARE(named, id);
    QCOMPARE(bool(format), opened);
    if (opened)
        QCOMPARE(format->varValue(QStringLiteral("a")), 513);
    QCOMPARE(report.fromBackup, !backup.isEmpty());
    // For a backup open, the damage text is checked; otherwise the reason is checked, and it must
    // be empty whenever the row gives no reason.
    const QString shown = report.fromBackup ? report.damage : report.reason;
    QVERIFY2(reason.isEmpty() ? shown.isEmpty() : shown.startsWith(reason), qPrintable(shown));
}

QTEST_GUILESS_MAIN(tst_FormatStore)
#include "tst_formatstore.moc"
