#include "conversion.h"

#include "confformat.h"
#include "naturalorder.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QHash>

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace {

bool isValueVar(const ConfVar *var)
{
    return var && var->type != ConfVar::Struct && var->type != ConfVar::Pad;
}

// Where a zero value stands against the bounds its editor keeps. A choice
// starts at its first option whatever its bounds say, and a float without a
// minimum of its own has the smallest positive number as one.
void judgeZero(const ConfVar &var, VarConversion &entry)
{
    const bool number = var.type == ConfVar::Integer && var.options.isEmpty();
    if (number && var.min > 0) {
        entry.range = VarConversion::BelowMinimum;
        entry.bound = QString::number(var.min);
    } else if (number && var.max < 0) {
        entry.range = VarConversion::AboveMaximum;
        entry.bound = QString::number(var.max);
    } else if (var.type == ConfVar::Float && var.fmin > 0.0f && var.fmin != FLT_MIN) {
        entry.range = VarConversion::BelowMinimum;
        entry.bound = QString::number(double(var.fmin));
    } else if (var.type == ConfVar::Float && var.fmax < 0.0f) {
        entry.range = VarConversion::AboveMaximum;
        entry.bound = QString::number(double(var.fmax));
    }
}

// What happened to one name; from and to are null where a side lacks it.
VarConversion conversionOf(const QString &name, const ConfFormat &source, const ConfVar *from,
                           const ConfFormat &target, const ConfVar *to)
{
    VarConversion entry;
    entry.name = name;
    if (from)
        entry.fromText = source.varText(from);
    if (to)
        entry.toText = target.varText(to);
    if (!to) {
        entry.kind = VarConversion::Dropped;
    } else if (!from) {
        entry.kind = VarConversion::Zeroed;
        judgeZero(*to, entry);
    } else {
        entry.kind = sameSetting(*from, *to) ? VarConversion::Carried : VarConversion::Altered;
    }
    return entry;
}

// The trees' order (see convertValues()), then natural name order.
void sortByTrees(std::vector<VarConversion> &vars, const QStringList &sourceTree, const QStringList &targetTree)
{
    QHash<QString, int> rank;
    const QStringList order = mergedOrder(targetTree, sourceTree);
    for (int i = 0; i < order.size(); ++i)
        rank.insert(order.at(i), i);
    std::stable_sort(vars.begin(), vars.end(), [&rank](const VarConversion &a, const VarConversion &b) {
        const int x = rank.value(a.name, -1);
        const int y = rank.value(b.name, -1);
        if (x >= 0 || y >= 0)
            return y < 0 || (x >= 0 && x < y);
        return naturalLess(a.name, b.name);
    });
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

bool sameSetting(const ConfVar &a, const ConfVar &b)
{
    if (a.type != b.type)
        return false;
    const bool sameKind = a.type == ConfVar::Integer
        ? a.size == b.size && a.options == b.options && a.suffix == b.suffix
        : a.type != ConfVar::Float || a.suffix == b.suffix;
    return sameKind && sameRawValue(a, b);
}

ConversionReport convertValues(const ConfFormat &source, ConfFormat &target, const QStringList &sourceTree,
                               const QStringList &targetTree)
{
    ConversionReport report;
    // The values travel as a configuration document, exactly as a file
    // saved in one format and opened in the other.
    report.ok = target.fromXml(source.toXml(), false);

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
        if (from || to)
            report.vars.push_back(conversionOf(name, source, from, target, to));
    }
    sortByTrees(report.vars, sourceTree, targetTree);
    return report;
}
