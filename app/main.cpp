#include "commandline.h"
#include "demodevice.h"
#include "mainwindow.h"
#include "translations.h"

#include <QApplication>
#include <QLocale>
#include <QSettings>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The language the settings name, else the system's.
QString interfaceLanguage()
{
    const QString language = Translations::languageSetting(
        QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator")));
    return language.isEmpty() ? Translations::systemLanguage(QLocale::system().uiLanguages()) : language;
}

// --help and --version, answered without the window's application, which
// cannot start without a display. Ends the process.
void answerWithoutWindow(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVANA_VERSION));
    const Translations translations(interfaceLanguage());
    CommandLine::parse(QCoreApplication::arguments());
    std::exit(0);
}

} // namespace

int main(int argc, char *argv[])
{
    if (CommandLine::answeredWithoutWindow(argc, argv))
        answerWithoutWindow(argc, argv);

    // Sources are UTF-8, which is what tr() expects; no codec step is needed.
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(KORVANA_VERSION));
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(KORVANA_APP_ID));
    QApplication::addLibraryPath(QStringLiteral("./"));
    QApplication::addLibraryPath(QStringLiteral("./lib"));
    const Translations translations(interfaceLanguage());

    const CommandLine options = CommandLine::parse(QCoreApplication::arguments());

    // --demo: the device commands talk to a simulated device for this run.
    DemoDevice demo;
    if (options.demo) {
        QString error;
        if (!demo.start(DemoDevice::findSimulator(), DemoDevice::findImage(), &error)) {
            std::fprintf(stderr, "Demo: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("Demo device %s on %s\n", DemoDevice::HardwareId, qPrintable(demo.portPath()));
        std::fflush(stdout);
    }

    auto window = std::make_unique<MainWindow>();
    if (options.demo)
        window->setLinkOverride(demo.portPath());
    window->show();

    // Before the event loop, so that the user's first command finds it loaded.
    if (!options.file.isEmpty())
        window->openConfiguration(options.file);

    QApplication::exec();
    window.reset(); // its destructor stores the window layout
    demo.stop();
    return 0;
}
