#include "probedprogram.h"
#include "processes.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// cmake --install into a temporary DESTDIR with the /usr prefix, and the
// Debian package cpack makes: what they hold, the validators' verdicts on
// the desktop files, and the installed program started away from the
// source tree.
class tst_Install : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installedFiles_data();
    void installedFiles();
    void nothingOutsideItsPlaces();
    void packageHoldsTheInstall();
    void packageControl();
    void validators_data();
    void validators();
    void installedProgramOpensSampleByName();
    void installedDemo();

private:
    // The install used the /usr prefix inside DESTDIR, so "bin/korvana-conf" maps to
    // <m_dest>/usr/bin/korvana-conf.
    QString installed(const QString &path) const { return m_dest.filePath(QStringLiteral("usr/") + path); }
    QStringList installedList() const;

    // m_dest is the DESTDIR tree, m_packageDir receives cpack's output, and m_package holds the
    // path of the one .deb found there.
    QTemporaryDir m_dest;
    QTemporaryDir m_packageDir;
    QString m_package;
};

namespace {

// Runs a tool to its end; false when it failed (the reason then goes to the
// test log).
bool run(const QString &program, const QStringList &arguments, QString *output = nullptr,
         const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // The call fails on a timeout after 180 seconds, a crash or a nonzero exit code. Both output
    // streams then go to the log, and *output is left untouched.
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning("%s %s failed:\n%s%s", qPrintable(program), qPrintable(arguments.join(' ')),
                 process.readAllStandardOutput().constData(), process.readAllStandardError().constData());
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

QByteArray readFile(const QString &name)
{
    QFile f(name);
    // A file that cannot be opened reads as empty, so later checks on its contents fail instead of
    // crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The application id is defined by the build and names the desktop entry, the metainfo file and
// the icons.
const QString appId = QStringLiteral(KORVANA_APP_ID);

} // namespace

QStringList tst_Install::installedList() const
{
    QStringList files;
    // Paths are made relative to the DESTDIR root, for example "usr/bin/korvana-conf", which is
    // the form the package listing is reduced to.
    const QString root = m_dest.path() + QLatin1Char('/');
    QDirIterator it(m_dest.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size());
    // Sorting makes the comparison with the package listing independent of directory traversal
    // order.
    files.sort();
    return files;
}

void tst_Install::initTestCase()
{
    QVERIFY(m_dest.isValid() && m_packageDir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DESTDIR places the /usr tree inside the temporary folder, so the host system is not touched.
    env.insert(QStringLiteral("DESTDIR"), m_dest.path());
    QVERIFY(run(QStringLiteral(KORVANA_CMAKE),
                {QStringLiteral("--install"), QStringLiteral(KORVANA_BINARY_DIR), QStringLiteral("--prefix"),
                 QStringLiteral("/usr")},
                nullptr, env));
    QVERIFY(run(QStringLiteral(KORVANA_CPACK),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 QStringLiteral(KORVANA_BINARY_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), m_packageDir.path()}));
    const QStringList packages = QDir(m_packageDir.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    // Exactly one package is required so that m_package is unambiguous.
    QCOMPARE(packages.size(), 1);
    m_package = m_packageDir.filePath(packages.first());
}

void tst_Install::installedFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");
    QTest::newRow("program") << "bin/korvana-conf" << true;
    QTest::newRow("simulator") << "libexec/korvana-conf/korvana-devsim" << true;
    QTest::newRow("format v3") << "share/korvana-conf/confxml/KRC-200_v3.xml" << false;
    QTest::newRow("format v4") << "share/korvana-conf/confxml/KRC-200_v4.xml" << false;
    QTest::newRow("sample configuration") << "share/korvana-conf/sample-config.xml" << false;
    QTest::newRow("demo image") << "share/korvana-conf/sample-config.bin" << false;
    QTest::newRow("demo firmware") << "share/korvana-conf/KRC-200-HW2-demo.fw" << false;
    QTest::newRow("udev rules") << "lib/udev/rules.d/70-korvana-conf.rules" << false;
    QTest::newRow("desktop entry") << "share/applications/" + appId + ".desktop" << false;
    QTest::newRow("metainfo") << "share/metainfo/" + appId + ".metainfo.xml" << false;
    QTest::newRow("icon svg") << "share/icons/hicolor/scalable/apps/" + appId + ".svg" << false;
    // Both %1 placeholders take the size, so row "icon 48" checks
    // share/icons/hicolor/48x48/apps/<id>.png.
    for (int size : {48, 128, 256})
        QTest::addRow("icon %d", size) << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(appId)
                                       << false;
}

void tst_Install::installedFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo info(installed(path));
    QVERIFY2(info.isFile() && info.size() > 0, qPrintable(path));
    // The executable bit must match exactly: programs need it, and data files must not have it.
    QCOMPARE(info.isExecutable(), executable);
    if (path.endsWith(QLatin1String(".png"))) {
        // A PNG of the size its folder names.
        const QByteArray png = readFile(info.filePath());
        QVERIFY(png.startsWith("\x89PNG"));
        // Section 3 of "share/icons/hicolor/48x48/apps/…" is "48x48", and the part before 'x'
        // gives 48.
        const int size = path.section('/', 3, 3).section('x', 0, 0).toInt();
        // A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte
        // type. Width therefore sits at byte 16 and height at byte 20, both big-endian.
        QCOMPARE(qFromBigEndian<quint32>(png.constData() + 16), quint32(size));
        QCOMPARE(qFromBigEndian<quint32>(png.constData() + 20), quint32(size));
    }
}

void tst_Install::nothingOutsideItsPlaces()
{
    // No build leftovers (libraries, headers, test programs) and no program
    // but the user's in bin/.
    static const QStringList places = {
        "usr/bin/", "usr/libexec/korvana-conf/", "usr/share/korvana-conf/", "usr/share/applications/",
        "usr/share/metainfo/", "usr/share/icons/hicolor/", "usr/lib/udev/rules.d/"};
    const QStringList files = installedList();
    // Fourteen is the number of rows in installedFiles_data: eleven named files plus three PNG
    // icons.
    QVERIFY(files.size() >= 14);
    for (const QString &file : files) {
        const bool placed = std::any_of(places.begin(), places.end(),
                                        [&](const QString &place) { return file.startsWith(place); });
        QVERIFY2(placed, qPrintable(file));
        // The simulator belongs in libexec; a copy in bin/ would still pass the placement check,
        // so it is excluded here.
        QVERIFY2(!file.startsWith(QLatin1String("usr/bin/korvana-devsim")), qPrintable(file));
    }
}

void tst_Install::packageHoldsTheInstall()
{
    QString contents;
    QVERIFY(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_package}, &contents));
    QStringList files;
    // dpkg-deb -c lists entries in tar's long form. Directory lines start with 'd', and the last
    // space-separated field is the path, such as "./usr/bin/korvana-conf".
    for (const QString &line : contents.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1Char('d')))
            files << line.section(QLatin1Char(' '), -1).mid(2); // "./usr/..." -> "usr/..."
    files.sort();
    // Equality means the package holds exactly the installed files, with nothing extra and nothing
    // missing.
    QCOMPARE(files, installedList());
}

void tst_Install::packageControl()
{
    QString depends;
    QVERIFY(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_package, QStringLiteral("Depends")}, &depends));
    // Found by dpkg-shlibdeps from the programs' libraries.
    for (const char *library : {"libqt6widgets6", "libqt6serialport6", "libhidapi-hidraw0", "libc6", "qt6-qpa-plugins"})
        QVERIFY2(depends.contains(QLatin1String(library)), qPrintable(depends));
    QString recommends;
    QVERIFY(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_package, QStringLiteral("Recommends")}, &recommends));
    // dpkg-deb -f ends the value with a newline, so it is trimmed before the comparison.
    QCOMPARE(recommends.trimmed(), QStringLiteral("qt6-translations-l10n"));

    // The maintainer scripts re-trigger udev only where it runs.
    QTemporaryDir control;
    // -e extracts the control area, where the maintainer scripts live, into the temporary folder.
    QVERIFY(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), m_package, control.path()}));
    for (const char *script : {"postinst", "postrm"}) {
        const QFileInfo info(control.filePath(QLatin1String(script)));
        QVERIFY2(info.isExecutable(), script);
        const QByteArray text = readFile(info.filePath());
        QVERIFY(text.contains("[ -e /run/udev/control ]"));
        QVERIFY(text.contains("--subsystem-match=hidraw --subsystem-match=tty"));
        // sh -n only parses the script, catching syntax errors without running the udev commands.
        QVERIFY(run(QStringLiteral("sh"), {QStringLiteral("-n"), info.filePath()}));
    }
}

void tst_Install::validators_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");
    QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList() << "share/applications/" + appId + ".desktop";
    QTest::newRow("metainfo") << "appstreamcli" << QStringList{"validate", "--no-net"}
                              << "share/metainfo/" + appId + ".metainfo.xml";
}

void tst_Install::validators()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    const QString program = QStandardPaths::findExecutable(tool);
    // A missing validator skips the row instead of failing it.
    if (program.isEmpty())
        QSKIP(qPrintable(tool + " is not installed (tools/deps.sh installs it)"));
    QProcess process;
    process.start(program, arguments << installed(file));
    QVERIFY(process.waitForFinished(60000));
    const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
    // The tool's combined output becomes the failure message.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, output.constData());
    // desktop-file-validate says nothing at all unless something is wrong.
    if (tool == QLatin1String("desktop-file-validate"))
        QVERIFY2(output.trimmed().isEmpty(), output.constData());
}

void tst_Install::installedProgramOpensSampleByName()
{
    // Started from an empty folder in Russian: the sample configuration's
    // format is found in the installed share folder, the translation in the program.
    ProbedProgram program;
    // LANGUAGE is set alongside LANG so that both variables Qt may consult for the UI language
    // point to Russian.
    program.environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("ru"));
    program.environment().insert(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));
    QTemporaryDir elsewhere;
    QVERIFY(program.start(installed(QStringLiteral("bin/korvana-conf")),
                          {installed(QStringLiteral("share/korvana-conf/sample-config.xml"))}, elsewhere.path()));
    // Only the tree's answer: no message box came first.
    QStringList answer;
    // Each answer line arrives as a list of fields and is joined with spaces, so a box reported
    // before the tree would appear as an extra line.
    for (const QStringList &line : program.ask(QStringLiteral("tree")))
        answer << line.join(QLatin1Char(' '));
    QCOMPARE(answer.join(QLatin1Char('\n')), QStringLiteral("tree KRC-200 relay controller"));
    const QList<QStringList> menus = program.ask(QStringLiteral("menus"));
    // QList::value returns an empty default when out of range, so a missing menu fails the
    // comparison instead of crashing.
    QCOMPARE(menus.value(0).value(1), QStringLiteral("&Файл"));
    // close() returns the exit code, and a clean shutdown is expected.
    QCOMPARE(program.close(), 0);
    // Nothing was fetched or written beside the settings.
    QVERIFY(QDir(elsewhere.path()).isEmpty());
}

void tst_Install::installedDemo()
{
    ProbedProgram program;
    QTemporaryDir elsewhere;
    QVERIFY(program.start(installed(QStringLiteral("bin/korvana-conf")), {QStringLiteral("--demo")}, elsewhere.path()));
    // The first line the program prints must announce the demo device and its /dev path.
    const QString line = program.nextLine();
    QVERIFY2(line.startsWith(QLatin1String("Demo device KRC-200-HW2 on /dev/")), qPrintable(line));

    // Its simulator is the installed one, holding the installed image.
    const QList<qint64> children = processes::childrenOf(program.process().processId());
    // The demo is expected to start exactly one child process, which is taken to be the simulator.
    QCOMPARE(children.size(), 1);
    const qint64 simulator = children.first();
    // /proc/<pid>/exe links to the running executable. Canonical paths on both sides resolve
    // symlinks and the temporary folder's path.
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(simulator)).canonicalFilePath(),
             QFileInfo(installed(QStringLiteral("libexec/korvana-conf/korvana-devsim"))).canonicalFilePath());
    // /proc/<pid>/cmdline holds the arguments separated by NUL bytes.
    const QList<QByteArray> arguments = readFile(QStringLiteral("/proc/%1/cmdline").arg(simulator)).split('\0');
    const qsizetype image = arguments.indexOf("--image");
    // Index 0 is the program itself and indexOf gives -1 when the option is absent, so only a
    // positive index counts.
    QVERIFY(image > 0);
    // If "--image" is the last argument, value() yields an empty path and the comparison fails.
    QCOMPARE(QFileInfo(QString::fromLocal8Bit(arguments.value(image + 1))).canonicalFilePath(),
             QFileInfo(installed(QStringLiteral("share/korvana-conf/sample-config.bin"))).canonicalFilePath());
    QCOMPARE(program.close(), 0);
}

QTEST_GUILESS_MAIN(tst_Install)
#include "tst_install.moc"
