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
    m_ui->labelCounts->setText(tr("From %1 to %2: %3 carried, %4 altered, %5 dropped, %6 zeroed.")
                                   .arg(fromId, toId)
                                   .arg(report.count(VarConversion::Carried))
                                   .arg(report.count(VarConversion::Altered))
                                   .arg(report.count(VarConversion::Dropped))
                                   .arg(report.count(VarConversion::Zeroed)));

    // Grouped by kind, each group in name order as the report has it.
    const std::pair<VarConversion::Kind, QString> kinds[] = {
        {VarConversion::Altered, tr("altered")},
        {VarConversion::Dropped, tr("dropped")},
        {VarConversion::Zeroed, tr("zeroed")},
    };
    m_ui->list->clear();
    for (const auto &[kind, kindText] : kinds) {
        for (const VarConversion &v : report.vars) {
            if (v.kind == kind)
                new QTreeWidgetItem(m_ui->list, {kindText, labels.value(v.name), v.name, v.fromText, v.toText});
        }
    }
    for (int column = 0; column < m_ui->list->columnCount(); ++column)
        m_ui->list->resizeColumnToContents(column);
}
