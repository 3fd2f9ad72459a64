#include "commandline.h"

#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>

CommandLine CommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(tr("Reads, edits and writes the configuration of Korvana devices."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption demoOption(QStringLiteral("demo"),
                                        tr("Send the device commands to a simulated device."));
    parser.addOption(demoOption);
    parser.addPositionalArgument(tr("file"), tr("Configuration file to open."), tr("[file]"));
    parser.process(arguments);

    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(tr("Only one configuration file can be opened.")),
                     qPrintable(parser.helpText()));
        std::exit(1);
    }
    CommandLine line;
    line.demo = parser.isSet(demoOption);
    line.file = files.value(0);
    return line;
}
