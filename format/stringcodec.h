#ifndef KORVANA_STRINGCODEC_H
#define KORVANA_STRINGCODEC_H

// Strings in a format's encoding: how much of a text a string field holds,
// and which characters the encoding cannot represent at all.

#include <QByteArray>
#include <QString>

class QTextCodec;

// The codec of an encoding name; the locale's codec when no codec has that
// name (as the image does, which also says so).
QTextCodec *stringCodec(const QString &encoding);

// The longest start of `text` made of whole characters whose encoding takes
// at most maxBytes bytes; *bytes receives that encoding.
QString fittingString(QTextCodec *codec, const QString &text, int maxBytes, QByteArray *bytes = nullptr);

// The characters of `text` the codec cannot represent (an image would hold
// a stand-in for them), each once, in order of first appearance.
QString unencodableCharacters(QTextCodec *codec, const QString &text);

#endif
