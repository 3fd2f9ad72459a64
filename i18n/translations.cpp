#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QSettings>

namespace {

const QString WorkingFolder = QStringLiteral(".");
const QString EmbeddedFolder = QStringLiteral(":/i18n");

// Locale names come as "ru-RU" from QLocale and as "ru_RU" from people;
// translation files use the latter.
QString fileLanguage(const QString &code)
{
    QString name = code.trimmed();
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    return name;
}

bool isEnglish(const QString &language)
{
    return language == QLatin1String("en") || language.startsWith(QLatin1String("en_"))
        || language == QLatin1String("C") || language == QLatin1String("POSIX");
}

bool loadAppTranslation(QTranslator &translator, const QString &language)
{
    const QString name = QStringLiteral("korvana-conf_") + language;
    return translator.load(name, WorkingFolder) || translator.load(name, EmbeddedFolder);
}

// qt_xx in the Qt folder is a catalogue that pulls in qtbase_xx and the
// other modules' files; some installations ship only qtbase_xx.
bool loadQtTranslation(QTranslator &translator, const QString &language)
{
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    return translator.load(QStringLiteral("qt_") + language, WorkingFolder)
        || translator.load(QStringLiteral("qt_") + language, qtFolder)
        || translator.load(QStringLiteral("qtbase_") + language, qtFolder);
}

} // namespace

QString Translations::languageSetting(const QSettings &settings)
{
    // QSettings keeps "General/Language" in a "[%General]" section; a
    // "[General]" section written by hand holds the bare key.
    const QString key = QStringLiteral("Language");
    const QVariant value = settings.contains(QStringLiteral("General/") + key)
        ? settings.value(QStringLiteral("General/") + key) : settings.value(key);
    return value.toString().trimmed();
}

QString Translations::systemLanguage(const QStringList &uiLanguages)
{
    for (const QString &code : uiLanguages) {
        const QString language = fileLanguage(code);
        if (isEnglish(language))
            break;
        QTranslator probe;
        if (loadAppTranslation(probe, language))
            return language;
    }
    return QStringLiteral("en");
}

Translations::Translations(const QString &language)
    : m_language(fileLanguage(language))
{
    // Installed whether or not they loaded: a missing file leaves the source texts.
    (void)loadQtTranslation(m_qt, m_language);
    QCoreApplication::installTranslator(&m_qt);
    (void)loadAppTranslation(m_app, m_language);
    QCoreApplication::installTranslator(&m_app);
}

Translations::~Translations()
{
    QCoreApplication::removeTranslator(&m_app);
    QCoreApplication::removeTranslator(&m_qt);
}
