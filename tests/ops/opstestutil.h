#ifndef KORVANA_OPSTESTUTIL_H
#define KORVANA_OPSTESTUTIL_H

#include "confformat.h"

#include <QDomDocument>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

using Values = QList<QPair<QString, QString>>;

// A format from the children of a "Format" element, with the values given
// as configuration file texts (name, value attribute); `attributes` go on
// the "Format" element.
inline std::unique_ptr<ConfFormat> makeFormat(const QString &children, const Values &values = {},
                                              const QString &id = QStringLiteral("test"),
                                              const QString &attributes = QString())
{
    QDomDocument doc;
    if (!doc.setContent(QStringLiteral("<Format %1>%2</Format>").arg(attributes, children)))
        return nullptr;
    std::unique_ptr<ConfFormat> format = ConfFormat::create(id, doc.documentElement());
    if (!format || values.isEmpty())
        return format;
    QDomDocument config;
    QDomElement root = config.createElement(QStringLiteral("Configuration"));
    config.appendChild(root);
    for (const auto &v : values) {
        QDomElement e = config.createElement(QStringLiteral("Var"));
        e.setAttribute(QStringLiteral("name"), v.first);
        e.setAttribute(QStringLiteral("value"), v.second);
        root.appendChild(e);
    }
    format->fromXml(config, false);
    return format;
}

#endif
