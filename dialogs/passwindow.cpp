#include "passwindow.h"

#include "apprandom.h"
#include "device.h"
#include "ui_passdialog.h"

passWindow::passWindow(QDialog *host, const QString &text)
    : QDialog(nullptr), ui(std::make_unique<Ui::PassDialog>())
{
    ui->setupUi(host);
    connect(ui->buttonUpload, &QPushButton::clicked, this, &passWindow::updatePass);
    connect(ui->buttonGenerate, &QPushButton::clicked, this, &passWindow::generatePass);
    password = text;
    passLength = kPasswordLength;
    ui->label->setText(text);
    ui->label->setTextInteractionFlags(Qt::TextSelectableByMouse);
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

QChar passWindow::randomChar()
{
    // The low byte taken as signed: only negative values land on digits and
    // letters, so most draws are rejected by the caller.
    const auto b = static_cast<qint8>(appRandom().generate() & 0xFFu);
    const int r = b % 77;
    return QChar(static_cast<uchar>((123 + r) & 0xFF));
}

static bool isPasswordChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

void passWindow::generatePass()
{
    QString text;
    while (text.size() < passLength) {
        const QChar c = randomChar();
        if (isPasswordChar(c))
            text.append(c);
    }
    ui->label->setText(text);
    password = text;
}

void passWindow::updatePass()
{
    if (!device || password.size() != kPasswordLength)
        return;
    // The running worker reads Device::password; a press during an upload
    // must not replace it, so it is ignored.
    if (device->isRunning())
        return;
    device->startPasswordUpload(password);
}

void runPasswordDialog(QWidget *parent, Device *worker)
{
    QPointer<QDialog> host = new QDialog(parent);
    {
        passWindow window(host, QString());
        window.label()->setText(worker ? worker->password : QString());
        window.setDevice(worker);
        host->exec();
    }
    delete host;
}
