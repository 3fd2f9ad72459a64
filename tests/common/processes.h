#pragma once

// What /proc says about other processes: whether one has ended, and the
// children of one. /proc/<pid>/stat is read because it is there on every
// kernel (a task's "children" file is not).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace processes {

inline QByteArray readProcFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A process that is gone, or only waits to be reaped.
inline bool ended(qint64 pid)
{
    const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty())
        return true;
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) == "Z";
}

// Ids of the processes whose parent is pid.
inline QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 child = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QByteArray stat = readProcFile(QStringLiteral("/proc/%1/stat").arg(child));
        const qsizetype close = stat.lastIndexOf(')');
        // After the name: state, then the parent's id.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (close > 0 && fields.size() > 1 && fields.at(1).toLongLong() == pid)
            children << child;
    }
    return children;
}

} // namespace processes
