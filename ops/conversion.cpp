#include "conversion.h"

#include "confformat.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QHash>

#include <cstring>

namespace {

// The "value" attribute of every variable in a configuration document.
QHash<QString, QString> documentValues(const QDomDocument &document)
{
    QHash<QString, QString> values;
    const QString varTag = QStringLiteral("Var");
    for (QDomElement e = document.documentElement().firstChildElement(varTag); !e.isNull();
         e = e.nextSiblingElement(varTag))
        values.insert(e.attribute(QStringLiteral("name")), e.attribute(QStringLiteral("value")));
    return values;
}

bool isValueVar(const ConfVar *var)
{
    return var && var->type != ConfVar::Struct && var->type != ConfVar::Pad;
}

} // namespace

QVariant rawValue(const ConfVar &var)
{
    switch (var.type) {
    case ConfVar::Integer:
    case ConfVar::Hhmm:
    case ConfVar::Ip:
        return QVariant(qint32(var.value));
    case ConfVar::Float:
        return QVariant(var.fvalue);
    case ConfVar::String:
        return QVariant(var.text);
    case ConfVar::File:
        return QVariant(var.data);
    case ConfVar::Struct:
    case ConfVar::Pad:
        break;
    }
    return QVariant();
}

bool sameRawValue(const ConfVar &a, const ConfVar &b)
{
    if (a.type != b.type) {
        // The integer kinds all keep their number in one field.
        const auto integral = [](ConfVar::Type t) {
            return t == ConfVar::Integer || t == ConfVar::Hhmm || t == ConfVar::Ip;
        };
        return integral(a.type) && integral(b.type) && a.value == b.value;
    }
    switch (a.type) {
    case ConfVar::Integer:
    case ConfVar::Hhmm:
    case ConfVar::Ip:
        return a.value == b.value;
    case ConfVar::Float:
        // Bits, not numbers: -0.0 differs from 0.0, and a NaN read from a
        // device equals itself.
        return std::memcmp(&a.fvalue, &b.fvalue, sizeof a.fvalue) == 0;
    case ConfVar::String:
        return a.text == b.text;
    case ConfVar::File:
        return a.data == b.data;
    case ConfVar::Struct:
    case ConfVar::Pad:
        break;
    }
    return true;
}

int ConversionReport::count(VarConversion::Kind kind) const
{
    int n = 0;
    for (const VarConversion &v : vars)
        n += v.kind == kind ? 1 : 0;
    return n;
}

QString conversionKindName(VarConversion::Kind kind)
{
    switch (kind) {
    case VarConversion::Carried:
        return QStringLiteral("carried");
    case VarConversion::Altered:
        return QStringLiteral("altered");
    case VarConversion::Dropped:
        return QStringLiteral("dropped");
    case VarConversion::Zeroed:
        return QStringLiteral("zeroed");
    }
    return QString();
}

ConversionReport convertValues(const ConfFormat &source, ConfFormat &target)
{
    ConversionReport report;
    // The values travel as a configuration document, exactly as a file
    // saved in one format and opened in the other.
    const QDomDocument sent = source.toXml();
    report.ok = target.fromXml(sent, false);
    const QHash<QString, QString> before = documentValues(sent);
    const QHash<QString, QString> after = documentValues(target.toXml());

    // Both maps are in name order: walk them side by side.
    auto s = source.vars.cbegin();
    auto t = target.vars.cbegin();
    while (s != source.vars.cend() || t != target.vars.cend()) {
        const bool inSource = s != source.vars.cend() && (t == target.vars.cend() || !(t.key() < s.key()));
        const bool inTarget = t != target.vars.cend() && (s == source.vars.cend() || !(s.key() < t.key()));
        // A structure record carries no value: a name that is a record on
        // one side counts as missing there.
        const ConfVar *from = inSource && isValueVar(s.value()) ? s.value() : nullptr;
        const ConfVar *to = inTarget && isValueVar(t.value()) ? t.value() : nullptr;
        const QString name = inSource ? s.key() : t.key();
        if (inSource)
            ++s;
        if (inTarget)
            ++t;
        if (!from && !to)
            continue;

        VarConversion entry;
        entry.name = name;
        if (from)
            entry.fromText = source.varText(from);
        if (to)
            entry.toText = target.varText(to);
        if (!to)
            entry.kind = VarConversion::Dropped;
        else if (!from)
            entry.kind = VarConversion::Zeroed;
        // Unchanged when the value reads back as the text that was sent (a
        // byte of 200 into a word, a float 5 into an integer).
        else if (before.value(name) == after.value(name))
            entry.kind = VarConversion::Carried;
        else
            entry.kind = VarConversion::Altered;
        report.vars.push_back(entry);
    }
    return report;
}
