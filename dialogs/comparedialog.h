#pragma once

#include <QDialog>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

class ConfFormat;
class QTreeWidgetItem;
struct Comparison;

namespace Ui {
class CompareDialog;
}

// Lists what differs between the loaded configuration ("here") and another
// one ("there"): the values that differ first, then the variables only one
// side has. Rows of values that differ can be selected and taken. A
// double-click on a row whose variable is here asks to show it in the tree
// and closes the dialog, so that the user can look at it or edit it.
class CompareDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CompareDialog(QWidget *parent = nullptr);
    ~CompareDialog() override;

    // `source` says what was compared with what; `paths` gives the tree's
    // label path of each variable here, by full name.
    void setComparison(const QString &source, const Comparison &comparison, const ConfFormat &here,
                       const ConfFormat &there, const QHash<QString, QString> &paths);

    // Full names of the selected rows, in the list's order.
    QStringList selectedNames() const;

signals:
    // A double-click on a variable the loaded configuration has.
    void showRequested(const QString &name);
    // "Take selected values": copy these values from there to here.
    void takeRequested(const QStringList &names);

private:
    enum class Side { Both, HereOnly, ThereOnly };
    void addRow(Side side, const QString &name, const QString &path, const QString &here,
                const QString &there);
    void rowDoubleClicked(QTreeWidgetItem *item);
    void take();

    std::unique_ptr<Ui::CompareDialog> m_ui;
};
