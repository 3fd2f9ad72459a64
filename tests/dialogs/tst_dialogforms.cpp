// The three small dialog forms: object names, texts, widget order, layouts,
// sizes and translation contexts, looked at while each runs modally.

#include "comdialog.h"
#include "device.h"
#include "devid.h"
#include "passwindow.h"
#include "serial.h"
#include "testsupport.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTranslator>
#include <QtTest>

namespace {

// Tags every text with the context it was translated in.
class ContextTranslator : public QTranslator
{
public:
    // Every lookup returns "[context]source", ignoring disambiguation and plural count. A shown
    // text therefore tells which context its tr() call used; for example "Link settings" looked up
    // in COMDialog becomes "[COMDialog]Link settings".
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        return QStringLiteral("[%1]%2").arg(QLatin1String(context), QString::fromUtf8(sourceText));
    }
    // Nothing is loaded into this translator, and the base class reports empty when it holds no
    // loaded data. This one answers false instead.
    bool isEmpty() const override { return false; }
};

// What a layout holds, in order: object names, and a description of spacers.
QStringList layoutOrder(const QLayout *layout)
{
    // For each item in turn, adds the widget's object name, the nested layout's object name, or a
    // spacer described by its size hint and its horizontal and vertical policy as ints. An item of
    // none of these kinds adds nothing, so the list can be shorter than count().
    QStringList order;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget())
            order << item->widget()->objectName();
        else if (item->layout())
            order << item->layout()->objectName();
        else if (QSpacerItem *spacer = item->spacerItem())
            order << QStringLiteral("spacer %1x%2 %3/%4")
                         .arg(spacer->sizeHint().width())
                         .arg(spacer->sizeHint().height())
                         .arg(int(spacer->sizePolicy().horizontalPolicy()))
                         .arg(int(spacer->sizePolicy().verticalPolicy()));
    }
    return order;
}

// What layoutOrder writes for a 40x20 spacer that is Expanding horizontally and Minimum
// vertically. The identification and password rows expect this spacer on both sides of buttons.
const QString kSpacer = QStringLiteral("spacer 40x20 %1/%2")
                            .arg(int(QSizePolicy::Expanding))
                            .arg(int(QSizePolicy::Minimum));

} // namespace

// Each form is opened through the same production call the program uses, while a ModalDriver
// answers it. m_dir keeps the settings file the link dialog uses inside a temporary directory.
class tst_DialogForms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void formProperties_data();
    void formProperties();
    void translationContexts();
    void identificationShowsTextLiterally();

private:
    // Opens the form modally and runs `inspect` on it while it is shown; the
    // form is rejected afterwards unless `inspect` closed it.
    void withForm(const QString &form, const std::function<void(QDialog *)> &inspect);

    QTemporaryDir m_dir;
};

void tst_DialogForms::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Makes the list of serial ports one fixed entry, so comboPort does not depend on the
    // machine's ports. cleanupTestCase passes an empty function back.
    setSerialPortSource([] {
        return QList<QPair<QString, QString>>{ { QStringLiteral("ttyUSB0"), QStringLiteral("USB Serial") } };
    });
}

void tst_DialogForms::cleanupTestCase()
{
    setSerialPortSource({});
}

void tst_DialogForms::withForm(const QString &form, const std::function<void(QDialog *)> &inspect)
{
    // The driver polls for a modal widget every 10 ms. Only one handler is pushed, so any second
    // dialog raises unexpected and gets rejected.
    ModalDriver driver;
    bool seen = false;
    driver.push([&](QWidget *w) {
        auto *dialog = qobject_cast<QDialog *>(w);
        // Inside the lambda, a failed QVERIFY returns from the lambda only; the failure is still
        // recorded for the test.
        QVERIFY(dialog);
        seen = true;
        inspect(dialog);
        // Rejects only a dialog that inspect left open, so the blocking entry call can return.
        if (dialog->isVisible())
            dialog->reject();
    });

    // Any form name other than the first two opens the password dialog, which is where the
    // "PassDialog" rows go.
    if (form == QLatin1String("COMDialog")) {
        QSettings settings(m_dir.filePath(QStringLiteral("forms.ini")), QSettings::IniFormat);
        runLinkSettings(nullptr, settings);
    } else if (form == QLatin1String("DevIdDialog")) {
        showDevIdDialog(nullptr, QStringLiteral("Hardware ID: KRC-200"));
    } else {
        // The worker's password is the text the password label must show. The angle brackets check
        // that it is taken as plain text.
        Device worker(QStringLiteral("unused"), nullptr);
        worker.password = QStringLiteral("<no password>");
        runPasswordDialog(nullptr, &worker);
    }
    // seen stays false when nothing modal was up while the entry call ran.
    QVERIFY2(seen, qPrintable(form + QLatin1String(" was not shown modally")));
    QCOMPARE(driver.unexpected, 0);
}

void tst_DialogForms::formProperties_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("object"); // empty: the dialog itself
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");

    // Row names read "form.object.property", with "dialog" standing for an empty object, e.g.
    // "COMDialog.dialog.size".
    auto row = [](const char *form, const char *object, const char *property, const QVariant &expected) {
        QTest::addRow("%s.%s.%s", form, *object ? object : "dialog", property)
            << QString::fromLatin1(form) << QString::fromLatin1(object) << QString::fromLatin1(property)
            << expected;
    };

    // Link settings: a grid with the widgets where the fixed positions had
    // them, so that a longer translation widens the dialog instead of being cut.
    row("COMDialog", "", "windowTitle", QStringLiteral("Link settings"));
    row("COMDialog", "", "size", QSize(337, 103));
    row("COMDialog", "", "layout", QStringLiteral("gridLayout"));
    row("COMDialog", "label_4", "text", QStringLiteral("Driver:"));
    // The cell format is "row,column rowSpanxcolumnSpan" from QGridLayout::getItemPosition. Here
    // the driver label sits in row 0, column 0, one cell.
    row("COMDialog", "label_4", "cell", QStringLiteral("0,0 1x1"));
    row("COMDialog", "comboDriver", "items", QStringList{ "Auto", "USB-Serial", "USB-HID" });
    row("COMDialog", "comboDriver", "editable", false);
    row("COMDialog", "comboDriver", "cell", QStringLiteral("0,1 1x1"));
    row("COMDialog", "label", "text", QStringLiteral("COM-port:"));
    row("COMDialog", "label", "cell", QStringLiteral("1,0 1x1"));
    row("COMDialog", "comboPort", "editable", true);
    // The port combo spans columns 1 and 2 of row 1; the button box below spans all three columns
    // of row 2.
    row("COMDialog", "comboPort", "cell", QStringLiteral("1,1 1x2"));
    row("COMDialog", "buttonBox", "cell", QStringLiteral("2,0 1x3"));
    row("COMDialog", "buttonBox", "buttons", QStringList{ "Ok", "Cancel" });
    row("COMDialog", "buttonBox", "orientation", int(Qt::Horizontal));
    // The upload check sits beside the driver choice.
    row("COMDialog", "checkVerify", "cell", QStringLiteral("0,2 1x1"));
    row("COMDialog", "checkVerify", "text", QStringLiteral("Verify uploads"));
    row("COMDialog", "checkVerify", "checked", true);

    // Identification.
    row("DevIdDialog", "", "windowTitle", QStringLiteral("Device Identification"));
    row("DevIdDialog", "", "size", QSize(535, 158));
    row("DevIdDialog", "", "layout", QStringLiteral("verticalLayout"));
    row("DevIdDialog", "verticalLayout", "order", QStringList{ "text", "horizontalLayout" });
    row("DevIdDialog", "horizontalLayout", "order", QStringList{ kSpacer, "buttonOK", kSpacer });
    row("DevIdDialog", "text", "class", QStringLiteral("QTextBrowser"));
    row("DevIdDialog", "buttonOK", "text", QStringLiteral("OK"));

    // Password.
    row("PassDialog", "", "windowTitle", QStringLiteral("Device Password"));
    row("PassDialog", "", "size", QSize(297, 121));
    row("PassDialog", "", "layout", QStringLiteral("verticalLayout"));
    row("PassDialog", "verticalLayout", "order", QStringList{ "label", "horizontalLayout" });
    row("PassDialog", "horizontalLayout", "order",
        QStringList{ "buttonGenerate", kSpacer, "buttonUpload", kSpacer, "buttonOK" });
    row("PassDialog", "label", "text", QStringLiteral("<no password>"));
    row("PassDialog", "label", "alignment", int(Qt::AlignCenter));
    row("PassDialog", "label", "textInteractionFlags", int(Qt::TextSelectableByMouse));
    row("PassDialog", "label", "textFormat", int(Qt::PlainText));
    row("PassDialog", "buttonGenerate", "text", QStringLiteral("Generate"));
    row("PassDialog", "buttonGenerate", "autoDefault", true);
    row("PassDialog", "buttonGenerate", "iconSize", QSize(16, 16));
    row("PassDialog", "buttonUpload", "text", QStringLiteral("Upload"));
    row("PassDialog", "buttonOK", "text", QStringLiteral("OK"));
}

void tst_DialogForms::formProperties()
{
    QFETCH(QString, form);
    QFETCH(QString, object);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);

    QVariant actual;
    QString objectName;
    withForm(form, [&](QDialog *dialog) {
        objectName = dialog->objectName();
        // An empty object name means the dialog itself; otherwise the first child with that name,
        // widget or layout.
        QObject *target = object.isEmpty() ? dialog : dialog->findChild<QObject *>(object);
        QVERIFY2(target, qPrintable(QLatin1String("no object ") + object));
        // Null when the target is a layout. Only the "order" branch works on layouts; the size,
        // layout and cell branches assume a widget.
        auto *widget = qobject_cast<QWidget *>(target);
        if (property == QLatin1String("size")) {
            actual = widget->size();
        } else if (property == QLatin1String("layout")) {
            actual = widget->layout() ? widget->layout()->objectName() : QString();
        } else if (property == QLatin1String("cell")) {
            auto *grid = qobject_cast<QGridLayout *>(dialog->layout());
            QVERIFY(grid);
            // Preset so the result string is defined even if the widget is not found in the grid.
            int row = -1, column = -1, rows = 0, columns = 0;
            grid->getItemPosition(grid->indexOf(widget), &row, &column, &rows, &columns);
            actual = QStringLiteral("%1,%2 %3x%4").arg(row).arg(column).arg(rows).arg(columns);
        } else if (property == QLatin1String("order")) {
            actual = layoutOrder(qobject_cast<QLayout *>(target));
        } else if (property == QLatin1String("class")) {
            actual = QString::fromLatin1(target->metaObject()->className());
        } else if (property == QLatin1String("items")) {
            auto *combo = qobject_cast<QComboBox *>(target);
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            actual = items;
        } else if (property == QLatin1String("buttons")) {
            auto *box = qobject_cast<QDialogButtonBox *>(target);
            QStringList buttons;
            if (box->button(QDialogButtonBox::Ok))
                buttons << QStringLiteral("Ok");
            if (box->button(QDialogButtonBox::Cancel))
                buttons << QStringLiteral("Cancel");
            // Counting all buttons makes a box with an extra button fail, even though only Ok and
            // Cancel are looked up by role.
            QCOMPARE(box->buttons().size(), buttons.size());
            actual = buttons;
        } else {
            actual = target->property(property.toLatin1().constData());
            // property() returns enums and flags as their own types. When the expected value is an
            // int, the actual one is turned into an int too, e.g. Qt::AlignCenter for the password
            // label.
            if (expected.typeId() == QMetaType::Int)
                actual = actual.toInt();
        }
    });
    // Checked outside the lambda, so a wrong dialog from the dispatch in withForm shows up in
    // every row.
    QCOMPARE(objectName, form);
    QCOMPARE(actual, expected);
}

void tst_DialogForms::translationContexts()
{
    ContextTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    QStringList seen;
    const auto record = [&](QDialog *dialog, const char *child) {
        seen << dialog->windowTitle();
        QObject *o = dialog->findChild<QObject *>(QLatin1String(child));
        // Item 2 of the driver combo is USB-HID, as the property rows list it. A combo item's
        // context is checked through it; other children are checked through their text property.
        if (auto *combo = qobject_cast<QComboBox *>(o))
            seen << combo->itemText(2);
        else
            seen << o->property("text").toString();
    };
    // The link dialog is opened twice because record reads one child per run.
    withForm(QStringLiteral("COMDialog"), [&](QDialog *d) { record(d, "comboDriver"); });
    withForm(QStringLiteral("COMDialog"), [&](QDialog *d) { record(d, "checkVerify"); });
    withForm(QStringLiteral("DevIdDialog"), [&](QDialog *d) { record(d, "buttonOK"); });
    withForm(QStringLiteral("PassDialog"), [&](QDialog *d) { record(d, "buttonUpload"); });
    QCoreApplication::removeTranslator(&translator);

    // Each form's title and child text must share the form's own context name.
    QCOMPARE(seen, (QStringList{ "[COMDialog]Link settings", "[COMDialog]USB-HID",
                                 "[COMDialog]Link settings", "[COMDialog]Verify uploads",
                                 "[DevIdDialog]Device Identification", "[DevIdDialog]OK",
                                 "[PassDialog]Device Password", "[PassDialog]Upload" }));
}

void tst_DialogForms::identificationShowsTextLiterally()
{
    // Device fields that look like markup are shown as they are; OK closes.
    const QString text = QStringLiteral("Hardware ID: <b>KRC</b>\nSoftware ID: KRC-200_v3\n"
                                        "Software Version: 3.0.7\nUUID: <u>1</u>\nSerial No: 20417");
    QString shown;
    int lines = 0;
    bool closedByOk = false;
    ModalDriver driver;
    driver.push([&](QWidget *w) {
        auto *browser = w->findChild<QTextBrowser *>(QStringLiteral("text"));
        QVERIFY(browser);
        shown = browser->toPlainText();
        lines = browser->document()->blockCount();
        w->findChild<QPushButton *>(QStringLiteral("buttonOK"))->click();
        closedByOk = !w->isVisible();
        if (!closedByOk)
            static_cast<QDialog *>(w)->reject();
    });
    showDevIdDialog(nullptr, text);
    // Zero pending means the one handler ran, so exactly the identification dialog appeared.
    QCOMPARE(driver.pending(), 0);
    QCOMPARE(driver.unexpected, 0);
    QVERIFY(closedByOk);
    QCOMPARE(shown, text);
    QCOMPARE(lines, 5);
}

QTEST_MAIN(tst_DialogForms)
#include "tst_dialogforms.moc"
