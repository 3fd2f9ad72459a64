// The window's compare, verify and conversion report commands, on the
// operations layer that korvana-cli uses as well.

#include "mainwindow.h"

#include "compare.h"
#include "comparedialog.h"
#include "confformat.h"
#include "conftree.h"
#include "console.h"
#include "conversion.h"
#include "conversionreportdialog.h"
#include "device.h"
#include "formatdl.h"
#include "formatstore.h"
#include "qmytreewidgetitem.h"
#include "treelabels.h"
#include "verify.h"
#include "xmlfile.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QTreeWidgetItemIterator>

#include <algorithm>

namespace {

// A mismatch warning lists this many variables; the rest are counted.
constexpr int MaxListedMismatches = 20;

} // namespace

// Puts "Compare with file…" and "Convert to format…" into the File menu and "Compare with device"
// at the end of the Device menu, after a separator. The two File actions are parented to the menu.
void MainWindow::addCompareCommands(QMenu *file, QMenu *device)
{
    // Before the separator above "Exit", after the file commands.
    QAction *separator = nullptr;
    // The loop keeps the last separator, so both actions land just before it. With no separator,
    // `separator` stays null and insertActions appends them at the end.
    for (QAction *action : file->actions()) {
        if (action->isSeparator())
            separator = action;
    }
    auto *compare = new QAction(tr("Co&mpare with file…"), file);
    connect(compare, &QAction::triggered, this, &MainWindow::fileCompare);
    auto *convert = new QAction(tr("Con&vert to format…"), file);
    connect(convert, &QAction::triggered, this, &MainWindow::fileConvert);
    file->insertActions(separator, {compare, convert});

    device->addSeparator();
    device->addAction(tr("&Compare with device"), this, &MainWindow::devCompare);
}

std::unique_ptr<ConfFormat> MainWindow::loadFormatAlone(const QString &id)
{
    // As the tree loads a format: the store first, then the server.
    if (std::unique_ptr<ConfFormat> format = FormatStore().load(id))
        return format;
    // An id that FormatStore::isSafeId rejects is never sent to the server; the result is then
    // null.
    if (!FormatStore::isSafeId(id))
        return nullptr;
    consoleOut("Downloading format...\n");
    if (!FormatDL::fetchToStore(id, this))
        return nullptr;
    // After a successful fetch, the description is read from the file the fetch stored, not from
    // memory.
    return FormatStore::readFormat(FormatStore::downloadFile(id), id);
}

// The format comes from the root element's "id" attribute, or "noname" when the attribute is
// absent. The result is null when the XML cannot be loaded, the format cannot be had, or fromXml
// fails on the document.
std::unique_ptr<ConfFormat> MainWindow::readConfigurationFile(const QString &name)
{
    bool ok = false;
    const QDomDocument document = loadXmlFile(name, &ok);
    if (!ok)
        return nullptr;
    const QString id = document.documentElement().attribute(QStringLiteral("id"), QStringLiteral("noname"));
    std::unique_ptr<ConfFormat> format = loadFormatAlone(id);
    if (!format || !format->fromXml(document, true))
        return nullptr;
    return format;
}

void MainWindow::fileCompare()
{
    // Without a loaded format there is nothing to compare against; the file dialog is not shown.
    if (!tree->format) {
        QMessageBox::warning(this, tr("Warning"), tr("No configuration to compare."), QMessageBox::Ok,
                             QMessageBox::NoButton);
        return;
    }
    const QString name = QFileDialog::getOpenFileName(this, tr("Compare with file"), QString(),
                                                      tr("Configuration files (*.xml)"));
    if (name.isEmpty())
        return;
    const std::unique_ptr<ConfFormat> other = readConfigurationFile(name);
    if (!other) {
        QMessageBox::critical(this, tr("Error"), tr("Error loading file."));
        return;
    }
    // The name is shown with native separators in the dialog's heading.
    showComparison(*other, QDir::toNativeSeparators(name));
}

// Runs a modal comparison of the tree's format with `other`. The dialog can ask to select a
// variable in the tree or to copy values from `other` into it.
void MainWindow::showComparison(const ConfFormat &other, const QString &otherName)
{
    CompareDialog dialog(this);
    dialog.setComparison(tr("This configuration (format %1) compared with %2 (format %3).")
                             .arg(tree->formatId, otherName, other.id),
                         compareConfigurations(*tree->format, other), *tree->format, other,
                         variableLabelPaths(*tree));
    connect(&dialog, &CompareDialog::showRequested, this, &MainWindow::showInTree);
    // The lambda holds `other` by reference. That reference stays valid because exec() blocks and
    // the dialog is destroyed before this method returns.
    connect(&dialog, &CompareDialog::takeRequested, this,
            [this, &other](const QStringList &names) { takeValues(other, names); });
    dialog.exec();
}

void MainWindow::showInTree(const QString &name)
{
    // A name with no item in the tree does nothing.
    QTreeWidgetItem *item = variableItem(*tree, name);
    if (!item)
        return;
    // Every ancestor group is expanded so that the item is visible before it is selected and
    // scrolled to.
    for (QTreeWidgetItem *group = item->parent(); group; group = group->parent())
        group->setExpanded(true);
    tree->setCurrentItem(item);
    tree->scrollToItem(item);
    tree->setFocus();
}

void MainWindow::takeValues(const ConfFormat &other, const QStringList &names)
{
    // Without a format in the tree, values have nowhere to go and the request is ignored.
    if (!tree->format)
        return;
    ::takeValues(other, *tree->format, names);
    // The tree is told which variables changed so that it can refresh them.
    valuesTaken(names);
}

void MainWindow::valuesTaken(const QStringList &names)
{
    tree->valuesChanged(names);
}

void MainWindow::fileConvert()
{
    if (!tree->format) {
        QMessageBox::warning(this, tr("Warning"), tr("No configuration to convert."), QMessageBox::Ok,
                             QMessageBox::NoButton);
        return;
    }
    // The known formats, the other variants of this one first.
    QStringList ids = FormatStore().available().keys();
    // The current format is not offered as a target.
    ids.removeAll(tree->formatId);
    const QString base = baseFormatId(tree->formatId);
    // stable_partition keeps each group in its original order. For example, with ids A, B, C,
    // where only C shares the current base id, the list becomes C, A, B.
    std::stable_partition(ids.begin(), ids.end(), [&base](const QString &id) { return baseFormatId(id) == base; });
    bool ok = false;
    // The combo box is editable, so an id not in the list can be typed. A cancelled or blank entry
    // ends the command.
    const QString id = QInputDialog::getItem(this, tr("Convert to format"), tr("Format id:"), ids, 0, true, &ok)
                           .trimmed();
    if (!ok || id.isEmpty())
        return;
    convertTree(id);
}

bool MainWindow::convertTree(const QString &newId)
{
    const QString oldId = tree->formatId;
    // The dropped variables have their labels in the tree that goes.
    QHash<QString, QString> labels = variableLabelPaths(*tree);
    ConversionReport report;
    // `report` is filled by the conversion and handed to the report dialog below.
    if (!tree->convert(newId, &report)) {
        QMessageBox::warning(this, tr("Warning"), tr("Convertion failed."), QMessageBox::Ok,
                             QMessageBox::NoButton);
        return false;
    }
    tree->updateValues();
    tree->updateExpr();
    // Label paths from the converted tree are merged in. For names present in both trees, the new
    // tree's label replaces the old one.
    labels.insert(variableLabelPaths(*tree));

    ConversionReportDialog dialog(this);
    dialog.setReport(tr("Convertion finished.\nDon't forget to check configuration before upload !"), oldId,
                     newId, report, labels);
    dialog.exec();
    return true;
}

// The caller owns the returned worker. waitDevice blocks in the progress dialog until the worker's
// thread has finished.
std::unique_ptr<Device> MainWindow::downloadFromDevice(int *result)
{
    std::unique_ptr<Device> dev = createDevice();
    dev->startDownload();
    *result = waitDevice(dev.get());
    return dev;
}

void MainWindow::verifyUpload(const QByteArray &written, const QString &formatId)
{
    int result = 0;
    const std::unique_ptr<Device> dev = downloadFromDevice(&result);
    // When the user chose to exit during the read-back, the command ends without any message.
    if (m_closing)
        return;
    if (result != Device::ResultOk) {
        QMessageBox::critical(this, tr("Error"),
                              tr("The configuration was uploaded, but reading it back failed:\n%1")
                                  .arg(deviceResultText(result)),
                              QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    // dataSize is clamped to 0..DataCapacity, so the copy never reads past the buffer. A negative
    // size, for example -1, gives an empty array.
    const QByteArray readBack(reinterpret_cast<const char *>(dev->data),
                              qBound(0, dev->dataSize, int(Device::DataCapacity)));

    // The variables' places come from the format that was uploaded; the tree
    // may hold another one by now.
    const bool treeHasFormat = tree->format && tree->formatId == formatId;
    // The store is consulted only when the tree does not hold the uploaded format.
    std::unique_ptr<ConfFormat> loaded = treeHasFormat ? nullptr : FormatStore().load(formatId);
    if (!treeHasFormat && !loaded)
        loaded = std::make_unique<ConfFormat>(formatId);
    const ConfFormat &layout = treeHasFormat ? *tree->format : *loaded;
    const std::vector<ImageMismatch> mismatches = imageMismatches(layout, written, readBack);
    if (mismatches.empty()) {
        QMessageBox::information(this, tr("Information"), tr("Transfer ok."), QMessageBox::Ok,
                                 QMessageBox::NoButton);
        return;
    }

    // Label paths are used only when they come from the uploaded format's tree.
    const QHash<QString, QString> paths = treeHasFormat ? variableLabelPaths(*tree) : QHash<QString, QString>();
    QStringList lines{tr("The device holds other values than were uploaded:")};
    for (const ImageMismatch &m : mismatches) {
        // The heading line counts toward the size, so exactly 20 mismatches are listed. With 25
        // mismatches, 20 lines appear, then "… and 5 more."
        if (lines.size() > MaxListedMismatches) {
            lines << tr("… and %1 more.").arg(mismatches.size() - MaxListedMismatches);
            break;
        }
        const QString path = paths.value(m.name);
        const QString written = m.writtenShown();
        const QString readBack = m.readBackShown();
        // Explained mismatches are shown without a label path, noted as following from the other
        // differences.
        if (m.explained)
            lines << tr("%1: written %2, read back %3 (follows from the differences above)")
                         .arg(m.name, written, readBack);
        else
            lines << (path.isEmpty() ? tr("%1: written %2, read back %3").arg(m.name, written, readBack)
                                     : tr("%1 (%2): written %3, read back %4").arg(path, m.name, written, readBack));
    }
    QMessageBox::warning(this, tr("Warning"), lines.join(QLatin1Char('\n')), QMessageBox::Ok, QMessageBox::NoButton);
}
