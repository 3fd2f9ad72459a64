// Opens a configuration file in the main window, selects an item so that its
// description shows, and saves a picture of the window as it is on screen.
//
//   korvana-screenshot [--filter <text>] <configuration.xml> <picture.png> [item label]
//   korvana-screenshot [--filter <text>] --download <picture.png> [item label]
//
// With --filter the window's filter bar is opened and the text typed into it.
// With --download the configuration comes from the demo device instead, by
// the Device menu's download command (as korvana-conf --demo does it).
// Run it in the folder that holds confxml/ (and, for --download, the demo
// files: examples/). The window layout is kept in a throw-away settings
// folder, so the user's own layout is neither used nor changed.

#include "cmdline.h"
#include "conftree.h"
#include "demodevice.h"
#include "mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QDeadlineTimer>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidgetItemIterator>
#include <QWindow>

#include <cstdio>

namespace {

void waitForScreen(QWidget *window)
{
    QDeadlineTimer deadline(10000);
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Runs the Device menu's download; the box that reports the result is
// answered with Ok. True when the tree holds a configuration afterwards.
bool downloadFromDemo(MainWindow *window, ConfTree *tree)
{
    QAction *download = nullptr;
    for (QAction *menu : window->menuBar()->actions())
        for (QAction *a : menu->menu()->actions())
            if (a->text() == QLatin1String("&Download configuration"))
                download = a;
    if (!download)
        return false;
    QString message;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&message]() {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            message = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(20);
    download->trigger();
    if (message != QLatin1String("Transfer ok."))
        std::fprintf(stderr, "download: %s\n", qPrintable(message));
    return tree->format && message == QLatin1String("Transfer ok.");
}

// The command line, read before the window system is needed, so that --help
// and usage errors work without a display.
struct Arguments {
    bool fromDemo = false;
    QString config;
    QString picture;
    QString label = QStringLiteral("Set point");
    QString filter;
};

Arguments parseArguments(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Opens a configuration in the main window (or, with --download, downloads it from the demo"
        " device) and saves a picture of the window."));
    const QCommandLineOption download(QStringLiteral("download"),
                                      QStringLiteral("Take the configuration from the demo device."));
    parser.addOption(download);
    const QCommandLineOption filter(QStringLiteral("filter"),
                                    QStringLiteral("Open the filter bar and type the text into it."),
                                    QStringLiteral("text"));
    parser.addOption(filter);
    parser.addPositionalArgument(QStringLiteral("configuration.xml"),
                                 QStringLiteral("The configuration to open (not with --download)."));
    parser.addPositionalArgument(QStringLiteral("picture.png"), QStringLiteral("Where to save the picture."));
    parser.addPositionalArgument(QStringLiteral("label"), QStringLiteral("The item to select (default: Set point)."),
                                 QStringLiteral("[label]"));
    cmdline::parse(parser, 1, 3);
    Arguments args;
    args.fromDemo = parser.isSet(download);
    args.filter = parser.value(filter);
    QStringList rest = parser.positionalArguments();
    if (!args.fromDemo)
        args.config = rest.takeFirst();
    if (rest.isEmpty())
        cmdline::usageError(parser, QStringLiteral("missing argument"));
    if (rest.size() > 2)
        cmdline::usageError(parser, QStringLiteral("unexpected argument '%1'").arg(rest.at(2)));
    args.picture = rest.at(0);
    if (rest.size() > 1)
        args.label = rest.at(1);
    return args;
}

QAction *menuAction(MainWindow *window, const QString &text)
{
    for (QAction *menu : window->menuBar()->actions())
        for (QAction *a : menu->menu()->actions())
            if (a->text() == text)
                return a;
    return nullptr;
}

// Types the text into the filter bar, as Ctrl+F and typing would.
bool filterTree(MainWindow *window, const QString &text)
{
    QAction *find = menuAction(window, QStringLiteral("&Find"));
    auto *field = window->findChild<QLineEdit *>(QStringLiteral("filterEdit"));
    if (!find || !field)
        return false;
    find->trigger();
    field->setText(text);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    const Arguments args = parseArguments(argc, argv);
    const bool fromDemo = args.fromDemo;
    const QString filter = args.filter;
    QTemporaryDir settingsHome;
    qputenv("XDG_CONFIG_HOME", settingsHome.path().toLocal8Bit());

    QApplication app(argc, argv);
    const QString config = args.config;
    const QString picture = args.picture;
    const QString label = args.label;

    DemoDevice demo;
    auto *window = new MainWindow;
    window->setGeometry(40, 40, 620, 600);
    auto *tree = window->findChild<ConfTree *>();
    if (fromDemo) {
        QString error;
        if (!demo.start(DemoDevice::findSimulator(), QLatin1String(DemoDevice::ImageFile), &error)) {
            std::fprintf(stderr, "demo device: %s\n", qPrintable(error));
            delete window;
            return 1;
        }
        window->setLinkOverride(demo.portPath());
        window->show();
        waitForScreen(window);
        if (!downloadFromDemo(window, tree)) {
            std::fprintf(stderr, "cannot download from the demo device\n");
            delete window;
            return 1;
        }
    } else {
        if (!tree->openFile(config)) {
            std::fprintf(stderr, "cannot open '%s'\n", qPrintable(config));
            delete window;
            return 1;
        }
        tree->updateValues();
        tree->updateExpr();
    }
    tree->setColumnWidth(0, 300);
    if (auto *splitter = qobject_cast<QSplitter *>(window->centralWidget()))
        splitter->setSizes({420, 130});
    window->show();
    if (!filter.isEmpty() && !filterTree(window, filter)) {
        std::fprintf(stderr, "no filter bar\n");
        delete window;
        return 1;
    }
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == label && !(*it)->isHidden()) {
            tree->setCurrentItem(*it);
            break;
        }
    }

    // Wait until the window is on screen and painted.
    waitForScreen(window);
    QDeadlineTimer settle(500);
    while (!settle.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }

    const QPixmap shot = window->screen()->grabWindow(window->winId());
    const bool saved = !shot.isNull() && shot.save(picture, "PNG");
    if (!saved)
        std::fprintf(stderr, "cannot save '%s'\n", qPrintable(picture));
    delete window;
    return saved ? 0 : 1;
}
