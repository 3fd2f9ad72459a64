#pragma once

// Small helpers shared by the dialog and window tests: a loopback HTTP server
// with scripted answers, a driver for modal dialogs, and a way to run one test
// function again on a really full file system.

#include "testhttpserver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include "tinyfs.h"

#include <deque>
#include <functional>

// Handles the modal dialogs that a call under test opens, one handler per
// dialog, in the order they appear.
class ModalDriver : public QObject
{
public:
    using Handler = std::function<void(QWidget *)>;

    ModalDriver()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
        m_timer.start();
    }

    void push(Handler handler) { m_handlers.push_back(std::move(handler)); }
    int pending() const { return int(m_handlers.size()); }
    // Dialogs that showed up with no handler left for them (they were rejected).
    int unexpected = 0;

    // Answers a message box with the button and records what it said.
    static Handler box(QMessageBox::StandardButton button, QString *title = nullptr,
                       QString *text = nullptr, int *icon = nullptr, QString *informative = nullptr)
    {
        return [=](QWidget *w) {
            auto *mb = qobject_cast<QMessageBox *>(w);
            QVERIFY2(mb, qPrintable(QStringLiteral("expected a message box, got ")
                                    + QString::fromLatin1(w->metaObject()->className())));
            if (title)
                *title = mb->windowTitle();
            if (text)
                *text = mb->text();
            if (icon)
                *icon = int(mb->icon());
            if (informative)
                *informative = mb->informativeText();
            QAbstractButton *b = mb->button(button);
            QVERIFY(b);
            b->click();
        };
    }

    // Only checks that the dialog is of the expected class, then runs `then`
    // (for instance to let a held download go on); the dialog ends by itself.
    static Handler expect(const char *className, std::function<void()> then = {})
    {
        return [=](QWidget *w) {
            QCOMPARE(QByteArray(w->metaObject()->className()), QByteArray(className));
            if (then)
                then();
        };
    }

    // Types the file name into a file dialog and accepts it; an empty name cancels.
    static Handler file(const QString &name, QString *caption = nullptr, QStringList *filters = nullptr)
    {
        return [=](QWidget *w) {
            auto *fd = qobject_cast<QFileDialog *>(w);
            QVERIFY2(fd, qPrintable(QStringLiteral("expected a file dialog, got ")
                                    + QString::fromLatin1(w->metaObject()->className())));
            if (caption)
                *caption = fd->windowTitle();
            if (filters)
                *filters = fd->nameFilters();
            if (name.isEmpty()) {
                fd->reject();
                return;
            }
            auto *edit = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            edit->setText(name);
            QMetaObject::invokeMethod(fd, "accept", Qt::DirectConnection);
        };
    }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || m_seen.contains(w))
            return;
        // A dialog is answered once; it may still be the active modal widget for
        // a moment after its answer, while a nested box closes.
        m_seen.removeAll(nullptr);
        m_seen << w;
        if (m_handlers.empty()) {
            ++unexpected;
            qWarning("unexpected modal dialog %s '%s'", w->metaObject()->className(),
                     qPrintable(w->windowTitle()));
            QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
            return;
        }
        Handler h = std::move(m_handlers.front());
        m_handlers.pop_front();
        // Run outside the timer slot: a handler may open a nested dialog.
        QTimer::singleShot(0, w, [h, w]() { h(w); });
    }

    QTimer m_timer;
    std::deque<Handler> m_handlers;
    QList<QPointer<QWidget>> m_seen;
};

