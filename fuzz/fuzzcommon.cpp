#include "fuzzcommon.h"

#include "xmlfile.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

QTemporaryDir *scratch = nullptr;
int failFd = -1;

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

const char AllTypes[] =
    "<Format%1>"
    "<bool name='on'/>"
    "<bool name='flag' true='Yes' false='No'/>"
    "<byte name='mode' select='off|on|auto'/>"
    "<byte name='level' min='-5' max='100' suffix='%'/>"
    "<word name='w[3]' suffix='ms'/>"
    "<dword name='d' min='-100000' max='100000'/>"
    "<hhmm name='t'/>"
    "<ip name='addr'/>"
    "<float name='f' format='2' min='-10' max='10' suffix='V'/>"
    "<float name='g' format='30'/>"
    "<pad size='3'/>"
    "<string name='s' size='8'/>"
    "<string name='one' size='1'/>"
    "<string name='long' size='300'/>"
    "<struct name='relay[2]'>"
    "<byte name='mode' select='a||b'/><bool name='enabled'/><pad/>"
    "<string name='label' size='5'/>"
    "<struct name='timer'><hhmm name='on'/><hhmm name='off'/></struct>"
    "</struct>"
    "<struct name='empty'/>"
    "<file name='blob' size='40'/>"
    "<file name='tiny' size='1'/>"
    "<file name='two' size='2'/>"
    "<pad/>"
    "</Format>";

} // namespace

void fuzzSetup()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    failFd = ::dup(2);

    // Saving a configuration syncs the file to disk; in memory that costs
    // nothing, so the scratch folder goes there unless TMPDIR says otherwise.
    QString base = QDir::tempPath();
    if (qEnvironmentVariableIsEmpty("TMPDIR") && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        base = QStringLiteral("/dev/shm");
    scratch = new QTemporaryDir(base + QStringLiteral("/korvana-fuzz-XXXXXX"));
    std::atexit([] {
        delete scratch;
        scratch = nullptr;
    });
    const QByteArray home = QFile::encodeName(scratch->path());
    setenv("HOME", home.constData(), 1);
    setenv("XDG_CONFIG_HOME", home.constData(), 1);
    setenv("XDG_RUNTIME_DIR", home.constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    if (!fuzzVerbose()) {
        // The layers print a console line for nearly every input; millions of
        // them would only slow the run. libFuzzer and the sanitizers report on
        // standard error, which stays open.
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::close(null);
        }
        qInstallMessageHandler(dropMessage);
    }
}

bool fuzzVerbose()
{
    const char *verbose = std::getenv("KORVANA_FUZZ_VERBOSE");
    return verbose && *verbose && *verbose != '0';
}

QString fuzzScratchDir()
{
    return scratch ? scratch->path() : QDir::tempPath();
}

std::unique_ptr<ConfFormat> fuzzAllTypesFormat(const QString &encoding, const QString &id)
{
    const QString attributes = encoding.isEmpty() ? QString() : QStringLiteral(" encoding='%1'").arg(encoding);
    QDomDocument doc;
    if (!doc.setContent(QString::fromLatin1(AllTypes).arg(attributes)))
        fuzzFail("fixed format does not parse");
    std::unique_ptr<ConfFormat> format = ConfFormat::create(id, doc.documentElement());
    if (!format)
        fuzzFail("fixed format rejected");
    return format;
}

void fuzzResetValues(ConfFormat &format)
{
    for (ConfVar *v : format.vars) {
        v->value = 0;
        v->fvalue = 0.0f;
        v->text.clear();
        v->data.clear();
        v->dataLength = 0;
    }
}

void fuzzReparse(const QByteArray &text, QDomDocument &document)
{
    QString error;
    int line = 0;
    int column = 0;
    if (!parseXml(text, document, &error, &line, &column))
        fuzzFail("a written document does not read back",
                 QStringLiteral("%1 at %2:%3 in:\n").arg(error).arg(line).arg(column).toUtf8() + text);
}

void fuzzFail(const char *what, const QByteArray &detail)
{
    // Standard error may have been closed for the target (-close_fd_mask);
    // the copy taken at start-up still reaches the log.
    const int fd = failFd >= 0 ? failFd : 2;
    QByteArray text = QByteArray("Fuzz invariant failed: ") + what + '\n';
    if (!detail.isEmpty())
        text += detail.toPercentEncoding(" \n<>/=\"'&;:!?()[].,-_*#%") + '\n';
    if (::write(fd, text.constData(), size_t(text.size())) < 0) {
    }
    std::abort();
}

// Font configuration is loaded once by the widget targets and kept by the
// library until the process ends; it is not ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

void fuzzWriteFile(const QString &name, const QByteArray &content)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        fuzzFail("cannot write a file");
}
