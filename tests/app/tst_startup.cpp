/*
 * Starts the built program as a child process through ProbedProgram and checks what it shows at
 * start: the language of its menus and of Qt's exit-question buttons, the file named on its
 * command line, and its command-line usage output. Each data function fills a table of rows, and
 * QtTest runs the matching slot once per row. The slot sets the child's environment, settings file
 * and working folder before start(), asks the running program for its menus or tree, then closes
 * it. helpWithoutDisplay does not use ProbedProgram: it runs a bare QProcess with every display
 * variable removed.
 */
#include "probedprogram.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The program as it starts: the language it chooses, and the file and options
// on its command line. Each case runs the real program with the window probe.
class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void language_data();
    void language();
    void russianMnemonicsAreDistinct();
    void commandLineFile_data();
    void commandLineFile();
    void commandLineUsage_data();
    void commandLineUsage();
    void helpWithoutDisplay_data();
    void helpWithoutDisplay();
};

namespace {

const QString program = QStringLiteral(KORVANA_BINARY_DIR "/app/korvana-conf");
const QString examples = QStringLiteral(KORVANA_SOURCE_DIR "/examples");
// Marks a column as "do not set this at all", which is not the same as an empty string. The "empty
// setting" row writes "" to the settings file, while absent skips that write, or skips the
// LANGUAGE variable.
const QString absent = QStringLiteral("<absent>");

// Reduces each menu row returned by ask("menus") to its second field, the title that is compared.
// A row with fewer than two fields gives an empty string through value() and does not throw.
QStringList menuTitles(const QList<QStringList> &menus)
{
    QStringList titles;
    for (const QStringList &menu : menus)
        titles << menu.value(1);
    return titles;
}

} // namespace

// Each row holds LANGUAGE (or absent), the value used for both LANG and LC_ALL, a settings key and
// value to write first, and whether a fixture translation sits in the working folder. Then come
// the expected menu-bar titles and the exit buttons, each joined by '|'. Rows cover the system
// locale, a stored setting that overrides it either way, an empty setting that falls back to the
// system, and the colon-separated LANGUAGE list.
void tst_Startup::language_data()
{
    QTest::addColumn<QString>("languageVar");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("settingKey");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("fileInWorkingFolder");
    QTest::addColumn<QString>("menus");
    QTest::addColumn<QString>("exitButtons");

    const QString russian = QStringLiteral("&Файл|&Устройство|&Вид");
    const QString english = QStringLiteral("&File|&Device|&View");
    const QString russianButtons = QStringLiteral("&Да|&Нет");
    const QString englishButtons = QStringLiteral("&Yes|&No");
    const QString key = QStringLiteral("General/Language");
    QTest::newRow("Russian system") << "ru" << "ru_RU.UTF-8" << key << absent << false << russian << russianButtons;
    QTest::newRow("Russian system without LANGUAGE") << absent << "ru_RU.UTF-8" << key << absent << false << russian
                                                     << russianButtons;
    QTest::newRow("English system") << absent << "en_US.UTF-8" << key << absent << false << english << englishButtons;
    QTest::newRow("setting en on a Russian system") << "ru" << "ru_RU.UTF-8" << key << "en" << false << english
                                                    << englishButtons;
    QTest::newRow("setting ru on an English system") << absent << "en_US.UTF-8" << key << "ru" << false << russian
                                                     << russianButtons;
    QTest::newRow("empty setting is the system's") << "ru" << "ru_RU.UTF-8" << key << "" << false << russian
                                                   << russianButtons;
    // The key has no section, so QSettings in IniFormat writes it under [General]. The other rows
    // use the key General/Language, which QSettings stores in a section it escapes. This row
    // checks that a plain [General] Language line with a full locale name such as ru_RU is also
    // read.
    QTest::newRow("hand-written General section") << absent << "en_US.UTF-8" << "Language" << "ru_RU" << false
                                                  << russian << russianButtons;
    // The first of the user's languages that we have a translation for.
    QTest::newRow("untranslated language first") << "de:ru" << "de_DE.UTF-8" << key << absent << false << russian
                                                 << russianButtons;
    // LANG names Russian here, yet en wins because it comes first in LANGUAGE. So English counts
    // as an available language, unlike de in the row above.
    QTest::newRow("English before Russian") << "en:ru" << "ru_RU.UTF-8" << key << absent << false << english
                                            << englishButtons;
    // A translation file in the working folder wins over the embedded one,
    // but only for its language.
    QTest::newRow("file in working folder") << "ru" << "ru_RU.UTF-8" << key << absent << true
                                            << "&Site file|&Device|&View" << russianButtons;
    // The fixture is named as the Russian translation, so on an English system it is not loaded
    // and the English titles stay. In the row above, only the first title comes from the fixture,
    // and Qt's buttons stay Russian. So the working-folder file replaces only the program's own
    // translation.
    QTest::newRow("file in working folder, English system") << absent << "en_US.UTF-8" << key << absent << true
                                                            << english << englishButtons;
}

// The environment and settings are all set before start() because the program picks its language
// as it starts. LC_ALL gets the same value as LANG, since LC_ALL outranks LANG for the locale.
void tst_Startup::language()
{
    QFETCH(QString, languageVar);
    QFETCH(QString, lang);
    QFETCH(QString, settingKey);
    QFETCH(QString, setting);
    QFETCH(bool, fileInWorkingFolder);
    QFETCH(QString, menus);
    QFETCH(QString, exitButtons);

    ProbedProgram run;
    if (languageVar != absent)
        run.environment().insert(QStringLiteral("LANGUAGE"), languageVar);
    run.environment().insert(QStringLiteral("LANG"), lang);
    run.environment().insert(QStringLiteral("LC_ALL"), lang);
    if (setting != absent)
        QSettings(run.settingsFile(), QSettings::IniFormat).setValue(settingKey, setting);

    QTemporaryDir workingDir;
    if (fileInWorkingFolder)
        QVERIFY(QFile::copy(QStringLiteral(KORVANA_FIXTURE_QM), workingDir.filePath("korvana-conf_ru.qm")));

    QVERIFY(run.start(program, {}, workingDir.path()));
    QCOMPARE(menuTitles(run.ask(QStringLiteral("menus"))).join('|'), menus);
    // Qt's own texts follow: the exit question's buttons.
    QList<QStringList> boxes;
    // close() returns the exit code and collects every message box shown. Exactly one is expected,
    // the exit question. Its fourth field holds the button texts joined by '|', in the same form
    // as exitButtons.
    QCOMPARE(run.close(&boxes), 0);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().value(3), exitButtons);
}

// Each menu row is taken apart: the first field is dropped, the second is the title kept for the
// menu-bar check, and the rest are item texts. Each item text has an '&' mnemonic and, after '=',
// an optional shortcut. Letters are lowercased before comparing, so an upper- and lower-case form
// of one letter count as the same key.
void tst_Startup::russianMnemonicsAreDistinct()
{
    // Alt plus a letter must reach one item in each menu.
    ProbedProgram run;
    run.environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("ru"));
    QTemporaryDir workingDir;
    QVERIFY(run.start(program, {}, workingDir.path()));
    QList<QStringList> menus = run.ask(QStringLiteral("menus"));
    // At least two menus are needed, or the menu-bar check below would compare nothing.
    QVERIFY(menus.size() >= 2);
    QStringList bar;
    for (QStringList menu : menus) {
        menu.removeFirst();
        bar << menu.takeFirst();
        QSet<QChar> letters;
        for (const QString &item : menu) {
            const qsizetype amp = item.indexOf('&');
            QVERIFY2(amp >= 0, qPrintable(item));
            // The character after the first '&' is the item's mnemonic. A repeat within the same
            // menu fails and prints that item's text.
            QVERIFY2(!letters.contains(item.at(amp + 1).toLower()), qPrintable(item));
            letters << item.at(amp + 1).toLower();
            // Shortcuts stay on their Latin letters (submenus and toggles have none).
            const QString shortcut = item.section('=', 1);
            // section('=', 1) takes everything after the first '='. An item with no '=' gives an
            // empty shortcut, which passes.
            QVERIFY2(shortcut.isEmpty() || shortcut.startsWith(QLatin1String("Ctrl+")), qPrintable(item));
        }
    }
    QSet<QChar> barLetters;
    for (const QString &title : bar) {
        // at(1) takes the character right after the leading '&', so every title is expected to
        // begin with its mnemonic marker.
        QVERIFY2(!barLetters.contains(title.at(1).toLower()), qPrintable(title));
        barLetters << title.at(1).toLower();
    }
    QCOMPARE(run.close(), 0);
}

// box holds the expected message boxes as "title: text" lines, empty when none shows. tree holds
// the expected labels of the tree line, empty when nothing loads. demo marks rows that pass
// --demo, whether it comes before or after the file name.
void tst_Startup::commandLineFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<bool>("demo");

    const QString loaded = QStringLiteral("KRC-200 relay controller");
    QTest::newRow("name in working folder") << QStringList{"sample-config.xml"} << QString() << loaded << false;
    QTest::newRow("absolute name") << QStringList{examples + "/sample-config.xml"} << QString() << loaded << false;
    // Both failure rows expect the same box and an empty tree. A name that is not found and a file
    // that exists but is not a configuration are reported alike.
    QTest::newRow("missing file") << QStringList{"no-such-file.xml"} << "Error: Error loading file." << QString()
                                  << false;
    QTest::newRow("not a configuration") << QStringList{"sample-config.bin"} << "Error: Error loading file."
                                         << QString() << false;
    QTest::newRow("with the demo") << QStringList{"--demo", "sample-config.xml"} << QString() << loaded << true;
    QTest::newRow("demo option last") << QStringList{"sample-config.xml", "--demo"} << QString() << loaded << true;
}

// The working folder is the examples folder, so a bare file name resolves there just as the
// absolute-path row does. With --demo, the first output line is read before the tree is asked for,
// and it must name the demo device on a /dev path. If it does not, all output collected so far is
// printed.
void tst_Startup::commandLineFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, box);
    QFETCH(QString, tree);
    QFETCH(bool, demo);

    ProbedProgram run;
    QVERIFY(run.start(program, arguments, examples));
    if (demo)
        QVERIFY2(run.nextLine().startsWith(QLatin1String("Demo device KRC-200-HW2 on /dev/")),
                 qPrintable(run.output().join('\n')));
    // The file is opened (or its error shown) before the program takes commands.
    const QList<QStringList> lines = run.ask(QStringLiteral("tree"));
    QStringList boxes;
    QStringList labels;
    // A line whose first field is "box" is a message box, kept as title and text. Any other line
    // replaces labels with its fields after the first, so only the last such line is compared.
    for (const QStringList &line : lines) {
        if (line.first() == QLatin1String("box"))
            boxes << line.value(1) + ": " + line.value(2);
        else
            labels = line.mid(1);
    }
    QCOMPARE(boxes.join('\n'), box);
    QCOMPARE(labels.join('|'), tree);
    QCOMPARE(run.close(), 0);
}

// stdoutStart is a prefix that standard output must begin with, and stderrText is a substring of
// standard error. An empty string passes either check, so rows leave unneeded columns empty.
void tst_Startup::commandLineUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutStart");
    QTest::addColumn<QString>("stderrText");

    QTest::newRow("version") << QStringList{"--version"} << 0 << "korvana-conf " << QString();
    QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: " << QString();
    QTest::newRow("two files") << QStringList{"a.xml", "b.xml"} << 1 << QString()
                               << "Only one configuration file can be opened.";
    QTest::newRow("unknown option") << QStringList{"--no-such-option"} << 1 << QString() << "Unknown option";
}

void tst_Startup::commandLineUsage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutStart);
    QFETCH(QString, stderrText);

    // These arguments end the program on their own, so the test waits for it to exit instead of
    // asking it anything. LANG is set to English because the expected texts are English.
    ProbedProgram run;
    run.environment().insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    QVERIFY(run.start(program, arguments, examples));
    // The 30-second limit ends the row if the program hangs. Both streams are read only after the
    // exit, so each holds everything written.
    QVERIFY(run.process().waitForFinished(30000));
    QCOMPARE(run.process().exitCode(), exitCode);
    const QString out = QString::fromUtf8(run.process().readAllStandardOutput());
    const QString err = QString::fromUtf8(run.process().readAllStandardError());
    QVERIFY2(out.startsWith(stdoutStart), qPrintable(out));
    QVERIFY2(err.contains(stderrText), qPrintable(err));
}

// language is put in LANGUAGE. The -h row adds a file name, and help must still win over opening
// it. The Russian row leaves stdoutStart empty and looks for a translated phrase instead.
void tst_Startup::helpWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("stdoutStart");
    QTest::addColumn<QString>("stdoutText");

    const QString english = QStringLiteral("Reads, edits and writes the configuration of Korvana devices.");
    QTest::newRow("--help") << QStringList{"--help"} << "en" << "Usage: " << english;
    QTest::newRow("-h with a file") << QStringList{"-h", "plant.xml"} << "en" << "Usage: " << english;
    QTest::newRow("--version") << QStringList{"--version"} << "en" << "korvana-conf " << QString();
    QTest::newRow("--help in Russian") << QStringList{"--help"} << "ru" << QString()
                                       << QStringLiteral("Считывает, изменяет и записывает");
}

// A terminal without a display still answers what the program is.
void tst_Startup::helpWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, language);
    QFETCH(QString, stdoutStart);
    QFETCH(QString, stdoutText);

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test starts from the runner's environment and drops every variable that could give Qt a
    // display or platform plugin. It also drops the locale variables, so LANGUAGE alone names the
    // language.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QPA_GENERIC_PLUGINS", "LC_ALL",
                             "LC_MESSAGES", "LANG"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("LANGUAGE"), language);
    // HOME and both XDG folders point into a fresh temporary folder, so the program finds no user
    // configuration and writes none outside it.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(examples);
    process.start(program, arguments);
    QVERIFY(process.waitForFinished(30000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // A crash, for instance one caused by the missing display, shows here as CrashExit. A non-zero
    // exit code prints standard error with the failure.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, qPrintable(err));
    QVERIFY2(out.startsWith(stdoutStart), qPrintable(out));
    QVERIFY2(out.contains(stdoutText), qPrintable(out));
}

// QTEST_GUILESS_MAIN gives this test process only a QCoreApplication. Every window belongs to the
// child program.
QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
