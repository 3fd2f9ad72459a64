#include "apprandom.h"
#include "demodevice.h"
#include "mainwindow.h"

#include <QApplication>
#include <QString>
#include <QTime>
#include <QTranslator>

#include <cstdio>
#include <memory>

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

    // --demo: the device commands talk to a simulated device for this run.
    DemoDevice demo;
    const bool demoMode = QCoreApplication::arguments().contains(QStringLiteral("--demo"));
    if (demoMode) {
        QString error;
        if (!demo.start(DemoDevice::findSimulator(), QLatin1String(DemoDevice::ImageFile), &error)) {
            std::fprintf(stderr, "Demo: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("Demo device %s on %s\n", DemoDevice::HardwareId, qPrintable(demo.portPath()));
        std::fflush(stdout);
    }

    auto window = std::make_unique<MainWindow>();
    if (demoMode)
        window->setLinkOverride(demo.portPath());
    window->show();

    seedAppRandom(quint32(QTime::currentTime().msec()));

    QApplication::exec();
    window.reset(); // its destructor stores the window layout
    demo.stop();
    return 0;
}
