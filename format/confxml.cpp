// Configuration documents: every variable's value by full name.
#include "confformat.h"
#include "xmlfile.h"

#include <cmath>

namespace {

int xmlInt(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

float xmlFloat(const QString &text)
{
    bool ok = false;
    const float v = text.toFloat(&ok);
    return ok ? v : 0.0f;
}

// The text of printf's %g, independent of the C locale. QString::number
// drops the sign of a negative zero, which %g keeps.
QString floatText(float value)
{
    if (value == 0.0f && std::signbit(value))
        return QStringLiteral("-0");
    return QString::number(double(value), 'g', 6);
}

// XML 1.0 cannot carry control characters (other than tab, line feed and
// carriage return), U+FFFE, U+FFFF or unpaired surrogates, not even as
// character references. A string decoded from a device image may hold them;
// written as they are, they would make the saved file unreadable, so they
// are written as '?', the same stand-in the image codecs use.
QString xmlText(const QString &text)
{
    QString out = text;
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = out.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(out.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c < 0xD800)
            || (c >= 0xE000 && c <= 0xFFFD);
        if (!allowed)
            out[i] = QLatin1Char('?');
    }
    return out;
}

} // namespace

QDomDocument ConfFormat::toXml() const
{
    static const QString varTag = QStringLiteral("Var");
    static const QString nameAttr = QStringLiteral("name");
    static const QString valueAttr = QStringLiteral("value");

    QDomDocument doc(QDomImplementation().createDocumentType(
        QStringLiteral("Configuration"), QString(), QString()));
    QDomElement root = doc.createElement(QStringLiteral("Configuration"));
    doc.appendChild(root);
    root.setAttribute(QStringLiteral("id"), id);

    for (auto it = vars.cbegin(); it != vars.cend(); ++it) {
        const ConfVar *v = it.value();
        QString value;
        switch (v->type) {
        case ConfVar::Integer:
        case ConfVar::Hhmm:
        case ConfVar::Ip:
            value = QString::number(v->value);
            break;
        case ConfVar::Float:
            value = floatText(v->fvalue);
            break;
        case ConfVar::String:
            value = xmlText(v->text);
            break;
        case ConfVar::File:
            value = QString::fromLatin1(v->data.toBase64());
            break;
        case ConfVar::Struct:
        case ConfVar::Pad:
            continue;
        }
        QDomElement e = doc.createElement(varTag);
        root.appendChild(e);
        e.setAttribute(nameAttr, v->name);
        e.setAttribute(valueAttr, value);
    }
    return doc;
}

bool ConfFormat::fromXml(const QDomDocument &document, bool checkId)
{
    static const QString varTag = QStringLiteral("Var");
    static const QString nameAttr = QStringLiteral("name");
    static const QString valueAttr = QStringLiteral("value");

    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("Configuration"))
        return false;
    if (checkId && root.attribute(QStringLiteral("id")) != id)
        return false;

    for (QDomElement e = root.firstChildElement(varTag); !e.isNull(); e = e.nextSiblingElement(varTag)) {
        ConfVar *v = vars.value(e.attribute(nameAttr));
        if (!v)
            continue;
        const QString value = e.attribute(valueAttr);
        switch (v->type) {
        case ConfVar::Integer:
        case ConfVar::Hhmm:
        case ConfVar::Ip:
            v->value = xmlInt(value);
            break;
        case ConfVar::Float:
            v->fvalue = xmlFloat(value);
            break;
        case ConfVar::String:
            v->text = v->fittedText(value);
            break;
        case ConfVar::File:
            // The image field has room for size - 2 bytes; more would be
            // dropped silently on the way to the device, so cut it here.
            v->data = QByteArray::fromBase64(value.toLatin1()).left(v->size - 2);
            v->dataLength = int(v->data.size());
            break;
        case ConfVar::Struct:
        case ConfVar::Pad:
            break;
        }
    }
    return true;
}

bool ConfFormat::save(const QString &fileName, QString *reason) const
{
    return saveXmlFile(toXml(), fileName, reason);
}

bool ConfFormat::load(const QString &fileName)
{
    bool ok = false;
    const QDomDocument doc = loadXmlFile(fileName, &ok);
    if (!ok)
        return false;
    return fromXml(doc, true);
}
