#pragma once

#include <QChar>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class Device;
class QLabel;

namespace Ui {
class PassDialog;
}

// Drives the "Device Password" form, which it builds into a host dialog: shows
// a password, generates new ones from the process-wide generator and uploads
// the generated one to the device. This object itself is never shown; the
// host owns the widgets.
class passWindow : public QDialog
{
    Q_OBJECT

public:
    passWindow(QDialog *host, const QString &text);
    ~passWindow() override;

    // The worker that uploads the password; not owned.
    void setDevice(Device *worker);

    // One candidate character (most of them are rejected by generatePass()).
    static QChar randomChar();

    QLabel *label() const;
    QString currentPassword() const { return password; }

    // A generated password has this many characters, and only such a
    // password is uploaded (the device stores exactly 16).
    static constexpr int kPasswordLength = 16;

public slots:
    void generatePass();
    void updatePass();

private:
    std::unique_ptr<Ui::PassDialog> ui;
    QPointer<Device> device;
    int passLength = kPasswordLength;
    QString password;
};

// The password command's dialog: shows the worker's password (as read from
// the device) and lets the user generate and upload a new one on that worker.
// Returns when the dialog is closed; an upload may still be running then.
void runPasswordDialog(QWidget *parent, Device *worker);
