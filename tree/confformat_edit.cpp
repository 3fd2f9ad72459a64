// The value editors of ConfFormat. They need widgets, so they are built into
// the tree library; the format library itself stays free of the GUI modules.

#include "confformat.h"
#include "console.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <charconv>
#include <cstdio>

namespace {

// The time, address and string editors take their text by the format's own
// rules and show its reason when it is refused.
bool setVarTextOrSay(QWidget *parent, ConfVar *v, const QString &input)
{
    QString error;
    if (ConfFormat::setVarText(v, input, &error))
        return true;
    QMessageBox::critical(parent, ConfFormat::tr("Error"), error, QMessageBox::Ok);
    return false;
}

// A float bound as the shortest decimal that is this float: 0.1, not
// 0.100000001490116, which a spin box with many digits would show and
// then refuse 0.1 as below its minimum.
double decimalBound(float bound)
{
    char text[64];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, bound);
    return QByteArray(text, int(end.ptr - text)).toDouble();
}

} // namespace

bool ConfFormat::edit(QWidget *parent, int id, const QString &label)
{
    ConfVar *v = var(id);
    if (!v) {
        consoleOut("ConfFormat::edit id=%d not found\n", id);
        return false;
    }
    return editVar(parent, v, label);
}

bool ConfFormat::editVar(QWidget *parent, ConfVar *v, const QString &label)
{
    if (!v)
        return false;
    const QString title = tr("Edit property value");
    bool ok = false;

    switch (v->type) {
    case ConfVar::Integer:
        if (!v->options.isEmpty()) {
            const int current = v->value >= 0 && v->value < v->options.size() ? v->value : 0;
            const QString chosen = QInputDialog::getItem(parent, title, label, v->options, current, false, &ok);
            if (!ok || chosen.isEmpty())
                return false;
            const int index = v->options.indexOf(chosen);
            if (index < 0)
                return false;
            v->value = index;
            return true;
        } else {
            const int number = QInputDialog::getInt(parent, title, label, v->value, v->min, v->max, 1, &ok);
            if (!ok)
                return false;
            v->value = number;
            return true;
        }

    case ConfVar::Hhmm: {
        const QString initial = QString::asprintf("%02d:%02d", v->value / 60, v->value % 60);
        const QString input = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
        if (!ok)
            return false;
        return setVarTextOrSay(parent, v, input);
    }

    case ConfVar::Ip: {
        const quint32 bytes = static_cast<quint32>(v->value);
        const QString initial = QString::asprintf("%d.%d.%d.%d", int(bytes & 0xFF), int((bytes >> 8) & 0xFF),
                                                  int((bytes >> 16) & 0xFF), int((bytes >> 24) & 0xFF));
        const QString input = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
        if (!ok)
            return false;
        return setVarTextOrSay(parent, v, input);
    }

    case ConfVar::Float: {
        const double number = QInputDialog::getDouble(parent, title, label, v->fvalue, decimalBound(v->fmin),
                                                      decimalBound(v->fmax), v->decimals, &ok);
        if (!ok)
            return false;
        v->fvalue = static_cast<float>(number);
        return true;
    }

    case ConfVar::String: {
        const QString input = QInputDialog::getText(parent, title, label, QLineEdit::Normal, v->text, &ok);
        if (!ok)
            return false;
        return setVarTextOrSay(parent, v, input);
    }

    case ConfVar::File: {
        const QString name = QFileDialog::getOpenFileName(parent, tr("Open file"), QString(), tr("Files (*)"));
        if (name.isEmpty())
            return false;
        QString error;
        if (!setVarFile(v, name, &error)) {
            QMessageBox::critical(parent, tr("Error"), error, QMessageBox::Ok);
            return false;
        }
        return true;
    }

    case ConfVar::Struct:
    case ConfVar::Pad:
        break;
    }
    return false;
}
