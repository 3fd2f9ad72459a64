#ifndef KORVANA_CLI_OUTPUT_H
#define KORVANA_CLI_OUTPUT_H

#include "exitcodes.h"

#include <QJsonObject>
#include <QString>

#include <cstdio>

class Device;

// Where the tool's result goes. Standard output carries only the result:
// the libraries' console lines are sent to standard error (or silenced) and
// whatever they print on the process's standard output lands there too.
// Human mode prints lines as the command produces them; JSON mode collects
// the result and prints one object at the end.
class Output
{
public:
    // Takes standard output for the result; call once, before anything prints.
    void claimStdout(bool quiet);

    bool json = false;
    bool quiet = false;
    QString command;

    // A line of the human-readable result (ignored in JSON mode).
    void line(const QString &text);
    // A note for the user on standard error (not with -q, not in JSON mode).
    void note(const QString &text);
    // A value of the JSON result.
    QJsonObject result;

    // The device reached, for the "device" member and the log.
    void setDevice(const QString &port, const Device &device);
    void setPort(const QString &port) { m_port = port; }
    QString port() const { return m_port; }
    const QJsonObject &device() const { return m_device; }

    // Prints the JSON object (or the error line in human mode); returns the
    // exit code.
    int finish(const Outcome &outcome);

private:
    FILE *m_out = stdout;
    QString m_port;
    QJsonObject m_device;
};

#endif
