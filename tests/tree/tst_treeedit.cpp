// The property tree in use: editors of every type driven through their real
// dialogs, value texts, expressions after edits, selection and descriptions.

#include "conftree.h"

#include "consolecapture.h"
#include "treetestutil.h"

#include <QComboBox>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Each Var item shows its variable's value in column 1. Several items read "other" through enabled
// or visible expressions, so tests can watch which of them are evaluated again. "Level again" is a
// second item of "level". "Ghost" names a variable the format does not have.
const char editDocument[] = R"(<Formats id="edit">
<Format>
  <bool name="flag" true="yes" false="no"/>
  <byte name="level" min="0" max="10" suffix="%"/>
  <byte name="choice" select="one|two|two||five"/>
  <hhmm name="time"/>
  <ip name="addr"/>
  <float name="temp" format="2" min="-50" max="50" suffix="C"/>
  <float name="fine" format="9" min="0.1" max="0.7"/>
  <string name="label" size="8"/>
  <file name="blob" size="100"/>
  <file name="tiny" size="2"/>
  <file name="large" size="10240"/>
  <byte name="other"/>
  <struct name="rec"><byte name="x"/></struct>
</Format>
<Tree name="Root">
  <Desc>Root help</Desc>
  <Var var="flag">Flag <b>help</b></Var>
  <Var var="level"/>
  <Var var="choice"/>
  <Var var="time"/>
  <Var var="addr"/>
  <Var var="temp"/>
  <Var var="fine"/>
  <Var var="label"/>
  <Var var="blob"/>
  <Var var="tiny"/>
  <Var var="large"/>
  <Var var="level" name="Level again"/>
  <Var var="other" name="Reads level" enabled="level &gt; 5"/>
  <Var var="other" name="Reads temp" enabled="temp &gt; 20"/>
  <Var var="other" name="Ghost" visible="ghostvar"/>
  <Group name="Dependent" visible="flag">
    <Var var="other" name="Inner" enabled="choice = 1"/>
  </Group>
  <Group name="Switchable" enabled="flag">
    <Var var="other" name="Own state" enabled="level = 0"/>
  </Group>
  <Group name="Relays">
    <Group name="Relay 2">
      <Var var="choice" name="Mode"/>
    </Group>
  </Group>
</Tree>
</Formats>
)";

// A string in a multi-byte encoding.
const char utf8Document[] = R"(<Formats id="edit8">
<Format encoding="UTF-8"><string name="label" size="8"/></Format>
<Tree name="Root"><Var var="label"/></Tree>
</Formats>
)";

// Returns the item only when exactly one item anywhere in the tree has this text in column 0, and
// nullptr when none or several match. Callers can therefore check the result with QVERIFY.
QTreeWidgetItem *find(ConfTree &tree, const QString &label)
{
    const QList<QTreeWidgetItem *> found = tree.findItems(label, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return found.size() == 1 ? found.first() : nullptr;
}

// Scrolls first, because visualItemRect gives an empty rectangle for an item outside the viewport
// and the clicks would then land elsewhere.
void doubleClick(ConfTree &tree, QTreeWidgetItem *item)
{
    tree.scrollToItem(item);
    const QRect rect = tree.visualItemRect(item);
    // The view only reports a double-click that follows a press on the same item.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// What the editor dialog showed.
struct Seen
{
    // The window title of whichever dialog opened.
    QString title;
    // Set only by an input dialog: the text it shows above its field.
    QString label;
    // Set only by a file dialog.
    QStringList filters;
};

// Fills the editor dialog with `input` and accepts it, or cancels it.
void answer(QWidget *widget, const QString &input, bool accept, Seen *seen)
{
    // Recorded before anything else, so a cancelled dialog still reports what it showed.
    seen->title = widget->windowTitle();
    if (auto *dialog = qobject_cast<QInputDialog *>(widget)) {
        seen->label = dialog->labelText();
        if (!accept) {
            dialog->reject();
            return;
        }
        // The input is read according to the dialog's mode: a number for int and double editors,
        // an option index for a combo box, or plain text otherwise.
        switch (dialog->inputMode()) {
        case QInputDialog::IntInput:
            // Text that is not a number becomes 0 here.
            dialog->setIntValue(input.toInt());
            break;
        case QInputDialog::DoubleInput:
            // Without the prefix, the value is set directly and the dialog's own handling of range
            // decides what is stored.
            if (input.startsWith(QLatin1String("typed:"))) {
                // Typed as a user does: the dialog takes only what its spin box accepts.
                auto *line = dialog->findChild<QDoubleSpinBox *>()->findChild<QLineEdit *>();
                line->selectAll();
                QTest::keyClicks(line, input.mid(6));
                QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
                // The spin box disables Ok while its text is out of range, so such input leaves
                // the dialog cancelled and the variable untouched.
                if (!ok->isEnabled()) {
                    dialog->reject();
                    return;
                }
                ok->click();
                return;
            }
            dialog->setDoubleValue(input.toDouble());
            break;
        case QInputDialog::TextInput:
            // An option is picked by index, not by text, so rows can choose the second of two
            // equal texts or an empty option.
            if (!dialog->comboBoxItems().isEmpty())
                dialog->findChild<QComboBox *>()->setCurrentIndex(input.toInt());
            else
                dialog->setTextValue(input);
            break;
        }
        dialog->accept();
    } else if (auto *files = qobject_cast<QFileDialog *>(widget)) {
        seen->filters = files->nameFilters();
        if (!accept) {
            files->reject();
            return;
        }
        files->selectFile(input);
        static_cast<QDialog *>(files)->accept();
        // Only the file name is returned by the dialog; removing the file now makes the tree's
        // later read fail.
        if (input.endsWith(QLatin1String("gone")))
            QFile::remove(input); // vanishes between choice and reading
    }
}

} // namespace

// Each test gets a freshly loaded tree from init(). Edits go through a real double-click, and the
// console output of the tree shows which variables it reported as changed.
class TestTreeEdit : public QObject
{
    Q_OBJECT

private slots:
    // Writes the documents under confxml in a temporary current directory, so loadFormat can find
    // them by id.
    void initTestCase();
    void init();
    void cleanup();

    void newTreeDoesNothing();
    void editors_data();
    void editors();
    void stringKeepsWholeCharacters();
    void doubleClickEditsOnlyVariables();
    void editorNamesThePlace();
    void disabledItemTakesNoEdit_data();
    void disabledItemTakesNoEdit();
    void editWithoutEditor();
    void editReevaluatesOnlyReaders();
    void itemsOfTheSameVariable();
    void hiddenGroupChildrenAreEvaluated();
    void disabledGroupLendsItsState();
    void unknownVariableHides();
    void selectiveEvaluationFollowsItemChanges();
    void selectionShowsDescription();
    void destructionReleasesFormat();

private:
    // Runs the editor of the item labelled `label` through a double-click.
    QByteArray edit(const QString &label, const QString &input, bool accept, Seen *seen,
                    QString *errorBox = nullptr);

    // Lives for the whole run and stays the current directory, so the relative confxml paths
    // resolve.
    QTemporaryDir m_dir;
    // Replaced before every test, so no edit carries over to the next.
    std::unique_ptr<ConfTree> m_tree;
};

// Kept so that every message except the filtered one still reaches the default output.
QtMessageHandler previousHandler = nullptr;

// The offscreen platform warns about every dialog it sizes; that noise would
// land in the captured console output.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Dropped by content, whatever the message type.
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    previousHandler(type, context, message);
}

void TestTreeEdit::initTestCase()
{
    // Installed once for the run, before any window is shown.
    previousHandler = qInstallMessageHandler(quietHandler);
    QVERIFY(m_dir.isValid());
    // All later relative paths, including those the tree uses to load formats, resolve inside the
    // temporary directory.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QVERIFY(QDir().mkdir("confxml"));
    QVERIFY(writeFile("confxml/edit.xml", editDocument));
    QVERIFY(writeFile("confxml/edit8.xml", utf8Document));
}

void TestTreeEdit::init()
{
    // The tall size keeps every item inside the viewport. The window must be exposed before mouse
    // events reach it.
    m_tree = std::make_unique<ConfTree>();
    m_tree->resize(400, 2000);
    m_tree->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_tree.get()));
    // Loaded after showing, so the items exist before any test looks for them.
    QVERIFY(m_tree->loadFormat("edit"));
}

void TestTreeEdit::cleanup()
{
    // Destroys the tree, and with it its format, before the next init.
    m_tree.reset();
}

// Returns the console output of the edit, or a marker such as "no item …" or "no dialog" that
// never equals an expected output.
QByteArray TestTreeEdit::edit(const QString &label, const QString &input, bool accept, Seen *seen,
                              QString *errorBox)
{
    QTreeWidgetItem *item = find(*m_tree, label);
    if (!item)
        return "no item " + label.toUtf8();
    // A QMessageBox is a QDialog too, so message boxes are skipped here and left to the second
    // answer.
    ModalAnswer editor("QDialog", [&](QWidget *w) {
        if (!w->inherits("QMessageBox"))
            answer(w, input, accept, seen);
    });
    // Accepts every message box, recording "title: text" when the caller asked for it.
    ModalAnswer box("QMessageBox", [&](QWidget *w) {
        auto *message = static_cast<QMessageBox *>(w);
        if (errorBox)
            *errorBox = message->windowTitle() + ": " + message->text();
        message->accept();
    });
    // Output is captured only around the double-click, so it holds just what the edit printed.
    OutputCapture capture;
    doubleClick(*m_tree, item);
    const QByteArray out = capture.finish();
    // A run where the editor never opened fails, even if its output happened to match.
    if (!editor.answered)
        return "no dialog";
    return out;
}

void TestTreeEdit::newTreeDoesNothing()
{
    // A tree that never loaded a format.
    ConfTree tree;
    QCOMPARE(tree.columnCount(), 2);
    QCOMPARE(tree.headerItem()->text(0), QString("Property"));
    QCOMPARE(tree.headerItem()->text(1), QString("Value"));
    QCOMPARE(tree.topLevelItemCount(), 0);
    QVERIFY(!tree.format);
    QVERIFY(tree.formatId.isNull());
    QVERIFY(tree.macros.isEmpty());

    // The signal and slots, in the order other code may rely on.
    const QMetaObject *meta = tree.metaObject();
    QStringList methods;
    // Starting at methodOffset lists only ConfTree's own signal and slots, not those inherited
    // from QTreeWidget.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        methods << meta->method(i).methodSignature();
    QCOMPARE(methods, QStringList({"showDesc(QString)", "itemClicked(QTreeWidgetItem*,int)",
                                   "itemActivated(QTreeWidgetItem*,QTreeWidgetItem*)",
                                   "updateValue(QTreeWidgetItem*)", "updateValues()",
                                   "updateExpr(QString,QTreeWidgetItem*)", "updateExpr(QString)", "updateExpr()"}));

    // Without a format every slot is a no-op, even when handed a variable item.
    QSignalSpy spy(&tree, &ConfTree::showDesc);
    // The type marks a variable item. VarTypeBase plus one refers to a variable id that does not
    // exist without a format.
    auto item = std::make_unique<QMyTreeWidgetItem>(QMyTreeWidgetItem::VarTypeBase + 1);
    // An expression that would disable the item if it were evaluated; the item staying enabled
    // shows that no slot evaluated it.
    item->enabledExpr = LogicExpr::create("0");
    OutputCapture capture;
    tree.itemClicked(item.get(), 0);
    tree.itemActivated(item.get(), nullptr);
    tree.updateValue(item.get());
    tree.updateValues();
    tree.updateExpr(QString(), item.get());
    tree.updateExpr();
    QCOMPARE(capture.finish(), QByteArray());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(item->text(1), QString());
    QVERIFY(!item->isDisabled());
}

void TestTreeEdit::editors_data()
{
    QTest::addColumn<QString>("label");
    // With "gone" or "short", the editors test picks a prepared file instead.
    QTest::addColumn<QString>("input");   // "bytes:N" makes a file of N bytes
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("errorBox");
    QTest::addColumn<QString>("text");    // the item's value text afterwards
    // Whether the tree printed "Var <label> changed".
    QTest::addColumn<bool>("changed");

    QTest::newRow("bool") << "flag" << "1" << true << "" << "yes" << true;
    QTest::newRow("bool cancelled") << "flag" << "1" << false << "" << "no" << false;
    QTest::newRow("integer") << "level" << "7" << true << "" << "7 %" << true;
    // max is 10, so 20 is stored as 10.
    QTest::newRow("integer above max") << "level" << "20" << true << "" << "10 %" << true;
    // Accepting the value already stored still counts as a change.
    QTest::newRow("integer unchanged") << "level" << "0" << true << "" << "0 %" << true;
    QTest::newRow("integer cancelled") << "level" << "7" << false << "" << "0 %" << false;
    // Options by index: 0 "one", 1 "two", 2 "two", 3 empty, 4 "five".
    QTest::newRow("selection") << "choice" << "4" << true << "" << "five" << true;
    QTest::newRow("duplicate option text") << "choice" << "2" << true << "" << "two" << true;
    // The empty option is not taken: the value stays 0 and shows "one".
    QTest::newRow("empty option") << "choice" << "3" << true << "" << "one" << false;
    // Hours and minutes are padded to two digits: 7:5 becomes 07:05.
    QTest::newRow("time") << "time" << "7:5" << true << "" << "07:05" << true;
    // Every bad time leaves the stored 00:00 and reports the error in a message box.
    QTest::newRow("time extra part") << "time" << "12:30:45" << true << "Error: Incorrect format for time." << "00:00" << false;
    QTest::newRow("time last minute") << "time" << "23:59" << true << "" << "23:59" << true;
    QTest::newRow("time 24:00") << "time" << "24:00" << true << "Error: Incorrect format for time." << "00:00" << false;
    QTest::newRow("time without minutes") << "time" << "12" << true << "Error: Incorrect format for time." << "00:00" << false;
    QTest::newRow("time minutes 60") << "time" << "1:60" << true << "Error: Incorrect format for time." << "00:00" << false;
    QTest::newRow("time negative") << "time" << "-1:00" << true << "Error: Incorrect format for time." << "00:00" << false;
    QTest::newRow("time cancelled") << "time" << "7:5" << false << "" << "00:00" << false;
    QTest::newRow("address") << "addr" << "192.168.1.10" << true << "" << "192.168.1.10" << true;
    // An address needs exactly four parts, each a number from 0 to 255.
    QTest::newRow("address extra part") << "addr" << "1.2.3.4.5" << true << "Error: Incorrect format for IP address." << "0.0.0.0" << false;
    QTest::newRow("address three parts") << "addr" << "1.2.3" << true << "Error: Incorrect format for IP address." << "0.0.0.0" << false;
    QTest::newRow("address octet 256") << "addr" << "256.0.0.1" << true << "Error: Incorrect format for IP address." << "0.0.0.0" << false;
    QTest::newRow("address letters") << "addr" << "a.b.c.d" << true << "Error: Incorrect format for IP address." << "0.0.0.0" << false;
    QTest::newRow("float") << "temp" << "21.5" << true << "" << "21.50 C" << true;
    // Stored at the lower bound of -50, with the two digits of format="2".
    QTest::newRow("float below min") << "temp" << "-80" << true << "" << "-50.00 C" << true;
    // The bounds as the format gives them are in range, however many digits are shown.
    QTest::newRow("float typed at its min") << "fine" << "typed:0.1" << true << "" << "0.100000001 " << true;
    QTest::newRow("float typed at its max") << "fine" << "typed:0.7" << true << "" << "0.699999988 " << true;
    // 0.8 is above the maximum of 0.7, so Ok stays disabled and the value stays 0.
    QTest::newRow("float typed above its max") << "fine" << "typed:0.8" << true << "" << "0.000000000 " << false;
    QTest::newRow("string") << "label" << "abc" << true << "" << "abc" << true;
    QTest::newRow("string the encoding lacks") << "label" << QString::fromUtf8("a\u2603b")  << true
        << QString::fromUtf8("Error: The format's encoding (CP1251) cannot hold '\u2603' (U+2603).") << "" << false;
    // Ten characters cut to 7, one less than size="8".
    QTest::newRow("string cut to size - 1") << "label" << "abcdefghij" << true << "" << "abcdefg" << true;
    // The emoji takes two UTF-16 units at positions 6 and 7. A cut at 7 would split them, so only
    // "abcdef" is kept.
    QTest::newRow("string cut before a pair") << "label" << QString::fromUtf8("abcdef\U0001F600") << true << ""
                                              << "abcdef" << true;
    // The pair is kept whole, and so found to be a character CP1251 lacks.
    QTest::newRow("string ending in a whole pair") << "label" << QString::fromUtf8("abcde\U0001F600x") << true
        << QString::fromUtf8("Error: The format's encoding (CP1251) cannot hold '\U0001F600' (U+1F600).") << "" << false;
    QTest::newRow("string cancelled") << "label" << "abc" << false << "" << "" << false;
    // With size="100", 98 bytes is the most a file may hold, and 99 is rejected.
    QTest::newRow("file of size - 2 bytes") << "blob" << "bytes:98" << true << "" << "98 bytes" << true;
    QTest::newRow("file of size - 1 bytes") << "blob" << "bytes:99" << true << "Error: File too large." << "0 bytes" << false;
    QTest::newRow("empty file") << "blob" << "bytes:0" << true << "" << "0 bytes" << true;
    // size="2" leaves room only for an empty file.
    QTest::newRow("room for nothing") << "tiny" << "bytes:1" << true << "Error: File too large." << "0 bytes" << false;
    QTest::newRow("room for nothing, empty") << "tiny" << "bytes:0" << true << "" << "0 bytes" << true;
    // The file exists when chosen but is removed before it is read.
    QTest::newRow("file gone before reading") << "blob" << "gone" << true << "Error: Can't open file." << "0 bytes" << false;
    // A file whose reported size is larger than what it delivers.
    QTest::newRow("file shorter than its size") << "large" << "short" << true << "Error: Can't open file." << "0 bytes" << false;
    QTest::newRow("file cancelled") << "blob" << "bytes:10" << false << "" << "0 bytes" << false;
}

void TestTreeEdit::editors()
{
    QFETCH(QString, label);
    QFETCH(QString, input);
    QFETCH(bool, accept);
    QFETCH(QString, errorBox);
    QFETCH(QString, text);
    QFETCH(bool, changed);

    // The file is written inside the temporary directory from N bytes of 0xA5, and its path
    // becomes the input.
    if (input.startsWith("bytes:")) {
        const QString name = m_dir.filePath("input.bin");
        QVERIFY(writeFile(name, QByteArray(input.mid(6).toInt(), '\xA5')));
        input = name;
    } else if (input == "short") {
        // Kernel attribute files claim a page but deliver a few bytes.
        input = "/sys/kernel/mm/transparent_hugepage/enabled";
        // Skips unless reading the file gives fewer bytes than its reported size.
        QFile probe(input);
        if (!probe.open(QIODevice::ReadOnly) || probe.size() <= probe.readAll().size())
            QSKIP("no file here that delivers less than its size");
    } else if (input == "gone") {
        // Written with content so the dialog can select it; answer() removes it after accepting.
        input = m_dir.filePath("gone");
        QVERIFY(writeFile(input, "data"));
    }

    QTreeWidgetItem *item = find(*m_tree, label);
    QVERIFY(item);
    const ConfVar *var = m_tree->format->varByName(label);
    QVERIFY(var);
    // All four stored forms of the value, so a row that expects no change proves that none of them
    // moved.
    const QByteArray before = QByteArray::number(var->value) + var->text.toUtf8() + var->data
                              + QByteArray::number(var->fvalue);

    Seen seen;
    QString box;
    const QByteArray out = edit(label, input, accept, &seen, &box);
    QCOMPARE(out, changed ? QByteArray("Var " + label.toUtf8() + " changed\n") : QByteArray());
    QCOMPARE(box, errorBox);
    QCOMPARE(item->text(1), text);
    // File variables get a file dialog with one filter. All others get an input dialog labelled
    // with the variable's name.
    if (var->type == ConfVar::File) {
        QCOMPARE(seen.title, QString("Open file"));
        QCOMPARE(seen.filters, QStringList("Files (*)"));
    } else {
        QCOMPARE(seen.title, QString("Edit property value"));
        QCOMPARE(seen.label, label);
    }
    if (!changed) {
        const QByteArray after = QByteArray::number(var->value) + var->text.toUtf8() + var->data
                                 + QByteArray::number(var->fvalue);
        QCOMPARE(after, before);
    }
}

// A string cut to its size in a multi-byte encoding keeps whole characters.
void TestTreeEdit::stringKeepsWholeCharacters()
{
    // Replaces the loaded format in the same tree with one whose string is stored as UTF-8.
    QVERIFY(m_tree->loadFormat("edit8"));
    Seen seen;
    // Five é take 10 bytes. Of the 8, 7 are usable, so three é (6 bytes) fit; a fourth would need
    // 8 bytes.
    QCOMPARE(edit("label", QString::fromUtf8("\xc3\xa9").repeated(5), true, &seen), QByteArray("Var label changed\n"));
    QCOMPARE(m_tree->format->varByName("label")->text, QString::fromUtf8("\xc3\xa9").repeated(3));
    // The eight bytes compared are the three é followed by zero padding, with no half character.
    QCOMPARE(m_tree->format->encode().mid(2, 8), QByteArray::fromHex("c3a9c3a9c3a90000"));
}

void TestTreeEdit::doubleClickEditsOnlyVariables()
{
    {
        // A group takes no editor.
        ModalAnswer any("QWidget", [](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
        OutputCapture capture;
        // The root item is a group.
        doubleClick(*m_tree, m_tree->topLevelItem(0));
        QCOMPARE(capture.finish(), QByteArray());
        QVERIFY(!any.answered);
    }

    // Stored values as the editor takes them.
    Seen seen;
    QCOMPARE(edit("addr", "10.0.0.200", true, &seen), QByteArray("Var addr changed\n"));
    QCOMPARE(m_tree->format->varByName("addr")->value, -939524086);
    QCOMPARE(edit("choice", "2", true, &seen), QByteArray("Var choice changed\n"));
    // Index 2 is the second "two", but the value stored is 1.
    QCOMPARE(m_tree->format->varByName("choice")->value, 1); // first of the two equal texts
    QCOMPARE(edit("time", "7:5", true, &seen), QByteArray("Var time changed\n"));
    // Minutes since midnight: 7 × 60 + 5 = 425.
    QCOMPARE(m_tree->format->varByName("time")->value, 425);
}

void TestTreeEdit::editorNamesThePlace()
{
    // The label alone ("Mode") does not say which of many such settings it is.
    Seen seen;
    // The "Mode" item edits the variable "choice", so the output names the variable and not the
    // label.
    QCOMPARE(edit("Mode", "2", true, &seen), QByteArray("Var choice changed\n"));
    // The labels of the groups above the item are joined with " / ", without the root.
    QCOMPARE(seen.label, QString("Relays / Relay 2 / Mode"));
    QCOMPARE(find(*m_tree, "Mode")->text(1), QString("two"));
}

void TestTreeEdit::disabledItemTakesNoEdit_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("mouse"); // a real double-click, or the view's signal alone

    // "Reads level" is disabled at load because level is 0, not above 5.
    QTest::newRow("own expression false, mouse") << "Reads level" << true;
    QTest::newRow("own expression false, signal") << "Reads level" << false;
    // "Own state" is disabled because its group is, since flag is 0.
    QTest::newRow("group disabled, mouse") << "Own state" << true;
    QTest::newRow("group disabled, signal") << "Own state" << false;
}

void TestTreeEdit::disabledItemTakesNoEdit()
{
    QFETCH(QString, label);
    QFETCH(bool, mouse);

    QTreeWidgetItem *item = find(*m_tree, label);
    QVERIFY(item);
    // Precondition: each listed item starts disabled.
    QVERIFY(item->isDisabled());
    // An editor that opened anyway would store a new value.
    Seen seen;
    // If an editor opened, it would store 3 in "other", and the last check would see it.
    ModalAnswer editor("QDialog", [&](QWidget *w) { answer(w, "3", true, &seen); });
    OutputCapture capture;
    if (mouse)
        doubleClick(*m_tree, item);
    else
        emit m_tree->itemDoubleClicked(item, 0);
    QCOMPARE(capture.finish(), QByteArray());
    QVERIFY(!editor.answered);
    QCOMPARE(m_tree->format->varByName("other")->value, 0);
}

void TestTreeEdit::editWithoutEditor()
{
    ModalAnswer any("QWidget", [](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    OutputCapture capture;
    // Of the three calls, only the unknown id prints a message. The struct record and the null
    // variable fail quietly, and none of them opens a dialog.
    QVERIFY(!m_tree->format->edit(m_tree.get(), 99999, "nothing"));
    QVERIFY(!m_tree->format->editVar(m_tree.get(), m_tree->format->varByName("rec"), "rec")); // structure record
    QVERIFY(!m_tree->format->editVar(m_tree.get(), nullptr, "none"));
    QCOMPARE(capture.finish(), QByteArray("ConfFormat::edit id=99999 not found\n"));
    QVERIFY(!any.answered);
}

void TestTreeEdit::editReevaluatesOnlyReaders()
{
    // At load, level 0 and temp 0 keep both readers disabled.
    QTreeWidgetItem *readsLevel = find(*m_tree, "Reads level");
    QTreeWidgetItem *readsTemp = find(*m_tree, "Reads temp");
    QVERIFY(readsLevel->isDisabled());
    QVERIFY(readsTemp->isDisabled());

    // Behind the tree's back: temp would now enable its reader, level too.
    m_tree->format->varByName("temp")->fvalue = 30;
    m_tree->format->varByName("level")->value = 7;

    // Confirming level unchanged still counts as an edit of level only.
    Seen seen;
    QCOMPARE(edit("level", "7", true, &seen), QByteArray("Var level changed\n"));
    QVERIFY(!readsLevel->isDisabled());
    // temp is now 30, above 20, yet its reader is still disabled, because only readers of the
    // edited variable are evaluated.
    QVERIFY(readsTemp->isDisabled()); // not evaluated again

    // A cancelled editor re-evaluates nothing.
    m_tree->format->varByName("level")->value = 0;
    QCOMPARE(edit("level", "3", false, &seen), QByteArray());
    // Level is 0 again, but the reader stays enabled because nothing was evaluated.
    QVERIFY(!readsLevel->isDisabled());

    // A full evaluation catches up on both changes: level 0 disables one reader, and temp 30
    // enables the other.
    m_tree->updateExpr();
    QVERIFY(readsLevel->isDisabled());
    QVERIFY(!readsTemp->isDisabled());
}

void TestTreeEdit::itemsOfTheSameVariable()
{
    QTreeWidgetItem *again = find(*m_tree, "Level again");
    Seen seen;
    QCOMPARE(edit("level", "4", true, &seen), QByteArray("Var level changed\n"));
    QCOMPARE(find(*m_tree, "level")->text(1), QString("4 %"));
    // Only the edited item is refreshed; the other item of the same variable waits for
    // updateValues.
    QCOMPARE(again->text(1), QString("0 %"));
    m_tree->updateValues();
    QCOMPARE(again->text(1), QString("4 %"));
}

void TestTreeEdit::hiddenGroupChildrenAreEvaluated()
{
    QTreeWidgetItem *group = find(*m_tree, "Dependent");
    QTreeWidgetItem *inner = find(*m_tree, "Inner");
    // flag is 0, so the group's visible expression hides it.
    QVERIFY(group->isHidden());
    // choice is 0, not 1.
    QVERIFY(inner->isDisabled());

    Seen seen;
    // Index 1 stores value 1, which enables "Inner" even though its group stays hidden.
    QCOMPARE(edit("choice", "1", true, &seen), QByteArray("Var choice changed\n"));
    QVERIFY(group->isHidden());
    QVERIFY(!inner->isDisabled()); // evaluated while its group was hidden

    QCOMPARE(edit("flag", "1", true, &seen), QByteArray("Var flag changed\n"));
    QVERIFY(!group->isHidden());
    QVERIFY(!inner->isDisabled());
    // Flag 0 hides the group again.
    QCOMPARE(edit("flag", "0", true, &seen), QByteArray("Var flag changed\n"));
    QVERIFY(group->isHidden());
}

void TestTreeEdit::disabledGroupLendsItsState()
{
    QTreeWidgetItem *group = find(*m_tree, "Switchable");
    QTreeWidgetItem *own = find(*m_tree, "Own state"); // enabled while level = 0
    // flag 0 disables the group.
    QVERIFY(group->isDisabled());
    QVERIFY(own->isDisabled()); // drawn disabled with its group

    m_tree->format->varByName("flag")->value = 1;
    // Evaluating the readers of flag gives the group back its enabled state, and the child is
    // drawn with its own state again.
    m_tree->updateExpr("flag");
    QVERIFY(!group->isDisabled());
    QVERIFY(!own->isDisabled()); // its own state again

    m_tree->format->varByName("level")->value = 3;
    m_tree->format->varByName("flag")->value = 0;
    // A full evaluation while the group is disabled still evaluates the child: level 3 ≠ 0.
    m_tree->updateExpr();
    m_tree->format->varByName("flag")->value = 1;
    m_tree->updateExpr("flag");
    QVERIFY(!group->isDisabled());
    // Re-enabling the group reveals the child state computed while the group was disabled.
    QVERIFY(own->isDisabled()); // evaluated while the group was disabled
}

void TestTreeEdit::unknownVariableHides()
{
    QTreeWidgetItem *ghost = find(*m_tree, "Ghost");
    // ghostvar is not in the format, so the item starts hidden.
    QVERIFY(ghost->isHidden());
    m_tree->updateValues();
    m_tree->updateExpr();
    // Later refreshes leave it hidden.
    QVERIFY(ghost->isHidden());
}

void TestTreeEdit::selectiveEvaluationFollowsItemChanges()
{
    m_tree->updateExpr("level"); // readers of level known to the tree now
    // Removes a reader of level that the tree already knows of.
    delete find(*m_tree, "Reads level");
    QTreeWidgetItem *group = find(*m_tree, "Dependent");
    // Removes "Inner", the reader of choice.
    delete group->takeChild(0);

    // An item added after loading, under "Dependent", for the variable "other".
    auto *added = new QMyTreeWidgetItem(QMyTreeWidgetItem::VarTypeBase + m_tree->format->varId("other"));
    added->setText(0, "Added");
    added->enabledExpr = LogicExpr::create("level < 5");
    group->addChild(added);
    // Not evaluated yet; it starts enabled.
    QVERIFY(!added->isDisabled());

    m_tree->format->varByName("level")->value = 7;
    m_tree->format->varByName("choice")->value = 1;
    // Must not touch the deleted "Inner".
    m_tree->updateExpr("choice"); // its reader is gone
    m_tree->updateExpr("level");
    // The new item is found as a reader of level: 7 is not below 5.
    QVERIFY(added->isDisabled());
    // The remaining reader of level is still evaluated: 7 ≠ 0.
    QVERIFY(find(*m_tree, "Own state")->isDisabled());

    // After clear, both slots run on an empty tree and create no items.
    m_tree->clear();
    m_tree->updateExpr("level");
    m_tree->updateValues();
    QCOMPARE(m_tree->topLevelItemCount(), 0);
}

void TestTreeEdit::selectionShowsDescription()
{
    QSignalSpy spy(m_tree.get(), &ConfTree::showDesc);
    m_tree->setCurrentItem(find(*m_tree, "flag"));
    m_tree->setCurrentItem(find(*m_tree, "Dependent"));
    m_tree->setCurrentItem(m_tree->topLevelItem(0));
    m_tree->setCurrentItem(find(*m_tree, "level"));
    // One emission per change of current item, each carrying that item's description.
    QCOMPARE(spy.count(), 4);
    // The description keeps the markup and the line breaks of the document's Var element.
    QCOMPARE(spy.at(0).at(0).toString(), QString("    <p>Flag <b>help</b>\n    </p>\n"));
    // A group without a Desc element sends an empty string.
    QCOMPARE(spy.at(1).at(0).toString(), QString()); // group without Desc
    QCOMPARE(spy.at(2).at(0).toString(), QString("    <p>Root help</p>\n"));
    QCOMPARE(spy.at(3).at(0).toString(), QString("    <p/>\n")); // Var without content

    // Clicking selects too, and a cleared tree emits nothing.
    const QRect rect = m_tree->visualItemRect(find(*m_tree, "flag"));
    // "level" was current, so a click on "flag" changes the current item and emits once more.
    QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QCOMPARE(spy.count(), 5);
    m_tree->clear();
    // Clearing removes the current item without any emission.
    QCOMPARE(spy.count(), 5);
}

void TestTreeEdit::destructionReleasesFormat()
{
    // A QPointer becomes null when the ConfFormat it watches is destroyed.
    QPointer<ConfFormat> format = m_tree->format.get();
    QVERIFY(format);
    // Destroying the tree must also destroy its format.
    m_tree.reset();
    QVERIFY(format.isNull());
}

QTEST_MAIN(TestTreeEdit)
#include "tst_treeedit.moc"
