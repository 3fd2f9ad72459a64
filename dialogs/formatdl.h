#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>
#include <memory>

class FormatFetcher;

namespace Ui {
class FormatDL;
}

// Fetches a format description from the format server in a small modal
// progress dialog. exec() returns Accepted only when the server answered 200
// and the whole body is stored under the file name; on any other outcome
// (network error, other status, cancel, write error) nothing new is left behind.
class FormatDL : public QDialog
{
    Q_OBJECT

public:
    // Stores the description as "confxml/<id>.xml".
    FormatDL(const QString &id, QWidget *parent = nullptr);
    // Stores it under the given file name.
    FormatDL(const QString &id, const QString &fileName, QWidget *parent = nullptr);
    ~FormatDL() override;

    // Runs the dialog; returns at once, without showing it, when the download
    // has already ended (for instance because the file could not be created).
    int exec() override;

    // Closing the dialog in any way other than a finished download cancels it.
    void reject() override;

    // Fetches the description of the id into the format store's download
    // folder (made when missing) in this dialog; true when it was stored,
    // else *reason (optional) says why not.
    static bool fetchToStore(const QString &id, QWidget *parent, QString *reason = nullptr);

    // Base URL (scheme, host, optional port) of the server, from the setting
    // "Network/FormatServer".
    static QUrl serverUrl();
    static QString defaultServer();

protected slots:
    void http_done(bool error);
    void http_dataReadProgress(int done, int total);
    void http_responseHeaderReceived();
    void cancelClicked();

private:
    void finish(bool success);

    std::unique_ptr<Ui::FormatDL> ui;
    FormatFetcher *fetcher = nullptr;
    bool ended = false;
};
