/*
 * Sends a command's result to a private copy of the original standard output, while the process's
 * own fd 1 is pointed at standard error or /dev/null. claimStdout makes that copy into m_out; line
 * and finish write through m_out, and note writes to stderr. Callers fill command and result and
 * may call setDevice, whose object finish embeds. finish comes last: in JSON mode it prints the
 * single result object, in human mode at most an error line, and it returns the exit code.
 */
#include "output.h"

#include "console.h"
#include "device.h"

#include <QJsonDocument>

#include <fcntl.h>
#include <unistd.h>

// The fflush must come before the dup/dup2 pair: text still buffered in stdio would otherwise be
// written later to the redirected fd 1 instead of the real standard output.
void Output::claimStdout(bool beQuiet)
{
    quiet = beQuiet;
    setConsoleMode(quiet ? ConsoleMode::Silent : ConsoleMode::AllToStderr);
    std::fflush(stdout);
    // If dup fails, fd 1 is left as it is and m_out stays stdout, so results still reach the
    // original standard output.
    const int result = ::dup(STDOUT_FILENO);
    if (result < 0)
        return;
    // A library line printed straight to the process's standard output must
    // not mix with the result: from now on fd 1 is standard error (or nothing).
    const int sink = quiet ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : STDERR_FILENO;
    if (sink >= 0)
        ::dup2(sink, STDOUT_FILENO);
    // The /dev/null descriptor is only needed until dup2 has copied it; STDERR_FILENO must stay
    // open, hence the quiet check.
    if (quiet && sink >= 0)
        ::close(sink);
    ::fcntl(result, F_SETFD, FD_CLOEXEC);
    // m_out is replaced only when fdopen succeeds.
    if (FILE *out = ::fdopen(result, "w"))
        m_out = out;
}

void Output::line(const QString &text)
{
    // In JSON mode the human lines are dropped; the same data travels in result instead.
    if (json)
        return;
    std::fputs(text.toLocal8Bit().constData(), m_out);
    std::fputc('\n', m_out);
    // Flushing each line makes it appear as produced, even when standard output is a pipe or file.
    std::fflush(m_out);
}

void Output::note(const QString &text)
{
    if (json || quiet)
        return;
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void Output::setDevice(const QString &port, const Device &device)
{
    m_port = port;
    // The link is "hid" only for the exact port text "HID"; any other port counts as serial. uuid
    // is JSON null when the device has none.
    m_device = QJsonObject{
        {QStringLiteral("port"), port},
        {QStringLiteral("link"), port == QLatin1String("HID") ? QStringLiteral("hid") : QStringLiteral("serial")},
        {QStringLiteral("hardwareId"), device.hardwareId},
        {QStringLiteral("softwareId"), device.softwareId},
        {QStringLiteral("softwareVersion"), device.softwareVersion},
        {QStringLiteral("serialNo"), device.serialNo},
        {QStringLiteral("uuid"), device.hasUuid ? QJsonValue(device.uuid) : QJsonValue()},
    };
}

int Output::finish(const Outcome &outcome)
{
    // The object always carries the same seven keys: "command", "device" and "error" become null
    // when empty or on success, so a successful run prints "error":null and "ok":true with
    // outcome.exit as "exit".
    if (json) {
        QJsonObject error;
        if (!outcome.isOk()) {
            error.insert(QStringLiteral("code"), outcome.code);
            error.insert(QStringLiteral("message"), outcome.message);
        }
        const QJsonObject object{
            {QStringLiteral("schema"), QStringLiteral("korvana-cli/1")},
            {QStringLiteral("command"), command.isEmpty() ? QJsonValue() : QJsonValue(command)},
            {QStringLiteral("ok"), outcome.isOk()},
            {QStringLiteral("exit"), outcome.exit},
            {QStringLiteral("device"), m_device.isEmpty() ? QJsonValue() : QJsonValue(m_device)},
            {QStringLiteral("result"), result},
            {QStringLiteral("error"), outcome.isOk() ? QJsonValue() : QJsonValue(error)},
        };
        std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), m_out);
        std::fputc('\n', m_out);
    } else if (!outcome.isOk() && outcome.exit != ExitDiffers && !outcome.message.isEmpty()) {
        // The reason for a failing exit code is shown even with -q; found
        // differences are the result itself.
        std::fprintf(stderr, "korvana-cli: %s\n", outcome.message.toLocal8Bit().constData());
    }
    // Both streams are flushed so nothing stays buffered once the exit code is handed back.
    std::fflush(m_out);
    std::fflush(stderr);
    return outcome.exit;
}
