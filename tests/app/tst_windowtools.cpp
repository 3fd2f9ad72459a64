/*
 * Builds the main window in this process, inside a fresh temporary working folder for each test.
 * That folder holds the sample configuration copied as plant.xml and a format file under confxml.
 * Tests drive the window through menu actions, key clicks and mouse clicks. Modal dialogs are
 * answered by ModalDriver handlers queued before the action that opens them, and the pending() and
 * unexpected counters then show that each expected dialog came and no other did. cleanup() closes
 * the window answering Yes, then restores the starting folder, so a test may leave the window open
 * or replace it.
 */
#include "conftree.h"
#include "mainwindow.h"
#include "testsupport.h"
#include "windowtestutil.h"

#include <QClipboard>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <functional>
#include <memory>

// The window's tools for a large configuration, driven through its menus
// and keys: the filter bar above the tree, the marks of changed values with
// "Show changed only", and the exit question that mentions unsaved changes.
class tst_WindowTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void findBarLayout();
    void filterByTyping();
    void editingKeysInField_data();
    void editingKeysInField();
    void changedValues();
    void unchangedSessionAsksNothingNew();

private:
    // text must match the item's text exactly, including its '&' mnemonic. With no match the
    // result is null, and calling trigger() on it dereferences null.
    QAction *action(const QString &text) const { return menuItem(m_window.get(), text); }
    ConfTree *tree() const { return m_window->findChild<ConfTree *>(); }
    QSplitter *splitter() const { return m_window->findChild<QSplitter *>(); }
    // The field is found by its object name, not by type, because the window may hold other
    // QLineEdit children.
    QLineEdit *field() const { return m_window->findChild<QLineEdit *>(QStringLiteral("filterEdit")); }
    // The name resolves against the current folder, which init() sets to the test's temporary
    // folder. File dialogs are answered with these full paths.
    static QString path(const QString &name) { return QDir::current().absoluteFilePath(name); }
    // The file opens relative to the temporary folder. Values and expressions are then refreshed,
    // so item texts and hidden states are current before a test reads them.
    void openSample()
    {
        QVERIFY(tree()->openFile(QStringLiteral("plant.xml")));
        tree()->updateValues();
        tree()->updateExpr();
    }
    // Goes through firstItemOf, which matches the item type against VarTypeBase plus the
    // variable's id. Null when no item shows the variable.
    QTreeWidgetItem *itemOf(const QString &var) const { return firstItemOf(tree(), var); }
    // Every item: label, "+" when expanded, "-" when hidden.
    QString treeState() const
    {
        QStringList parts;
        // Items are visited in tree order, including hidden ones. filterByTyping compares two
        // snapshots to prove that closing the filter restores every expansion and hidden state.
        for (QTreeWidgetItemIterator it(tree()); *it; ++it)
            parts << (*it)->text(0) + ((*it)->isExpanded() ? "+" : "") + ((*it)->isHidden() ? "-" : "");
        return parts.join(QLatin1Char(' '));
    }
    // The variable items drawn (no hidden item on their way up).
    QStringList drawnVariables() const
    {
        QStringList labels;
        for (QTreeWidgetItemIterator it(tree()); *it; ++it) {
            bool drawn = true;
            // An item counts as drawn only if it and every ancestor are not hidden. A visible
            // child under a hidden parent is not drawn. Items with a type below VarTypeBase are
            // not variables and are left out.
            for (QTreeWidgetItem *up = *it; up; up = up->parent())
                drawn = drawn && !up->isHidden();
            if (drawn && (*it)->type() >= QMyTreeWidgetItem::VarTypeBase)
                labels << (*it)->text(0);
        }
        return labels;
    }
    void pressOnWindow(int key, Qt::KeyboardModifiers modifiers)
    {
        // The key goes to the focused widget, falling back to the window, just as a real key press
        // would. So Ctrl+F sent while the field has focus tests the field's own handling.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get();
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }
    // Edits a text value as a user does: double-click, type, OK.
    void editText(QTreeWidgetItem *item, const QString &text)
    {
        // The handler must be queued before the clicks, because the double-click opens a modal
        // QInputDialog whose event loop runs until the handler accepts it.
        ModalDriver driver;
        driver.push([text](QWidget *w) {
            auto *input = qobject_cast<QInputDialog *>(w);
            QVERIFY(input);
            input->setTextValue(text);
            input->accept();
        });
        // scrollToItem first brings the item into the viewport, so the center of its visual rect
        // is a point the clicks can hit.
        tree()->scrollToItem(item);
        const QPoint at = tree()->visualItemRect(item).center();
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_COMPARE(driver.pending(), 0);
        QCOMPARE(driver.unexpected, 0);
    }
    // The exit question's text, answered with No.
    QString exitQuestion()
    {
        ModalDriver driver;
        QString text;
        driver.push(ModalDriver::box(QMessageBox::No, nullptr, &text));
        m_window->close();
        // QTRY_COMPARE returns with no value when it fails, which a QString function cannot do.
        // The lambda gives the macro a void function to return from. Answering No keeps the window
        // open for the rest of the test.
        [&]() { QTRY_COMPARE(driver.pending(), 0); }();
        return text;
    }

    // The folder that was current in initTestCase. Every cleanup() returns to it before the
    // temporary folder is deleted.
    QString m_startDir;
    // Both are owned pointers so cleanup() can destroy them in order: first the window, then the
    // folder it worked in.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainWindow> m_window;
};

static const QString examples = QStringLiteral(KORVANA_SOURCE_DIR "/examples/");

void tst_WindowTools::initTestCase()
{
    m_startDir = QDir::currentPath();
}

void tst_WindowTools::init()
{
    // Clears the settings stored under this organisation and application name, so a stored layout
    // from an earlier test cannot reach this one.
    QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator")).clear();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QVERIFY(QDir().mkdir(QStringLiteral("confxml")));
    // The working folder gets a format file under confxml and the sample configuration renamed
    // plant.xml. openSample() and the file dialogs use these names.
    QVERIFY(QFile::copy(examples + QStringLiteral("confxml/KRC-200_v3.xml"), QStringLiteral("confxml/KRC-200_v3.xml")));
    QVERIFY(QFile::copy(examples + QStringLiteral("sample-config.xml"), QStringLiteral("plant.xml")));
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    // The test waits until the window is active, so key clicks and focus checks reach it.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void tst_WindowTools::cleanup()
{
    // m_window may already be null, or may be a replacement window that findBarLayout made.
    if (m_window) {
        // Leave without the exit question.
        ModalDriver driver;
        driver.push(ModalDriver::box(QMessageBox::Yes));
        m_window->close();
        m_window.reset();
    }
    // The starting folder is made current again before m_dir.reset(), so the temporary folder is
    // no longer current when it is deleted.
    QDir::setCurrent(m_startDir);
    m_dir.reset();
}

// Sets a known splitter split, then opens the bar with Ctrl+F from the tree and checks that it
// sits above the tree in a vertical splitter. Escape closes it, and focus and the lower pane's
// size must return. Finally the window is closed with the bar open and rebuilt, and the stored
// sizes must be the ones from before the bar opened.
void tst_WindowTools::findBarLayout()
{
    QSplitter *panes = splitter();
    QCOMPARE(m_window->centralWidget(), panes);
    QVERIFY(!field()->isVisible());
    const int total = panes->sizes().value(0) + panes->sizes().value(1);
    // The two panes' sizes are added and split so the lower pane gets 80 pixels; a total of 600
    // gives {520, 80}. The sizes are read back rather than taken from the request, because the
    // splitter may adjust them.
    panes->setSizes({total - 80, 80});
    const QList<int> sizes = panes->sizes();

    tree()->setFocus();
    pressOnWindow(Qt::Key_F, Qt::ControlModifier);
    QVERIFY(field()->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), field());
    // Above the tree, over the whole width of the panes.
    const QPoint fieldAt = field()->mapTo(m_window.get(), QPoint(0, field()->height()));
    // The field's bottom-left corner, mapped into window coordinates, must be no lower than the
    // tree's top edge.
    QVERIFY(fieldAt.y() <= tree()->mapTo(m_window.get(), QPoint(0, 0)).y());
    QCOMPARE(panes->orientation(), Qt::Vertical);
    QCOMPARE(panes->widget(0), tree());

    // Ctrl+F again keeps the bar and selects the text to type over it.
    QTest::keyClicks(field(), QStringLiteral("relay"));
    pressOnWindow(Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(field()->selectedText(), QStringLiteral("relay"));

    QTest::keyClick(field(), Qt::Key_Escape);
    QVERIFY(!field()->isVisible());
    QCOMPARE(field()->text(), QString());
    QCOMPARE(m_window->centralWidget(), panes);
    QCOMPARE(QApplication::focusWidget(), tree());
    // QTRY allows the splitter to settle after the bar hides. Only the lower pane is compared,
    // against the size read before the bar opened.
    QTRY_COMPARE(panes->sizes().value(1), sizes.value(1));

    // The layout is stored as before, whether or not the bar is up at the end.
    pressOnWindow(Qt::Key_F, Qt::ControlModifier);
    QVERIFY(field()->isVisible());
    ModalDriver driver;
    driver.push(ModalDriver::box(QMessageBox::Yes));
    QVERIFY(m_window->close());
    m_window.reset();
    // A new window is built on the same settings. The sizes can only come back through what the
    // old window stored when it closed.
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(m_window->centralWidget(), splitter());
    QVERIFY(!field()->isVisible());
    QCOMPARE(splitter()->sizes(), sizes);
}

// The group holding net.gateway is collapsed first. The test can then show that a match expands
// its collapsed parent and that Escape collapses it again, as the before snapshot recorded.
void tst_WindowTools::filterByTyping()
{
    openSample();
    itemOf(QStringLiteral("net.gateway"))->parent()->setExpanded(false);
    const QString before = treeState();

    action(QStringLiteral("&Find"))->trigger();
    QTRY_COMPARE(QApplication::focusWidget(), field());
    QTest::keyClicks(field(), QStringLiteral("GATE"));
    // Typing "GATE" leaves Gateway as the only drawn variable, so the match ignores case.
    QCOMPARE(drawnVariables(), QStringList{QStringLiteral("Gateway")});
    QVERIFY(itemOf(QStringLiteral("net.gateway"))->parent()->isExpanded());
    // By value text: the sample's name.
    field()->clear();
    QTest::keyClicks(field(), QStringLiteral("boiler room"));
    // The filter matches value texts as well as labels: "boiler room" is part of the sample's
    // device name value, so only Name is drawn.
    QCOMPARE(drawnVariables(), QStringList{QStringLiteral("Name")});

    QTest::keyClick(field(), Qt::Key_Escape);
    QCOMPARE(treeState(), before);
}

void tst_WindowTools::editingKeysInField_data()
{
    // fieldAfter is both the field's text and the tree's filter text after the key. clipboard is
    // the clipboard text after it; the clipboard is first set to "before" so an unchanged
    // clipboard would show.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("fieldAfter");
    QTest::addColumn<QString>("clipboard");
    // Ctrl+X is E&xit and Ctrl+C &Link settings elsewhere in the window.
    QTest::newRow("Ctrl+X cuts") << int(Qt::Key_X) << "" << "pump";
    QTest::newRow("Ctrl+C copies") << int(Qt::Key_C) << "pump" << "pump";
}

void tst_WindowTools::editingKeysInField()
{
    QFETCH(int, key);
    QFETCH(QString, fieldAfter);
    QFETCH(QString, clipboard);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    pressOnWindow(Qt::Key_F, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), field());
    QTest::keyClicks(field(), QStringLiteral("pump"));
    field()->selectAll();

    // Nothing is queued on this driver, so any modal dialog that the key opens counts as
    // unexpected.
    ModalDriver driver;
    QTest::keyClick(field(), Qt::Key(key), Qt::ControlModifier);
    // Delivers the events the key click posted before anything is checked.
    QCoreApplication::processEvents();
    QCOMPARE(driver.unexpected, 0); // no exit question, no link settings
    QCOMPARE(field()->text(), fieldAfter);
    QCOMPARE(QApplication::clipboard()->text(), clipboard);
    QCOMPARE(tree()->filterText(), fieldAfter);

    // Outside the field the window's shortcut is as it was.
    tree()->setFocus();
    QString text;
    driver.push(ModalDriver::box(QMessageBox::No, nullptr, &text));
    // With focus on the tree, Ctrl+X triggers the window's exit action again. The driver answers
    // No and records the question's text, which must be the plain question.
    QTest::keyClick(tree(), Qt::Key_X, Qt::ControlModifier);
    QTRY_COMPARE(driver.pending(), 0);
    QCOMPARE(text, QStringLiteral("Do you really want to exit ?"));
}

// The bold font in column 1 marks a changed value. The test runs through: no mark and the plain
// exit question; an edit, which adds the mark and the unsaved-changes line; Show changed only; an
// edit back to the loaded value, which clears both; and an edit followed by a save to a new file,
// which clears them too.
void tst_WindowTools::changedValues()
{
    openSample();
    QTreeWidgetItem *name = itemOf(QStringLiteral("device.name"));
    QVERIFY(!name->font(1).bold());
    QCOMPARE(exitQuestion(), QStringLiteral("Do you really want to exit ?"));

    editText(name, QStringLiteral("Pump station"));
    QVERIFY(name->font(1).bold());
    // Only the edited item is marked; a sibling value keeps its normal font.
    QVERIFY(!itemOf(QStringLiteral("device.location"))->font(1).bold());
    QCOMPARE(exitQuestion(),
             QStringLiteral("Do you really want to exit ?\nThe configuration has unsaved changes."));

    // "Show changed only" narrows the tree to it; off again, all is back.
    const QStringList all = drawnVariables();
    QAction *changedOnly = action(QStringLiteral("Show &changed only"));
    QVERIFY(changedOnly->isCheckable());
    changedOnly->trigger();
    QCOMPARE(drawnVariables(), QStringList{QStringLiteral("Name")});
    changedOnly->trigger();
    QCOMPARE(drawnVariables(), all);

    // Edited back to what was loaded: no mark, nothing unsaved.
    editText(name, QStringLiteral("Boiler room controller"));
    QVERIFY(!name->font(1).bold());
    QCOMPARE(exitQuestion(), QStringLiteral("Do you really want to exit ?"));

    // A save is the new baseline.
    editText(name, QStringLiteral("Pump station"));
    {
        ModalDriver driver;
        // The save opens a file dialog. The queued answer names a new file in the temporary
        // folder, and no other dialog may appear.
        driver.push(ModalDriver::file(path(QStringLiteral("saved.xml"))));
        action(QStringLiteral("&Save"))->trigger();
        QCOMPARE(driver.pending(), 0);
        QCOMPARE(driver.unexpected, 0);
    }
    QVERIFY(!name->font(1).bold());
    QCOMPARE(exitQuestion(), QStringLiteral("Do you really want to exit ?"));
}

// Each push comes just before the action that opens that dialog. Find opens none, and typing a
// filter must not count as a change. The tree must report no changes after open, save and reopen.
void tst_WindowTools::unchangedSessionAsksNothingNew()
{
    // Open, filter, save, open again: only the file dialogs show.
    {
        ModalDriver driver;
        driver.push(ModalDriver::file(path(QStringLiteral("plant.xml"))));
        action(QStringLiteral("&Open"))->trigger();
        action(QStringLiteral("&Find"))->trigger();
        QTest::keyClicks(field(), QStringLiteral("relay"));
        driver.push(ModalDriver::file(path(QStringLiteral("copy.xml"))));
        action(QStringLiteral("&Save"))->trigger();
        driver.push(ModalDriver::file(path(QStringLiteral("copy.xml"))));
        action(QStringLiteral("&Open"))->trigger();
        QCOMPARE(driver.pending(), 0);
        QCOMPARE(driver.unexpected, 0);
    }
    QVERIFY(!tree()->hasChanges());
    QCOMPARE(exitQuestion(), QStringLiteral("Do you really want to exit ?"));
}

// QTEST_MAIN gives this test process a QApplication, since the window lives in this process.
QTEST_MAIN(tst_WindowTools)
#include "tst_windowtools.moc"
