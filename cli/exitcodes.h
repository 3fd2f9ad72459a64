#ifndef KORVANA_CLI_EXITCODES_H
#define KORVANA_CLI_EXITCODES_H

#include <QString>

// The tool's exit codes; scripts and production lines depend on them.
enum ExitCode {
    ExitOk = 0,           // done, identical, valid
    ExitDiffers = 1,      // differences, or validation errors
    ExitUsage = 2,
    ExitFile = 3,         // file error or format description missing
    ExitNoDevice = 4,     // no device, or several for "auto"
    ExitPort = 5,         // port or permission error
    ExitProtocol = 6,
    ExitIncompatible = 7, // another device or another variant of its format
    ExitVerify = 8,       // read-back differs from what was written
    ExitInterrupted = 130
};

// The outcome of a command: its exit code and, unless it succeeded, a short
// machine-readable code ("no-device", "verify-mismatch", ...) and a message.
struct Outcome
{
    int exit = ExitOk;
    QString code;
    QString message;

    static Outcome ok() { return Outcome(); }
    static Outcome fail(int exit, const QString &code, const QString &message)
    {
        return Outcome{exit, code, message};
    }
    static Outcome interrupted()
    {
        return Outcome{ExitInterrupted, QStringLiteral("interrupted"), QStringLiteral("Interrupted.")};
    }
    bool isOk() const { return exit == ExitOk; }
};

// The exit-code table as --help shows it.
inline QString exitCodeTable()
{
    return QStringLiteral(
        "Exit codes:\n"
        "  0    done, identical, valid\n"
        "  1    differences (diff) or validation errors (validate)\n"
        "  2    usage error\n"
        "  3    file error or format description missing\n"
        "  4    no device (or several for auto)\n"
        "  5    port or permission error\n"
        "  6    protocol error\n"
        "  7    incompatible device or variant\n"
        "  8    verify mismatch\n"
        "  130  interrupted\n");
}

#endif
