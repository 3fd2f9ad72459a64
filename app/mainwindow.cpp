#include "mainwindow.h"

#include "comdialog.h"
#include "confformat.h"
#include "conftree.h"
#include "device.h"
#include "devid.h"
#include "formatdl.h"
#include "formatstore.h"
#include "passwindow.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QRect>
#include <QSaveFile>
#include <QSettings>
#include <QSplitter>
#include <QTextBrowser>
#include <QTimer>

#include <cstring>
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

// Writes the file so that an existing one is replaced only by complete new
// content. A name that is no regular file (a device, a pipe) is written in
// place: there is no file to keep, and the node itself must stay.
bool writeWhole(const QString &name, const QByteArray &bytes)
{
    const QFileInfo existing(name);
    if (existing.exists() && !existing.isFile()) {
        QFile out(name);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const bool written = out.write(bytes) == bytes.size();
        out.close(); // flushes; a failed flush shows in error()
        return written && out.error() == QFileDevice::NoError;
    }
    // Unbuffered, so that a failed write shows before the commit; without a
    // commit the new content is discarded.
    QSaveFile out(name);
    return out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && out.write(bytes) == bytes.size()
        && out.commit();
}

} // namespace

class MainWindow::DeviceCommandScope
{
public:
    explicit DeviceCommandScope(MainWindow *window) : m_window(window)
    {
        m_window->setDeviceCommandsEnabled(false);
    }
    ~DeviceCommandScope()
    {
        m_window->setDeviceCommandsEnabled(true);
        m_window->m_closing = false;
    }
    DeviceCommandScope(const DeviceCommandScope &) = delete;
    DeviceCommandScope &operator=(const DeviceCommandScope &) = delete;

private:
    MainWindow *m_window;
};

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
    addCompareCommands(file, device);
    menuBar()->addMenu(device);
    for (QAction *action : device->actions())
        if (!action->isSeparator())
            m_deviceActions << action;

    splitter = new QSplitter(Qt::Vertical, this);
    setCentralWidget(splitter);
    tree = new ConfTree(splitter);
    descBrowser = new QTextBrowser(splitter);
    connect(tree, &ConfTree::showDesc, descBrowser, &QTextBrowser::setHtml);

    // The tree may not know the dialogs layer; the window lends it the downloader.
    tree->setFormatDownloader(&FormatDL::fetchToStore);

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
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_worker) {
        // A device command is waiting on its worker further up the stack:
        // it cancels the worker, waits for it and ends without a message.
        // The window itself is destroyed only after that command returned.
        m_closing = true;
        m_worker->cancel = true;
        if (m_progress)
            m_progress->hide();
    }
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

QString MainWindow::askSaveName(const QString &filter, const QString &suffix)
{
    if (!tree->format) {
        QMessageBox::warning(this, tr("Warning"), tr("No configuration to save."));
        return QString();
    }
    const QString name = QFileDialog::getSaveFileName(this, tr("Save file"), QString(), filter);
    if (name.isEmpty())
        return QString();
    return withSuffix(name, suffix);
}

void MainWindow::fileSave()
{
    const QString name = askSaveName(tr("Configuration files (*.xml)"), QStringLiteral(".xml"));
    if (name.isEmpty())
        return;
    if (!tree->format->save(name))
        QMessageBox::critical(this, tr("Error"), tr("Error saving file."));
}

void MainWindow::fileSaveBin()
{
    const QString name = askSaveName(tr("Binary files (*.bin)"), QStringLiteral(".bin"));
    if (name.isEmpty())
        return;

    // The buffer is sized from the format, so every image fits whatever its size.
    std::vector<unsigned char> buffer(size_t(tree->format->imageSize()));
    const int length = tree->format->encode(buffer.data(), int(buffer.size()));

    const QByteArray image = QByteArray::fromRawData(reinterpret_cast<const char *>(buffer.data()), qMax(length, 0));
    if (length < 0 || !writeWhole(name, image))
        QMessageBox::critical(this, tr("Error"), tr("Error saving file."));
}

void MainWindow::setLinkOverride(const QString &port)
{
    m_linkOverride = port;
}

void MainWindow::setDeviceCommandsEnabled(bool enabled)
{
    // The transports keep process-wide state, so a second device command or
    // a port enumeration must not start while a worker runs. Disabled
    // actions take their shortcuts with them.
    for (QAction *action : std::as_const(m_deviceActions))
        action->setEnabled(enabled);
}

std::unique_ptr<Device> MainWindow::createDevice()
{
    return ::createDevice(m_linkOverride.isEmpty() ? storedLink(*settings) : m_linkOverride, this);
}

int MainWindow::waitDevice(Device *dev)
{
    QProgressDialog progress(this);
    progress.setWindowTitle(tr("Transfer"));
    progress.setLabelText(QString());
    progress.setRange(0, 100);
    // The dialog stays up until the worker has finished, even at 100 %;
    // resetting would hide it and forget a cancel.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setMinimumDuration(0);
    m_worker = dev;
    m_progress = &progress;

    bool canceled = false;
    bool quitting = false;
    while (!dev->isFinished()) {
        if (m_closing) {
            dev->cancel = true;
            progress.hide();
        } else {
            progress.setValue(dev->progress);
            if (progress.wasCanceled())
                canceled = true;
            if (canceled)
                dev->cancel = true;
        }
        if (quitting) {
            // No event loop runs any more once the application quits.
            dev->wait(50);
            continue;
        }
        // Events are processed while waiting, so the window stays live.
        QEventLoop pause;
        QTimer::singleShot(50, &pause, [&pause]() { pause.exit(1); });
        if (pause.exec() != 1) {
            // Ended from outside: the application is quitting.
            quitting = true;
            m_closing = true;
        }
    }
    m_progress = nullptr;
    m_worker = nullptr;
    return dev->result;
}

void MainWindow::showResult(int result)
{
    if (result == Device::ResultCanceled) {
        QMessageBox::information(this, tr("Information"), deviceResultText(result), QMessageBox::Ok,
                                 QMessageBox::NoButton);
        return;
    }
    // Success has no box of its own here; shown anyway, it is an unknown error.
    const QString text = result == Device::ResultOk ? deviceResultText(-1) : deviceResultText(result);
    QMessageBox::critical(this, tr("Error"), text, QMessageBox::Ok, QMessageBox::NoButton);
}

void MainWindow::devID()
{
    DeviceCommandScope scope(this);
    std::unique_ptr<Device> dev = createDevice();
    dev->startID();
    const int result = waitDevice(dev.get());
    if (m_closing)
        return;
    if (result != Device::ResultOk) {
        showResult(result);
        return;
    }
    // One substitution pass: a marker inside a field the device sent stays text.
    QString text;
    if (dev->hasUuid)
        text = tr("Hardware ID: %1\nSoftware ID: %2\nSoftware Version: %3\nUUID: %4\nSerial No: %5")
                   .arg(dev->hardwareId, dev->softwareId, dev->softwareVersion, dev->uuid, dev->serialNo);
    else
        text = tr("Hardware ID: %1\nSoftware ID: %2\nSoftware Version: %3\nSerial No: %4")
                   .arg(dev->hardwareId, dev->softwareId, dev->softwareVersion, dev->serialNo);
    showDevIdDialog(this, text);
}

void MainWindow::devDownload()
{
    DeviceCommandScope scope(this);
    std::unique_ptr<Device> dev = createDevice();
    dev->startDownload();
    const int result = waitDevice(dev.get());
    if (m_closing)
        return;
    if (result != Device::ResultOk) {
        showResult(result);
        return;
    }
    if (!tree->loadFormat(dev->softwareId)) {
        QMessageBox::critical(this, tr("Error"), tr("Can't get device descriptor.\nNo Internet connection ?"),
                              QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    const int size = qBound(0, dev->dataSize, int(Device::DataCapacity));
    if (!tree->format->decode(dev->data, size))
        QMessageBox::critical(this, tr("Error"), tr("Binary data format error."), QMessageBox::Ok,
                              QMessageBox::NoButton);
    else
        QMessageBox::information(this, tr("Information"), tr("Transfer ok."), QMessageBox::Ok,
                                 QMessageBox::NoButton);
    tree->updateValues();
    tree->updateExpr();
}

void MainWindow::devUpload()
{
    if (!tree->format) {
        QMessageBox::warning(this, tr("Warning"), tr("No configuration to upload."), QMessageBox::Ok,
                             QMessageBox::NoButton);
        return;
    }
    // A device holds at most Device::DataCapacity bytes; a larger image is
    // refused here, before any worker exists, as the device would refuse it.
    std::vector<unsigned char> image(Device::DataCapacity);
    const int length = tree->format->encode(image.data(), int(image.size()));
    if (length < 0) {
        showResult(Device::ResultIncompatible);
        return;
    }

    DeviceCommandScope scope(this);
    const QString uploadId = tree->formatId;
    std::unique_ptr<Device> dev = createDevice();
    std::memcpy(dev->data, image.data(), size_t(length));
    dev->dataSize = length;
    dev->startUpload(uploadId);
    const int result = waitDevice(dev.get());
    if (m_closing)
        return;
    if (result == Device::ResultOk) {
        if (settings->value(QLatin1String(kVerifyUploadKey), true).toBool()) {
            verifyUpload(QByteArray(reinterpret_cast<const char *>(image.data()), length), uploadId);
            return;
        }
        QMessageBox::information(this, tr("Information"), tr("Transfer ok."), QMessageBox::Ok,
                                 QMessageBox::NoButton);
        return;
    }
    if (result != Device::ResultIncompatible) {
        showResult(result);
        return;
    }
    if (baseFormatId(dev->softwareId) != baseFormatId(uploadId)) {
        showResult(result);
        return;
    }
    const auto answer = QMessageBox::question(
        this, tr("Question"), tr("Incompatible configuration.\nDo you want to try to convert it to device's format ?"),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    if (answer != QMessageBox::Ok)
        return;
    convertTree(dev->softwareId);
}

void MainWindow::devFirmware()
{
    DeviceCommandScope scope(this);
    const QString name = QFileDialog::getOpenFileName(this, tr("Open file"), QString(),
                                                      tr("Firmware files (*.fw)"));
    if (name.isEmpty())
        return;
    std::unique_ptr<Device> dev = createDevice();
    dev->startFirmware(name);
    const int result = waitDevice(dev.get());
    if (m_closing)
        return;
    if (result == Device::ResultOk)
        QMessageBox::information(this, tr("Information"), tr("Transfer ok."), QMessageBox::Ok,
                                 QMessageBox::NoButton);
    else
        showResult(result);
}

void MainWindow::passwordDownload()
{
    DeviceCommandScope scope(this);
    std::unique_ptr<Device> dev = createDevice();
    dev->startPasswordDownload();
    const int result = waitDevice(dev.get());
    if (m_closing)
        return;
    if (result != Device::ResultOk) {
        showResult(result);
        return;
    }
    // The dialog may start a password upload on the worker; deleting the
    // worker afterwards waits for that upload.
    runPasswordDialog(this, dev.get());
}

void MainWindow::devCOMport()
{
    runLinkSettings(this, *settings);
}

void MainWindow::devCompare()
{
    if (!tree->format) {
        QMessageBox::warning(this, tr("Warning"), tr("No configuration to compare."), QMessageBox::Ok,
                             QMessageBox::NoButton);
        return;
    }
    DeviceCommandScope scope(this);
    int result = 0;
    const std::unique_ptr<Device> dev = downloadFromDevice(&result);
    if (m_closing)
        return;
    if (result != Device::ResultOk) {
        showResult(result);
        return;
    }
    // The device's configuration stays out of the tree: only values the
    // user takes reach it.
    std::unique_ptr<ConfFormat> device = loadFormatAlone(dev->softwareId);
    if (!device) {
        QMessageBox::critical(this, tr("Error"), tr("Can't get device descriptor.\nNo Internet connection ?"),
                              QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    const int size = qBound(0, dev->dataSize, int(Device::DataCapacity));
    if (!device->decode(dev->data, size)) {
        QMessageBox::critical(this, tr("Error"), tr("Binary data format error."), QMessageBox::Ok,
                              QMessageBox::NoButton);
        return;
    }
    showComparison(*device, tr("the device"));
}
