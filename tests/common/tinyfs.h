#ifndef KORVANA_TINYFS_H
#define KORVANA_TINYFS_H

// Running one test function again on a really full file system.

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

// Runs the named test function of this executable again inside a private
// mount namespace with a tiny tmpfs mounted at `dir`, passing the directory in
// KORVANA_FULL_DIR; skips the test where mounting is not allowed. A test
// function checks fullFsDir() first: when it is set, this is the inner run.
inline QString fullFsDir() { return qEnvironmentVariable("KORVANA_FULL_DIR"); }

inline void runOnTinyFs(const char *function, const QString &dir, const QString &size = QStringLiteral("16k"))
{
    const QString mount = QStringLiteral("mount -t tmpfs -o size=%1 tmpfs '%2'").arg(size, dir);
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), mount});
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("cannot mount a tmpfs in a private mount namespace here");

    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANA_FULL_DIR"), dir);
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                 mount + QStringLiteral(" && exec \"$0\" \"$1\""),
                 QCoreApplication::applicationFilePath(), QString::fromLatin1(function)});
    QVERIFY(inner.waitForFinished(120000));
    const QByteArray output = inner.readAll();
    QVERIFY2(inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0, output.constData());
    // The inner run must really have run the function, not skipped it.
    const QByteArray passed = "::" + QByteArray(function) + "()";
    QVERIFY2(output.contains("PASS   :") && output.contains(passed) && !output.contains("SKIP   :"),
             output.constData());
}

// Writes `file` until the file system holding it takes not one byte more.
inline void fillFileSystem(const QString &file)
{
    QFile filler(file);
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    while (filler.write("f", 1) == 1) {
    }
}

// Makes `name` a device that takes no byte, like /dev/full: a node of its
// own where this process may make one, so that a program that replaced the
// node by a file would replace this one and never the system's; else a link
// to /dev/full, which a process that cannot make nodes cannot replace either.
inline bool makeFullDevice(const QString &name)
{
    if (::mknod(QFile::encodeName(name).constData(), S_IFCHR | 0666, makedev(1, 7)) == 0)
        return true;
    return QFileInfo::exists(QStringLiteral("/dev/full")) && QFile::link(QStringLiteral("/dev/full"), name);
}

#endif
