#pragma once

// Runs a korvana-conf program as its own process, with the window probe
// loaded (see tests/probe), on the offscreen platform and with its own
// home, configuration and data folders, so that nothing of the user's is
// read or written. The test talks to it through the probe's lines.

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

class ProbedProgram
{
public:
    // Variables that decide the language; the test sets the ones it wants.
    static QStringList localeVariables()
    {
        return {QStringLiteral("LANGUAGE"), QStringLiteral("LC_ALL"), QStringLiteral("LC_MESSAGES"),
                QStringLiteral("LANG")};
    }

    ProbedProgram()
    {
        m_env = QProcessEnvironment::systemEnvironment();
        for (const QString &name : localeVariables())
            m_env.remove(name);
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(KORVANA_PROBE_PLUGIN_PATH));
        m_env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("korvanaprobe"));
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
        // No system data folders: installed files are found only where the
        // program itself looks for them.
        m_env.insert(QStringLiteral("XDG_DATA_DIRS"), m_home.filePath(QStringLiteral("no-system-data")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
    }

    ~ProbedProgram()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    QProcessEnvironment &environment() { return m_env; }
    QString home() const { return m_home.path(); }
    QProcess &process() { return m_process; }

    // The program's settings file, as QSettings finds it under this home.
    QString settingsFile() const
    {
        return m_home.filePath(QStringLiteral(".config/Korvana/Device-Configurator.conf"));
    }

    bool start(const QString &program, const QStringList &arguments, const QString &workingDir)
    {
        m_process.setProcessEnvironment(m_env);
        m_process.setWorkingDirectory(workingDir);
        m_process.start(program, arguments);
        return m_process.waitForStarted(20000);
    }

    // The next line of standard output (without its line end); empty when the
    // program ends or says nothing for long.
    QString nextLine()
    {
        QDeadlineTimer deadline(30000);
        while (!m_process.canReadLine() && !deadline.hasExpired()) {
            if (!m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))
                && m_process.state() == QProcess::NotRunning)
                break;
        }
        if (!m_process.canReadLine())
            return QString();
        QString line = QString::fromUtf8(m_process.readLine());
        line.chop(1);
        return line;
    }

    // The next line the probe wrote, split into its fields (without "probe");
    // other output is skipped but kept in output().
    QStringList nextProbeLine()
    {
        for (;;) {
            const QString line = nextLine();
            if (line.isEmpty() && m_process.state() == QProcess::NotRunning && !m_process.canReadLine())
                return {};
            if (line.startsWith(QLatin1String("probe\t")))
                return line.mid(6).split(QLatin1Char('\t'));
            m_output << line;
        }
    }

    // Sends a command and returns the probe's lines up to its "end", with
    // the message boxes reported meanwhile.
    QList<QStringList> ask(const QString &command)
    {
        m_process.write(command.toUtf8() + '\n');
        QList<QStringList> lines;
        for (QStringList line = nextProbeLine(); !line.isEmpty() && line.first() != QLatin1String("end");
             line = nextProbeLine())
            lines << line;
        return lines;
    }

    // Closes the main window (the probe answers the exit question) and
    // waits for the program to end; its exit code, or -1.
    int close(QList<QStringList> *boxes = nullptr)
    {
        const QList<QStringList> lines = ask(QStringLiteral("close"));
        if (boxes)
            *boxes = lines;
        if (!m_process.waitForFinished(30000))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // Standard output lines that did not come from the probe.
    QStringList output() const { return m_output; }

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    QProcess m_process;
    QStringList m_output;
};
