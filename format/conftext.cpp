// One-line display texts of values.
#include "confformat.h"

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
