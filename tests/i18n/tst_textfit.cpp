// Every dialog and form, in English and in Russian, with the translations the
// program loads: each label, check box, radio button, group box title, button,
// drop-down item, menu item and window title must show its whole text once
// the window is laid out.

#include "comdialog.h"
#include "conftree.h"
#include "device.h"
#include "devicewindowfixture.h"
#include "devid.h"
#include "formatdl.h"
#include "passwindow.h"
#include "serial.h"
#include "testsupport.h"
#include "translations.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QTextDocument>
#include <QtTest>

#include <functional>

namespace {

// Room a window frame takes from the title bar: the icon and the buttons of
// the common desktops.
constexpr int TitleBarAllowance = 100;

// The text as drawn: mnemonic ampersands removed, "&&" shown as "&".
QString withoutMnemonics(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text.at(i);
    }
    return shown;
}

int widestLine(const QFontMetrics &fm, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, fm.horizontalAdvance(line));
    return widest;
}

QString describe(const QWidget *w, const QString &text, int needed, int room)
{
    return QStringLiteral("%1 '%2' \"%3\": needs %4 px, has %5")
        .arg(QLatin1String(w->metaObject()->className()), w->objectName(), text)
        .arg(needed)
        .arg(room);
}

// The size a label's text takes at the given width (wrapped labels wrap there).
QSize labelTextSize(const QLabel *label, int width)
{
    const QString text = label->buddy() ? withoutMnemonics(label->text()) : label->text();
    const bool rich = label->textFormat() == Qt::RichText
                      || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        if (label->wordWrap())
            doc.setTextWidth(width);
        return QSize(qCeil(doc.idealWidth()), qCeil(doc.size().height()));
    }
    const QFontMetrics fm(label->font());
    if (!label->wordWrap())
        return QSize(widestLine(fm, text), fm.height() * int(text.count(QLatin1Char('\n')) + 1));
    const QRect bounds = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::TextExpandTabs, text);
    return bounds.size();
}

void checkLabel(const QLabel *label, QStringList *cuts)
{
    if (label->text().isEmpty())
        return;
    int margin = label->margin();
    const int indent = label->indent() >= 0 ? label->indent()
                       : label->frameWidth() > 0 ? QFontMetrics(label->font()).horizontalAdvance(QLatin1Char('x')) / 2
                                                 : 0;
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    const QSize needed = labelTextSize(label, room.width() - indent);
    if (needed.width() > room.width() - indent)
        *cuts << describe(label, label->text(), needed.width(), room.width() - indent);
    else if (needed.height() > room.height())
        *cuts << describe(label, label->text(), needed.height(), room.height()) + QStringLiteral(" (height)");
}

// Check boxes, radio buttons and push buttons draw their text in the
// style's contents rectangle, after the icon.
void checkButton(QAbstractButton *button, QStringList *cuts)
{
    if (button->text().isEmpty())
        return;
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox *>(button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<QRadioButton *>(button))
        contents = QStyle::SE_RadioButtonContents;
    else if (auto *push = qobject_cast<QPushButton *>(button)) {
        if (push->autoDefault() || push->isDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
    } else {
        return; // tool buttons are not used with texts here
    }
    const QRect room = button->style()->subElementRect(contents, &option, button);
    int needed = button->fontMetrics().horizontalAdvance(withoutMnemonics(button->text()));
    if (!button->icon().isNull())
        needed += button->iconSize().width() + 4;
    if (needed > room.width())
        *cuts << describe(button, button->text(), needed, room.width());
}

void checkGroupBox(const QGroupBox *box, QStringList *cuts)
{
    if (box->title().isEmpty())
        return;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.subControls = QStyle::SC_GroupBoxLabel | (box->isCheckable() ? QStyle::SC_GroupBoxCheckBox
                                                                          : QStyle::SC_None);
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const int needed = label.left() + box->fontMetrics().horizontalAdvance(withoutMnemonics(box->title()));
    if (needed > box->width())
        *cuts << describe(box, box->title(), needed, box->width());
}

// A drop-down list shows the chosen item in its edit field.
void checkComboBox(const QComboBox *combo, QStringList *cuts)
{
    if (combo->isEditable())
        return; // typed entries (port names) may be as long as the user likes
    QStyleOptionComboBox option;
    option.initFrom(combo);
    const QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, combo);
    for (int i = 0; i < combo->count(); ++i) {
        const int needed = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
        if (needed > room.width())
            *cuts << describe(combo, combo->itemText(i), needed, room.width());
    }
}

void checkWindowTitle(const QWidget *window, QStringList *cuts)
{
    // The font a message box sizes itself by for its title.
    const QFontMetrics fm(QApplication::font("QMdiSubWindowTitleBar"));
    const int needed = fm.horizontalAdvance(window->windowTitle()) + TitleBarAllowance;
    if (needed > window->width())
        *cuts << describe(window, window->windowTitle(), needed, window->width()) + QStringLiteral(" (title)");
}

// Every menu of the menu bar is shown in it, and every menu item in its menu.
void checkMenus(const QMenuBar *bar, QStringList *cuts)
{
    for (QAction *menuAction : bar->actions()) {
        const QRect place = bar->actionGeometry(menuAction);
        if (!bar->rect().contains(place))
            *cuts << describe(bar, menuAction->text(), place.right() + 1, bar->width());
        QMenu *menu = menuAction->menu();
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            const QFontMetrics fm(action->font().resolve(menu->font()));
            const int needed = fm.horizontalAdvance(withoutMnemonics(action->text()))
                               + fm.horizontalAdvance(action->shortcut().toString(QKeySequence::NativeText));
            const int room = menu->actionGeometry(action).width();
            if (needed > room)
                *cuts << describe(menu, action->text(), needed, room);
        }
    }
}

// What does not fit in the window and its visible widgets.
QStringList cutTexts(QWidget *window)
{
    window->ensurePolished();
    if (window->layout())
        window->layout()->activate();
    QStringList cuts;
    checkWindowTitle(window, &cuts);
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!w->isVisibleTo(window) || w->window() != window)
            continue;
        if (auto *label = qobject_cast<QLabel *>(w))
            checkLabel(label, &cuts);
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            checkButton(button, &cuts);
        else if (auto *box = qobject_cast<QGroupBox *>(w))
            checkGroupBox(box, &cuts);
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            checkComboBox(combo, &cuts);
        else if (auto *bar = qobject_cast<QMenuBar *>(w))
            checkMenus(bar, &cuts);
    }
    return cuts;
}

} // namespace

class tst_TextFit : public QObject, private DeviceWindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void measurementsAreReal();
    void formsShowWholeTexts_data();
    void formsShowWholeTexts();

private:
    // A menu item of the window by its source text, in the language in use.
    QAction *menuItem(const char *text) const { return action(QCoreApplication::translate("MainWindow", text)); }
    static void noteCuts(QWidget *window, const QString &what, QStringList *cuts);
    // Checks the next modal dialog, then closes it (rejects, or answers Ok);
    // a message box's text goes to `shown`.
    static ModalDriver::Handler check(QStringList *cuts, const QString &what, QString *shown = nullptr);
    // Opens the form; what does not fit in it is added to `cuts`.
    void open(const QString &form, ModalDriver &driver, QStringList *cuts);
    // Runs the menu command against a device that holds the transfer at a
    // block; `atGate` runs once the progress dialog shows, then the device goes on.
    void runHeldTransfer(const char *command, const std::function<void(QProgressDialog *)> &atGate);
    void openTransferProgress(ModalDriver &driver, QStringList *cuts);
    void openExitQuestion(const QString &transfer, ModalDriver &driver, QStringList *cuts);
    void openPasswordOutcome(const QString &outcome, ModalDriver &driver, QStringList *cuts);
    void openFromBackup(ModalDriver &driver, QStringList *cuts);
    void openEditor(const QString &variable, ModalDriver &driver, QStringList *cuts);
};

QtMessageHandler previousHandler = nullptr;

// The offscreen platform warns about every window it sizes.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.contains(QLatin1String("propagateSizeHints")))
        previousHandler(type, context, message);
}

void tst_TextFit::initTestCase()
{
    previousHandler = qInstallMessageHandler(quietHandler);
    unsetProxies();
    setSerialPortSource([] {
        return QList<QPair<QString, QString>>{ { QStringLiteral("ttyUSB0"), QStringLiteral("USB Serial Port") } };
    });
}

void tst_TextFit::init()
{
    setUpWindow();
}

void tst_TextFit::cleanup()
{
    tearDownWindow();
}

void tst_TextFit::measurementsAreReal()
{
    // The offscreen platform takes its fonts from fontconfig (tools/deps.sh
    // installs DejaVu). Without a font that has Cyrillic letters every width
    // measured here would be made up.
    QVERIFY2(!QFontDatabase::families().isEmpty(), "no font available to the offscreen platform");
    const QFontMetrics fm(QApplication::font());
    for (const char32_t c : {U'Ж', U'ф', U'W', U'…'})
        QVERIFY2(fm.inFontUcs4(c), qPrintable(QStringLiteral("no glyph for U+%1 in %2")
                                                  .arg(uint(c), 4, 16, QLatin1Char('0'))
                                                  .arg(QFontInfo(QApplication::font()).family())));

    // Both translations are there, ours and Qt's (the standard buttons).
    const Translations russian(QStringLiteral("ru"));
    QVERIFY2(!russian.appFile().isEmpty(), "korvana-conf_ru not found");
    QVERIFY2(!russian.qtFile().isEmpty(), "Qt's Russian translation not found");
    QCOMPARE(QCoreApplication::translate("COMDialog", "Verify uploads"), QStringLiteral("Проверять запись"));
}

void tst_TextFit::formsShowWholeTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("detail"); // the editors': the variable edited; else which case of the form

    const QList<QPair<const char *, const char *>> forms{
        { "main window", "" },        { "link settings", "" },       { "identification", "" },
        { "password", "" },           { "format download", "" },     { "compare", "" },
        { "conversion report", "" },  { "transfer progress", "" },   { "message box", "" },
        { "editor", "device.address" }, { "editor", "relay[1].mode" }, { "editor", "schedule[0].on" },
        { "editor", "net.ip" },       { "editor", "calibration[0]" }, { "editor", "device.name" },
        { "password outcome", "uploaded" }, { "password outcome", "refused" },
        { "exit question", "upload" },      { "exit question", "firmware" },
        { "opened from backup", "" },
    };
    for (const char *language : { "en", "ru" })
        for (const auto &[form, detail] : forms)
            QTest::addRow("%s, %s%s%s", language, form, *detail ? " " : "", detail)
                << QString::fromLatin1(language) << QString::fromLatin1(form) << QString::fromLatin1(detail);
}

void tst_TextFit::formsShowWholeTexts()
{
    QFETCH(QString, language);
    QFETCH(QString, form);
    QFETCH(QString, detail);
    const Translations translations(language);
    showWindow();

    QStringList cuts;
    ModalDriver driver;
    if (form == QLatin1String("editor"))
        openEditor(detail, driver, &cuts);
    else if (form == QLatin1String("transfer progress"))
        openTransferProgress(driver, &cuts);
    else if (form == QLatin1String("exit question"))
        openExitQuestion(detail, driver, &cuts);
    else if (form == QLatin1String("password outcome"))
        openPasswordOutcome(detail, driver, &cuts);
    else if (form == QLatin1String("opened from backup"))
        openFromBackup(driver, &cuts);
    else
        open(form, driver, &cuts);
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QVERIFY2(cuts.isEmpty(), qPrintable(cuts.join(QLatin1Char('\n'))));
}

void tst_TextFit::noteCuts(QWidget *window, const QString &what, QStringList *cuts)
{
    for (const QString &cut : cutTexts(window))
        *cuts << what + QStringLiteral(": ") + cut;
}

ModalDriver::Handler tst_TextFit::check(QStringList *cuts, const QString &what, QString *shown)
{
    return [cuts, what, shown](QWidget *w) {
        QVERIFY2(QTest::qWaitForWindowExposed(w), qPrintable(what));
        noteCuts(w, what, cuts);
        auto *box = qobject_cast<QMessageBox *>(w);
        if (box && shown)
            *shown = box->text();
        if (box && box->defaultButton())
            box->defaultButton()->click();
        else
            QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
    };
}

void tst_TextFit::open(const QString &form, ModalDriver &driver, QStringList *cuts)
{
    MainWindow *window = m_window.get();
    if (form == QLatin1String("main window")) {
        noteCuts(window, form, cuts);
    } else if (form == QLatin1String("link settings")) {
        driver.push(check(cuts, form));
        QSettings settings(m_dir->filePath(QStringLiteral("link.ini")), QSettings::IniFormat);
        runLinkSettings(window, settings);
    } else if (form == QLatin1String("identification")) {
        driver.push(check(cuts, form));
        showDevIdDialog(window, QStringLiteral("Hardware ID: KRC-200-HW2\nSoftware ID: KRC-200_v3\n"
                                               "Software Version: 3.0.7\nSerial No: 20417"));
    } else if (form == QLatin1String("password")) {
        driver.push(check(cuts, form));
        Device worker(QStringLiteral("unused"), nullptr);
        worker.password = QStringLiteral("Xk3Pq9Lm2Vb7Rt5W");
        runPasswordDialog(window, &worker);
    } else if (form == QLatin1String("format download")) {
        driver.push(check(cuts, form)); // the server holds its answer until the dialog is cancelled
        FormatDL::fetchToStore(QStringLiteral("KRC-300_v1"), window);
    } else if (form == QLatin1String("compare")) {
        openSample();
        ConfTree other;
        QVERIFY(other.openFile(QStringLiteral("plant.xml")));
        other.format->varByName(QStringLiteral("device.name"))->text = QStringLiteral("Pump station 7");
        QVERIFY(other.format->save(QStringLiteral("other.xml")));
        driver.push(ModalDriver::file(QDir::current().absoluteFilePath(QStringLiteral("other.xml"))));
        driver.push(check(cuts, form));
        menuItem("Co&mpare with file…")->trigger();
    } else if (form == QLatin1String("conversion report")) {
        openSample();
        driver.push([cuts](QWidget *w) {
            noteCuts(w, QStringLiteral("convert to format"), cuts);
            auto *input = qobject_cast<QInputDialog *>(w);
            QVERIFY(input);
            input->setTextValue(QStringLiteral("KRC-200_v4"));
            input->accept();
        });
        driver.push(check(cuts, form));
        menuItem("Con&vert to format…")->trigger();
    } else if (form == QLatin1String("message box")) {
        driver.push(check(cuts, QStringLiteral("error box")));
        window->openConfiguration(QStringLiteral("missing.xml"));
        driver.push(check(cuts, QStringLiteral("exit question"))); // answered No
        window->close();
    } else {
        QFAIL(qPrintable(QStringLiteral("no form ") + form));
    }
}

void tst_TextFit::runHeldTransfer(const char *command, const std::function<void(QProgressDialog *)> &atGate)
{
    m_sim->setGate(2);
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&]() {
        auto *progress = m_window->findChild<QProgressDialog *>();
        if (!m_sim->atGate() || !progress || !progress->isVisible())
            return;
        watch.stop();
        atGate(progress);
        m_sim->openGate();
    });
    watch.start(5);
    menuItem(command)->trigger();
    QVERIFY(!watch.isActive());
}

void tst_TextFit::openTransferProgress(ModalDriver &driver, QStringList *cuts)
{
    DevSimConfig config;
    ConfTree sample;
    QVERIFY(sample.openFile(QStringLiteral("plant.xml")));
    config.image = sample.format->encode();
    startSim(config);
    driver.push(check(cuts, QStringLiteral("download result")));
    runHeldTransfer("&Download configuration", [cuts](QProgressDialog *progress) {
        QVERIFY(QTest::qWaitForWindowExposed(progress));
        noteCuts(progress, QStringLiteral("transfer progress"), cuts);
    });
}

// The question has a line about the running transfer; it is answered No
// (its default), so the transfer ends as usual.
void tst_TextFit::openExitQuestion(const QString &transfer, ModalDriver &driver, QStringList *cuts)
{
    startSim(DevSimConfig());
    const bool firmware = transfer == QLatin1String("firmware");
    if (firmware)
        driver.push(ModalDriver::file(QStringLiteral(KORVANA_SOURCE_DIR "/examples/KRC-200-HW2-demo.fw")));
    else
        openSample();
    QString question;
    driver.push(check(cuts, QStringLiteral("exit question during ") + transfer, &question));
    driver.push(check(cuts, transfer + QStringLiteral(" result")));
    runHeldTransfer(firmware ? "Update firmwa&re" : "&Upload configuration",
                    [this](QProgressDialog *) { m_window->close(); });
    QVERIFY(m_window->isVisible());
    QCOMPARE(question.count(QLatin1Char('\n')), 1); // the line about the transfer
}

// The box that tells how a password upload ended: a device that takes it, or
// one that refuses its block (the box then gives the reason).
void tst_TextFit::openPasswordOutcome(const QString &outcome, ModalDriver &driver, QStringList *cuts)
{
    DevSimConfig config;
    config.nakBlock = outcome == QLatin1String("refused") ? 1 : 0;
    startSim(config);
    Device worker(m_sim->portPath(), nullptr);
    worker.password = QStringLiteral("Xk3Pq9Lm2Vb7Rt5W");
    driver.push([](QWidget *host) {
        for (const char *name : { "buttonGenerate", "buttonUpload", "buttonOK" }) // OK waits for the outcome
            host->findChild<QPushButton *>(QLatin1String(name))->click();
    });
    QString shown;
    driver.push(check(cuts, QStringLiteral("password ") + outcome, &shown));
    runPasswordDialog(m_window.get(), &worker);
    QCOMPARE(shown, QCoreApplication::translate("PassDialog", outcome == QLatin1String("refused")
                                                                   ? "Password upload failed."
                                                                   : "Password uploaded."));
}

// A damaged file opens from its backup copy; the warning names both files
// (with their whole paths) and gives the damage.
void tst_TextFit::openFromBackup(ModalDriver &driver, QStringList *cuts)
{
    QVERIFY(QFile::rename(QStringLiteral("plant.xml"), QStringLiteral("plant.xml.bak")));
    QFile damaged(QStringLiteral("plant.xml"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("<!DOCTYPE Configuration>\n<Configuration id=\"KRC-200_v3\">\n<Var na");
    damaged.close();
    driver.push(check(cuts, QStringLiteral("opened from backup")));
    m_window->openConfiguration(QDir::current().absoluteFilePath(QStringLiteral("plant.xml")));
    QVERIFY(tree()->format);
}

void tst_TextFit::openEditor(const QString &variable, ModalDriver &driver, QStringList *cuts)
{
    openSample();
    const int id = tree()->format->varId(variable);
    QTreeWidgetItem *item = nullptr;
    for (QTreeWidgetItemIterator it(tree()); *it && !item; ++it)
        if ((*it)->type() == QMyTreeWidgetItem::VarTypeBase + id)
            item = *it;
    QVERIFY2(item, qPrintable(variable));
    QVERIFY(!item->isDisabled());
    driver.push(check(cuts, QStringLiteral("editor of ") + variable));
    tree()->itemClicked(item, 1);
}

QTEST_MAIN(tst_TextFit)
#include "tst_textfit.moc"
