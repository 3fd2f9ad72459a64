// Fetching a format description without a dialog: outcomes, the console
// lines, the size bound, cancel and an earlier file.

#include "console.h"
#include "filesizelimit.h"
#include "formatfetcher.h"
#include "testhttpserver.h"
#include "xmlfile.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

// Declaring the enum as a metatype lets it serve as a QTest data column and be fetched with
// QFETCH.
Q_DECLARE_METATYPE(FormatFetcher::Outcome)

namespace {

// 41 bytes including the newline, which is where the "dataReadProgress(41, 41)" lines below get
// their count.
const QByteArray sampleBody = "<Device id=\"a\"><Format/><Tree/></Device>\n";

// An unreadable or missing file reads as empty, so a compare against expected content fails
// instead of stopping the test.
QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_FormatFetcher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void outcomes_data();
    void outcomes();
    void unreachable();
    void announcedLengthOverBound();
    void unannouncedBodyOverBound();
    void cancelFlag();
    void failedWriteKeepsEarlierFile();
    void notStarted_data();
    void notStarted();

private:
    // Hidden entries are listed too, so a leftover temporary or partial file would show up in the
    // comparisons.
    QStringList entries() const
    {
        return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QString target() const { return m_dir->filePath(QStringLiteral("a.xml")); }
    // Sends console output into *lines, with "E: " before the error stream and "O: " before the
    // other one, runs the blocking fetch of id "a" into target(), then resets the handler so
    // nothing later writes through the pointer to the caller's buffer.
    bool fetch(FormatFetcher &fetcher, QByteArray *lines, const std::atomic_bool *flag = nullptr)
    {
        setConsoleHandler([lines](ConsoleStream s, const QByteArray &text) {
            *lines += (s == ConsoleStream::Err ? "E: " : "O: ") + text;
        });
        const bool stored = fetcher.fetch(QStringLiteral("a"), target(), flag);
        setConsoleHandler({});
        return stored;
    }

    // Both are made fresh in init and dropped in cleanup, so each test gets an empty folder and
    // its own server.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestHttpServer> m_server;
};

void tst_FormatFetcher::initTestCase()
{
    // Removing the proxy variables keeps the network layer connecting straight to the local test
    // server.
    for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}

void tst_FormatFetcher::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<TestHttpServer>();
    QVERIFY(m_server->isListening());
}

void tst_FormatFetcher::cleanup()
{
    m_server.reset();
    m_dir.reset();
}

void tst_FormatFetcher::outcomes_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<FormatFetcher::Outcome>("outcome");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("lines");

    // With Content-Length the progress line shows 41 of 41; without it the total is unknown and
    // shows as 0, as in the rows that pass false.
    const QByteArray progress = "O: http dataReadProgress(41, 41)\n";
    QTest::newRow("200") << QByteArray("HTTP/1.1 200 OK\r\n") << true << FormatFetcher::Outcome::Stored << 200
                         << "O: http status 200\n" + progress + "O: http done error=0\n";
    QTest::newRow("200 without length")
        << QByteArray("HTTP/1.1 200 OK\r\n") << false << FormatFetcher::Outcome::Stored << 200
        << QByteArray("O: http status 200\nO: http dataReadProgress(41, 0)\nO: http done error=0\n");
    // Non-2xx answers are still read to the end, so their lines match a success, but the outcome
    // is HttpStatus and no file is stored.
    QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found\r\n") << true << FormatFetcher::Outcome::HttpStatus
                         << 404 << "O: http status 404\n" + progress + "O: http done error=0\n";
    QTest::newRow("403") << QByteArray("HTTP/1.1 403 Forbidden\r\n") << true << FormatFetcher::Outcome::HttpStatus
                         << 403 << "O: http status 403\n" + progress + "O: http done error=0\n";
    QTest::newRow("500") << QByteArray("HTTP/1.1 500 Oops\r\n") << false << FormatFetcher::Outcome::HttpStatus
                         << 500
                         << QByteArray("O: http status 500\nO: http dataReadProgress(41, 0)\nO: http done error=0\n");
    // Not followed: the target is on the same server and would be a second request.
    QTest::newRow("301") << QByteArray("HTTP/1.1 301 Moved\r\nLocation: /moved/a.xml\r\n") << true
                         << FormatFetcher::Outcome::HttpStatus << 301
                         << "O: http status 301\n" + progress + "O: http done error=0\n";
}

void tst_FormatFetcher::outcomes()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, withLength);
    QFETCH(FormatFetcher::Outcome, outcome);
    QFETCH(int, status);
    QFETCH(QByteArray, lines);
    m_server->head = head;
    m_server->withLength = withLength;
    m_server->body = sampleBody;

    FormatFetcher fetcher;
    fetcher.setServer(QUrl(m_server->url()));
    QSignalSpy finished(&fetcher, &FormatFetcher::finished);
    QByteArray printed;
    // fetch returns true only when the outcome is Stored.
    QCOMPARE(fetch(fetcher, &printed), outcome == FormatFetcher::Outcome::Stored);
    QCOMPARE(fetcher.outcome(), outcome);
    QCOMPARE(fetcher.status(), status);
    QCOMPARE(printed, lines);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!fetcher.isRunning());
    // The network layer may send an idempotent request again when the server
    // closes at once; a followed redirect would ask for another path.
    QVERIFY(!m_server->requestLines.isEmpty());
    for (const QByteArray &line : std::as_const(m_server->requestLines))
        QCOMPARE(line, QByteArray("GET /confxml/a.xml HTTP/1.1"));
    if (outcome == FormatFetcher::Outcome::Stored) {
        // After a store, only a.xml is present and no temporary file is left; after any other
        // outcome the folder is empty.
        QCOMPARE(entries(), QStringList{QStringLiteral("a.xml")});
        QCOMPARE(readFile(target()), sampleBody);
    } else {
        QCOMPARE(entries(), QStringList());
    }
}

void tst_FormatFetcher::unreachable()
{
    // The port is saved and the server then destroyed, so nothing listens there: no status line is
    // printed, only "done error=1", and the outcome is NetworkError.
    const quint16 port = m_server->serverPort();
    m_server.reset();
    FormatFetcher fetcher;
    fetcher.setServer(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    QByteArray printed;
    QVERIFY(!fetch(fetcher, &printed));
    QCOMPARE(fetcher.outcome(), FormatFetcher::Outcome::NetworkError);
    QCOMPARE(printed, QByteArray("O: http done error=1\n"));
    QCOMPARE(entries(), QStringList());
}

void tst_FormatFetcher::announcedLengthOverBound()
{
    // The server announces more than any description may be and then holds
    // the body back: the fetch must end on the announcement alone.
    m_server->head = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(MaxXmlSize + 1) + "\r\n";
    m_server->withLength = false;
    m_server->body = QByteArray(1000, 'x');
    // holdAfter 0 makes the server stop after the head without sending any body, so only the
    // announced length can end the fetch.
    m_server->holdAfter = 0;

    FormatFetcher fetcher;
    fetcher.setServer(QUrl(m_server->url()));
    QByteArray printed;
    QVERIFY(!fetch(fetcher, &printed));
    QCOMPARE(fetcher.outcome(), FormatFetcher::Outcome::TooLarge);
    // The server still holding, and 0 bytes received, show that the fetch ended without waiting
    // for the body.
    QVERIFY(m_server->holding());
    QCOMPARE(fetcher.received(), 0);
    QVERIFY2(printed.contains("E: Format description too large\n"), printed.constData());
    QCOMPARE(entries(), QStringList());
}

void tst_FormatFetcher::unannouncedBodyOverBound()
{
    m_server->withLength = false;
    // With no length announced, the body runs 4096 bytes past the bound; the fetcher must stop
    // reading by MaxXmlSize, print the size error exactly once and finish with error=1.
    m_server->body = QByteArray(int(MaxXmlSize) + 4096, 'x');
    FormatFetcher fetcher;
    fetcher.setServer(QUrl(m_server->url()));
    QByteArray printed;
    QVERIFY(!fetch(fetcher, &printed));
    QCOMPARE(fetcher.outcome(), FormatFetcher::Outcome::TooLarge);
    QVERIFY(fetcher.received() <= MaxXmlSize);
    QCOMPARE(printed.count("E: Format description too large\n"), 1);
    QVERIFY(printed.endsWith("O: http done error=1\n"));
    QCOMPARE(entries(), QStringList());
}

void tst_FormatFetcher::failedWriteKeepsEarlierFile()
{
    // A body that the write buffer takes whole but the file system refuses
    // (here a file size limit): the failure must show before the commit, so
    // that the earlier description stays and nothing cut is put in place.
    const QByteArray earlier = sampleBody;
    {
        QFile old(target());
        QVERIFY(old.open(QIODevice::WriteOnly));
        QCOMPARE(old.write(earlier), earlier.size());
    }
    m_server->body = QByteArray(2000, 'x');
    FormatFetcher fetcher;
    fetcher.setServer(QUrl(m_server->url()));
    QByteArray printed;
    bool stored = true;
    {
        // The limit applies only inside this block, so the checks after it read the target without
        // it; where the platform cannot set a limit, the test is skipped.
        FileSizeLimit limit(1000);
        if (!limit.isSet())
            QSKIP("cannot set a file size limit here");
        stored = fetch(fetcher, &printed);
    }
    QVERIFY(!stored);
    // The earlier content is intact and no partial or temporary file is left beside it.
    QCOMPARE(readFile(target()), earlier);
    QCOMPARE(entries(), QStringList{QStringLiteral("a.xml")});
    QVERIFY2(printed.contains("E: Can't write file"), printed.constData());
}

void tst_FormatFetcher::cancelFlag()
{
    // An earlier file survives a cancelled fetch.
    {
        QFile f(target());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    m_server->body = QByteArray(4000, 'x');
    // The server sends 1000 body bytes and then holds, so without the cancel the fetch would wait
    // forever; the progress slot sets the flag once 1000 bytes have arrived.
    m_server->holdAfter = 1000;
    FormatFetcher fetcher;
    fetcher.setServer(QUrl(m_server->url()));
    std::atomic_bool flag{false};
    connect(&fetcher, &FormatFetcher::progress, this, [&flag](qint64 done) {
        if (done >= 1000)
            flag = true;
    });
    QByteArray printed;
    QVERIFY(!fetch(fetcher, &printed, &flag));
    QCOMPARE(fetcher.outcome(), FormatFetcher::Outcome::Canceled);
    QVERIFY(printed.endsWith("O: http done error=1\n"));
    // Only a.xml remains, and it still holds "earlier".
    QCOMPARE(entries(), QStringList{QStringLiteral("a.xml")});
    QCOMPARE(readFile(target()), QByteArray("earlier"));
}

void tst_FormatFetcher::notStarted_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("file");
    // A target in a folder that does not exist, an id that climbs out with "..", and an empty id
    // are each refused before any connection is made.
    QTest::newRow("missing folder") << QStringLiteral("a") << QStringLiteral("missing/a.xml");
    QTest::newRow("parent path") << QStringLiteral("../a") << QStringLiteral("a.xml");
    QTest::newRow("empty id") << QString() << QStringLiteral("a.xml");
}

void tst_FormatFetcher::notStarted()
{
    QFETCH(QString, id);
    QFETCH(QString, file);
    FormatFetcher fetcher;
    fetcher.setServer(QUrl(m_server->url()));
    QSignalSpy finished(&fetcher, &FormatFetcher::finished);
    // start refuses at once with CreateError, and fetch refuses the same input; finished is never
    // emitted and the server sees no connection.
    QVERIFY(!fetcher.start(id, m_dir->filePath(file)));
    QCOMPARE(fetcher.outcome(), FormatFetcher::Outcome::CreateError);
    QVERIFY(!fetcher.isRunning());
    QVERIFY(!fetcher.fetch(id, m_dir->filePath(file)));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(m_server->connections, 0);
    QCOMPARE(entries(), QStringList());
}

QTEST_GUILESS_MAIN(tst_FormatFetcher)
#include "tst_formatfetcher.moc"
