#ifndef KORVANA_CMDLINE_H
#define KORVANA_CMDLINE_H

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

// The command line of the bench and tool programs: --help prints the usage
// and exits 0; an unknown option, a missing option value or a wrong number of
// arguments prints the reason and the usage on stderr and exits 2, the usual
// code for a usage error, before the program does anything.
namespace cmdline {

enum { ExitUsage = 2 };

[[noreturn]] inline void usageError(const QCommandLineParser &parser, const QString &reason)
{
    std::fprintf(stderr, "%s: %s\n\n%s", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(reason), qPrintable(parser.helpText()));
    std::exit(ExitUsage);
}

// Adds --help, parses the application's arguments and checks that there are
// minArgs to maxArgs positional arguments.
inline void parse(QCommandLineParser &parser, int minArgs = 0, int maxArgs = 0)
{
    const QCommandLineOption help = parser.addHelpOption();
    if (!parser.parse(QCoreApplication::arguments()))
        usageError(parser, parser.errorText());
    if (parser.isSet(help))
        parser.showHelp(0);
    const qsizetype count = parser.positionalArguments().size();
    if (count < minArgs)
        usageError(parser, QStringLiteral("missing argument"));
    if (count > maxArgs)
        usageError(parser, QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().at(maxArgs)));
}

} // namespace cmdline

#endif
