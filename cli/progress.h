#ifndef KORVANA_CLI_PROGRESS_H
#define KORVANA_CLI_PROGRESS_H

#include <QString>

// Transfer progress on standard error: a bar redrawn in place, one plain
// line per change ("upload 42%"), one JSON line per change, or nothing.
class Progress
{
public:
    enum Mode { Auto, Bar, Plain, Json, None };

    // "auto", "bar", "plain", "json", "none"; false for anything else.
    static bool parseMode(const QString &text, Mode *mode);

    // Auto becomes a bar when standard error is a terminal, else nothing.
    explicit Progress(Mode mode = None);

    // A new phase ("download", "upload", "verify", "firmware") at 0 %.
    void begin(const QString &phase);
    void update(int percent);
    // Ends the phase (the bar's line is closed).
    void end();

private:
    void draw();

    Mode m_mode;
    QString m_phase;
    int m_percent = -1;
    bool m_open = false;
};

#endif
