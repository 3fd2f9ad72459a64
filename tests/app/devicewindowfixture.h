#pragma once

// What the window tests against the simulated device share: a folder with
// the sample formats and configuration as the working directory, a format
// server that has no other format, the window, and the device on a
// pseudo-terminal.

#include "conftree.h"
#include "devsim.h"
#include "mainwindow.h"
#include "testsupport.h"

#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class DeviceWindowFixture
{
protected:
    // The format server is on the loopback interface: no proxy in between.
    static void unsetProxies()
    {
        for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(name);
    }

    // For init() and cleanup().
    void setUpWindow()
    {
        m_startDir = QDir::currentPath();
        QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator")).clear();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir::setCurrent(m_dir->path()));
        QVERIFY(QDir().mkdir(QStringLiteral("confxml")));
        const QString examples = QStringLiteral(KORVANA_SOURCE_DIR "/examples/");
        for (const char *id : {"KRC-200_v3", "KRC-200_v4"})
            QVERIFY(QFile::copy(examples + QStringLiteral("confxml/%1.xml").arg(QLatin1String(id)),
                                QStringLiteral("confxml/%1.xml").arg(QLatin1String(id))));
        QVERIFY(QFile::copy(examples + QStringLiteral("sample-config.xml"), QStringLiteral("plant.xml")));

        // Formats that are not here are not on the format server either.
        m_server = std::make_unique<TestHttpServer>();
        QVERIFY(m_server->isListening());
        m_server->head = "HTTP/1.1 404 Not Found\r\n";
        m_server->body = "no such format";
        m_server->holdAfter = 0; // until the download dialog has been seen
        QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"))
            .setValue(QStringLiteral("Network/FormatServer"), m_server->url());
    }
    // Separate from setUpWindow(), so that settings can be made first.
    void showWindow()
    {
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void tearDownWindow()
    {
        m_window.reset();
        m_sim.reset();
        m_server.reset();
        QDir::setCurrent(m_startDir);
        m_dir.reset();
    }

    QAction *action(const QString &text) const
    {
        for (QAction *menu : m_window->menuBar()->actions())
            for (QAction *a : menu->menu()->actions())
                if (a->text() == text)
                    return a;
        qWarning("no action '%s'", qPrintable(text));
        return nullptr;
    }
    ConfTree *tree() const { return m_window->findChild<ConfTree *>(); }
    QString itemText(const QString &var) const
    {
        const int id = tree()->format->varId(var);
        for (QTreeWidgetItemIterator it(tree()); *it; ++it)
            if ((*it)->type() == QMyTreeWidgetItem::VarTypeBase + id)
                return (*it)->text(1);
        return QStringLiteral("<no item>");
    }
    void startSim(const DevSimConfig &config)
    {
        m_sim = std::make_unique<DevSim>(config);
        QVERIFY(m_sim->start());
        QSettings s(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
        s.setValue(QStringLiteral("Link/Driver"), 1);
        s.setValue(QStringLiteral("Link/COMPort"), m_sim->portPath());
    }
    void openSample()
    {
        QVERIFY(tree()->openFile(QStringLiteral("plant.xml")));
        tree()->updateValues();
        tree()->updateExpr();
    }

    // A message box handler that notes "title: text" and answers with the button.
    static ModalDriver::Handler note(QStringList *log, QMessageBox::StandardButton button = QMessageBox::Ok)
    {
        return [=](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY2(box, w->metaObject()->className());
            log->append(box->windowTitle() + QStringLiteral(": ") + box->text());
            QVERIFY(box->button(button));
            box->button(button)->click();
        };
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DevSim> m_sim;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<TestHttpServer> m_server;
    QString m_startDir;
};
