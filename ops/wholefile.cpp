#include "wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool writeInPlace(const QString &name, const QByteArray &bytes)
{
    QFile out(name);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = out.write(bytes) == bytes.size() && out.flush();
    out.close();
    return written && out.error() == QFileDevice::NoError;
}

} // namespace

bool writeWholeFile(const QString &name, const QByteArray &bytes)
{
    const QFileInfo existing(name);
    if (existing.isDir())
        return false;
    if (existing.exists() && !existing.isFile())
        return writeInPlace(name, bytes);
    // Unbuffered, so that a write that fails (a full disk, a file size
    // limit) shows in its own result; a buffered one would fail only in the
    // commit's flush, which still puts the cut file in place.
    QSaveFile out(name);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
