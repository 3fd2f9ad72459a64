#include "stringcodec.h"

#include <QSet>
#include <QTextCodec>

#include <vector>

namespace {

// A fresh state per string: no header, nothing carried over from another string.
QByteArray encoded(QTextCodec *codec, QStringView text)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec->fromUnicode(text.constData(), int(text.size()), &state);
}

QString decoded(QTextCodec *codec, const QByteArray &bytes)
{
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec->toUnicode(bytes.constData(), int(bytes.size()), &state);
}

// Where the character that starts at `i` ends: a surrogate pair is one character.
qsizetype characterEnd(QStringView text, qsizetype i)
{
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return i + 2;
    return i + 1;
}

} // namespace

QTextCodec *stringCodec(const QString &encoding)
{
    QTextCodec *codec = QTextCodec::codecForName(encoding.toLatin1());
    return codec ? codec : QTextCodec::codecForLocale();
}

QString fittingString(QTextCodec *codec, const QString &text, int maxBytes, QByteArray *bytes)
{
    // No character takes less than a byte: more UTF-16 units than bytes
    // never fit. The half of a pair alone is no character.
    QString kept = text.left(qMax(0, maxBytes));
    if (!kept.isEmpty() && kept.back().isHighSurrogate())
        kept.chop(1);
    QByteArray out = encoded(codec, kept);
    if (out.size() > maxBytes) {
        std::vector<qsizetype> ends; // the end of each character
        for (qsizetype i = 0; i < kept.size(); i = ends.back())
            ends.push_back(characterEnd(kept, i));
        // The most characters whose encoding fits: none always fits, all do not.
        size_t fits = 0;
        size_t tooMany = ends.size();
        while (tooMany - fits > 1) {
            const size_t middle = (fits + tooMany) / 2;
            if (encoded(codec, QStringView(kept).left(ends[middle - 1])).size() <= maxBytes)
                fits = middle;
            else
                tooMany = middle;
        }
        kept.truncate(fits ? ends[fits - 1] : 0);
        out = encoded(codec, kept);
    }
    if (bytes)
        *bytes = out;
    return kept;
}

QString unencodableCharacters(QTextCodec *codec, const QString &text)
{
    // What survives the trip to bytes and back was represented; only a
    // text that does not is looked at character by character.
    if (decoded(codec, encoded(codec, text)) == text)
        return QString();
    QString found;
    QSet<char32_t> seen;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype end = characterEnd(text, i);
        const QStringView character = QStringView(text).mid(i, end - i);
        const char32_t code = end - i == 2 ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        if (!seen.contains(code) && decoded(codec, encoded(codec, character)) != character) {
            seen.insert(code);
            found += character;
        }
        i = end;
    }
    return found;
}
