#include "devid.h"

#include "ui_devid.h"

#include <QDialog>
#include <QPointer>

void showDevIdDialog(QWidget *parent, const QString &text)
{
    QPointer<QDialog> dialog = new QDialog(parent);
    Ui::DevIdDialog ui;
    ui.setupUi(dialog);
    // The fields come from the device: show them literally, never as markup.
    ui.text->setPlainText(text);
    dialog->exec();
    delete dialog;
}
