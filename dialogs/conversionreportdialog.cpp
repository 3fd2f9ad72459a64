/*
 * Shows the outcome of one conversion: a line with the count of each of the four kinds, then a
 * list of the altered, dropped and zeroed variables, grouped in that order of kinds. Carried
 * variables only add to their count.
 */
#include "conversionreportdialog.h"

#include "conversion.h"
#include "ui_conversionreportdialog.h"

ConversionReportDialog::ConversionReportDialog(QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ConversionReportDialog>())
{
    m_ui->setupUi(this);
}

ConversionReportDialog::~ConversionReportDialog() = default;

void ConversionReportDialog::setReport(const QString &message, const QString &fromId, const QString &toId,
                                       const ConversionReport &report, const QHash<QString, QString> &labels)
{
    m_ui->labelMessage->setText(message);
    // The first arg call fills %1 and %2 with the two ids; the four counts then fill %3 to %6.
    m_ui->labelCounts->setText(tr("From %1 to %2: %3 carried, %4 altered, %5 dropped, %6 zeroed.")
                                   .arg(fromId, toId)
                                   .arg(report.count(VarConversion::Carried))
                                   .arg(report.count(VarConversion::Altered))
                                   .arg(report.count(VarConversion::Dropped))
                                   .arg(report.count(VarConversion::Zeroed)));

    // Grouped by kind, each group in the report's order (the tree's).
    m_ui->list->clear();
    // The report is scanned once per kind, so vars in the order zeroed a, altered b, dropped c are
    // listed as b, c, a.
    for (const auto kind : {VarConversion::Altered, VarConversion::Dropped, VarConversion::Zeroed}) {
        for (const VarConversion &v : report.vars) {
            // A variable with no entry in labels gets an empty label cell; the list owns each new
            // item.
            if (v.kind == kind)
                new QTreeWidgetItem(m_ui->list, {kindText(v), labels.value(v.name), v.name, v.fromText, v.toText});
        }
    }
    // Widths are fitted after every row exists, so each column takes its widest text.
    for (int column = 0; column < m_ui->list->columnCount(); ++column)
        m_ui->list->resizeColumnToContents(column);
}

QString ConversionReportDialog::kindText(const VarConversion &v)
{
    // Carried rows are only counted, never listed.
    if (v.kind == VarConversion::Altered)
        return tr("altered");
    if (v.kind == VarConversion::Dropped)
        return tr("dropped");
    // A zero the target's editor would refuse needs setting before an upload.
    if (v.range == VarConversion::BelowMinimum)
        return tr("zeroed (below minimum %1)").arg(v.bound);
    // Rows that reach here are zeroed ones; with range AboveMaximum and bound 100 the text reads
    // "zeroed (above maximum 100)".
    if (v.range == VarConversion::AboveMaximum)
        return tr("zeroed (above maximum %1)").arg(v.bound);
    return tr("zeroed");
}
