#ifndef KORVANA_FORMATFETCHER_H
#define KORVANA_FORMATFETCHER_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// Fetches one format description from the format server into a file:
// GET <server>/confxml/<percent-encoded id>.xml, redirects not followed, the
// body bounded by the XML size limit and written to a temporary file that
// replaces the target only when the server answered 200 and everything was
// stored. On any other outcome nothing new is left behind and an earlier file
// of that name is kept. Prints the download's console lines ("http status",
// "http dataReadProgress", "http done error=").
class FormatFetcher : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        None,         // not started, or still running
        Stored,       // status 200, the file is in place
        CreateError,  // the target could not be created (or the id is not a plain name); no request
        HttpStatus,   // the server answered with another status (see status())
        NetworkError, // no answer, or the transfer broke
        TooLarge,     // the body exceeds the size bound
        WriteError,   // the file could not be written or committed
        Canceled
    };
    Q_ENUM(Outcome)

    explicit FormatFetcher(QObject *parent = nullptr);
    ~FormatFetcher() override;

    // "Network/FormatServer", or defaultServer() when unset.
    static QUrl serverUrl();
    static QString defaultServer();
    // The server to ask (scheme, host, optional port); serverUrl() by default.
    void setServer(const QUrl &server) { m_server = server; }
    QUrl server() const { return m_server; }

    // Starts fetching the description of the id into fileName. False, without
    // any request and with outcome CreateError, when the id is not a plain
    // file name or the file cannot be created; finished() is not emitted then.
    bool start(const QString &id, const QString &fileName);
    // Stops a running fetch: the partial file is discarded; finished(false).
    void cancel();

    // start() and a local event loop until the end. cancelFlag, when given,
    // is polled every 50 ms and cancels the fetch once set. True when stored.
    bool fetch(const QString &id, const QString &fileName, const std::atomic_bool *cancelFlag = nullptr);

    bool isRunning() const;
    Outcome outcome() const { return m_outcome; }
    int status() const { return m_status; } // last HTTP status, 0 before one arrived
    qint64 received() const { return m_received; }
    QString fileName() const { return m_fileName; }
    // Why the fetch stored nothing, for the user; empty while it runs or
    // when it stored the file.
    QString failureText() const;

signals:
    void statusReceived(int status);
    // Bytes stored so far and the announced length (0 or less when unknown).
    void progress(qint64 done, qint64 total);
    // transportError: no complete answer came (connection failed or broke,
    // fetch canceled or aborted); an answer with any status gives false.
    void done(bool transportError);
    void finished(bool stored);

private:
    void onMetaData();
    void onReadyRead();
    void onReplyFinished();
    void abortWith(Outcome outcome);
    void finish(Outcome outcome);

    QUrl m_server;
    QNetworkAccessManager *m_http = nullptr;
    QPointer<QNetworkReply> m_reply;
    QSaveFile *m_file = nullptr;
    QString m_fileName;
    int m_status = 0;
    QString m_networkError; // the network layer's text when no answer came
    qint64 m_received = 0;
    Outcome m_outcome = Outcome::None;
    Outcome m_abortReason = Outcome::None;
    bool m_running = false;
};

#endif
