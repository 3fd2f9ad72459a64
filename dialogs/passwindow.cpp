#include "passwindow.h"

#include "device.h"
#include "devicerunner.h"
#include "ui_passdialog.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <functional>
#include <utility>

namespace {

// How long a close waits for an upload: the flush before the command (at
// most 1.1 s), two attempts of the command (2 s each) and the answer to the
// block (3 s). A device that answers needs far less; one that does not is
// given up then.
constexpr int CloseWaitMs = 1100 + 2 * 2000 + 3000;

// The host of the password form: every close (OK, Escape, the window's close
// button) asks the form first.
class PasswordHost final : public QDialog
{
public:
    using QDialog::QDialog;
    std::function<bool(int)> mayClose;

    void done(int result) override
    {
        if (!mayClose || mayClose(result))
            QDialog::done(result);
    }
};

} // namespace

passWindow::passWindow(QDialog *host, const QString &text)
    : QDialog(nullptr), ui(std::make_unique<Ui::PassDialog>()), m_host(host)
{
    ui->setupUi(host);
    connect(ui->buttonUpload, &QPushButton::clicked, this, &passWindow::updatePass);
    connect(ui->buttonGenerate, &QPushButton::clicked, this, &passWindow::generatePass);
    password = text;
    passLength = kPasswordLength;
    ui->label->setText(text);
    ui->label->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_closeLimit.setSingleShot(true);
    m_closeLimit.setInterval(CloseWaitMs);
    connect(&m_closeLimit, &QTimer::timeout, this, [this]() {
        if (device)
            device->cancel = true;
    });
}

passWindow::~passWindow() = default;

void passWindow::setDevice(Device *worker)
{
    device = worker;
}

QLabel *passWindow::label() const
{
    return ui->label;
}

void passWindow::generatePass()
{
    const QString text = generatePassword(passLength);
    ui->label->setText(text);
    password = text;
}

void passWindow::updatePass()
{
    if (!device || password.size() != kPasswordLength)
        return;
    // The running worker reads Device::password; a press during an upload
    // must not replace it, so it is ignored.
    if (m_uploading || device->isRunning())
        return;
    m_uploading = true;
    setButtonsEnabled(false);
    connect(device, &QThread::finished, this, &passWindow::uploadEnded, Qt::UniqueConnection);
    device->startPasswordUpload(password);
}

bool passWindow::mayClose(int code)
{
    if (!m_uploading || !device)
        return true;
    if (m_closeCode < 0) {
        m_closeCode = code;
        ui->buttonOK->setEnabled(false);
        m_closeLimit.start();
    }
    return false;
}

void passWindow::uploadEnded()
{
    if (!m_uploading || !device)
        return;
    // The signal comes just before the thread ends; its outputs are final.
    device->wait();
    m_uploading = false;
    m_closeLimit.stop();
    setButtonsEnabled(true);
    ui->buttonOK->setEnabled(true);
    showOutcome(device->result);
    const int code = std::exchange(m_closeCode, -1);
    if (code >= 0 && m_host)
        m_host->done(code);
}

void passWindow::showOutcome(int result)
{
    if (result == Device::ResultOk) {
        QMessageBox::information(m_host, QCoreApplication::translate("PassDialog", "Information"),
                                 QCoreApplication::translate("PassDialog", "Password uploaded."), QMessageBox::Ok,
                                 QMessageBox::NoButton);
        return;
    }
    // A refused or unanswered block comes back as its negative block status:
    // to the user, the device did not answer as the protocol requires.
    const int reason = result < 0 ? int(Device::ResultProtocolError) : result;
    QMessageBox box(QMessageBox::Critical, QCoreApplication::translate("PassDialog", "Error"),
                    QCoreApplication::translate("PassDialog", "Password upload failed."), QMessageBox::Ok, m_host);
    QString details = deviceResultText(reason);
    if (device && !device->reason.isEmpty())
        details += QLatin1Char('\n') + device->reason;
    box.setInformativeText(details);
    box.exec();
}

void passWindow::setButtonsEnabled(bool enabled)
{
    ui->buttonGenerate->setEnabled(enabled);
    ui->buttonUpload->setEnabled(enabled);
}

void runPasswordDialog(QWidget *parent, Device *worker)
{
    QPointer<PasswordHost> host = new PasswordHost(parent);
    {
        passWindow window(host, QString());
        window.label()->setText(worker ? worker->password : QString());
        window.setDevice(worker);
        host->mayClose = [&window](int code) { return window.mayClose(code); };
        host->exec();
        if (host)
            host->mayClose = nullptr;
    }
    delete host;
}
