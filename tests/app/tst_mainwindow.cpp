/*
 * Qt Test suite that drives MainWindow through its menus, its exit confirmation and the window
 * layout it keeps in QSettings under the "Window" group. init wipes those settings before every
 * test. As a result, each test starts from the built-in defaults unless it writes settings itself.
 * The layout is stored only when the window closes after a Yes answer, so tests end with
 * confirmClose, which queues a ModalDriver handler that answers the exit question. The suite also
 * checks what happens when the stored values cannot be used, how wide the property column becomes
 * after a format loads, and the menu texts when no translation files are found.
 */
#include "conftree.h"
#include "mainwindow.h"
#include "testsupport.h"

#include <QHeaderView>
#include <QPushButton>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTranslator>
#include <QtTest>

#include <memory>

// The window frame: menus, the exit question and the layout kept between runs.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void firstStart();
    void exitQuestion_data();
    void exitQuestion();
    void layoutSurvivesRestart();
    void unusableStoredLayout();
    void propertyColumnOnInstall_data();
    void propertyColumnOnInstall();
    void menusWithoutTranslations();

private:
    // Sorted so comparisons do not depend on the order QSettings returns keys in; an empty list
    // means nothing has been stored.
    static QStringList windowKeys()
    {
        QSettings s(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
        s.beginGroup(QStringLiteral("Window"));
        QStringList keys = s.allKeys();
        keys.sort();
        return keys;
    }
    // Closes the window, answering the exit question with Yes.
    static void confirmClose(MainWindow &w)
    {
        ModalDriver driver;
        // Queued before close() because close() raises the modal question, and the handler must
        // already be waiting to answer it.
        driver.push(ModalDriver::box(QMessageBox::Yes));
        QVERIFY(w.close());
        // Zero pending handlers proves the question actually appeared and was answered.
        QCOMPARE(driver.pending(), 0);
    }
};

// Qt Test calls init before every test function, so a layout saved by one test never reaches the
// next; sync pushes the cleared state to the backing store at once.
void tst_MainWindow::init()
{
    QSettings s(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
    s.clear();
    s.sync();
}

void tst_MainWindow::firstStart()
{
    {
        // Scoped so the window is destroyed before the stored keys are checked after the block.
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("Korvana /// Device Configurator"));
        // With empty settings the window falls back to this built-in geometry.
        QCOMPARE(w.geometry(), QRect(100, 100, 500, 400));

        auto *splitter = qobject_cast<QSplitter *>(w.centralWidget());
        QVERIFY(splitter);
        QCOMPARE(splitter->orientation(), Qt::Vertical);
        QCOMPARE(splitter->count(), 2);
        auto *tree = qobject_cast<ConfTree *>(splitter->widget(0));
        auto *browser = qobject_cast<QTextBrowser *>(splitter->widget(1));
        QVERIFY(tree);
        QVERIFY(browser);
        QCOMPARE(tree->topLevelItemCount(), 0);
        QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Property"));
        QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Value"));

        // The tree's description signal feeds the browser, which renders the HTML, so the plain
        // text loses the tags.
        emit tree->showDesc(QStringLiteral("<p>Relay <b>1</b></p>"));
        QCOMPARE(browser->toPlainText(), QStringLiteral("Relay 1"));

        confirmClose(w);
        QCOMPARE(windowKeys(), QStringList()); // written only when the window goes
    }
    // After the close, all four parts of the layout are stored.
    QCOMPARE(windowKeys(), (QStringList{QStringLiteral("Geometry"), QStringLiteral("Splitter"),
                                        QStringLiteral("State"), QStringLiteral("Tree")}));
    QSettings s(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
    QCOMPARE(s.value(QStringLiteral("Window/Geometry")).toRect(), QRect(100, 100, 500, 400));
}

// One row for each route to the exit question; all three must show the same box.
void tst_MainWindow::exitQuestion_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close button") << QStringLiteral("close");
    QTest::newRow("File|Exit") << QStringLiteral("menu");
    QTest::newRow("Ctrl+X") << QStringLiteral("shortcut");
}

void tst_MainWindow::exitQuestion()
{
    QFETCH(QString, how);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));

    QAction *exitAction = nullptr;
    // The first menu bar entry is File; its items are matched by their text, mnemonic ampersand
    // included.
    for (QAction *a : w.menuBar()->actions().first()->menu()->actions())
        if (a->text() == QLatin1String("E&xit"))
            exitAction = a;
    QVERIFY(exitAction);
    auto ask = [&]() {
        if (how == QLatin1String("close"))
            w.close();
        else if (how == QLatin1String("menu"))
            exitAction->trigger();
        else {
            w.activateWindow(); // the question box took the focus last time
            QVERIFY(QTest::qWaitForWindowActive(&w));
            QTest::keyClick(&w, Qt::Key_X, Qt::ControlModifier);
        }
    };

    ModalDriver driver;
    QString title, text;
    QMessageBox::StandardButtons buttons;
    QAbstractButton *defaultButton = nullptr, *noButton = nullptr;
    // Records the box as shown, then answers No, which must leave the window open.
    driver.push([&](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        buttons = box->standardButtons();
        defaultButton = box->defaultButton();
        noButton = box->button(QMessageBox::No);
        box->button(QMessageBox::No)->click();
    });
    ask();
    // QTRY polls while running the event loop, giving the modal box time to appear and be handled.
    QTRY_COMPARE(driver.pending(), 0);
    QCOMPARE(title, QStringLiteral("Question"));
    QCOMPARE(text, QStringLiteral("Do you really want to exit ?"));
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
    // No is the default button, so pressing Enter does not quit.
    QCOMPARE(defaultButton, noButton);
    QVERIFY(w.isVisible());
    // A refused exit stores no layout.
    QCOMPARE(windowKeys(), QStringList());

    // Second round: Yes must hide the window.
    driver.push(ModalDriver::box(QMessageBox::Yes));
    ask();
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(driver.unexpected, 0);
}

void tst_MainWindow::layoutSurvivesRestart()
{
    const QRect geometry(150, 120, 640, 480);
    QList<int> sizes;
    {
        MainWindow w;
        w.setGeometry(geometry);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *splitter = qobject_cast<QSplitter *>(w.centralWidget());
        // The second pane is set to 90 and the first gets the rest, so the total stays the same; a
        // total of 460 becomes {370, 90}.
        const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
        splitter->setSizes({total - 90, 90});
        // Sizes are read back after setting them because the splitter may adjust them; the
        // restarted window must reproduce this exact list.
        sizes = splitter->sizes();
        QCOMPARE(sizes.value(1), 90);
        // 333 differs from the default section size, so a restored header is told apart from a
        // fresh one.
        w.findChild<ConfTree *>()->header()->resizeSection(0, 333);
        confirmClose(w);
    }
    // A new window in the same process must read back what the first one stored when it closed.
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.geometry(), geometry);
    QCOMPARE(qobject_cast<QSplitter *>(w.centralWidget())->sizes(), sizes);
    QCOMPARE(w.findChild<ConfTree *>()->header()->sectionSize(0), 333);
    confirmClose(w);
}

void tst_MainWindow::unusableStoredLayout()
{
    {
        // Each key gets a value of the wrong type or unreadable bytes; the window must ignore them
        // and keep its defaults with both panes visible.
        QSettings s(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
        s.setValue(QStringLiteral("Window/State"), QByteArray("garbage"));
        s.setValue(QStringLiteral("Window/Geometry"), QStringLiteral("not a rectangle"));
        s.setValue(QStringLiteral("Window/Tree"), QByteArray("\x01\x02"));
        s.setValue(QStringLiteral("Window/Splitter"), 42);
    }
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.geometry(), QRect(100, 100, 500, 400));
    auto *splitter = qobject_cast<QSplitter *>(w.centralWidget());
    QVERIFY(splitter->sizes().value(0) > 0);
    QVERIFY(splitter->sizes().value(1) > 0);
    confirmClose(w);
}

void tst_MainWindow::propertyColumnOnInstall_data()
{
    QTest::addColumn<QString>("label");  // of the one variable item
    QTest::addColumn<QString>("before"); // what set the width before the format came
    QTest::addColumn<QString>("width");  // what the column is afterwards

    // medium is expected to be wider than the default column; huge (twenty repeats) is expected to
    // be wider than 60% of the view.
    const QString medium = QStringLiteral("Maximum number of retries");
    const QString huge = QStringLiteral("Very long label ").repeated(20);
    QTest::newRow("short labels") << "A" << "" << "default";
    QTest::newRow("labels wider than the default") << medium << "" << "contents";
    QTest::newRow("label wider than the view") << huge << "" << "share";
    QTest::newRow("stored width") << medium << "stored" << "kept";
    QTest::newRow("stored width, long label") << huge << "stored" << "kept";
    QTest::newRow("stored default width") << medium << "stored default" << "contents";
    QTest::newRow("set by hand") << medium << "by hand" << "kept";
}

void tst_MainWindow::propertyColumnOnInstall()
{
    QFETCH(QString, label);
    QFETCH(QString, before);
    QFETCH(QString, width);

    // Formats are read from confxml under the current directory, so the test runs in a temporary
    // one; the scope guard restores the directory even when a QVERIFY returns early.
    QTemporaryDir dir;
    const QString startDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const auto restoreDir = qScopeGuard([&] { QDir::setCurrent(startDir); });
    QVERIFY(QDir().mkdir(QStringLiteral("confxml")));
    {
        QFile file(QStringLiteral("confxml/cols.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A single byte variable inside an expanded group; its label is the row's text.
        file.write(QStringLiteral("<Formats id=\"cols\"><Format><byte name=\"x\"/></Format>"
                                  "<Tree name=\"Root\"><Group name=\"G\" expand=\"yes\">"
                                  "<Var var=\"x\" name=\"%1\"/></Group></Tree></Formats>")
                       .arg(label)
                       .toUtf8());
    }
    // Both "stored" rows save header state from a throwaway tree; only "stored" widens the column
    // to 133, so "stored default" saves the default width and is expected to be treated like no
    // stored width.
    if (before.startsWith(QLatin1String("stored"))) {
        ConfTree earlier;
        if (before == QLatin1String("stored"))
            earlier.header()->resizeSection(0, 133);
        QSettings s(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"));
        s.setValue(QStringLiteral("Window/Tree"), earlier.header()->saveState());
    }

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *tree = w.findChild<ConfTree *>();
    QHeaderView *header = tree->header();
    // Widened after show and before the format loads, as a user would do by dragging.
    if (before == QLatin1String("by hand"))
        header->resizeSection(0, 133);
    const int widthBefore = header->sectionSize(0);
    QVERIFY(tree->loadFormat(QStringLiteral("cols")));
    // Integer arithmetic: a 600 px viewport gives 360.
    const int share = tree->viewport()->width() * 6 / 10;
    // The cast reaches the public QAbstractItemView declaration, and the virtual call still runs
    // the tree's own sizing.
    const int contents = static_cast<QAbstractItemView *>(tree)->sizeHintForColumn(0);
    const int actual = header->sectionSize(0);

    if (width == QLatin1String("kept")) {
        QCOMPARE(actual, widthBefore);
    } else if (width == QLatin1String("default")) {
        QCOMPARE(actual, header->defaultSectionSize());
    } else if (width == QLatin1String("contents")) {
        // The column fits the label, is wider than the default, and does not exceed the 60% share.
        QVERIFY2(actual >= contents, qPrintable(QString::number(actual)));
        QVERIFY(actual > header->defaultSectionSize());
        QVERIFY(actual <= share);
    } else {
        QVERIFY(contents > share);
        // A difference of one pixel is allowed for rounding.
        QVERIFY2(qAbs(actual - share) <= 1, qPrintable(QStringLiteral("%1 of %2").arg(actual).arg(share)));
    }
    confirmClose(w);
}

void tst_MainWindow::menusWithoutTranslations()
{
    // As the process entry does it, from a folder without translation files.
    QTemporaryDir empty;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(empty.path()));
    QTranslator qtTranslator, appTranslator;
    // Both loads are expected to fail in the empty directory, so the installed translators leave
    // every text untranslated.
    QVERIFY(!qtTranslator.load(QStringLiteral("qt_ru"), QStringLiteral(".")));
    QVERIFY(!appTranslator.load(QStringLiteral("korvana-conf_ru"), QStringLiteral(".")));
    QCoreApplication::installTranslator(&qtTranslator);
    QCoreApplication::installTranslator(&appTranslator);
    QDir::setCurrent(before);

    MainWindow w;
    QStringList menus;
    for (QAction *menuAction : w.menuBar()->actions()) {
        QStringList items;
        for (QAction *a : menuAction->menu()->actions())
            items << (a->isSeparator() ? QStringLiteral("-")
                                       : a->text() + QLatin1Char('\t') + a->shortcut().toString());
        menus << menuAction->text() + QStringLiteral(": ") + items.join(QStringLiteral(" | "));
    }
    QCOMPARE(menus, (QStringList{
        QStringLiteral("&File: &Open\tCtrl+O | &Save\tCtrl+S | Save &Binary\tCtrl+B | &Recent files\t"
                       " | Co&mpare with file…\t | Con&vert to format…\t | - | E&xit\tCtrl+X"),
        QStringLiteral("&Device: Read device &ID\tCtrl+I | - | &Download configuration\tCtrl+D"
                       " | &Upload configuration\tCtrl+U | - | Update firmwa&re\tCtrl+R | -"
                       " | &Link settings\tCtrl+C | - | &Compare with device\t"),
        QStringLiteral("&View: &Find\tCtrl+F | Show &changed only\t"),
    }));
    // Uninstalled so later tests run without these translators.
    QCoreApplication::removeTranslator(&appTranslator);
    QCoreApplication::removeTranslator(&qtTranslator);
}

// QTEST_MAIN creates the application object and runs every private slot; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
