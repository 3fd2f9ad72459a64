#include "formatdl.h"
#include "ui_formatdl.h"
#include "xmlfile.h"

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSettings>

#include <climits>
#include <cstdio>

namespace {

int clampToInt(qint64 v)
{
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return int(v);
}

// The id comes from a configuration file or from a device; it must name a file
// inside "confxml/" and nothing else.
bool isPlainFileName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QChar(0));
}

} // namespace

QString FormatDL::defaultServer()
{
    return QStringLiteral("http://formats.korvana.example:80");
}

QUrl FormatDL::serverUrl()
{
    QSettings settings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
    return QUrl(settings.value(QStringLiteral("Network/FormatServer"), defaultServer()).toString());
}

FormatDL::FormatDL(const QString &id, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::FormatDL>())
{
    ui->setupUi(this);

    const QString name = id + QStringLiteral(".xml");
    const QString path = QStringLiteral("confxml/") + name;

    // The body goes to a temporary file beside the target and replaces
    // "confxml/<id>.xml" only once it is complete, so a failed download neither
    // leaves a partial document nor destroys one that was there before.
    file = new QSaveFile(path, this);
    if (!isPlainFileName(name) || !file->open(QIODevice::WriteOnly)) {
        QMessageBox::critical(this, tr("Error"), tr("Error creating file '%1'.").arg(path));
        ended = true;
        QDialog::reject();
        return;
    }

    connect(ui->buttonCancel, &QPushButton::clicked, this, &FormatDL::cancelClicked);

    http = new QNetworkAccessManager(this);
    status = 0;

    QUrl url = serverUrl();
    url.setPath(QStringLiteral("/confxml/") + QString::fromLatin1(QUrl::toPercentEncoding(name)),
                QUrl::StrictMode);
    QNetworkRequest request(url);
    // A redirect is an answer other than 200 like any other: not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    reply = http->get(request);

    connect(reply, &QNetworkReply::metaDataChanged, this, &FormatDL::http_responseHeaderReceived);
    connect(reply, &QNetworkReply::readyRead, this, &FormatDL::http_readyRead);
    connect(reply, &QNetworkReply::finished, this, [this]() {
        http_done(!reply || reply->error() != QNetworkReply::NoError);
    });
}

FormatDL::~FormatDL()
{
    // Destroyed while still running (the caller never ran it): stop the request
    // before the members go; the save file discards its temporary file itself.
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
}

int FormatDL::exec()
{
    if (ended)
        return result();
    return QDialog::exec();
}

void FormatDL::reject()
{
    cancelClicked();
}

void FormatDL::http_responseHeaderReceived()
{
    if (!reply)
        return;
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        return;
    status = code.toInt();
    std::printf("http status %d\n", status);
    std::fflush(stdout);
}

void FormatDL::http_readyRead()
{
    if (!reply || ended)
        return;
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty() || writeFailed)
        return;
    if (file->write(chunk) != chunk.size()) {
        std::fprintf(stderr, "Can't write file '%s'\n", qPrintable(file->fileName()));
        writeFailed = true;
        reply->abort();
        return;
    }
    // Progress is taken from the data as it arrives: the network layer's own
    // progress signal is throttled and may stay silent while a server stalls.
    received += chunk.size();
    // Nothing larger than the loader accepts is worth storing; a server that
    // keeps sending must not fill the disk.
    if (received > MaxXmlSize) {
        std::fprintf(stderr, "Format description too large\n");
        writeFailed = true;
        reply->abort();
        return;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    http_dataReadProgress(clampToInt(received), length.isValid() ? clampToInt(length.toLongLong()) : 0);
}

void FormatDL::http_dataReadProgress(int done, int total)
{
    std::printf("http dataReadProgress(%d, %d)\n", done, total);
    std::fflush(stdout);
    if (total > 0)
        ui->progress->setValue(int(qint64(done) * 100 / total));
    else
        ui->progress->setValue(50);
}

void FormatDL::http_done(bool error)
{
    std::printf("http done error=%d\n", error ? 1 : 0);
    std::fflush(stdout);
    if (!error && reply)
        http_readyRead(); // whatever is still buffered
    finish(!error && !writeFailed && status == 200);
}

void FormatDL::cancelClicked()
{
    if (reply && reply->isRunning())
        reply->abort(); // reports the end through http_done
    finish(false);
}

void FormatDL::finish(bool success)
{
    if (ended)
        return;
    ended = true;

    if (reply) {
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }

    if (success && !file->commit()) {
        std::fprintf(stderr, "Can't write file '%s'\n", qPrintable(file->fileName()));
        success = false;
    }
    if (!success) {
        file->cancelWriting();
        file->commit(); // discards the temporary file
    }

    if (success)
        QDialog::accept();
    else
        QDialog::reject();
}
