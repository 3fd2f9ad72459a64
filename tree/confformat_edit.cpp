// The value editors of ConfFormat. They need widgets, so they are built into
// the tree library; the format library itself stays free of the GUI modules.

#include "confformat.h"
#include "console.h"

#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <cstdio>

namespace {

// A run of ASCII digits within [low, high]; no sign, no blanks.
bool parseBounded(const QString &text, int low, int high, int *result)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < low || value > high)
        return false;
    *result = value;
    return true;
}

bool parseTime(const QString &text, qint32 *minutes)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    int hours = 0;
    int mins = 0;
    if (parts.size() < 2 || !parseBounded(parts.at(0), 0, 23, &hours) || !parseBounded(parts.at(1), 0, 59, &mins))
        return false;
    *minutes = hours * 60 + mins;
    return true;
}

bool parseAddress(const QString &text, qint32 *address)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() < 4)
        return false;
    quint32 bytes = 0;
    for (int i = 0; i < 4; ++i) {
        int octet = 0;
        if (!parseBounded(parts.at(i), 0, 255, &octet))
            return false;
        bytes |= quint32(octet) << (8 * i);
    }
    *address = static_cast<qint32>(bytes);
    return true;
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
        qint32 minutes = 0;
        if (!parseTime(input, &minutes)) {
            QMessageBox::critical(parent, tr("Error"), tr("Incorrect format for time."), QMessageBox::Ok);
            return false;
        }
        v->value = minutes;
        return true;
    }

    case ConfVar::Ip: {
        const quint32 bytes = static_cast<quint32>(v->value);
        const QString initial = QString::asprintf("%d.%d.%d.%d", int(bytes & 0xFF), int((bytes >> 8) & 0xFF),
                                                  int((bytes >> 16) & 0xFF), int((bytes >> 24) & 0xFF));
        const QString input = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
        if (!ok)
            return false;
        qint32 address = 0;
        if (!parseAddress(input, &address)) {
            QMessageBox::critical(parent, tr("Error"), tr("Incorrect format for IP address."), QMessageBox::Ok);
            return false;
        }
        v->value = address;
        return true;
    }

    case ConfVar::Float: {
        const double number = QInputDialog::getDouble(parent, title, label, v->fvalue, v->fmin, v->fmax,
                                                      v->decimals, &ok);
        if (!ok)
            return false;
        v->fvalue = static_cast<float>(number);
        return true;
    }

    case ConfVar::String: {
        const QString input = QInputDialog::getText(parent, title, label, QLineEdit::Normal, v->text, &ok);
        if (!ok)
            return false;
        v->text = input.left(qMax(0, v->size - 1));
        return true;
    }

    case ConfVar::File: {
        const QString name = QFileDialog::getOpenFileName(parent, tr("Open file"), QString(), tr("Files (*)"));
        if (name.isEmpty())
            return false;
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            QMessageBox::critical(parent, tr("Error"), tr("Can't open file."), QMessageBox::Ok);
            return false;
        }
        // At most size - 2 data bytes fit: the image keeps a 2-byte length in front.
        const qint64 length = file.size();
        if (length >= qint64(v->size) - 1) {
            QMessageBox::critical(parent, tr("Error"), tr("File too large."), QMessageBox::Ok);
            return false;
        }
        const QByteArray bytes = file.read(length);
        if (bytes.size() != length) {
            // A file that delivers less than it claims is as unusable as one
            // that cannot be opened; keep the old data.
            QMessageBox::critical(parent, tr("Error"), tr("Can't open file."), QMessageBox::Ok);
            return false;
        }
        v->data = bytes;
        v->dataLength = static_cast<qint32>(length);
        return true;
    }

    case ConfVar::Struct:
    case ConfVar::Pad:
        break;
    }
    return false;
}
