#ifndef KORVANA_CONVERSION_H
#define KORVANA_CONVERSION_H

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

class ConfFormat;
struct ConfVar;

// The value of a variable as stored, for comparing and for machine-readable
// output: qint32 for the integer kinds, hh:mm (minutes) and IPv4 (the signed
// number), float, QString for a string, QByteArray for a file.
QVariant rawValue(const ConfVar &var);
// True when both hold the same stored value: the same integer, the same float
// bits, the same string, the same file bytes. Never compares display texts.
bool sameRawValue(const ConfVar &a, const ConfVar &b);
// True when b holds what a holds as the same kind of setting: the same type
// as a format declares it (for an integer its width, option texts and unit;
// for a float its unit) and the same stored value. Bounds, the room of a
// string or file and a float's shown digits do not count. What a conversion
// reports as carried and what the tree does not mark as changed.
bool sameSetting(const ConfVar &a, const ConfVar &b);

// What a conversion did to one variable (structure records are not listed).
struct VarConversion
{
    enum Kind {
        Carried, // in both formats, the value came over unchanged
        Altered, // in both formats, with another type or another value
        Dropped, // only in the source format: left behind
        Zeroed   // only in the target format: keeps its zero value
    };
    QString name;     // full variable name
    Kind kind = Carried;
    QString fromText; // display text in the source (empty for Zeroed)
    QString toText;   // display text in the target (empty for Dropped)
    // A zeroed value outside the target's bounds, which its editor would
    // refuse, and the bound it breaks as text.
    enum Range { InRange, BelowMinimum, AboveMaximum };
    Range range = InRange;
    QString bound;
};

struct ConversionReport
{
    std::vector<VarConversion> vars; // in the order convertValues() gives
    bool ok = false;                 // the values were applied

    int count(VarConversion::Kind kind) const;
};

// Moves the values of source into target by full variable name, by the
// configuration file rules: the source's value texts are read by the rules of
// the target's types (what a save in one format and an open in the other
// does). Variables the source does not have keep their values (zero in a
// newly loaded format). Returns what happened to every variable, in the order
// the trees show them: the target tree's order (sourceTree and targetTree
// list the full names as each tree shows them), the variables only the
// source's tree shows beside their neighbours there, then the others in
// natural name order.
ConversionReport convertValues(const ConfFormat &source, ConfFormat &target, const QStringList &sourceTree = {},
                               const QStringList &targetTree = {});

// Short texts of the kinds for reports: "carried", "altered", "dropped", "zeroed".
QString conversionKindName(VarConversion::Kind kind);

#endif
