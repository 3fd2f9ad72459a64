#pragma once

#include <QDialog>
#include <QHash>
#include <QString>

#include <memory>

struct ConversionReport;
struct VarConversion;

namespace Ui {
class ConversionReportDialog;
}

// What a conversion did: a message line, the counts of each kind, and the
// variables whose values were altered (from -> to), dropped or zeroed, with
// the tree labels they have (had, for the dropped ones).
class ConversionReportDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ConversionReportDialog(QWidget *parent = nullptr);
    ~ConversionReportDialog() override;

    // `message` is the first line shown; `labels` gives the label path of a
    // variable by full name.
    void setReport(const QString &message, const QString &fromId, const QString &toId,
                   const ConversionReport &report, const QHash<QString, QString> &labels);

private:
    static QString kindText(const VarConversion &v);

    std::unique_ptr<Ui::ConversionReportDialog> m_ui;
};
