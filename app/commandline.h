#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// What the command line asks of this run: korvana-conf [--demo] [FILE].
// QApplication has taken Qt's own options (-platform, -style, ...) out first.
class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)

public:
    // --help and --version print their text and end the process with status
    // 0; a usage error prints it with the usage and ends it with status 1.
    static CommandLine parse(const QStringList &arguments);
    // Whether the arguments ask for --help or --version alone, which need
    // no window: the caller answers them with parse() before the GUI starts,
    // so that they work where there is no display.
    static bool answeredWithoutWindow(int argc, char **argv);

    bool demo = false;
    // The configuration file to open, as File|Open would; empty for none.
    QString file;
};
