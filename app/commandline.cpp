/*
 * Parses the program's arguments with a Qt command-line parser that the Parser struct builds anew
 * for each call, holding the help, version and demo options and one optional file.
 * answeredWithoutWindow only tests whether the arguments parse and name help or version, and
 * neither prints nor exits. parse hands the arguments to the parser's process step, which prints
 * and exits for help, version and errors, and then refuses more than one file itself.
 */
#include "commandline.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>

namespace {

// The parser of the program's command line, with its options.
struct Parser
{
    Parser()
    {
        parser.setApplicationDescription(
            CommandLine::tr("Reads, edits and writes the configuration of Korvana devices."));
        parser.addOption(demo);
        parser.addPositionalArgument(CommandLine::tr("file"), CommandLine::tr("Configuration file to open."),
                                     CommandLine::tr("[file]"));
    }

    QCommandLineParser parser;
    // Members are initialized in declaration order and before the constructor body runs, so parser
    // exists for these calls, and help and version are registered ahead of demo.
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption demo{QStringLiteral("demo"),
                                  CommandLine::tr("Send the device commands to a simulated device.")};
};

} // namespace

bool CommandLine::answeredWithoutWindow(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Qt's own options (-platform, ...) are not known here; with them the
    // window's application answers, as it always did.
    Parser p;
    // Any option the parser does not know makes parse() return false, so the call falls through to
    // the windowed path even when --help is present.
    return p.parser.parse(arguments) && (p.parser.isSet(p.help) || p.parser.isSet(p.version));
}

CommandLine CommandLine::parse(const QStringList &arguments)
{
    Parser p;
    p.parser.process(arguments);

    const QStringList files = p.parser.positionalArguments();
    if (files.size() > 1) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(tr("Only one configuration file can be opened.")),
                     qPrintable(p.parser.helpText()));
        std::exit(1);
    }
    CommandLine line;
    line.demo = p.parser.isSet(p.demo);
    // value(0) gives an empty string when no file was named, which callers read as "open nothing".
    line.file = files.value(0);
    return line;
}
