#ifndef KORVANA_CLI_VALUES_H
#define KORVANA_CLI_VALUES_H

#include <QJsonArray>
#include <QJsonValue>
#include <QList>

class ConfFormat;
struct ConfVar;
struct UnencodableValue;

// A stored value for JSON: numbers as numbers, strings as text, file bytes
// in Base64.
QJsonValue rawJson(const ConfVar &var);
// Every variable but the structure records, sorted by name: name, text, value.
QJsonArray valuesJson(const ConfFormat &config);
// Values whose characters an encoding lacks: name and characters, for JSON
// and as "device.name: '☃' (U+2603); …".
QJsonArray unencodableJson(const QList<UnencodableValue> &values);
QString unencodableText(const QList<UnencodableValue> &values);

#endif
