/*
 * Fills a tree with one row per difference: the changed values, then the variables only here, then
 * those only there, each row keeping the variable's full name and whether the loaded configuration
 * has it. Rows that only one side has cannot be selected, so the take button, enabled while any
 * row is selected, only ever passes on names of changed values. A double-click closes the dialog
 * with Rejected and emits showRequested; taking closes it with Accepted and emits takeRequested.
 */
#include "comparedialog.h"

#include "compare.h"
#include "confformat.h"
#include "ui_comparedialog.h"

#include <QHeaderView>
#include <QPushButton>

namespace {

constexpr int NameRole = Qt::UserRole;
constexpr int HereRole = Qt::UserRole + 1; // the variable is here: it can be shown

enum Column { SettingColumn, NameColumn, HereColumn, ThereColumn };

} // namespace

CompareDialog::CompareDialog(QWidget *parent) : QDialog(parent), m_ui(std::make_unique<Ui::CompareDialog>())
{
    m_ui->setupUi(this);
    m_ui->list->header()->setSectionResizeMode(QHeaderView::Interactive);
    connect(m_ui->list, &QTreeWidget::itemSelectionChanged, this,
            [this]() { m_ui->buttonTake->setEnabled(!m_ui->list->selectedItems().isEmpty()); });
    connect(m_ui->list, &QTreeWidget::itemDoubleClicked, this, &CompareDialog::rowDoubleClicked);
    connect(m_ui->buttonTake, &QPushButton::clicked, this, &CompareDialog::take);
}

CompareDialog::~CompareDialog() = default;

void CompareDialog::setComparison(const QString &source, const Comparison &comparison, const ConfFormat &here,
                                  const ConfFormat &there, const QHash<QString, QString> &paths)
{
    m_ui->labelSource->setText(source);
    // With 3 changed values, 1 variable only here and none only there, the summary reads
    // "Different values: 3. Only here: 1. Only there: 0."
    if (comparison.identical())
        m_ui->labelSummary->setText(tr("No differences."));
    else
        m_ui->labelSummary->setText(tr("Different values: %1. Only here: %2. Only there: %3.")
                                        .arg(comparison.changed.size())
                                        .arg(comparison.onlyInFirst.size())
                                        .arg(comparison.onlyInSecond.size()));

    m_ui->list->clear();
    const QString absent = tr("(absent)");
    for (const ValueDifference &d : comparison.changed)
        addRow(Side::Both, d.name, paths.value(d.name), d.firstText, d.secondText);
    for (const QString &name : comparison.onlyInFirst)
        addRow(Side::HereOnly, name, paths.value(name), here.varText(here.varByName(name)), absent);
    // Rows for variables only there get an empty setting path, since the tree only labels
    // variables here.
    for (const QString &name : comparison.onlyInSecond)
        addRow(Side::ThereOnly, name, QString(), absent, there.varText(there.varByName(name)));
    for (int column = SettingColumn; column <= ThereColumn; ++column)
        m_ui->list->resizeColumnToContents(column);
}

void CompareDialog::addRow(Side side, const QString &name, const QString &path, const QString &here,
                           const QString &there)
{
    // Cells follow the Column order: path, name, here text, there text; the list owns the new
    // item.
    auto *row = new QTreeWidgetItem(m_ui->list, {path, name, here, there});
    row->setData(NameColumn, NameRole, name);
    // True for Both and HereOnly rows; a double-click acts only on rows where it is set.
    row->setData(NameColumn, HereRole, side != Side::ThereOnly);
    // Only a value both sides have can be taken.
    if (side != Side::Both)
        row->setFlags(Qt::ItemIsEnabled);
}

QStringList CompareDialog::selectedNames() const
{
    QStringList names;
    for (int i = 0; i < m_ui->list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = m_ui->list->topLevelItem(i);
        if (row->isSelected())
            names << row->data(NameColumn, NameRole).toString();
    }
    return names;
}

void CompareDialog::rowDoubleClicked(QTreeWidgetItem *item)
{
    if (!item || !item->data(NameColumn, HereRole).toBool())
        return;
    const QString name = item->data(NameColumn, NameRole).toString();
    // Closing first means that listeners get the name with the dialog already finished as
    // Rejected.
    reject();
    emit showRequested(name);
}

void CompareDialog::take()
{
    const QStringList names = selectedNames();
    if (names.isEmpty())
        return;
    // As with a double-click, the dialog is finished, here as Accepted, before the names go out.
    accept();
    emit takeRequested(names);
}
