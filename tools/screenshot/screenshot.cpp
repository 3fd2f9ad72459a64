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
    QString filter;
    if (argc >= 3 && QByteArray(argv[1]) == "--filter") {
        filter = QString::fromLocal8Bit(argv[2]);
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    const bool fromDemo = argc >= 3 && QByteArray(argv[1]) == "--download";
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s [--filter <text>] <configuration.xml> <picture.png> [item label]\n"
                             "       %s [--filter <text>] --download <picture.png> [item label]\n",
                     argv[0], argv[0]);
        return 2;
    }
    QTemporaryDir settingsHome;
    qputenv("XDG_CONFIG_HOME", settingsHome.path().toLocal8Bit());

    QApplication app(argc, argv);
    const QString config = QString::fromLocal8Bit(argv[1]);
    const QString picture = QString::fromLocal8Bit(argv[2]);
    const QString label = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("Set point");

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
            std::fprintf(stderr, "cannot open '%s'\n", argv[1]);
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
        std::fprintf(stderr, "cannot save '%s'\n", argv[2]);
    delete window;
    return saved ? 0 : 1;
}
