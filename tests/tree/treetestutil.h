#ifndef KORVANA_TREETESTUTIL_H
#define KORVANA_TREETESTUTIL_H

// Small helpers shared by the tree tests: writing fixture files and answering
// modal dialogs from inside their event loops.

#include <QApplication>
#include <QByteArray>
#include <QDomDocument>
#include <QFile>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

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
