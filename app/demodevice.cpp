/*
 * Runs the device simulator as a child process and reports the pseudo-terminal path it prints.
 * findSimulator and findImage locate the program and the starting image, first by fixed paths
 * relative to the executable's folder. start launches the program with the device identity, the
 * image and the baud rate as arguments, then takes its first output line as the port. m_process
 * and m_port are shared by every method: start calls stop first, so one object runs at most one
 * simulator, and stop, also run by the destructor, clears both.
 */
#include "demodevice.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

// start waits up to this long for the port line.
const int StartTimeoutMs = 10000;
// stop waits this long after terminating and again after killing, so it takes at most about 10 s.
const int StopTimeoutMs = 5000;

} // namespace

DemoDevice::DemoDevice() = default;

DemoDevice::~DemoDevice()
{
    stop();
}

QString DemoDevice::findSimulator()
{
    const QString dir = QCoreApplication::applicationDirPath();
    // The candidates are tried in this order and the first existing executable file wins; the
    // canonical path resolves the "..".
    for (const QString &candidate : {dir + QStringLiteral("/" KORVANA_BIN_TO_LIBEXEC "/korvana-devsim"),
                                     dir + QStringLiteral("/korvana-devsim"),
                                     dir + QStringLiteral("/../sim/korvana-devsim")}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return QString();
}

QString DemoDevice::findImage()
{
    // A relative name is checked against the current working directory first.
    if (QFileInfo::exists(QLatin1String(ImageFile)))
        return QLatin1String(ImageFile);
    const QString installed = QCoreApplication::applicationDirPath()
        + QStringLiteral("/" KORVANA_BIN_TO_DATA "/") + QLatin1String(ImageFile);
    return QFileInfo::exists(installed) ? installed : QLatin1String(ImageFile);
}

bool DemoDevice::start(const QString &program, const QString &imageFile, QString *error)
{
    stop();
    if (program.isEmpty()) {
        *error = QStringLiteral("can't find the korvana-devsim program next to this one");
        return false;
    }
    const QFileInfo image(imageFile);
    if (!image.isFile()) {
        *error = QStringLiteral("can't find the demo configuration '%1' (start the demo in examples/ or install korvana-conf)")
                     .arg(imageFile);
        return false;
    }

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(program);
    m_process->setArguments({QStringLiteral("--hardware-id"), QLatin1String(HardwareId),
                             QStringLiteral("--software-id"), QLatin1String(SoftwareId),
                             QStringLiteral("--version"), QLatin1String(SoftwareVersion),
                             QStringLiteral("--serial"), QLatin1String(SerialNo),
                             QStringLiteral("--image"), image.absoluteFilePath(),
                             QStringLiteral("--baud"), QString::number(Baud)});
    // The simulator's stderr goes straight to this process's stderr, while its stdout is read here
    // for the port.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Should this process die without stopping it, the simulator goes too.
    const pid_t parent = ::getpid();
    // This runs in the child before the program is executed. The parent-death signal ends the
    // simulator when this process dies, and the ppid check catches a parent that died before prctl
    // took effect.
    m_process->setChildProcessModifier([parent]() {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    });
    m_process->start(QIODevice::ReadOnly);

    // Its first line is the pseudo-terminal's path.
    QDeadlineTimer deadline(StartTimeoutMs);
    // The loop stops on a complete line, on the process ending or on the deadline. The qMax keeps
    // each wait at least 1 ms.
    while (!m_process->canReadLine() && m_process->state() != QProcess::NotRunning
           && !deadline.hasExpired())
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    const QString line = m_process->canReadLine()
        ? QString::fromLocal8Bit(m_process->readLine()).trimmed() : QString();
    if (line.isEmpty()) {
        *error = m_process->error() == QProcess::FailedToStart
            ? QStringLiteral("can't start '%1'").arg(program)
            : QStringLiteral("the device simulator did not start");
        // This ends a simulator that is still running without having printed a port, and it clears
        // m_port.
        stop();
        return false;
    }
    m_port = line;
    return true;
}

void DemoDevice::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(StopTimeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(StopTimeoutMs);
        }
    }
    // A null m_process makes isRunning false and processId 0.
    m_process.reset();
    m_port.clear();
}

bool DemoDevice::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

qint64 DemoDevice::processId() const
{
    return m_process ? m_process->processId() : 0;
}
