#ifndef KORVANA_CLI_VALUES_H
#define KORVANA_CLI_VALUES_H

#include <QJsonArray>
#include <QJsonValue>

class ConfFormat;
struct ConfVar;

// A stored value for JSON: numbers as numbers, strings as text, file bytes
// in Base64.
QJsonValue rawJson(const ConfVar &var);
// Every variable but the structure records, sorted by name: name, text, value.
QJsonArray valuesJson(const ConfFormat &config);

#endif
