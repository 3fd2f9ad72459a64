#include "formatfetcher.h"

#include "console.h"
#include "formatstore.h"
#include "xmlfile.h"

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>

#include <climits>

namespace {

int clampToInt(qint64 v)
{
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return int(v);
}

// The network layer may hold this much of a body before it is written out;
// it stops reading from the socket while its buffer is full, so a server that
// sends without end never fills the memory.
constexpr qint64 ReadBufferSize = 256 * 1024;

// Errors the network layer derives from an HTTP status: the server did answer.
bool isStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || error == QNetworkReply::ProxyAuthenticationRequiredError;
}

} // namespace

FormatFetcher::FormatFetcher(QObject *parent) : QObject(parent), m_server(serverUrl()) {}

FormatFetcher::~FormatFetcher()
{
    // Destroyed while running: stop the request before the members go; the
    // save file discards its temporary file itself.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

QString FormatFetcher::defaultServer()
{
    return QStringLiteral("http://formats.korvana.example:80");
}

QUrl FormatFetcher::serverUrl()
{
    const QSettings settings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
    return QUrl(settings.value(QStringLiteral("Network/FormatServer"), defaultServer()).toString());
}

bool FormatFetcher::isRunning() const
{
    return m_running;
}

bool FormatFetcher::start(const QString &id, const QString &fileName)
{
    if (m_running)
        return false;
    m_fileName = fileName;
    m_status = 0;
    m_networkError.clear();
    m_received = 0;
    m_abortReason = Outcome::None;
    m_outcome = Outcome::None;

    // The body goes to a temporary file beside the target and replaces it
    // only once it is complete, so a failed download neither leaves a partial
    // document nor destroys one that was there before. Unbuffered, so that a
    // write the file system refuses fails at once: a buffered one would fail
    // only in the commit's flush, which still puts the cut file in place.
    delete m_file;
    m_file = new QSaveFile(fileName, this);
    if (!FormatStore::isSafeId(id) || !m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_outcome = Outcome::CreateError;
        return false;
    }

    if (!m_http)
        m_http = new QNetworkAccessManager(this);
    const QString name = id + QStringLiteral(".xml");
    QUrl url = m_server;
    url.setPath(QStringLiteral("/confxml/") + QString::fromLatin1(QUrl::toPercentEncoding(name)),
                QUrl::StrictMode);
    QNetworkRequest request(url);
    // A redirect is an answer other than 200 like any other: not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_running = true;
    m_reply = m_http->get(request);
    m_reply->setReadBufferSize(ReadBufferSize);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &FormatFetcher::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &FormatFetcher::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &FormatFetcher::onReplyFinished);
    return true;
}

void FormatFetcher::onMetaData()
{
    if (!m_reply || !m_running)
        return;
    const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        return;
    m_status = code.toInt();
    consoleOut("http status %d\n", m_status);
    emit statusReceived(m_status);
    // An announced body larger than the loader accepts is refused before it
    // arrives.
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > MaxXmlSize) {
        consoleErr("Format description too large\n");
        abortWith(Outcome::TooLarge);
    }
}

void FormatFetcher::onReadyRead()
{
    if (!m_reply || !m_running || m_abortReason != Outcome::None)
        return;
    const QByteArray chunk = m_reply->readAll();
    if (chunk.isEmpty())
        return;
    // Nothing larger than the loader accepts is worth storing; a server that
    // keeps sending must not fill the disk.
    if (m_received + chunk.size() > MaxXmlSize) {
        consoleErr("Format description too large\n");
        abortWith(Outcome::TooLarge);
        return;
    }
    if (m_file->write(chunk) != chunk.size()) {
        consoleErr("Can't write file '%s'\n", qPrintable(m_file->fileName()));
        abortWith(Outcome::WriteError);
        return;
    }
    // Progress is taken from the data as it arrives: the network layer's own
    // progress signal is throttled and may stay silent while a server stalls.
    m_received += chunk.size();
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 total = length.isValid() ? length.toLongLong() : 0;
    consoleOut("http dataReadProgress(%d, %d)\n", clampToInt(m_received), clampToInt(total));
    emit progress(m_received, total);
}

void FormatFetcher::onReplyFinished()
{
    if (!m_reply || !m_running)
        return;
    const QNetworkReply::NetworkError error = m_reply->error();
    // A server that answered with a status ends without a transport error,
    // whatever the status; only a missing or broken answer (or our own abort)
    // counts as one.
    const bool transportError = m_abortReason != Outcome::None
        || (error != QNetworkReply::NoError && !(m_status != 0 && isStatusError(error)));
    if (transportError)
        m_networkError = m_reply->errorString();
    consoleOut("http done error=%d\n", transportError ? 1 : 0);
    emit done(transportError);
    if (!transportError)
        onReadyRead(); // whatever is still buffered
    if (m_abortReason != Outcome::None)
        finish(m_abortReason);
    else if (transportError)
        finish(Outcome::NetworkError);
    else if (m_status != 200)
        finish(Outcome::HttpStatus);
    else
        finish(Outcome::Stored);
}

void FormatFetcher::abortWith(Outcome outcome)
{
    m_abortReason = outcome;
    if (m_reply && m_reply->isRunning())
        m_reply->abort(); // normally reports the end through onReplyFinished at once
    finish(outcome);
}

void FormatFetcher::cancel()
{
    if (m_running)
        abortWith(Outcome::Canceled);
}

void FormatFetcher::finish(Outcome outcome)
{
    if (!m_running)
        return;
    m_running = false;

    if (m_reply) {
        m_reply->disconnect(this);
        if (m_reply->isRunning())
            m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    if (outcome == Outcome::Stored && !m_file->commit()) {
        consoleErr("Can't write file '%s'\n", qPrintable(m_file->fileName()));
        outcome = Outcome::WriteError;
    }
    if (outcome != Outcome::Stored) {
        m_file->cancelWriting();
        m_file->commit(); // discards the temporary file
    }
    m_outcome = outcome;
    emit finished(outcome == Outcome::Stored);
}

QString FormatFetcher::failureText() const
{
    const QString file = QDir::toNativeSeparators(m_fileName);
    switch (m_outcome) {
    case Outcome::None:
    case Outcome::Stored:
        break;
    case Outcome::CreateError:
        return tr("The file %1 could not be created.").arg(file);
    case Outcome::HttpStatus:
        return tr("The server %1 answered with HTTP status %2.").arg(m_server.toString(), QString::number(m_status));
    case Outcome::NetworkError:
        return tr("The server %1 did not answer: %2.").arg(m_server.toString(), m_networkError);
    case Outcome::TooLarge:
        return tr("The description is larger than %1 bytes.").arg(MaxXmlSize);
    case Outcome::WriteError:
        return tr("The file %1 could not be written.").arg(file);
    case Outcome::Canceled:
        return tr("The download was canceled.");
    }
    return QString();
}

bool FormatFetcher::fetch(const QString &id, const QString &fileName, const std::atomic_bool *cancelFlag)
{
    if (!start(id, fileName))
        return false;
    QEventLoop loop;
    connect(this, &FormatFetcher::finished, &loop, &QEventLoop::quit);
    QTimer poll;
    if (cancelFlag) {
        connect(&poll, &QTimer::timeout, this, [this, cancelFlag]() {
            if (cancelFlag->load())
                cancel();
        });
        poll.start(50);
    }
    if (m_running)
        loop.exec();
    return m_outcome == Outcome::Stored;
}
