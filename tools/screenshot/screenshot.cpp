// Opens a configuration file in the main window, selects an item so that its
// description shows, and saves a picture of the window as it is on screen.
//
//   korvana-screenshot [--filter <text>] <configuration.xml> <picture.png> [item label]
//   korvana-screenshot [--filter <text>] --download <picture.png> [item label]
//   korvana-screenshot --compare <other.xml> <configuration.xml> <picture.png>
//
// With --filter the window's filter bar is opened and the text typed into it.
// With --compare the configuration is compared with the other file by the
// File menu's "Compare with file…", the first differences are selected and
// the compare dialog is pictured instead of the window.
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
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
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

// Waits until the widget is on screen, lets it paint and saves its picture.
bool savePicture(QWidget *widget, const QString &picture)
{
    waitForScreen(widget);
    QDeadlineTimer settle(500);
    while (!settle.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    const QPixmap shot = widget->screen()->grabWindow(widget->winId());
    return !shot.isNull() && shot.save(picture, "PNG");
}

QAction *menuAction(MainWindow *window, const QString &text)
{
    for (QAction *menu : window->menuBar()->actions())
        for (QAction *a : menu->menu()->actions())
            if (a->text() == text)
                return a;
    return nullptr;
}

// Runs the Device menu's download; the box that reports the result is
// answered with Ok. True when the tree holds a configuration afterwards.
bool downloadFromDemo(MainWindow *window, ConfTree *tree)
{
    QAction *download = menuAction(window, QStringLiteral("&Download configuration"));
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
    QString compareWith;
};

Arguments parseArguments(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Opens a configuration in the main window (or, with --download, downloads it from the demo"
        " device) and saves a picture of the window (or, with --compare, of the compare dialog)."));
    const QCommandLineOption download(QStringLiteral("download"),
                                      QStringLiteral("Take the configuration from the demo device."));
    parser.addOption(download);
    const QCommandLineOption filter(QStringLiteral("filter"),
                                    QStringLiteral("Open the filter bar and type the text into it."),
                                    QStringLiteral("text"));
    parser.addOption(filter);
    const QCommandLineOption compare(QStringLiteral("compare"),
                                     QStringLiteral("Compare with the other file and picture the compare dialog."),
                                     QStringLiteral("other.xml"));
    parser.addOption(compare);
    parser.addPositionalArgument(QStringLiteral("configuration.xml"),
                                 QStringLiteral("The configuration to open (not with --download)."));
    parser.addPositionalArgument(QStringLiteral("picture.png"), QStringLiteral("Where to save the picture."));
    parser.addPositionalArgument(QStringLiteral("label"), QStringLiteral("The item to select (default: Set point)."),
                                 QStringLiteral("[label]"));
    cmdline::parse(parser, 1, 3);
    Arguments args;
    args.fromDemo = parser.isSet(download);
    args.filter = parser.value(filter);
    args.compareWith = parser.value(compare);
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

// Answers the dialogs that "Compare with file…" opens: the file dialog with
// the other file, then the compare dialog, which is pictured and closed.
class CompareDriver : public QObject
{
public:
    CompareDriver(const QString &other, const QString &picture) : m_other(other), m_picture(picture)
    {
        connect(&m_timer, &QTimer::timeout, this, &CompareDriver::poll);
        m_timer.start(20);
    }
    bool saved = false;

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        m_timer.stop();
        if (auto *files = qobject_cast<QFileDialog *>(w)) {
            files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(m_other);
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            QTimer::singleShot(200, &m_timer, qOverload<>(&QTimer::start));
            return;
        }
        if (auto *list = w->findChild<QTreeWidget *>(QStringLiteral("list"))) {
            for (int i = 0; i < qMin(2, list->topLevelItemCount()); ++i)
                list->topLevelItem(i)->setSelected(true);
        }
        saved = savePicture(w, m_picture);
        QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
    }

    QString m_other;
    QString m_picture;
    QTimer m_timer;
};

// Pictures the compare dialog of the window's configuration and the other file.
bool saveComparePicture(MainWindow *window, const QString &other, const QString &picture)
{
    QAction *compare = menuAction(window, QStringLiteral("Co&mpare with file…"));
    if (!compare)
        return false;
    waitForScreen(window);
    CompareDriver driver(QDir().absoluteFilePath(other), picture);
    compare->trigger();
    return driver.saved;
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

    const bool saved = args.compareWith.isEmpty() ? savePicture(window, picture)
                                                  : saveComparePicture(window, args.compareWith, picture);
    if (!saved)
        std::fprintf(stderr, "cannot save '%s'\n", qPrintable(picture));
    delete window;
    return saved ? 0 : 1;
}
