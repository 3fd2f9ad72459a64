/*
 * Checks the Russian translation and the choice of language. Every test slot runs after
 * initTestCase has made an empty temporary folder current, so translation files are looked up in
 * the resources and not in the working folder. coversEverySourceText merges the sources' texts
 * into a copy of the .ts file with lupdate and reads the result with readTs. entriesAreUsable
 * reads the file as it is and compares each translation with its source. systemLanguage is driven
 * by the table in systemLanguage_data.
 */
#include "translations.h"

#include <QFile>
#include <QKeySequence>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

// The Russian translation: complete for the texts the sources have now, and
// each entry usable (placeholders, mnemonics, shortcuts); and the choice of
// the language from the system's list.
class tst_Translations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void coversEverySourceText();
    void entriesAreUsable();
    void embeddedTranslationLoads();
    void systemLanguage_data();
    void systemLanguage();

private:
    // Kept as a member so the folder made current by initTestCase exists for the whole run.
    QTemporaryDir m_workingDir;
};

namespace {

// The file in the source tree, not a copy in the build folder.
const QString ourTs = QStringLiteral(KORVANA_SOURCE_DIR "/i18n/korvana-conf_ru.ts");

struct Message
{
    QString context;
    QString source;
    QString comment;
    QString translation;
    QString type; // "unfinished", "vanished", "obsolete" or empty
};

QList<Message> readTs(const QString &path)
{
    QList<Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    // readNextStartElement returns false at an end element, so the !atEnd test keeps the loop
    // going until the whole file is read.
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            // Each message element starts a fresh entry that carries the context from the last
            // name element.
            message = Message{context, {}, {}, {}, {}};
        } else if (name == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (name == QLatin1String("comment")) {
            message.comment = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            // IncludeChildElements also takes the text of child elements, such as plural forms,
            // instead of failing on them.
            message.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            // An entry is added only when its translation element is read, so a message without
            // one is left out.
            messages << message;
        }
    }
    return messages;
}

QString describe(const Message &m)
{
    // For example, context MainWindow, source "&File" and no comment give: MainWindow: "&File".
    return QStringLiteral("%1: \"%2\"%3").arg(m.context, m.source,
                                               m.comment.isEmpty() ? QString() : " (" + m.comment + ")");
}

QStringList placeholders(const QString &text)
{
    // Matches numbered arguments and %n; the list is sorted, so a translation may reorder them.
    // For example, "%2 of %1" gives ["%1", "%2"].
    static const QRegularExpression re(QStringLiteral("%(\\d+|n)"));
    QStringList found;
    for (auto it = re.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    found.sort();
    return found;
}

// "&x" marks the mnemonic letter; "&&" is a literal ampersand.
int mnemonics(const QString &text)
{
    // For example, "Save && &Quit" gives 1: the "&&" pair is skipped as a unit, and then "&Q"
    // counts. An ampersand before a space, or as the last character, is not counted.
    int count = 0;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) != QLatin1Char('&') && !text.at(i + 1).isSpace())
            ++count;
        ++i;
    }
    return count;
}

} // namespace

void tst_Translations::initTestCase()
{
    QVERIFY(m_workingDir.isValid());
    // No translation files lie in this working folder.
    QVERIFY(QDir::setCurrent(m_workingDir.path()));
}

void tst_Translations::coversEverySourceText()
{
    // lupdate merges the sources' texts into a copy of our file: a text
    // without translation comes out unfinished, one that is gone as vanished.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("check_ru.ts"));
    QVERIFY(QFile::copy(ourTs, copy));
    // The copy may keep the source file's read-only permission, and lupdate must write to it.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    QProcess lupdate;
    // "@" makes lupdate read its source list from a file, and "-locations none" keeps source
    // locations out of the merged file.
    lupdate.start(QStringLiteral(KORVANA_LUPDATE),
                  {QStringLiteral("-locations"), QStringLiteral("none"),
                   QStringLiteral("@" KORVANA_TRANSLATED_SOURCES), QStringLiteral("-ts"), copy});
    QVERIFY(lupdate.waitForFinished(120000));
    QVERIFY2(lupdate.exitStatus() == QProcess::NormalExit && lupdate.exitCode() == 0,
             lupdate.readAllStandardError().constData());

    QStringList untranslated;
    QStringList stale;
    const QList<Message> merged = readTs(copy);
    // An empty result means the merged file could not be opened or had no translation entries.
    QVERIFY(!merged.isEmpty());
    for (const Message &m : merged) {
        if (m.type == QLatin1String("unfinished"))
            untranslated << describe(m);
        else if (m.type == QLatin1String("vanished") || m.type == QLatin1String("obsolete"))
            stale << describe(m);
    }
    const QString howTo = QStringLiteral("\nRun: cmake --build <build> --target update_translations, "
                                         "then translate the unfinished entries of i18n/korvana-conf_ru.ts");
    QVERIFY2(untranslated.isEmpty(), qPrintable("Texts without translation:\n" + untranslated.join('\n') + howTo));
    QVERIFY2(stale.isEmpty(), qPrintable("Translations of texts that are gone:\n" + stale.join('\n') + howTo));
}

void tst_Translations::entriesAreUsable()
{
    const QList<Message> messages = readTs(ourTs);
    // Guards against a reader that finds almost nothing and so passes every check below.
    QVERIFY(messages.size() > 50);
    for (const Message &m : messages) {
        // Unfinished entries are checked too, so an empty translation fails here even before
        // lupdate is run.
        QVERIFY2(!m.translation.isEmpty(), qPrintable(describe(m)));
        QCOMPARE(placeholders(m.translation), placeholders(m.source));
        // A menu item or label with a mnemonic keeps exactly one.
        if (mnemonics(m.source) > 0)
            QVERIFY2(mnemonics(m.translation) == 1, qPrintable(describe(m) + " -> " + m.translation));
        // A shortcut text still makes one key sequence.
        if (m.source.startsWith(QLatin1String("Ctrl+"))) {
            const QKeySequence keys = QKeySequence::fromString(m.translation, QKeySequence::PortableText);
            // One key combination must come out, and its key must be recognised; PortableText
            // expects the English modifier names.
            QVERIFY2(keys.count() == 1 && keys[0].key() != Qt::Key_unknown, qPrintable(describe(m)));
        }
        // Line structure of multi-line messages is kept.
        QCOMPARE(m.translation.count(QLatin1Char('\n')), m.source.count(QLatin1Char('\n')));
    }
}

void tst_Translations::embeddedTranslationLoads()
{
    Translations translations(QStringLiteral("ru"));
    // The ":/" path shows the translation came from the resources, since the working folder holds
    // no files.
    QCOMPARE(translations.appFile(), QStringLiteral(":/i18n/korvana-conf_ru.qm"));
    QCOMPARE(QCoreApplication::translate("MainWindow", "&File"), QStringLiteral("&Файл"));
    QCOMPARE(QCoreApplication::translate("MainWindow", "Ctrl+O", "File|Open"), QStringLiteral("Ctrl+O"));
}

void tst_Translations::systemLanguage_data()
{
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<QString>("expected");
    // As QLocale::uiLanguages lists them: the language alone, with script, with country.
    QTest::newRow("Russian") << QStringList{"ru", "ru-Cyrl-RU", "ru-RU"} << "ru";
    QTest::newRow("Russian with country only") << QStringList{"ru-RU"} << "ru_RU";
    QTest::newRow("English") << QStringList{"en-US", "en-Latn-US", "en"} << "en";
    QTest::newRow("untranslated, then Russian") << QStringList{"de", "de-DE", "ru", "ru-RU"} << "ru";
    QTest::newRow("English before Russian") << QStringList{"en-GB", "ru"} << "en";
    QTest::newRow("nothing translated") << QStringList{"de", "fr"} << "en";
    QTest::newRow("C locale") << QStringList{"C"} << "en";
    QTest::newRow("empty list") << QStringList{} << "en";
}

void tst_Translations::systemLanguage()
{
    QFETCH(QStringList, uiLanguages);
    QFETCH(QString, expected);
    QCOMPARE(Translations::systemLanguage(uiLanguages), expected);
}

QTEST_GUILESS_MAIN(tst_Translations)
#include "tst_translations.moc"
