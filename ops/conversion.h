#ifndef KORVANA_CONVERSION_H
#define KORVANA_CONVERSION_H

#include <QString>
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

// What a conversion did to one variable (structure records are not listed).
struct VarConversion
{
    enum Kind {
        Carried, // in both formats, the value came over unchanged
        Altered, // in both formats, the type change altered the value
        Dropped, // only in the source format: left behind
        Zeroed   // only in the target format: keeps its zero value
    };
    QString name;     // full variable name
    Kind kind = Carried;
    QString fromText; // display text in the source (empty for Zeroed)
    QString toText;   // display text in the target (empty for Dropped)
};

struct ConversionReport
{
    std::vector<VarConversion> vars; // sorted by name
    bool ok = false;                 // the values were applied

    int count(VarConversion::Kind kind) const;
};

// Moves the values of source into target by full variable name, by the
// configuration file rules: the source's value texts are read by the rules of
// the target's types (what a save in one format and an open in the other
// does). Variables the source does not have keep their values (zero in a
// newly loaded format). Returns what happened to every variable.
ConversionReport convertValues(const ConfFormat &source, ConfFormat &target);

// Short texts of the kinds for reports: "carried", "altered", "dropped", "zeroed".
QString conversionKindName(VarConversion::Kind kind);

#endif
