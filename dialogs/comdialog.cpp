#include "comdialog.h"

#include "serial.h"
#include "ui_comdialog.h"

#include <QDialog>
#include <QPointer>
#include <QSettings>

const char *const kLinkDriverKey = "Link/Driver";
const char *const kLinkPortKey = "Link/COMPort";
const char *const kVerifyUploadKey = "Device/VerifyUpload";

int matchingPortIndex(const QStringList &ports, const QString &storedPort)
{
    const QString prefix = storedPort + QLatin1Char(' ');
    int found = -1;
    for (int i = 0; i < ports.size(); ++i) {
        if (ports.at(i).startsWith(prefix, Qt::CaseSensitive))
            found = i;
    }
    return found;
}

QString portNameOfEntry(const QString &text)
{
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    return blank < 0 ? text : text.left(blank);
}

bool runLinkSettings(QWidget *parent, QSettings &settings)
{
    // Heap-allocated and guarded: the parent may go away while the dialog's
    // event loop runs, taking the dialog (and possibly the settings) with it.
    QPointer<QDialog> dialog = new QDialog(parent);
    Ui::COMDialog ui;
    ui.setupUi(dialog);

    ui.comboDriver->setCurrentIndex(settings.value(QLatin1String(kLinkDriverKey), 0).toInt());
    ui.checkVerify->setChecked(settings.value(QLatin1String(kVerifyUploadKey), true).toBool());

    // serialPortList() returns copies, so a later enumeration cannot pull the
    // entries out from under the combo box.
    const QStringList ports = serialPortList();
    ui.comboPort->clear();
    ui.comboPort->addItems(ports);
    const int match = matchingPortIndex(
        ports, settings.value(QLatin1String(kLinkPortKey), QStringLiteral("COM1")).toString());
    if (match >= 0)
        ui.comboPort->setCurrentIndex(match);

    const int answer = dialog->exec();
    if (!dialog)
        return false;

    bool stored = false;
    if (answer == QDialog::Accepted) {
        settings.setValue(QLatin1String(kLinkDriverKey), ui.comboDriver->currentIndex());
        settings.setValue(QLatin1String(kLinkPortKey), portNameOfEntry(ui.comboPort->currentText()));
        settings.setValue(QLatin1String(kVerifyUploadKey), ui.checkVerify->isChecked());
        stored = true;
    }
    delete dialog;
    return stored;
}
