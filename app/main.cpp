#include "apprandom.h"
#include "mainwindow.h"

#include <QApplication>
#include <QString>
#include <QTime>
#include <QTranslator>

int main(int argc, char *argv[])
{
    // Sources are UTF-8, which is what tr() expects; no codec step is needed.
    QApplication app(argc, argv);
    QApplication::addLibraryPath(QStringLiteral("./"));
    QApplication::addLibraryPath(QStringLiteral("./lib"));

    // The tool speaks Russian whatever the system locale says; missing
    // translation files simply leave the English source texts.
    const QString locale = QStringLiteral("ru");
    QTranslator qtTranslator;
    (void)qtTranslator.load(QStringLiteral("qt_") + locale, QStringLiteral("."));
    QApplication::installTranslator(&qtTranslator);
    QTranslator appTranslator;
    (void)appTranslator.load(QStringLiteral("korvana-conf_") + locale, QStringLiteral("."));
    QApplication::installTranslator(&appTranslator);

    auto *window = new MainWindow;
    window->show();

    seedAppRandom(quint32(QTime::currentTime().msec()));

    QApplication::exec();
    delete window; // its destructor stores the window layout
    return 0;
}
