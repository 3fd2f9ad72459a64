// Loading format documents into the tree, fetching missing ones, opening
// configuration files and converting between formats.

#include "conftree.h"

#include "consolecapture.h"
#include "treetestutil.h"

#include <QDir>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Format "a": bytes x and onlyA, word shared, float f2i, string s of size 10, shown as tree "A".
// Group G is expanded and holds an item visible only while x holds; group H is not expanded.
// Besides being loaded by loadA, it is the source that convert() turns into "b".
const char docA[] = R"(<Doc id="a">
<Format>
  <byte name="x"/><word name="shared"/><float name="f2i"/><byte name="onlyA"/><string name="s" size="10"/>
</Format>
<Tree name="A">
  <Var var="x"/>
  <Var var="shared"/>
  <Group name="G" expand="yes"><Var var="onlyA" name="Shown with x" visible="x"/></Group>
  <Group name="H"><Var var="s"/></Group>
</Tree>
</Doc>)";

// Target of convert(): shared keeps its type, f2i becomes a byte, s shrinks to size 5, onlyB is
// new, and x and onlyA are absent, so each conversion rule has one variable to show it.
const char docB[] = R"(<Doc id="b">
<Format><word name="shared"/><byte name="f2i"/><byte name="onlyB"/><string name="s" size="5"/></Format>
<Tree name="B"><Var var="shared"/><Var var="onlyB"/></Tree>
</Doc>)";

// Wraps a body in a Doc element with a single-quoted id, e.g. doc("c", goodBody) gives "<Doc
// id='c'><Format>...</Tree></Doc>". The id is pasted in unescaped, so callers pass ids without
// quotes.
QByteArray doc(const char *id, const char *body)
{
    return QByteArray("<Doc id='") + id + "'>" + body + "</Doc>";
}

// The smallest body that loads: one byte x and a tree labelled "New". Tests check for that label
// to tell that this document, and not the previous one, was installed.
const char goodBody[] = "<Format><byte name='x'/></Format><Tree name='New'><Var var='x'/></Tree>";

// Everything a rejected load must leave exactly as it was.
struct State
{
    // The pointer fields are compared by address, so a rejected load must keep the very same
    // format object and root item, not just equal contents.
    ConfFormat *format = nullptr;
    QString formatId;
    QTreeWidgetItem *root = nullptr;
    int topLevelCount = 0;
    QString rootLabel;
    QString firstValueText;
    int x = 0;

    // Snapshots the tree. With nothing loaded, root stays null and the label texts stay empty; x
    // stays 0 when there is no format or it has no variable x.
    static State of(const ConfTree &tree)
    {
        State s;
        s.format = tree.format.get();
        s.formatId = tree.formatId;
        s.topLevelCount = tree.topLevelItemCount();
        s.root = tree.topLevelItem(0);
        if (s.root) {
            s.rootLabel = s.root->text(0);
            s.firstValueText = s.root->child(0) ? s.root->child(0)->text(1) : QString();
        }
        if (s.format && s.format->varByName("x"))
            s.x = s.format->varByName("x")->value;
        return s;
    }
    bool operator==(const State &o) const
    {
        return format == o.format && formatId == o.formatId && root == o.root && topLevelCount == o.topLevelCount
            && rootLabel == o.rootLabel && firstValueText == o.firstValueText && x == o.x;
    }
};

} // namespace

// init() gives every test a fresh tree. Documents are read through paths relative to the temporary
// folder that initTestCase() makes current.
class TestTreeLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void installsDocument();
    void loadDocument_data();
    void loadDocument();
    void documentFromBackup();
    void downloadsMissingFormat();
    void failedDownloadKeepsTree_data();
    void failedDownloadKeepsTree();
    void unsafeIdsAreRefused_data();
    void unsafeIdsAreRefused();
    void plainIdsWithBlanksLoad();
    void openFile();
    void openFileFromBackup();
    void openFileWithUnknownFormat();
    void convert();
    void convertFailureKeepsConfiguration();
    void formatsOutsideWorkingFolder();

private:
    // A tree holding format "a" with x = 42 shown.
    void loadA();

    // Holds the folder for the whole run; all "confxml/..." files the tests write live inside it.
    QTemporaryDir m_dir;
    std::unique_ptr<ConfTree> m_tree;
    // The ids passed to the format downloader, in call order, so tests can assert whether and how
    // often a download was tried.
    QStringList m_downloads;
};

// The current folder must be switched before the writes, because the relative "confxml" paths
// resolve against it.
void TestTreeLoad::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QVERIFY(QDir().mkpath("confxml/sub"));
    QVERIFY(writeFile("confxml/a.xml", docA));
    QVERIFY(writeFile("confxml/b.xml", docB));
}

void TestTreeLoad::init()
{
    m_tree = std::make_unique<ConfTree>();
    m_downloads.clear();
    // The default downloader only records the id and reports failure, so any test that reaches a
    // missing format sees a failed download with nothing fetched. An empty m_downloads proves no
    // download was attempted.
    m_tree->setFormatDownloader([this](const QString &id, QWidget *, QString *) {
        m_downloads << id;
        return false;
    });
}

void TestTreeLoad::loadA()
{
    // Asserts that a clean load prints nothing on standard output.
    OutputCapture capture;
    QVERIFY(m_tree->loadFormat("a"));
    QCOMPARE(capture.finish(), QByteArray());
    // x is set after loading. updateValues() then writes the value texts ("42 " in the first row)
    // and updateExpr() re-evaluates the expressions. This baseline differs from a fresh load's "0
    // ", so a failed load that reset anything is noticed.
    m_tree->format->varByName("x")->value = 42;
    m_tree->updateValues();
    m_tree->updateExpr();
}

void TestTreeLoad::installsDocument()
{
    // Calls loadDocument() with an explicit path and expected id instead of going through
    // loadFormat().
    QVERIFY(m_tree->loadDocument("confxml/a.xml", "a"));
    QCOMPARE(m_tree->formatId, QString("a"));
    QCOMPARE(m_tree->format->id, QString("a"));
    QCOMPARE(m_tree->topLevelItemCount(), 1);
    QTreeWidgetItem *root = m_tree->topLevelItem(0);
    QCOMPARE(root->text(0), QString("A"));
    QVERIFY(root->isExpanded());
    QCOMPARE(root->child(0)->text(1), QString("0 ")); // value texts written
    QTreeWidgetItem *g = root->child(2);
    QTreeWidgetItem *h = root->child(3);
    QVERIFY(g->isExpanded());
    QVERIFY(!h->isExpanded());
    // The item in G has visible="x" and x is 0 after loading, so it must be hidden.
    QVERIFY(g->child(0)->isHidden()); // expressions applied: x is 0
}

void TestTreeLoad::loadDocument_data()
{
    // Each row names the failure and the exact standard-output text it must print.
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // start of standard error

    // A missing file is retried from its ".bak" copy, so standard error names both files, in that
    // order.
    QTest::newRow("missing file") << QByteArray() << "bad" << false << "XML error\n"
        << "Can't open file 'confxml/bad.xml' for reading\nCan't open file 'confxml/bad.xml.bak' for reading\n";
    QTest::newRow("not well-formed") << QByteArray("<Doc id='bad'><Format>") << "bad" << false << "XML error\n"
                                     << "Parse error for file 'confxml/bad.xml': ";
    QTest::newRow("other id") << doc("other", goodBody) << "bad" << false << "Bad ID\n" << "";
    QTest::newRow("id differs in case") << doc("BAD", goodBody) << "bad" << false << "Bad ID\n" << "";
    QTest::newRow("no id") << QByteArray("<Doc>") + goodBody + "</Doc>" << "bad" << false << "Bad ID\n" << "";
    // A document without an id is accepted only when the expected id is "noname".
    QTest::newRow("no id is noname") << QByteArray("<Doc>") + goodBody + "</Doc>" << "noname" << true << "" << "";
    // The second Format would fail with "Bad type" if it were parsed; only "Duplicate format"
    // appearing shows it is rejected unread.
    QTest::newRow("duplicate format, second not parsed")
        << doc("bad", "<Format><byte name='x'/></Format><Format><nonsense name='q'/></Format><Tree/>")
        << "bad" << false << "Duplicate format\n" << "";
    QTest::newRow("format rejected") << doc("bad", "<Format><nonsense name='q'/></Format><Tree/>") << "bad" << false
                                     << "Bad type 'nonsense'\nError loading format\n" << "";
    QTest::newRow("duplicate tree") << doc("bad", "<Format><byte name='x'/></Format><Tree/><Tree/>") << "bad"
                                    << false << "Duplicate tree\n" << "";
    QTest::newRow("tree before format") << doc("bad", "<Tree/><Format><byte name='x'/></Format>") << "bad"
                                        << false << "No format before tree\n" << "";
    QTest::newRow("tree rejected") << doc("bad", "<Format><byte name='x'/></Format><Tree><Var var='zz'/></Tree>")
                                   << "bad" << false << "Variable 'zz' not found\nError loading tree\n" << "";
    // The template g expands into itself, so expansion stops at the 32-level limit named in the
    // message.
    QTest::newRow("macro runs away")
        << doc("bad", "<Format/><Tree><Def template='g'><Group template='g'/></Def><Group template='g'/></Tree>")
        << "bad" << false << "Macro 'g' nested deeper than 32 levels\nError loading tree\n" << "";
    QTest::newRow("no format") << doc("bad", "<Other/>") << "bad" << false << "No format in file\n" << "";
    QTest::newRow("no tree") << doc("bad", "<Format><byte name='x'/></Format>") << "bad" << false
                             << "No tree in file\n" << "";
    // Unknown elements and stray text around Format and Tree are skipped without any output.
    QTest::newRow("other elements around")
        << doc("bad", "<Info/><Format><byte name='x'/></Format>text<Other/><Tree name='New'/><More/>")
        << "bad" << true << "" << "";
}

void TestTreeLoad::loadDocument()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, id);
    QFETCH(bool, ok);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // Every row starts from the same loaded "a" with x = 42, which the two checks below confirm
    // before the load under test.
    loadA();
    const State before = State::of(*m_tree);
    QCOMPARE(before.x, 42);
    QCOMPARE(before.firstValueText, QString("42 "));

    // All rows share one file name, so the previous row's file is removed first; a null content
    // then really means "no file".
    QFile::remove("confxml/bad.xml");
    if (!content.isNull())
        QVERIFY(writeFile("confxml/bad.xml", content));

    ConsoleCapture console;
    const bool loaded = m_tree->loadDocument("confxml/bad.xml", id);
    const QString stdoutText = QString::fromLocal8Bit(console.out.finish());
    const QString stderrText = QString::fromLocal8Bit(console.err.finish());

    QCOMPARE(loaded, ok);
    QCOMPARE(stdoutText, out);
    // Only the start of standard error is fixed, because parse messages go on with details from
    // the XML parser.
    QVERIFY2(err.isEmpty() ? stderrText.isEmpty() : stderrText.startsWith(err), qPrintable(stderrText));
    if (ok) {
        QCOMPARE(m_tree->formatId, id);
        QCOMPARE(m_tree->topLevelItemCount(), 1);
        QCOMPARE(m_tree->topLevelItem(0)->text(0), QString("New"));
    } else {
        // On failure the whole snapshot, pointers included, must match what it was before the
        // load.
        QVERIFY(State::of(*m_tree) == before);
    }
}

// c.xml is truncated and its ".bak" is valid. The load succeeds from the backup, reports the parse
// error only on standard error, and starts no download.
void TestTreeLoad::documentFromBackup()
{
    QVERIFY(writeFile("confxml/c.xml", "<Doc id='c'><Format>"));
    QVERIFY(writeFile("confxml/c.xml.bak", doc("c", goodBody)));
    ConsoleCapture console;
    QVERIFY(m_tree->loadFormat("c"));
    QCOMPARE(console.out.finish(), QByteArray());
    QVERIFY(console.err.finish().startsWith("Parse error for file 'confxml/c.xml': "));
    QVERIFY(m_downloads.isEmpty());
}

void TestTreeLoad::downloadsMissingFormat()
{
    // The downloader writes a document only when it is handed the tree itself as parent widget, so
    // this also checks the parent argument.
    m_tree->setFormatDownloader([this](const QString &id, QWidget *parent, QString *) {
        m_downloads << id;
        return parent == m_tree.get() && writeFile("confxml/" + id + ".xml", doc("fresh", goodBody));
    });
    ConsoleCapture console;
    QVERIFY(m_tree->loadFormat("fresh"));
    // Standard error is drained but not checked; it holds the open failures for the missing file.
    console.err.finish();
    // Only the first failure and the download notice appear, so the reload after downloading
    // succeeded silently.
    QCOMPARE(console.out.finish(), QByteArray("XML error\nDownloading format...\n"));
    QCOMPARE(m_downloads, QStringList("fresh"));
    QCOMPARE(m_tree->formatId, QString("fresh"));
}

void TestTreeLoad::failedDownloadKeepsTree_data()
{
    // Null means the downloader writes nothing, as when the user cancels.
    QTest::addColumn<QByteArray>("stored");  // what the downloader stores; null: nothing
    QTest::addColumn<bool>("reported");      // what the downloader returns
    QTest::addColumn<QString>("out");

    QTest::newRow("cancelled") << QByteArray() << false << "XML error\nDownloading format...\n";
    // Expected trace: the local copy fails, the download runs, and the reloaded document fails the
    // same way.
    QTest::newRow("downloaded document has another id")
        << doc("other", goodBody) << true << "Bad ID\nDownloading format...\nBad ID\n";
    QTest::newRow("downloaded document is broken")
        << QByteArray("<Doc") << true << "XML error\nDownloading format...\nXML error\n";
}

void TestTreeLoad::failedDownloadKeepsTree()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, reported);
    QFETCH(QString, out);

    loadA();
    const State before = State::of(*m_tree);
    QFile::remove("confxml/gone.xml");
    QFile::remove("confxml/gone.xml.bak");
    // For the "other id" row, the local copy already holds the same wrong document, so the first
    // attempt prints "Bad ID". "<Doc" does not start with "<Doc id", so for the broken row no
    // local file exists and the first attempt prints "XML error".
    if (!stored.isNull() && stored.startsWith("<Doc id"))
        QVERIFY(writeFile("confxml/gone.xml", stored)); // the local copy is just as bad
    // Captures stored and reported by reference. The downloader is replaced before this function
    // returns, while both are still in scope.
    m_tree->setFormatDownloader([&](const QString &id, QWidget *, QString *) {
        m_downloads << id;
        if (!stored.isNull())
            writeFile("confxml/gone.xml", stored);
        return reported;
    });
    ConsoleCapture console;
    QVERIFY(!m_tree->loadFormat("gone"));
    console.err.finish();
    QCOMPARE(QString::fromLocal8Bit(console.out.finish()), out);
    // One id recorded means a failed reload after a download is not retried.
    QCOMPARE(m_downloads, QStringList("gone")); // exactly one attempt
    QVERIFY(State::of(*m_tree) == before);

    // With no downloader installed there is nothing to fetch with.
    m_tree->setFormatDownloader(nullptr);
    // Removes what the first part wrote, so the second load finds no file.
    QFile::remove("confxml/gone.xml");
    ConsoleCapture quiet;
    QVERIFY(!m_tree->loadFormat("gone"));
    quiet.err.finish();
    // Without a downloader, the download notice is still printed before the load fails.
    QCOMPARE(quiet.out.finish(), QByteArray("XML error\nDownloading format...\n"));
    QVERIFY(State::of(*m_tree) == before);
}

void TestTreeLoad::unsafeIdsAreRefused_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("shown");

    // The second column is how the id appears in the refusal message. Control characters print as
    // '?', so "a\nb" shows as "a?b", and 0x7f and 0x85 are replaced the same way.
    QTest::newRow("empty") << "" << "";
    QTest::newRow("dot") << "." << ".";
    QTest::newRow("dot dot") << ".." << "..";
    QTest::newRow("parent folder") << "../outside" << "../outside";
    QTest::newRow("sub folder") << "sub/x" << "sub/x";
    QTest::newRow("absolute") << "/etc/passwd" << "/etc/passwd";
    QTest::newRow("backslash") << "sub\\x" << "sub\\x";
    QTest::newRow("line feed") << "a\nb" << "a?b";
    QTest::newRow("tab") << "a\tb" << "a?b";
    QTest::newRow("nul") << QString(QChar(0)) + "a" << "?a";
    QTest::newRow("delete") << "a\x7f" << "a?";
    QTest::newRow("C1 control") << QString("a") + QChar(0x85) << "a?";
}

void TestTreeLoad::unsafeIdsAreRefused()
{
    QFETCH(QString, id);
    QFETCH(QString, shown);

    // Documents that a path-following load would find and accept.
    QVERIFY(writeFile("outside.xml", doc("../outside", goodBody)));
    QVERIFY(writeFile("confxml/sub/x.xml", doc("sub/x", goodBody)));

    loadA();
    const State before = State::of(*m_tree);
    ConsoleCapture console;
    QVERIFY(!m_tree->loadFormat(id));
    QCOMPARE(QString::fromLocal8Bit(console.out.finish()),
             "Refusing format id '" + shown + "': not a plain file name\n");
    // Empty standard error shows no file open was even attempted.
    QCOMPARE(console.err.finish(), QByteArray()); // no file was even tried
    QVERIFY(m_downloads.isEmpty());
    QVERIFY(State::of(*m_tree) == before);

    // The same holds for ids that arrive through a conversion.
    OutputCapture again;
    QVERIFY(!m_tree->convert(id));
    QVERIFY(again.finish().startsWith("Refusing format id"));
    QVERIFY(m_downloads.isEmpty());
    QVERIFY(State::of(*m_tree) == before);
}

void TestTreeLoad::plainIdsWithBlanksLoad()
{
    // Blanks, hyphens, underscores and inner dots still count as a plain file name.
    QVERIFY(writeFile("confxml/My format-1_2 v.3.xml", doc("My format-1_2 v.3", goodBody)));
    QVERIFY(m_tree->loadFormat("My format-1_2 v.3"));
    QCOMPARE(m_tree->formatId, QString("My format-1_2 v.3"));
}

void TestTreeLoad::openFile()
{
    // The configuration names format "a", which openFile() loads from confxml/a.xml before storing
    // the values.
    QVERIFY(writeFile("conf.xml", "<!DOCTYPE Configuration><Configuration id='a'>"
                                  "<Var name='x' value='5'/><Var name='s' value='text'/></Configuration>"));
    QVERIFY(m_tree->openFile("conf.xml"));
    QCOMPARE(m_tree->formatId, QString("a"));
    QCOMPARE(m_tree->format->varByName("x")->value, 5);
    QCOMPARE(m_tree->format->varByName("s")->text, QString("text"));
    // openFile() stores the values but leaves the texts alone until updateValues() is called.
    QCOMPARE(m_tree->topLevelItem(0)->child(0)->text(1), QString("0 ")); // the caller refreshes
    m_tree->updateValues();
    QCOMPARE(m_tree->topLevelItem(0)->child(0)->text(1), QString("5 "));

    // An unsafe id inside a configuration file is refused like any other.
    QVERIFY(writeFile("evil.xml", "<Configuration id='../outside'><Var name='x' value='1'/></Configuration>"));
    OutputCapture capture;
    QVERIFY(!m_tree->openFile("evil.xml"));
    QCOMPARE(capture.finish(), QByteArray("Refusing format id '../outside': not a plain file name\n"));
    // The refused file leaves the previously opened format in place.
    QCOMPARE(m_tree->formatId, QString("a"));
}

void TestTreeLoad::openFileFromBackup()
{
    // The main file is cut off mid-element, so only the backup's x = 9 can arrive.
    QVERIFY(writeFile("damaged.xml", "<Configuration id='a'><Var name='x' value='5'"));
    QVERIFY(writeFile("damaged.xml.bak", "<Configuration id='a'><Var name='x' value='9'/></Configuration>"));
    ConsoleCapture console;
    QVERIFY(m_tree->openFile("damaged.xml"));
    QCOMPARE(console.out.finish(), QByteArray());
    QVERIFY(console.err.finish().startsWith("Parse error for file 'damaged.xml': "));
    QCOMPARE(m_tree->format->varByName("x")->value, 9);

    ConsoleCapture quiet;
    // A file with neither copy present fails and leaves the values from the last open untouched.
    QVERIFY(!m_tree->openFile("nowhere.xml"));
    quiet.err.finish();
    quiet.out.finish();
    QCOMPARE(m_tree->format->varByName("x")->value, 9);
}

void TestTreeLoad::openFileWithUnknownFormat()
{
    loadA();
    const State before = State::of(*m_tree);
    QVERIFY(writeFile("unknown.xml", "<Configuration id='zzz'><Var name='x' value='5'/></Configuration>"));
    ConsoleCapture quiet;
    // Format "zzz" is missing, so the default downloader is asked for it once and fails; the tree
    // keeps "a".
    QVERIFY(!m_tree->openFile("unknown.xml"));
    quiet.err.finish();
    quiet.out.finish();
    QCOMPARE(m_downloads, QStringList("zzz"));
    QVERIFY(State::of(*m_tree) == before);
}

void TestTreeLoad::convert()
{
    loadA();
    ConfFormat &a = *m_tree->format;
    // Values chosen to trace each rule: 300 needs the word type, 5.0 tests float-to-byte, and
    // "abcdefgh" exceeds b's size 5.
    a.varByName("shared")->value = 300;
    a.varByName("f2i")->fvalue = 5.0f;
    a.varByName("onlyA")->value = 9;
    a.varByName("s")->text = "abcdefgh";

    QVERIFY(m_tree->convert("b"));
    QCOMPARE(m_tree->formatId, QString("b"));
    QCOMPARE(m_tree->topLevelItem(0)->text(0), QString("B"));
    const ConfFormat &b = *m_tree->format;
    QCOMPARE(b.varByName("shared")->value, 300);     // carried
    QCOMPARE(b.varByName("f2i")->value, 5);          // float 5.0 into a byte
    // Size 5 leaves four characters, "abcd", as this test expects.
    QCOMPARE(b.varByName("s")->text, QString("abcd")); // cut to the new size
    QCOMPARE(b.varByName("onlyB")->value, 0);        // new: zero
    QVERIFY(!b.varByName("onlyA"));                  // dropped
    QVERIFY(!b.varByName("x"));
}

void TestTreeLoad::convertFailureKeepsConfiguration()
{
    // A tree that never loaded has no format, so convert() fails and the format stays null.
    ConfTree empty;
    QVERIFY(!empty.convert("a")); // nothing to convert
    QVERIFY(!empty.format);

    loadA();
    const State before = State::of(*m_tree);
    ConsoleCapture quiet;
    QVERIFY(!m_tree->convert("zzz"));
    quiet.err.finish();
    // An unknown target goes through the same missing-file and download path as loadFormat().
    QCOMPARE(quiet.out.finish(), QByteArray("XML error\nDownloading format...\n"));
    QVERIFY(State::of(*m_tree) == before);
}

void TestTreeLoad::formatsOutsideWorkingFolder()
{
    // Started where there is no "confxml" (from a desktop menu): descriptions
    // are found in the user's data folder and downloads are stored there.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString start = QDir::currentPath();
    // The user's data folder is derived from XDG_DATA_HOME, which is set just below.
    const QString user = elsewhere.filePath("data/korvana-conf/confxml");
    qputenv("XDG_DATA_HOME", QFile::encodeName(elsewhere.filePath("data")));
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    // Restores the working folder and environment and drops the saved folder list even when a
    // QVERIFY returns early, so later tests see the default lookup.
    const auto restore = qScopeGuard([&start]() {
        QDir::setCurrent(start);
        qunsetenv("XDG_DATA_HOME");
        QSettings("Korvana", "Device-Configurator").remove("Formats");
    });
    QVERIFY(QDir().mkpath(user));
    QVERIFY(writeFile(user + "/b.xml", docB));

    // b exists only in the user's folder and is found there without a download.
    QVERIFY(m_tree->loadFormat("b"));
    QCOMPARE(m_tree->formatId, QString("b"));
    QVERIFY(m_downloads.isEmpty());

    m_tree->setFormatDownloader([this, user](const QString &id, QWidget *, QString *) {
        m_downloads << id;
        // Stores a document whose id equals the requested one in the user's folder, so the reload
        // after downloading accepts it.
        return writeFile(user + "/" + id + ".xml", doc(id.toUtf8().constData(), goodBody));
    });
    ConsoleCapture console;
    QVERIFY(m_tree->loadFormat("n"));
    // Both attempted paths lie in the user's folder, which is also where the downloaded file is
    // saved.
    QCOMPARE(console.err.finish(), QFile::encodeName("Can't open file '" + user + "/n.xml' for reading\n"
                                                     "Can't open file '" + user + "/n.xml.bak' for reading\n"));
    QCOMPARE(console.out.finish(), QByteArray("XML error\nDownloading format...\n"));
    QCOMPARE(m_downloads, QStringList("n"));
    QCOMPARE(m_tree->formatId, QString("n"));

    // The folders setting replaces the list: the same id, found elsewhere.
    QVERIFY(writeFile(user + "/a.xml", doc("a", goodBody)));
    QVERIFY(QDir().mkpath("listed"));
    QVERIFY(writeFile("listed/a.xml", docA));
    QVERIFY(m_tree->loadFormat("a"));
    QCOMPARE(m_tree->topLevelItem(0)->text(0), QString("New"));
    QSettings("Korvana", "Device-Configurator").setValue("Formats/Folders", QStringList{elsewhere.filePath("listed")});
    QVERIFY(m_tree->loadFormat("a"));
    QCOMPARE(m_tree->topLevelItem(0)->text(0), QString("A"));
    // Neither lookup of "a" triggered a download; only "n" was ever fetched.
    QCOMPARE(m_downloads, QStringList("n"));
}

QTEST_MAIN(TestTreeLoad)
#include "tst_treeload.moc"
