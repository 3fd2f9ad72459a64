#include "formatdl.h"
#include "ui_formatdl.h"

#include "formatfetcher.h"
#include "formatstore.h"

#include <QMessageBox>

#include <climits>

namespace {

int clampToInt(qint64 v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

} // namespace

QString FormatDL::defaultServer()
{
    return FormatFetcher::defaultServer();
}

QUrl FormatDL::serverUrl()
{
    return FormatFetcher::serverUrl();
}

FormatDL::FormatDL(const QString &id, QWidget *parent)
    : FormatDL(id, QStringLiteral("confxml/") + id + QStringLiteral(".xml"), parent)
{
}

FormatDL::FormatDL(const QString &id, const QString &fileName, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::FormatDL>())
{
    ui->setupUi(this);

    fetcher = new FormatFetcher(this);
    // The fetcher prints the console lines; the dialog shows the same events.
    connect(fetcher, &FormatFetcher::statusReceived, this, &FormatDL::http_responseHeaderReceived);
    connect(fetcher, &FormatFetcher::progress, this,
            [this](qint64 done, qint64 total) { http_dataReadProgress(clampToInt(done), clampToInt(total)); });
    connect(fetcher, &FormatFetcher::done, this, &FormatDL::http_done);
    connect(fetcher, &FormatFetcher::finished, this, &FormatDL::finish);

    if (!fetcher->start(id, fileName)) {
        // This dialog never shows: the box belongs to the window the user sees.
        QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
        QMessageBox::critical(window, tr("Error"), tr("Error creating file '%1'.").arg(fileName));
        ended = true;
        QDialog::reject();
        return;
    }
    connect(ui->buttonCancel, &QPushButton::clicked, this, &FormatDL::cancelClicked);
}

FormatDL::~FormatDL()
{
    // The fetcher, a child, stops a running request and discards its file.
    fetcher->disconnect(this);
}

bool FormatDL::fetchToStore(const QString &id, QWidget *parent, QString *reason)
{
    // The dialog reports a folder that cannot be made as a file it cannot create.
    FormatStore::prepareDownloadFolder();
    FormatDL download(id, FormatStore::downloadFile(id), parent);
    const bool stored = download.exec() == QDialog::Accepted;
    if (!stored && reason)
        *reason = download.fetcher->failureText();
    return stored;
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
}

void FormatDL::http_dataReadProgress(int done, int total)
{
    if (total > 0)
        ui->progress->setValue(int(qint64(done) * 100 / total));
    else
        ui->progress->setValue(50);
}

void FormatDL::http_done(bool error)
{
    Q_UNUSED(error); // the fetcher decides and reports the outcome through finish()
}

void FormatDL::cancelClicked()
{
    if (fetcher->isRunning())
        fetcher->cancel(); // reports the end through finish()
    finish(false);
}

void FormatDL::finish(bool success)
{
    if (ended)
        return;
    ended = true;
    if (success)
        QDialog::accept();
    else
        QDialog::reject();
}
