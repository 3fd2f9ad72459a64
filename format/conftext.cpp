// One-line display texts of values, and values from such texts.
#include "confformat.h"
#include "stringcodec.h"

#include <QFile>

#include <cmath>

QString ConfVar::fittedText(const QString &input) const
{
    // The image keeps one terminating zero byte behind the text.
    return fittingString(stringCodec(encoding), input, size - 1);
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

// "h:m" and nothing more: a part left over would be a value silently lost.
bool parseTime(const QString &text, qint32 *minutes)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    int hours = 0;
    int mins = 0;
    if (parts.size() != 2 || !parseBounded(parts.at(0), 0, 23, &hours) || !parseBounded(parts.at(1), 0, 59, &mins))
        return false;
    *minutes = hours * 60 + mins;
    return true;
}

// "a.b.c.d" and nothing more.
bool parseAddress(const QString &text, qint32 *address)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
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

// A double as a float without overflowing into undefined behaviour: beyond
// the largest float (and half a step more, where rounding ends) is infinite.
float toFloat(double number)
{
    if (std::fabs(number) >= 0x1.ffffffp127)
        return number > 0 ? HUGE_VALF : -HUGE_VALF;
    return float(number);
}

// A float value the way the editor's spin box takes it: rounded to the
// shown digits, compared with the bounds in single precision, the variable's
// own (so that the bound 0.1 takes the text 0.1). Rounding never carries a
// value within the bounds past one of them.
bool fitFloat(const ConfVar &v, double number, float *stored)
{
    const auto within = [&v](float x) { return x >= v.fmin && x <= v.fmax; };
    const float rounded = toFloat(QString::number(number, 'f', v.decimals).toDouble());
    if (within(rounded)) {
        *stored = rounded;
        return true;
    }
    if (!within(toFloat(number)))
        return false;
    *stored = qBound(v.fmin, rounded, v.fmax);
    return true;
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
        if (!fitFloat(*v, number, &v->fvalue))
            return fail(error, tr("Out of range (%1 to %2).").arg(double(v->fmin)).arg(double(v->fmax)));
        return true;
    }
    case ConfVar::String: {
        const QString kept = v->fittedText(text);
        const QString lacking = unencodableCharacters(stringCodec(v->encoding), kept);
        if (!lacking.isEmpty())
            return fail(error, tr("The format's encoding (%1) cannot hold %2.").arg(v->encoding, characterNames(lacking)));
        v->text = kept;
        return true;
    }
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
    QList<UnencodableValue> found;
    QTextCodec *codec = stringCodec(encoding);
    for (const ConfVar *v : vars) {
        if (v->type != ConfVar::String)
            continue;
        const QString lacking = unencodableCharacters(codec, v->text);
        if (!lacking.isEmpty())
            found.append(UnencodableValue{v->name, lacking});
    }
    return found;
}

QString ConfFormat::characterNames(const QString &characters)
{
    QStringList names;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        char32_t code = characters.at(i).unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < characters.size() && characters.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(characters.at(i), characters.at(i + 1));
            ++i;
        }
        const QString number = QStringLiteral("U+%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper();
        // An invisible character is named by its number alone.
        if (QChar::isPrint(code) && !QChar::isSpace(code))
            names.append(QStringLiteral("'%1' (%2)").arg(QString::fromUcs4(&code, 1), number));
        else
            names.append(number);
    }
    return names.join(QStringLiteral(", "));
}
