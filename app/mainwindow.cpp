#include "mainwindow.h"

#include "conftree.h"
#include "formatdl.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRect>
#include <QSettings>
#include <QSplitter>
#include <QTextBrowser>

#include <vector>

namespace {

// Appends the suffix unless the name already ends with it in any letter case;
// the name keeps the case the user typed.
QString withSuffix(const QString &name, const QString &suffix)
{
    if (name.toLower().endsWith(suffix))
        return name;
    return name + suffix;
}

} // namespace

MainWindow::MainWindow(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
{
    setWindowTitle(tr("Korvana /// Device Configurator"));
    settings = new QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"), this);

    // Shortcuts are translated too, so that a translation can move them.
    QMenu *file = new QMenu(tr("&File"), this);
    file->addAction(tr("&Open"), QKeySequence(tr("Ctrl+O", "File|Open")), this, &MainWindow::fileOpen);
    file->addAction(tr("&Save"), QKeySequence(tr("Ctrl+S", "File|Save")), this, &MainWindow::fileSave);
    file->addAction(tr("Save &Binary"), QKeySequence(tr("Ctrl+B", "File|SaveBin")), this,
                    &MainWindow::fileSaveBin);
    file->addSeparator();
    file->addAction(tr("E&xit"), QKeySequence(tr("Ctrl+X", "Exit")), this, &QWidget::close);
    menuBar()->addMenu(file);

    QMenu *device = new QMenu(tr("&Device"), this);
    device->addAction(tr("Read device &ID"), QKeySequence(tr("Ctrl+I", "Device|ID")), this,
                      &MainWindow::devID);
    device->addSeparator();
    device->addAction(tr("&Download configuration"), QKeySequence(tr("Ctrl+D", "Device|Download")),
                      this, &MainWindow::devDownload);
    device->addAction(tr("&Upload configuration"), QKeySequence(tr("Ctrl+U", "Device|Upload")), this,
                      &MainWindow::devUpload);
    device->addSeparator();
    device->addAction(tr("Update firmwa&re"), QKeySequence(tr("Ctrl+R", "Device|Firmware")), this,
                      &MainWindow::devFirmware);
    device->addSeparator();
    device->addAction(tr("&Link settings"), QKeySequence(tr("Ctrl+C", "Device|Link")), this,
                      &MainWindow::devCOMport);
    menuBar()->addMenu(device);

    splitter = new QSplitter(Qt::Vertical, this);
    setCentralWidget(splitter);
    tree = new ConfTree(splitter);
    descBrowser = new QTextBrowser(splitter);
    connect(tree, &ConfTree::showDesc, descBrowser, &QTextBrowser::setHtml);

    // The tree may not know the dialogs layer; the window lends it the downloader.
    tree->setFormatDownloader([](const QString &id, QWidget *dialogParent) {
        FormatDL download(id, dialogParent);
        return download.exec() == QDialog::Accepted;
    });

    restoreState(settings->value(QStringLiteral("Window/State")).toByteArray(), 0);
    QRect geometry = settings->value(QStringLiteral("Window/Geometry"), QRect(100, 100, 500, 400)).toRect();
    if (!geometry.isValid())
        geometry = QRect(100, 100, 500, 400);
    setGeometry(geometry);
    tree->header()->restoreState(settings->value(QStringLiteral("Window/Tree")).toByteArray());
    splitter->restoreState(settings->value(QStringLiteral("Window/Splitter")).toByteArray());
}

MainWindow::~MainWindow()
{
    settings->setValue(QStringLiteral("Window/Splitter"), splitter->saveState());
    settings->setValue(QStringLiteral("Window/Tree"), tree->header()->saveState());
    settings->setValue(QStringLiteral("Window/Geometry"), geometry());
    settings->setValue(QStringLiteral("Window/State"), saveState(0));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    const auto answer = QMessageBox::question(this, tr("Question"), tr("Do you really want to exit ?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        event->accept();
    else
        event->ignore();
}

void MainWindow::fileOpen()
{
    const QString name = QFileDialog::getOpenFileName(this, tr("Open file"), QString(),
                                                      tr("Configuration files (*.xml)"));
    if (name.isEmpty())
        return;
    if (!tree->openFile(name))
        QMessageBox::critical(this, tr("Error"), tr("Error loading file."));
    tree->updateValues();
    tree->updateExpr();
}

void MainWindow::fileSave()
{
    if (!tree->format) {
        QMessageBox::warning(this, tr("Warning"), tr("No configuration to save."));
        return;
    }
    QString name = QFileDialog::getSaveFileName(this, tr("Save file"), QString(),
                                                tr("Configuration files (*.xml)"));
    if (name.isEmpty())
        return;
    name = withSuffix(name, QStringLiteral(".xml"));
    if (!tree->format->save(name))
        QMessageBox::critical(this, tr("Error"), tr("Error saving file."));
}

void MainWindow::fileSaveBin()
{
    if (!tree->format) {
        QMessageBox::warning(this, tr("Warning"), tr("No configuration to save."));
        return;
    }
    QString name = QFileDialog::getSaveFileName(this, tr("Save file"), QString(),
                                                tr("Binary files (*.bin)"));
    if (name.isEmpty())
        return;
    name = withSuffix(name, QStringLiteral(".bin"));

    // The buffer is sized from the format, so every image fits whatever its size.
    std::vector<unsigned char> buffer(size_t(tree->format->imageSize()));
    const int length = tree->format->encode(buffer.data(), int(buffer.size()));

    QFile out(name);
    bool ok = length >= 0 && out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (ok)
        ok = out.write(reinterpret_cast<const char *>(buffer.data()), length) == length;
    if (out.isOpen()) {
        out.close(); // flushes; a failed flush shows in error()
        ok = ok && out.error() == QFileDevice::NoError;
    }
    if (!ok)
        QMessageBox::critical(this, tr("Error"), tr("Error saving file."));
}

// Device commands; their flows come with the device layer.
void MainWindow::devID() {}
void MainWindow::devDownload() {}
void MainWindow::devUpload() {}
void MainWindow::passwordDownload() {}
void MainWindow::devFirmware() {}
void MainWindow::devCOMport() {}
