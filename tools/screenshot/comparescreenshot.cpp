// Opens a configuration in the main window, compares it with another file by
// the File menu's "Compare with file…", selects the first differences and
// saves a picture of the compare dialog.
//
//   korvana-screenshot-compare <configuration.xml> <other.xml> <picture.png>
//
// Run it in the folder that holds confxml/. The window layout is kept in a
// throw-away settings folder, so the user's own layout is neither used nor
// changed.

#include "conftree.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <cstdio>

namespace {

QAction *menuAction(MainWindow *window, const QString &text)
{
    for (QAction *menu : window->menuBar()->actions())
        for (QAction *a : menu->menu()->actions())
            if (a->text() == text)
                return a;
    return nullptr;
}

// Waits until the widget is on screen, then lets it paint.
void settle(QWidget *widget)
{
    QDeadlineTimer deadline(10000);
    while (!(widget->windowHandle() && widget->windowHandle()->isExposed()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QDeadlineTimer pause(500);
    while (!pause.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

// Answers the dialogs the command opens: the file dialog with the other
// file, then the compare dialog, which is pictured and closed.
class Driver : public QObject
{
public:
    Driver(const QString &other, const QString &picture) : m_other(other), m_picture(picture)
    {
        connect(&m_timer, &QTimer::timeout, this, &Driver::poll);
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
        settle(w);
        const QPixmap shot = w->screen()->grabWindow(w->winId());
        saved = !shot.isNull() && shot.save(m_picture, "PNG");
        QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
    }

    QString m_other;
    QString m_picture;
    QTimer m_timer;
};

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <configuration.xml> <other.xml> <picture.png>\n", argv[0]);
        return 2;
    }
    QTemporaryDir settingsHome;
    qputenv("XDG_CONFIG_HOME", settingsHome.path().toLocal8Bit());

    QApplication app(argc, argv);
    auto *window = new MainWindow;
    window->setGeometry(40, 40, 620, 600);
    auto *tree = window->findChild<ConfTree *>();
    if (!tree->openFile(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot open '%s'\n", argv[1]);
        delete window;
        return 1;
    }
    tree->updateValues();
    tree->updateExpr();
    window->show();
    settle(window);

    Driver driver(QDir().absoluteFilePath(QString::fromLocal8Bit(argv[2])), QString::fromLocal8Bit(argv[3]));
    menuAction(window, QStringLiteral("Co&mpare with file…"))->trigger();
    if (!driver.saved)
        std::fprintf(stderr, "no picture of the compare dialog in '%s'\n", argv[3]);
    delete window;
    return driver.saved ? 0 : 1;
}
