#ifndef KORVANA_WHOLEFILE_H
#define KORVANA_WHOLEFILE_H

#include <QByteArray>
#include <QString>

// Writes the bytes as the file's whole content, as Save Binary and the
// command line's images do. An existing file is replaced only by complete
// new content: the bytes go to a new file beside it, which takes the name
// once every byte is written; when any write fails nothing is committed and
// the old file stays. A name that is no regular file (a device, a pipe) is
// written in place: there is no file to keep, and the node itself must
// stay. A folder, or a link to one, is never written. False on any failure,
// with the system's text of it in *error (optional).
bool writeWholeFile(const QString &name, const QByteArray &bytes, QString *error = nullptr);

#endif
