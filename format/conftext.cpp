// One-line display texts of values, and values from such texts.
#include "confformat.h"

#include <QFile>

#include <cmath>

QString ConfVar::fittedText(const QString &input) const
{
    QString text = input.left(qMax(0, size - 1));
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

QString ConfFormat::valueText(int varId) const
{
    return varText(var(varId));
}

QString ConfFormat::varText(const ConfVar *v) const
{
    if (!v)
        return QString();
    switch (v->type) {
    case ConfVar::Integer:
        if (v->options.isEmpty())
            return QString::number(v->value) + QLatin1Char(' ') + v->suffix;
        if (v->value < 0 || v->value >= v->options.size())
            return QStringLiteral("???");
        return v->options.at(v->value);
    case ConfVar::Hhmm:
        return QString::asprintf("%02d:%02d", v->value / 60, v->value % 60);
    case ConfVar::Ip: {
        const quint32 u = quint32(v->value);
        return QString::asprintf("%u.%u.%u.%u", u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF, u >> 24);
    }
    case ConfVar::Float:
        return QString::number(double(v->fvalue), 'f', v->decimals) + QLatin1Char(' ') + v->suffix;
    case ConfVar::String:
        return v->text;
    case ConfVar::File:
        return tr("%1 bytes").arg(v->dataLength);
    case ConfVar::Struct:
    case ConfVar::Pad:
        break;
    }
    return QString();
}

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

// "h:m"; parts after the second are ignored, as the time editor does.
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

// "a.b.c.d"; parts after the fourth are ignored, as the address editor does.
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

// The number without the unit the display text puts behind it.
QString withoutSuffix(const QString &text, const QString &suffix)
{
    const QString t = text.trimmed();
    if (!suffix.isEmpty() && t.endsWith(suffix))
        return t.left(t.size() - suffix.size()).trimmed();
    return t;
}

bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

bool ConfFormat::setVarText(ConfVar *v, const QString &text, QString *error)
{
    if (!v)
        return false;
    switch (v->type) {
    case ConfVar::Integer:
        if (!v->options.isEmpty())
            return setChoiceText(v, text, error);
        {
            bool ok = false;
            const qlonglong number = withoutSuffix(text, v->suffix).toLongLong(&ok, 10);
            if (!ok)
                return fail(error, tr("Not a number."));
            if (number < v->min || number > v->max)
                return fail(error, tr("Out of range (%1 to %2).").arg(v->min).arg(v->max));
            v->value = qint32(number);
            return true;
        }
    case ConfVar::Hhmm:
        if (!parseTime(text, &v->value))
            return fail(error, tr("Incorrect format for time."));
        return true;
    case ConfVar::Ip:
        if (!parseAddress(text, &v->value))
            return fail(error, tr("Incorrect format for IP address."));
        return true;
    case ConfVar::Float: {
        bool ok = false;
        const double number = withoutSuffix(text, v->suffix).toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return fail(error, tr("Not a number."));
        // The editor's spin box keeps `decimals` digits after the point.
        const double rounded = QString::number(number, 'f', v->decimals).toDouble();
        if (rounded < double(v->fmin) || rounded > double(v->fmax))
            return fail(error, tr("Out of range (%1 to %2).").arg(double(v->fmin)).arg(double(v->fmax)));
        v->fvalue = float(rounded);
        return true;
    }
    case ConfVar::String:
        v->text = text.left(qMax(0, v->size - 1));
        return true;
    case ConfVar::File:
        if (!text.startsWith(QLatin1Char('@')))
            return fail(error, tr("A file value is given as @path."));
        return setVarFile(v, text.mid(1), error);
    case ConfVar::Struct:
    case ConfVar::Pad:
        break;
    }
    return fail(error, tr("This variable has no value."));
}

bool ConfFormat::setChoiceText(ConfVar *v, const QString &text, QString *error)
{
    // The option's own text first: an option may well read "1" or "off".
    const int byText = v->options.indexOf(text);
    if (byText >= 0 && !text.isEmpty()) {
        v->value = byText;
        return true;
    }
    bool isIndex = false;
    const int index = text.toInt(&isIndex, 10);
    if (isIndex && index >= 0 && index < v->options.size()) {
        v->value = index;
        return true;
    }
    if (v->options.size() == 2) {
        const QString word = text.trimmed().toLower();
        if (word == QLatin1String("off") || word == QLatin1String("false")) {
            v->value = 0;
            return true;
        }
        if (word == QLatin1String("on") || word == QLatin1String("true")) {
            v->value = 1;
            return true;
        }
    }
    return fail(error, tr("No such option; choose one of: %1.").arg(v->options.join(QStringLiteral(", "))));
}

bool ConfFormat::setVarFile(ConfVar *v, const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, tr("Can't open file."));
    // At most size - 2 data bytes fit: the image keeps a 2-byte length in front.
    const qint64 length = file.size();
    if (length >= qint64(v->size) - 1)
        return fail(error, tr("File too large."));
    const QByteArray bytes = file.read(length);
    // A file that delivers less than it claims is as unusable as one that
    // cannot be opened; keep the old data.
    if (bytes.size() != length)
        return fail(error, tr("Can't open file."));
    v->data = bytes;
    v->dataLength = qint32(length);
    return true;
}

QList<UnencodableValue> ConfFormat::unencodableValues() const
{
    return {};
}
