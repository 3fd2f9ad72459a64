#include "compare.h"

#include "confformat.h"
#include "conversion.h"
#include "formatcopy.h"

#include <QSet>

namespace {

bool isValueVar(const ConfVar *var)
{
    return var && var->type != ConfVar::Struct && var->type != ConfVar::Pad;
}

bool isIntegral(ConfVar::Type type)
{
    return type == ConfVar::Integer || type == ConfVar::Hhmm || type == ConfVar::Ip;
}

// Whether a value moves between the two records without the conversion
// rules touching it: the same kind of storage and, for texts and files, the
// same room.
bool sameStorage(const ConfVar &a, const ConfVar &b)
{
    if (isIntegral(a.type) && isIntegral(b.type))
        return true;
    if (a.type != b.type)
        return false;
    return a.type == ConfVar::Float || a.size == b.size;
}

// The second configuration's values read into copies of the first one's
// records, by the conversion rules, for the names whose records differ. The
// copies live in a format of their own, so neither input changes.
class ConvertedValues
{
public:
    ConvertedValues(const ConfFormat &first, const ConfFormat &second, const QStringList &names)
        : m_copy(first, names)
    {
        if (!names.isEmpty())
            m_copy.format().fromXml(second.toXml(), false);
    }

    const ConfVar *value(const QString &name) const { return m_copy.format().vars.value(name); }

private:
    FormatCopy m_copy;
};

} // namespace

Comparison compareConfigurations(const ConfFormat &first, const ConfFormat &second)
{
    Comparison result;
    QStringList both;
    QStringList needConversion;
    for (auto it = first.vars.cbegin(); it != first.vars.cend(); ++it) {
        if (!isValueVar(it.value()))
            continue;
        const ConfVar *other = second.vars.value(it.key());
        if (!isValueVar(other)) {
            result.onlyInFirst << it.key();
            continue;
        }
        both << it.key();
        if (!sameStorage(*it.value(), *other))
            needConversion << it.key();
    }
    for (auto it = second.vars.cbegin(); it != second.vars.cend(); ++it) {
        if (isValueVar(it.value()) && !isValueVar(first.vars.value(it.key())))
            result.onlyInSecond << it.key();
    }

    const ConvertedValues converted(first, second, needConversion);
    for (const QString &name : std::as_const(both)) {
        const ConfVar *a = first.vars.value(name);
        const ConfVar *b = second.vars.value(name);
        const ConfVar *comparable = converted.value(name);
        if (sameRawValue(*a, comparable ? *comparable : *b))
            continue;
        result.changed.push_back({name, rawValue(*a), rawValue(*b), first.varText(a), second.varText(b)});
    }
    return result;
}

void takeValues(const ConfFormat &from, ConfFormat &into, const QStringList &names)
{
    // The configuration file's rules, limited to the chosen names: what a
    // save of `from` and an open into `into` would do to them.
    QDomDocument document = from.toXml();
    const QSet<QString> chosen(names.cbegin(), names.cend());
    QDomElement root = document.documentElement();
    const QString varTag = QStringLiteral("Var");
    for (QDomElement e = root.firstChildElement(varTag); !e.isNull();) {
        const QDomElement next = e.nextSiblingElement(varTag);
        if (!chosen.contains(e.attribute(QStringLiteral("name"))))
            root.removeChild(e);
        e = next;
    }
    into.fromXml(document, false);
}
