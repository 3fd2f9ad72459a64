// The compare dialog and the conversion report: what they list, and what
// the compare dialog asks the window to do.

#include "compare.h"
#include "comparedialog.h"
#include "confformat.h"
#include "conversion.h"
#include "conversionreportdialog.h"

#include <QDomDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Parses the fragment inside a Format element, builds the format through ConfFormat::create, then
// sets each listed variable with toInt. A fragment that fails to parse gives null, which init
// catches with QVERIFY. A name the format does not have is skipped silently, so a misspelt pair
// leaves that variable at whatever create gave it.
std::unique_ptr<ConfFormat> format(const QString &id, const QString &children,
                                   const QList<QPair<QString, QString>> &values)
{
    QDomDocument doc;
    if (!doc.setContent(QStringLiteral("<Format>%1</Format>").arg(children)))
        return nullptr;
    std::unique_ptr<ConfFormat> f = ConfFormat::create(id, doc.documentElement());
    for (const auto &v : values) {
        // The f check covers create returning null for a fragment that parsed; nothing is assigned
        // then and the null goes back to the caller.
        if (ConfVar *var = f ? f->varByName(v.first) : nullptr)
            var->value = v.second.toInt();
    }
    return f;
}

// Rows as "setting|variable|here|there", or the columns given.
QStringList rows(const QTreeWidget *list)
{
    // Each row joins all its column texts with '|', so an empty cell shows as two bars side by
    // side. For example, mode has no setting label and becomes "|mode|off|on".
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->topLevelItem(i)->text(c);
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// Header texts in the same column order that rows() uses, so the two lists line up.
QStringList headers(const QTreeWidget *list)
{
    QStringList out;
    for (int c = 0; c < list->columnCount(); ++c)
        out << list->headerItem()->text(c);
    return out;
}

} // namespace

// Qt Test calls init before every test function, so each test starts with a new pair of formats
// and a new dialog. The unique_ptr members drop the previous ones at that point.
class tst_CompareDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void compareRows();
    void identical();
    void takeSelected();
    void doubleClick_data();
    void doubleClick();
    void conversionReport();

private:
    // Finds the widgets by object name on every call. The tests rely on the dialog naming them
    // "list" and "buttonTake".
    QTreeWidget *list() const { return m_dialog->findChild<QTreeWidget *>(QStringLiteral("list")); }
    QPushButton *take() const { return m_dialog->findChild<QPushButton *>(QStringLiteral("buttonTake")); }

    std::unique_ptr<ConfFormat> m_here;
    std::unique_ptr<ConfFormat> m_there;
    std::unique_ptr<CompareDialog> m_dialog;
};

void tst_CompareDialogs::init()
{
    // Here has a, b, c (with suffix "s") and mode; there lacks c and adds z. Pair by pair: a is 1
    // on both sides, b is 2 against 5, mode is 0 against 1, which gives "Different values: 2".
    // Then c is only here and z is only there, one each.
    m_here = format(QStringLiteral("X_1"),
                    QStringLiteral("<word name=\"a\"/><word name=\"b\"/><word name=\"c\" suffix=\"s\"/>"
                                   "<byte name=\"mode\" select=\"off|on\"/>"),
                    {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"mode", "0"}});
    m_there = format(QStringLiteral("X_2"),
                     QStringLiteral("<word name=\"a\"/><word name=\"b\"/><byte name=\"mode\" select=\"off|on\"/>"
                                    "<word name=\"z\"/>"),
                     {{"a", "1"}, {"b", "5"}, {"mode", "1"}, {"z", "9"}});
    QVERIFY(m_here && m_there);
    m_dialog = std::make_unique<CompareDialog>();
    // The last argument maps variable names to setting labels. b and c get one; a, mode and z are
    // left with an empty Setting cell. mode is shown through its select list, so 0 and 1 appear as
    // off and on.
    m_dialog->setComparison(QStringLiteral("source text"), compareConfigurations(*m_here, *m_there), *m_here,
                            *m_there, {{"b", "Group / B"}, {"c", "C"}});
}

void tst_CompareDialogs::compareRows()
{
    QCOMPARE(m_dialog->objectName(), QStringLiteral("CompareDialog"));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Compare"));
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("labelSource"))->text(), QStringLiteral("source text"));
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("labelSummary"))->text(),
             QStringLiteral("Different values: 2. Only here: 1. Only there: 1."));
    QCOMPARE(headers(list()), (QStringList{"Setting", "Variable", "Value here", "Value there"}));
    // Differences, then this side's own variables, then the other's.
    QCOMPARE(rows(list()), (QStringList{"Group / B|b|2 |5 ", "|mode|off|on", "C|c|3 s|(absent)", "|z|(absent)|9 "}));
    // Only values both sides have can be taken.
    const QList<bool> selectable{true, true, false, false};
    // Rows 0 and 1 are the two differences; rows 2 and 3 are the one-sided c and z.
    for (int i = 0; i < selectable.size(); ++i)
        QCOMPARE(bool(list()->topLevelItem(i)->flags() & Qt::ItemIsSelectable), selectable.at(i));
}

void tst_CompareDialogs::identical()
{
    // Comparing a format with itself yields no rows, so there is nothing to select and Take stays
    // disabled.
    m_dialog->setComparison(QString(), compareConfigurations(*m_here, *m_here), *m_here, *m_here, {});
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("labelSummary"))->text(), QStringLiteral("No differences."));
    QCOMPARE(list()->topLevelItemCount(), 0);
    QVERIFY(!take()->isEnabled());
}

void tst_CompareDialogs::takeSelected()
{
    QSignalSpy taken(m_dialog.get(), &CompareDialog::takeRequested);
    m_dialog->show();
    QVERIFY(!take()->isEnabled());
    list()->selectAll(); // only the selectable rows
    QVERIFY(take()->isEnabled());
    // Names come back in row order: b from row 0, then mode from row 1.
    QCOMPARE(m_dialog->selectedNames(), (QStringList{"b", "mode"}));
    // Row 0 is deselected before the click, so the signal must carry the current selection, "mode"
    // alone, not what selectAll chose.
    list()->topLevelItem(0)->setSelected(false);
    take()->click();
    QCOMPARE(taken.size(), 1);
    QCOMPARE(taken.at(0).at(0).toStringList(), QStringList{"mode"});
    // Take both emits the names and accepts the dialog, which hides it.
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
}

void tst_CompareDialogs::doubleClick_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("shown"); // empty: nothing asked, the dialog stays
    // Row 0 (b, a difference) and row 2 (c, only here) ask the window to show that name. Row 3 (z,
    // only there) asks nothing. Row 1 is not covered.
    QTest::newRow("difference") << 0 << "b";
    QTest::newRow("only here") << 2 << "c";
    QTest::newRow("only there") << 3 << "";
}

void tst_CompareDialogs::doubleClick()
{
    QFETCH(int, row);
    QFETCH(QString, shown);
    QSignalSpy show(m_dialog.get(), &CompareDialog::showRequested);
    QSignalSpy taken(m_dialog.get(), &CompareDialog::takeRequested);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    QTreeWidgetItem *item = list()->topLevelItem(row);
    const QPoint at = list()->visualItemRect(item).center();
    // The view takes a double-click on the item it saw pressed first.
    QTest::mousePress(list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(show.size(), shown.isEmpty() ? 0 : 1);
    if (!shown.isEmpty())
        QCOMPARE(show.at(0).at(0).toString(), shown);
    QCOMPARE(m_dialog->isVisible(), shown.isEmpty());
    // A double-click never takes a value, whatever the row.
    QCOMPARE(taken.size(), 0);
}

void tst_CompareDialogs::conversionReport()
{
    ConversionReport report;
    report.ok = true;
    // In the order of the trees, not of the names.
    report.vars = {
        {"a", VarConversion::Carried, "1 ", "1 ", VarConversion::InRange, ""},
        {"e", VarConversion::Altered, "abcdef", "abc", VarConversion::InRange, ""},
        {"b", VarConversion::Altered, "5.5 V", "0 ", VarConversion::InRange, ""},
        {"c", VarConversion::Dropped, "English", "", VarConversion::InRange, ""},
        {"g", VarConversion::Zeroed, "", "0 ", VarConversion::BelowMinimum, "5"},
        {"d", VarConversion::Zeroed, "", "0.0.0.0", VarConversion::InRange, ""},
        {"f", VarConversion::Zeroed, "", "0.0 ", VarConversion::AboveMaximum, "-0.5"},
    };
    ConversionReportDialog dialog;
    // The label map renames b to "Group / B" and c to "Old C"; e, g, d and f get an empty Setting
    // cell. The message is expected to come through with its newline intact.
    dialog.setReport(QStringLiteral("First line.\nSecond line."), QStringLiteral("X_1"), QStringLiteral("X_2"), report,
                     {{"b", "Group / B"}, {"c", "Old C"}});
    QCOMPARE(dialog.objectName(), QStringLiteral("ConversionReportDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Conversion report"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("labelMessage"))->text(),
             QStringLiteral("First line.\nSecond line."));
    // Counted from the seven entries: carried a (1), altered e and b (2), dropped c (1), zeroed g,
    // d and f (3).
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("labelCounts"))->text(),
             QStringLiteral("From X_1 to X_2: 1 carried, 2 altered, 1 dropped, 3 zeroed."));
    auto *list = dialog.findChild<QTreeWidget *>(QStringLiteral("list"));
    QCOMPARE(headers(list), (QStringList{"Change", "Setting", "Variable", "From", "To"}));
    // By kind, in the report's order within a kind; what was carried is only
    // counted. A zero outside the bounds says so.
    QCOMPARE(rows(list), (QStringList{"altered||e|abcdef|abc", "altered|Group / B|b|5.5 V|0 ",
                                      "dropped|Old C|c|English|", "zeroed (below minimum 5)||g||0 ",
                                      "zeroed||d||0.0.0.0", "zeroed (above maximum -0.5)||f||0.0 "}));
}

// QTEST_MAIN supplies main, creates the QApplication that the widgets need, and runs every private
// slot as a test.
QTEST_MAIN(tst_CompareDialogs)
#include "tst_comparedialogs.moc"
