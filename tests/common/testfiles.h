#ifndef KORVANA_TESTFILES_H
#define KORVANA_TESTFILES_H

#include <QByteArray>
#include <QFile>
#include <QString>

// Whole files in and out; a file that cannot be read reads as empty.
inline QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString &name, const QByteArray &data)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

#endif
