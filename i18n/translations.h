#pragma once

#include <QString>
#include <QStringList>
#include <QTranslator>

class QSettings;

// The language of the user interface and its two translations, Qt's own and
// ours, installed in the application for as long as this object lives.
// Our translation is looked up in the working folder first (a file there
// wins, so a site can ship its own), then in the embedded resources.
class Translations
{
public:
    // The language the settings name ("General/Language"), or empty for the
    // system's.
    static QString languageSetting(const QSettings &settings);
    // The first of the system's UI languages (best first, as
    // QLocale::uiLanguages gives them) that we have a translation for;
    // English, the language of the source texts, when English comes first
    // or no other one has a translation.
    static QString systemLanguage(const QStringList &uiLanguages);

    explicit Translations(const QString &language);
    ~Translations();
    Translations(const Translations &) = delete;
    Translations &operator=(const Translations &) = delete;

    QString language() const { return m_language; }
    // Which files were loaded (empty when none was found).
    QString qtFile() const { return m_qt.filePath(); }
    QString appFile() const { return m_app.filePath(); }

private:
    QString m_language;
    QTranslator m_qt;
    QTranslator m_app;
};
