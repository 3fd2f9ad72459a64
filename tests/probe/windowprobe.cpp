// A generic Qt plugin that the tests load into a real korvana-conf process
// (QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=korvanaprobe) to see its windows
// from outside. Every line it writes to standard output starts with
// "probe\t":
//   box <title> <text> <buttons>   when a message box opens; the probe then
//                                  presses Yes, or else Ok, as a user would
//   menu <title> <item> ...        one per menu, for the command "menus"
//   tree <label> ...               the tree's top-level items, for "tree"
//   end                            after the answer to each command
// Commands come one per line on standard input; "close" closes the main window.

#include <QAbstractButton>
#include <QApplication>
#include <QGenericPlugin>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

#include <unistd.h>

namespace {

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

void report(const QStringList &fields)
{
    std::printf("probe\t%s\n", fields.join(QLatin1Char('\t')).toUtf8().constData());
    std::fflush(stdout);
}

QMainWindow *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<QMainWindow *>(widget))
            return window;
    return nullptr;
}

class WindowProbe : public QObject
{
public:
    WindowProbe() : m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        qApp->installEventFilter(this);
        connect(&m_input, &QSocketNotifier::activated, this, &WindowProbe::readCommands);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                reportAndAnswer(box);
        return false;
    }

private:
    void reportAndAnswer(QMessageBox *box)
    {
        QStringList buttons;
        for (QAbstractButton *button : box->buttons())
            buttons << button->text();
        report({QStringLiteral("box"), box->windowTitle(), oneLine(box->text()), buttons.join(QLatin1Char('|'))});
        QPointer<QMessageBox> guard(box);
        QTimer::singleShot(0, this, [guard]() {
            if (!guard)
                return;
            QAbstractButton *answer = guard->button(QMessageBox::Yes);
            if (!answer)
                answer = guard->button(QMessageBox::Ok);
            if (answer)
                answer->click();
        });
    }

    void readCommands()
    {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_input.setEnabled(false);
            return;
        }
        m_pending.append(buffer, int(n));
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString command = QString::fromUtf8(m_pending.left(end)).trimmed();
            m_pending.remove(0, end + 1);
            run(command);
        }
    }

    void run(const QString &command)
    {
        QMainWindow *window = mainWindow();
        if (command == QLatin1String("menus") && window) {
            for (QAction *menu : window->menuBar()->actions()) {
                QStringList fields{QStringLiteral("menu"), menu->text()};
                for (QAction *item : menu->menu()->actions())
                    if (!item->isSeparator())
                        fields << item->text() + QLatin1Char('=') + item->shortcut().toString();
                report(fields);
            }
        } else if (command == QLatin1String("tree") && window) {
            QStringList fields{QStringLiteral("tree")};
            if (auto *tree = window->findChild<QTreeWidget *>())
                for (int i = 0; i < tree->topLevelItemCount(); ++i)
                    fields << tree->topLevelItem(i)->text(0);
            report(fields);
        } else if (command == QLatin1String("close") && window) {
            window->close();
        }
        report({QStringLiteral("end")});
    }

    QSocketNotifier m_input;
    QByteArray m_pending;
};

} // namespace

class WindowProbePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "probe.json")

public:
    QObject *create(const QString &, const QString &) override { return new WindowProbe; }
};

#include "windowprobe.moc"
