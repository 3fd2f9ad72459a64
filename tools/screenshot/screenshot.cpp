// Opens a configuration file in the main window, selects an item so that its
// description shows, and saves a picture of the window as it is on screen.
//
//   korvana-screenshot <configuration.xml> <picture.png> [item label]
//
// Run it in the folder that holds confxml/. The window layout is kept in a
// throw-away settings folder, so the user's own layout is neither used nor changed.

#include "conftree.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidgetItemIterator>
#include <QWindow>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <configuration.xml> <picture.png> [item label]\n", argv[0]);
        return 2;
    }
    QTemporaryDir settingsHome;
    qputenv("XDG_CONFIG_HOME", settingsHome.path().toLocal8Bit());

    QApplication app(argc, argv);
    const QString config = QString::fromLocal8Bit(argv[1]);
    const QString picture = QString::fromLocal8Bit(argv[2]);
    const QString label = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("Set point");

    auto *window = new MainWindow;
    window->setGeometry(40, 40, 620, 600);
    auto *tree = window->findChild<ConfTree *>();
    if (!tree->openFile(config)) {
        std::fprintf(stderr, "cannot open '%s'\n", argv[1]);
        delete window;
        return 1;
    }
    tree->updateValues();
    tree->updateExpr();
    tree->setColumnWidth(0, 300);
    if (auto *splitter = qobject_cast<QSplitter *>(window->centralWidget()))
        splitter->setSizes({420, 130});
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == label && !(*it)->isHidden()) {
            tree->setCurrentItem(*it);
            break;
        }
    }
    window->show();

    // Wait until the window is on screen and painted.
    QDeadlineTimer deadline(10000);
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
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
