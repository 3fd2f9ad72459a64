// korvana-cli: the device and file operations of the configurator from a
// script, without a window.

#include "cli.h"
#include "interrupt.h"
#include "links.h"
#include "validate.h"

#include "devicerunner.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSettings>

#include <memory>

namespace {

// The commands as --help lists them; a command of two forms has two lines.
struct CommandLine
{
    // The word matched against the command that was typed. Two entries may share it, as password
    // does.
    const char *command;
    // Shown after "korvana-cli [options] " in COMMAND --help, and as the left column of --help.
    const char *synopsis;
    // Written in lower case with no full stop: commandHelp capitalises the first letter and adds
    // the stop.
    const char *summary;
};

// This order is the order of both --help and COMMAND --help. The two password entries give
// password two "Usage" lines.
const CommandLine CommandLines[] = {
    {"list", "list", "serial ports and our HID devices"},
    {"identify", "identify", "the device's identification"},
    {"download", "download [-o FILE]", "read the configuration (.xml file, .bin image, or print it)"},
    {"upload", "upload FILE [--convert] [--no-verify] [--set NAME=VALUE]...",
     "write a configuration (.xml or .bin), then read it back"},
    {"firmware", "firmware FILE.fw", "update the firmware and identify the device again"},
    {"password", "password get", "read the device password"},
    {"password", "password set --generate | --password-file F",
     "write a new password (16 printable ASCII characters)"},
    {"diff", "diff A B | diff --device FILE", "compare two configurations, or a file with the device"},
    {"convert", "convert IN --to ID -o OUT", "convert a configuration to another format"},
    {"validate", "validate FILE...", "check format descriptions"},
    {"formats", "formats list | formats fetch ID",
     "the format descriptions at hand; fetch one from the server"},
};

// The arguments that COMMAND --help explains.
struct Argument
{
    // commandHelp shows only the entries whose command matches, in table order.
    const char *command;
    const char *name;
    const char *description;
};

const Argument Arguments[] = {
    {"upload", "FILE", "a configuration file (.xml) or image (.bin)"},
    {"firmware", "FILE.fw", "the firmware file"},
    {"password", "get", "read the password"},
    {"password", "set", "write the password"},
    {"password", "F", "a file holding the password, on one line"},
    {"diff", "A B", "two configuration files (.xml)"},
    {"diff", "FILE", "a configuration file (.xml), compared with the device's configuration"},
    {"convert", "IN", "the configuration file to convert (.xml)"},
    {"convert", "ID", "the id of the format to convert to"},
    {"convert", "OUT", "the file to write (.xml or .bin)"},
    {"validate", "FILE", "a format description (.xml), checked as the window would load it"},
    {"formats", "list", "the format descriptions found, with their files"},
    {"formats", "fetch ID", "fetches the description of ID from the format server"},
};

// Two columns: the left one 30 characters wide, or a line of its own when longer.
QString helpRow(const QString &left, const QString &right, int width)
{
    // A left text shorter than width is padded to it. Otherwise the right text starts on a new
    // line indented by width + 2, which lines it up after the two leading spaces. For example,
    // width 24 and a 30-character synopsis give the synopsis, a newline and 26 spaces before the
    // description. A left text of exactly width characters also moves down, since it would touch
    // the right text.
    const QString column = left.size() < width ? left.leftJustified(width)
                                               : left + QLatin1Char('\n') + QString(width + 2, QLatin1Char(' '));
    return QStringLiteral("  ") + column + right + QLatin1Char('\n');
}

QString commandsHelp()
{
    QString text = QStringLiteral("Commands:\n");
    for (const CommandLine &c : CommandLines)
        text += helpRow(QLatin1String(c.synopsis), QLatin1String(c.summary), 30);
    return text;
}

// Which options each command takes besides the global ones.
bool optionAllowed(const QString &command, const QString &option)
{
    // Keyed by the option's long name. Options missing from this table go with every command, and
    // listed ones only with the commands named. optionAllowed(QString(), name) is therefore true
    // only for an unlisted option, and commandHelp uses that to find the global ones.
    static const QHash<QString, QStringList> allowed = {
        {QStringLiteral("output"), {QStringLiteral("download"), QStringLiteral("convert")}},
        {QStringLiteral("convert"), {QStringLiteral("upload")}},
        {QStringLiteral("no-verify"), {QStringLiteral("upload")}},
        {QStringLiteral("set"), {QStringLiteral("upload")}},
        {QStringLiteral("generate"), {QStringLiteral("password")}},
        {QStringLiteral("password-file"), {QStringLiteral("password")}},
        {QStringLiteral("to"), {QStringLiteral("convert")}},
        {QStringLiteral("device"), {QStringLiteral("diff")}},
        {QStringLiteral("use-backup"), {QStringLiteral("upload"), QStringLiteral("diff"), QStringLiteral("convert")}},
    };
    // For example, ("download", "to") gives false, while ("download", "json") gives true because
    // json is not listed.
    const auto it = allowed.constFind(option);
    return it == allowed.cend() || it->contains(command);
}

// all() gives the options in the order --help shows them. The last of each option's names is its
// long name, as in {"p", "port"}, and both the allowed table and the "does not go with" message
// use that name.
struct Options
{
    QCommandLineOption port{{QStringLiteral("p"), QStringLiteral("port")},
                            QStringLiteral("Device link: auto, hid or a serial port (default: the window's link setting)."),
                            QStringLiteral("auto|hid|port")};
    QCommandLineOption formats{QStringLiteral("formats"),
                               QStringLiteral("More format folders, searched after confxml/ (repeatable)."),
                               QStringLiteral("dir")};
    QCommandLineOption server{QStringLiteral("server"),
                              QStringLiteral("Format server (default: the Network/FormatServer setting)."),
                              QStringLiteral("url")};
    QCommandLineOption json{QStringLiteral("json"), QStringLiteral("One JSON object on standard output.")};
    QCommandLineOption quiet{{QStringLiteral("q"), QStringLiteral("quiet")},
                             QStringLiteral("No progress and no diagnostics on standard error.")};
    // The default "auto" makes parser.value return "auto" when --progress is not given.
    QCommandLineOption progress{QStringLiteral("progress"), QStringLiteral("Progress on standard error."),
                                QStringLiteral("auto|bar|plain|json|none"), QStringLiteral("auto")};
    QCommandLineOption log{QStringLiteral("log"), QStringLiteral("Append one JSON line per device command."),
                           QStringLiteral("file")};
    QCommandLineOption output{{QStringLiteral("o"), QStringLiteral("output")},
                              QStringLiteral("download, convert: the file to write (.xml or .bin)."),
                              QStringLiteral("file")};
    QCommandLineOption convert{QStringLiteral("convert"),
                               QStringLiteral("upload: convert to the device's variant of the format.")};
    QCommandLineOption noVerify{QStringLiteral("no-verify"), QStringLiteral("upload: do not read back.")};
    QCommandLineOption set{QStringLiteral("set"), QStringLiteral("upload: change a value first (repeatable)."),
                           QStringLiteral("name=value")};
    QCommandLineOption generate{QStringLiteral("generate"),
                                QStringLiteral("password set: a new random password, printed.")};
    QCommandLineOption passwordFile{QStringLiteral("password-file"),
                                    QStringLiteral("password set: the password, read from a file."),
                                    QStringLiteral("file")};
    QCommandLineOption to{QStringLiteral("to"), QStringLiteral("convert: the target format id."),
                          QStringLiteral("id")};
    QCommandLineOption device{QStringLiteral("device"), QStringLiteral("diff: compare with the device.")};
    QCommandLineOption useBackup{QStringLiteral("use-backup"),
                                 QStringLiteral("upload, diff, convert: read a damaged configuration file from its "
                                                "backup copy (FILE.bak); without it the command fails.")};

    QList<QCommandLineOption> all() const
    {
        return {port, formats, server, json, quiet, progress, log, output, convert, noVerify, set,
                generate, passwordFile, to, device, useBackup};
    }
};

// A one-letter name gets "-" and a longer one gets "--", so {"o", "output"} becomes "-o,
// --output".
QString optionNames(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    return names.join(QStringLiteral(", "));
}

QString optionSyntax(const QCommandLineOption &option)
{
    const QString value = option.valueName();
    return optionNames(option) + (value.isEmpty() ? QString() : QStringLiteral(" <%1>").arg(value));
}

// COMMAND --help: its usage, what it does, its arguments and its own
// options; empty for an unknown command.
QString commandHelp(const QString &command, const Options &o)
{
    // Gathers a usage line and a summary from every matching entry. The first usage line starts
    // with "Usage: ", and each later one starts with seven spaces to line up under it. For
    // example, "read the device password" becomes "Read the device password.".
    QString usage;
    QString summary;
    for (const CommandLine &c : CommandLines) {
        if (command != QLatin1String(c.command))
            continue;
        usage += (usage.isEmpty() ? QStringLiteral("Usage: ") : QStringLiteral("       "))
            + QStringLiteral("korvana-cli [options] ") + QLatin1String(c.synopsis) + QLatin1Char('\n');
        const QString s = QLatin1String(c.summary);
        summary += s.left(1).toUpper() + s.mid(1) + QStringLiteral(".\n");
    }
    // An unknown command gives an empty string, and main then prints the full help.
    if (usage.isEmpty())
        return QString();
    QString text = usage + QLatin1Char('\n') + summary;
    QString arguments;
    for (const Argument &a : Arguments) {
        if (command == QLatin1String(a.command))
            arguments += helpRow(QLatin1String(a.name), QLatin1String(a.description), 24);
    }
    if (!arguments.isEmpty())
        text += QStringLiteral("\nArguments:\n") + arguments;
    QString options;
    QStringList everyCommand;
    // Global options are listed by name only. A command's own options get their syntax and the
    // description text after the first ": ". For example, "upload: do not read back." becomes "do
    // not read back.".
    for (const QCommandLineOption &option : o.all()) {
        const QString name = option.names().last();
        if (optionAllowed(QString(), name)) // no command's own
            everyCommand << optionNames(option);
        else if (optionAllowed(command, name))
            options += helpRow(optionSyntax(option), option.description().section(QStringLiteral(": "), 1), 24);
    }
    if (!options.isEmpty())
        text += QStringLiteral("\nOptions:\n") + options;
    return text + QStringLiteral("\nOptions of every command: %1.\nSee korvana-cli --help for them and for the exit codes.\n")
                      .arg(everyCommand.join(QStringLiteral("; ")));
}

// Appends a pointer to --help, uses exit code 2, and returns whatever out.finish returns, which
// main then returns.
int usageError(Output &out, const QString &message)
{
    return out.finish(Outcome::fail(ExitUsage, QStringLiteral("usage"),
                                    message + QStringLiteral(" (see korvana-cli --help)")));
}

} // namespace

// The scan looks at raw argv because the parser needs the application to exist first.
// QT_QPA_PLATFORM has to be set before the QApplication is constructed, or the offscreen platform
// would not be used.
int main(int argc, char *argv[])
{
    // The tree, needed only by validate, is a widget: that command alone gets
    // a widget application, on the offscreen platform so it needs no display.
    bool validating = false;
    for (int i = 1; i < argc && !validating; ++i)
        validating = qstrcmp(argv[i], "validate") == 0;
    if (validating)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app(validating ? new QApplication(argc, argv)
                                                     : new QCoreApplication(argc, argv));
    // The default QSettings constructed below uses these names to find its store.
    QCoreApplication::setOrganizationName(QStringLiteral("Korvana"));
    QCoreApplication::setApplicationName(QStringLiteral("Device-Configurator"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Korvana device configurator, command line.\n\n")
                                     + commandsHelp() + QLatin1Char('\n') + exitCodeTable());
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const Options o;
    parser.addOptions(o.all());
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("One of the commands below."));

    // parse() is used instead of process() because process() would print and exit on its own. This
    // way every error goes through Output, including as JSON.
    const bool parsed = parser.parse(QCoreApplication::arguments());
    // Help is checked only after a successful parse. "korvana-cli diff --help" prints diff's help.
    // With no command, or an unknown one, the full help is printed, and either way the exit code
    // is 0.
    if (parsed && parser.isSet(help)) {
        // After a command: that command's help.
        const QStringList words = parser.positionalArguments();
        const QString text = words.isEmpty() ? QString() : commandHelp(words.first(), o);
        std::fputs((text.isEmpty() ? parser.helpText() : text).toLocal8Bit().constData(), stdout);
        return ExitOk;
    }
    if (parsed && parser.isSet(version)) {
        std::printf("korvana-cli %s\n", PROJECT_VERSION);
        return ExitOk;
    }
    Output out;
    // Even a command line that does not parse answers in JSON when asked to.
    out.json = parsed ? parser.isSet(o.json) : QCoreApplication::arguments().contains(QStringLiteral("--json"));
    // --quiet counts only when the line parsed. A parse failure is still reported on standard
    // error.
    out.claimStdout(parsed && parser.isSet(o.quiet));
    if (!parsed)
        return usageError(out, parser.errorText());

    QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return usageError(out, QStringLiteral("No command given."));
    Request request;
    request.command = args.takeFirst();
    request.args = args;
    out.command = request.command;
    // An option given with a command it does not belong to is rejected before anything runs. For
    // example, "download --to x" gives "--to does not go with download." and exit 2.
    for (const QCommandLineOption &option : o.all()) {
        if (parser.isSet(option) && !optionAllowed(request.command, option.names().last()))
            return usageError(out, QStringLiteral("--%1 does not go with %2.").arg(option.names().last(), request.command));
    }

    Progress::Mode mode = Progress::Auto;
    if (!Progress::parseMode(parser.value(o.progress), &mode))
        return usageError(out, QStringLiteral("--progress takes auto, bar, plain, json or none."));
    // --quiet overrides any --progress mode and sets it to None.
    Progress progress(out.quiet ? Progress::None : mode);

    QSettings settings;
    // Without --port, the link stored in the settings is used.
    request.port = parser.isSet(o.port) ? parser.value(o.port) : storedLink(settings);
    request.logFile = parser.value(o.log);
    request.outputFile = parser.value(o.output);
    request.to = parser.value(o.to);
    request.sets = parser.values(o.set);
    request.passwordFile = parser.value(o.passwordFile);
    request.generate = parser.isSet(o.generate);
    request.convert = parser.isSet(o.convert);
    // Read-back is on unless --no-verify is given.
    request.verify = !parser.isSet(o.noVerify);
    request.fromDevice = parser.isSet(o.device);
    request.useBackup = parser.isSet(o.useBackup);
    // indexOf returns -1 when there is no "=" and 0 for an empty name like "=5", and both are
    // rejected. "a=" is accepted, with an empty value.
    for (const QString &set : request.sets) {
        if (set.indexOf(QLatin1Char('=')) <= 0)
            return usageError(out, QStringLiteral("--set takes NAME=VALUE, not '%1'.").arg(set));
    }

    // Extra folders come right after the working directory's confxml/.
    FormatStore store;
    // The --formats folders are inserted after the first stored folder, in the order given. For
    // example, [confxml/, X] with --formats A --formats B becomes [confxml/, A, B, X].
    QStringList folders = store.folders();
    folders = folders.mid(0, 1) + parser.values(o.formats) + folders.mid(1);
    store.setFolders(folders);
    if (parser.isSet(o.server)) {
        // A URL without a host is rejected. For example, "localhost:8080" parses with "localhost"
        // as its scheme and an empty host.
        const QUrl server(parser.value(o.server), QUrl::StrictMode);
        if (!server.isValid() || server.host().isEmpty())
            return usageError(out, QStringLiteral("--server takes a URL such as http://host:8080."));
        store.setServer(server);
    }

    // The handlers are installed only after every argument check has passed, right before a
    // command runs, so the interrupt flag covers that command's work.
    installInterruptHandler();
    installPortListOverride();
    // validate gets only its file arguments and the output, without Cli, progress or the format
    // store. Its outcome still goes through out.finish.
    if (request.command == QLatin1String("validate"))
        return out.finish(validateFiles(request.args, out));
    // Every other command goes to Cli, together with the request, output, progress and format
    // store built above. The value run returns is the process's exit code.
    return Cli(request, out, progress, store).run();
}
