/*
 * Reports transfer progress on standard error in one of four styles. begin opens a phase and draws
 * 0 %, update redraws only when the clamped percentage changes, and end closes the bar's line.
 * begin calls end first, so phases may follow one another without an explicit end; update outside
 * an open phase draws nothing.
 */
#include "progress.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <unistd.h>

bool Progress::parseMode(const QString &text, Mode *mode)
{
    static const struct {
        const char *name;
        Mode mode;
    } modes[] = {{"auto", Auto}, {"bar", Bar}, {"plain", Plain}, {"json", Json}, {"none", None}};
    for (const auto &m : modes) {
        if (text == QLatin1String(m.name)) {
            *mode = m.mode;
            return true;
        }
    }
    return false;
}

// Auto is resolved here once, so m_mode never holds Auto after construction when Auto was passed.
Progress::Progress(Mode mode)
    : m_mode(mode == Auto ? (::isatty(STDERR_FILENO) ? Bar : None) : mode)
{
}

void Progress::begin(const QString &phase)
{
    end();
    m_phase = phase;
    // -1 differs from every clamped value, so the following update(0) always draws the 0 % state.
    m_percent = -1;
    m_open = true;
    update(0);
}

void Progress::update(int percent)
{
    // Out-of-range values are clamped before the repeat check: 150 becomes 100, and a second 150
    // draws nothing.
    percent = qBound(0, percent, 100);
    if (!m_open || percent == m_percent)
        return;
    m_percent = percent;
    draw();
}

void Progress::draw()
{
    const QByteArray phase = m_phase.toUtf8();
    switch (m_mode) {
    case Bar: {
        const int width = 30;
        // For 42 %, filled is 42 * 30 / 100 = 12, giving 12 '#' and 18 '.'; the leading "\r"
        // redraws over the same line, with the phase padded to 9 characters.
        const int filled = m_percent * width / 100;
        std::fprintf(stderr, "\r%-9s [%s%s] %3d%%", phase.constData(), QByteArray(filled, '#').constData(),
                     QByteArray(width - filled, '.').constData(), m_percent);
        break;
    }
    case Plain:
        std::fprintf(stderr, "%s %d%%\n", phase.constData(), m_percent);
        break;
    case Json: {
        const QJsonObject line{{QStringLiteral("phase"), m_phase}, {QStringLiteral("percent"), m_percent}};
        std::fprintf(stderr, "%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        break;
    }
    case Auto:
    case None:
        return;
    }
    std::fflush(stderr);
}

void Progress::end()
{
    // Only the bar leaves the cursor mid-line; plain and JSON lines already end with a newline.
    if (m_open && m_mode == Bar) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    m_open = false;
}
