#pragma once

#include <QString>

class QWidget;

// Shows the identification text in the "Device Identification" dialog (form
// DevIdDialog) and returns when the user closes it.
void showDevIdDialog(QWidget *parent, const QString &text);
