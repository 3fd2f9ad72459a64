#ifndef KORVANA_TREETESTUTIL_H
#define KORVANA_TREETESTUTIL_H

// Small helpers shared by the tree tests: capturing console output, writing
// fixture files and answering modal dialogs from inside their event loops.

#include <QApplication>
#include <QByteArray>
#include <QDomDocument>
#include <QFile>
#include <QPointer>
#include <QString>
#include <QTemporaryFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <unistd.h>

// Redirects standard output (fd 1) or standard error (fd 2) into a temporary
// file until finish() or destruction. Output not taken by finish() is passed
// on to the real stream, so failure messages are never swallowed.
class OutputCapture
{
public:
    explicit OutputCapture(int fd = 1) : m_fd(fd)
    {
        flushAll();
        m_file.open();
        m_saved = dup(m_fd);
        dup2(m_file.handle(), m_fd);
    }
    ~OutputCapture()
    {
        if (m_saved >= 0) {
            const QByteArray rest = finish();
            if (write(m_fd, rest.constData(), size_t(rest.size())) < 0) {
            }
        }
    }
    QByteArray finish()
    {
        if (m_saved < 0)
            return QByteArray();
        flushAll();
        dup2(m_saved, m_fd);
        close(m_saved);
        m_saved = -1;
        QFile reader(m_file.fileName());
        reader.open(QIODevice::ReadOnly);
        return reader.readAll();
    }

private:
    static void flushAll()
    {
        fflush(stdout);
        fflush(stderr);
    }
    int m_fd;
    int m_saved = -1;
    QTemporaryFile m_file;
};

// Captures standard output and standard error at once.
struct ConsoleCapture
{
    OutputCapture out{1};
    OutputCapture err{2};
};

inline bool writeFile(const QString &name, const QByteArray &content)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

// Answers the next modal widget that inherits `className` once it is shown:
// polls from the event loop the modal dialog runs, so it needs no timing.
// `answered` tells the test afterwards whether the dialog ever came.
class ModalAnswer : public QObject
{
public:
    ModalAnswer(const char *className, std::function<void(QWidget *)> answer)
        : m_className(className), m_answer(std::move(answer))
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }
    bool answered = false;
    QString title;

private:
    void poll()
    {
        QWidget *widget = QApplication::activeModalWidget();
        if (!widget || !widget->isVisible() || !widget->inherits(m_className))
            return;
        m_timer.stop();
        answered = true;
        title = widget->windowTitle();
        m_answer(widget);
    }
    const char *m_className;
    std::function<void(QWidget *)> m_answer;
    QTimer m_timer;
};

#endif
