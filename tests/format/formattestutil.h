/*
 * Wraps the given children and attributes in a Format element, parses it, and passes the root to
 * ConfFormat::create; malformed XML returns a null pointer before create is called.
 */
#ifndef FORMATTESTUTIL_H
#define FORMATTESTUTIL_H

#include "confformat.h"

#include <QDomDocument>
#include <QString>

#include <memory>

// A format from the children of a "Format" element.
inline std::unique_ptr<ConfFormat> makeFormat(const QString &children, const QString &attributes = QString(),
                                              const QString &id = QStringLiteral("test"))
{
    QDomDocument doc;
    if (!doc.setContent(QStringLiteral("<Format %1>%2</Format>").arg(attributes, children)))
        return nullptr;
    return ConfFormat::create(id, doc.documentElement());
}

#endif
