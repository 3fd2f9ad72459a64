#include "wholefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// False with the device's text of the failure in *error.
bool failed(const QFileDevice &file, QString *error)
{
    *error = file.errorString();
    return false;
}

bool writeInPlace(const QString &name, const QByteArray &bytes, QString *error)
{
    QFile out(name);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed(out, error);
    if (out.write(bytes) != bytes.size() || !out.flush())
        return failed(out, error);
    out.close();
    return out.error() == QFileDevice::NoError || failed(out, error);
}

bool writeWhole(const QString &name, const QByteArray &bytes, QString *error)
{
    const QFileInfo existing(name);
    if (existing.isDir()) {
        *error = QCoreApplication::translate("WholeFile", "it is a folder");
        return false;
    }
    if (existing.exists() && !existing.isFile())
        return writeInPlace(name, bytes, error);
    // Unbuffered, so that a write that fails (a full disk, a file size
    // limit) shows in its own result; a buffered one would fail only in the
    // commit's flush, which still puts the cut file in place.
    QSaveFile out(name);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(out, error);
    if (out.write(bytes) != bytes.size()) {
        failed(out, error);
        out.cancelWriting();
        return false;
    }
    return out.commit() || failed(out, error);
}

} // namespace

bool writeWholeFile(const QString &name, const QByteArray &bytes, QString *error)
{
    QString ignored;
    return writeWhole(name, bytes, error ? error : &ignored);
}
