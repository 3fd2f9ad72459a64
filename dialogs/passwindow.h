#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

#include "password.h"

class Device;
class QLabel;

namespace Ui {
class PassDialog;
}

// Drives the "Device Password" form, which it builds into a host dialog: shows
// a password, generates new ones from the system's secure random source and
// uploads the generated one to the device, telling how the upload ended. This
// object itself is never shown; the host owns the widgets.
class passWindow : public QDialog
{
    Q_OBJECT

public:
    passWindow(QDialog *host, const QString &text);
    ~passWindow() override;

    // The worker that uploads the password; not owned.
    void setDevice(Device *worker);

    QLabel *label() const;
    QString currentPassword() const { return password; }

    // Whether the host may close now. While an upload runs the close waits
    // for it (cancelling it would drop the password before the device saw
    // it): the host is closed with `code` once the outcome was shown.
    bool mayClose(int code);

    // A generated password has this many characters, and only such a
    // password is uploaded (the device stores exactly 16).
    static constexpr int kPasswordLength = DevicePasswordLength;

public slots:
    void generatePass();
    void updatePass();

private:
    void uploadEnded();
    void showOutcome(int result);
    void setButtonsEnabled(bool enabled);

    std::unique_ptr<Ui::PassDialog> ui;
    QPointer<QDialog> m_host;
    QPointer<Device> device;
    int passLength = kPasswordLength;
    QString password;
    bool m_uploading = false;
    // The close that waits for the running upload; -1 when none does.
    int m_closeCode = -1;
    // Gives up an upload that a close waits for once the device had all the
    // time the protocol gives it.
    QTimer m_closeLimit;
};

// The password command's dialog: shows the worker's password (as read from
// the device) and lets the user generate and upload a new one on that worker.
// Returns when the dialog is closed, which waits for a running upload.
void runPasswordDialog(QWidget *parent, Device *worker);
