/*
 * Turns configuration variables into JSON for the tool's result. rawJson converts what rawValue
 * returns; valuesJson gives the name, display text and raw value of each non-structure variable in
 * the order of config.vars. The two unencodable helpers render values that an encoding could not
 * hold, either as JSON objects or as one text line.
 */
#include "values.h"

#include "confformat.h"
#include "conversion.h"

#include <QJsonObject>

QJsonValue rawJson(const ConfVar &var)
{
    const QVariant value = rawValue(var);
    // Byte arrays become Base64 text; every other type goes through QJsonValue::fromVariant.
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(value.toByteArray().toBase64());
    return QJsonValue::fromVariant(value);
}

QJsonArray valuesJson(const ConfFormat &config)
{
    QJsonArray values;
    for (const ConfVar *var : config.vars) {
        // Structure records carry no value of their own and are left out of the list.
        if (var->type == ConfVar::Struct)
            continue;
        values.append(QJsonObject{{QStringLiteral("name"), var->name},
                                  {QStringLiteral("text"), config.varText(var)},
                                  {QStringLiteral("value"), rawJson(*var)}});
    }
    return values;
}

QJsonArray unencodableJson(const QList<UnencodableValue> &values)
{
    QJsonArray list;
    for (const UnencodableValue &value : values)
        list.append(QJsonObject{{QStringLiteral("name"), value.name}, {QStringLiteral("characters"), value.characters}});
    return list;
}

QString unencodableText(const QList<UnencodableValue> &values)
{
    QStringList lines;
    // Each entry reads "name: " followed by characterNames' text, and entries are joined with ";
    // ".
    for (const UnencodableValue &value : values)
        lines.append(value.name + QStringLiteral(": ") + ConfFormat::characterNames(value.characters));
    return lines.join(QStringLiteral("; "));
}
