#include "mainwindow.h"

#include "comdialog.h"
#include "confformat.h"
#include "conftree.h"
#include "device.h"
#include "devid.h"
#include "firmwarefile.h"
#include "formatdl.h"
#include "formatstore.h"
#include "passwindow.h"
#include "titleroom.h"
#include "wholefile.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRect>
#include <QSettings>
#include <QSplitter>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

const char kRecentFilesKey[] = "File/Recent";
constexpr int MaxRecentFiles = 8;

// Appends the suffix unless the name already ends with it in any letter case;
// the name keeps the case the user typed.
QString withSuffix(const QString &name, const QString &suffix)
{
    if (name.toLower().endsWith(suffix))
        return name;
    return name + suffix;
}

// The "Transfer" dialog of a device command. A cancel (its button, Escape or
// closing it) leaves it up, saying "Canceling…" with the button disabled,
// until the worker has stopped: the toolkit's own handling would hide it and
// bring it back with a live button at the next progress value.
class TransferDialog final : public QProgressDialog
{
public:
    explicit TransferDialog(QWidget *parent) : QProgressDialog(parent)
    {
        setWindowTitle(MainWindow::tr("Transfer"));
        setLabelText(QString());
        setRange(0, 100);
        // The dialog stays up until the worker has finished, even at 100 %.
        setAutoReset(false);
        setAutoClose(false);
        setMinimumDuration(0);
        // The toolkit connects these by name, so only a disconnect by name undoes it.
        disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
        connect(this, &QProgressDialog::canceled, this, &TransferDialog::showCanceling);
    }
    bool isCanceling() const { return m_canceling; }
    void showCanceling()
    {
        if (m_canceling)
            return;
        m_canceling = true;
        setLabelText(MainWindow::tr("Canceling…"));
        if (auto *button = findChild<QPushButton *>())
            button->setEnabled(false);
    }

protected:
    void reject() override { emit canceled(); }
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        emit canceled();
    }

private:
    bool m_canceling = false;
};

// How far the wait for a worker has come; it only ever moves forward.
enum class WaitState {
    Running,   // the dialog shows the worker's progress
    Canceling, // the user cancelled: the dialog says so until the worker stops
    Closing,   // the user chose to exit: cancelling as above, then the command
               // ends silently and closes the window
    Quitting   // the application quits: no event loop runs any more
};

// Processes events for ms milliseconds; false when the application quits meanwhile.
bool processEventsFor(int ms)
{
    QEventLoop pause;
    QTimer::singleShot(ms, &pause, [&pause]() { pause.exit(1); });
    return pause.exec() == 1;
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
        // An exit agreed to while the worker ran happens now that it is gone.
        if (std::exchange(m_window->m_closing, false)) {
            m_window->m_exitConfirmed = true;
            m_window->close();
        }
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
    // Every dialog, the toolkit's boxes included, gets room for its translated title.
    qApp->installEventFilter(new TitleRoom(this));
    settings = new QSettings(QStringLiteral("Korvana"), QStringLiteral("Device-Configurator"), this);

    // Shortcuts are translated too, so that a translation can move them.
    QMenu *file = new QMenu(tr("&File"), this);
    m_deviceActions << file->addAction(tr("&Open"), QKeySequence(tr("Ctrl+O", "File|Open")), this,
                                       &MainWindow::fileOpen);
    file->addAction(tr("&Save"), QKeySequence(tr("Ctrl+S", "File|Save")), this, &MainWindow::fileSave);
    file->addAction(tr("Save &Binary"), QKeySequence(tr("Ctrl+B", "File|SaveBin")), this,
                    &MainWindow::fileSaveBin);
    addRecentMenu(file);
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
    addViewMenu();
    buildFilterBar();

    // The tree may not know the dialogs layer; the window lends it the downloader.
    tree->setFormatDownloader(&FormatDL::fetchToStore);

    restoreState(settings->value(QStringLiteral("Window/State")).toByteArray(), 0);
    QRect geometry = settings->value(QStringLiteral("Window/Geometry"), QRect(100, 100, 500, 400)).toRect();
    if (!geometry.isValid())
        geometry = QRect(100, 100, 500, 400);
    setGeometry(geometry);
    // A stored layout keeps its Property width, unless that is still the
    // untouched default (a run that ended before any format was shown).
    QHeaderView *treeHeader = tree->header();
    const bool treeRestored =
        treeHeader->restoreState(settings->value(QStringLiteral("Window/Tree")).toByteArray());
    tree->setPropertyWidthKept(treeRestored && treeHeader->sectionSize(0) != treeHeader->defaultSectionSize());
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
    if (std::exchange(m_exitConfirmed, false)) {
        event->accept();
        return;
    }
    // Agreed already: the window goes once the device command has ended.
    if (m_closing) {
        event->ignore();
        return;
    }
    const auto answer = QMessageBox::question(this, tr("Question"), exitQuestion(),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    if (!m_worker) {
        event->accept();
        return;
    }
    // A device command is waiting on its worker further up the stack: it
    // cancels the worker, waits for it, ends without a message and then
    // closes the window, so that no thread outlives its window.
    event->ignore();
    m_closing = true;
    m_worker->cancel = true;
}

void MainWindow::fileOpen()
{
    if (!confirmDiscard())
        return;
    const QString name = QFileDialog::getOpenFileName(this, tr("Open file"), QString(),
                                                      tr("Configuration files (*.xml)"));
    if (name.isEmpty())
        return;
    openConfiguration(name);
}

void MainWindow::openConfiguration(const QString &name)
{
    // A device command may be about to fill the tree; its File commands
    // are disabled, and no other way in replaces the tree either.
    if (m_deviceCommandRunning)
        return;
    LoadReport report;
    const bool opened = tree->openFile(name, &report);
    if (!opened)
        showMessage(QMessageBox::Critical, tr("Error loading file."), report.reason);
    else
        rememberFile(name);
    tree->updateValues();
    tree->updateExpr();
    // Said once the backup copy's values are in the tree.
    if (opened && report.fromBackup)
        showBackupUsed(name, report.damage);
    if (opened)
        warnUnencodable();
}

void MainWindow::warnUnencodable()
{
    QStringList lines;
    for (const UnencodableValue &value : tree->format->unencodableValues())
        lines.append(value.name + QStringLiteral(": ") + ConfFormat::characterNames(value.characters));
    if (lines.isEmpty())
        return;
    showMessage(QMessageBox::Warning,
                tr("These settings hold characters that the format's encoding (%1) cannot hold; "
                   "change them before the configuration goes to a device:\n%2")
                    .arg(tree->format->encoding, lines.join(QLatin1Char('\n'))));
}

void MainWindow::showMessage(QMessageBox::Icon icon, const QString &text, const QString &reason)
{
    QString title = tr("Error");
    if (icon == QMessageBox::Warning)
        title = tr("Warning");
    else if (icon == QMessageBox::Information)
        title = tr("Information");
    QMessageBox box(icon, title, text, QMessageBox::Ok, this);
    box.setInformativeText(reason);
    box.exec();
}

void MainWindow::showBackupUsed(const QString &name, const QString &damage)
{
    showMessage(QMessageBox::Warning,
                tr("%1 could not be read; its backup copy %2 was used instead.")
                    .arg(QDir::toNativeSeparators(name), QDir::toNativeSeparators(name + QStringLiteral(".bak"))),
                damage);
}

QString MainWindow::askSaveName(const QString &filter, const QString &suffix, const QString &proposed,
                                bool *suffixAdded)
{
    if (!tree->format) {
        QMessageBox::warning(this, tr("Warning"), tr("No configuration to save."));
        return QString();
    }
    const QString name = QFileDialog::getSaveFileName(this, tr("Save file"), proposed, filter);
    if (name.isEmpty())
        return QString();
    const QString full = withSuffix(name, suffix);
    if (suffixAdded)
        *suffixAdded = full != name;
    return full;
}

bool MainWindow::confirmReplace(const QString &name)
{
    const QFileInfo info(name);
    if (!info.exists())
        return true;
    // The dialog's own question, for the name it never saw.
    const auto answer = QMessageBox::warning(
        this, tr("Save file"), tr("%1 already exists.\nDo you want to replace it?").arg(info.fileName()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void MainWindow::fileSave()
{
    const QString name = askSaveName(tr("Configuration files (*.xml)"), QStringLiteral(".xml"), m_fileName);
    if (name.isEmpty())
        return;
    QString reason;
    if (!tree->format->save(name, &reason)) {
        showMessage(QMessageBox::Critical, tr("Error saving file."), reason);
        return;
    }
    tree->takeBaseline();
    rememberFile(name);
}

void MainWindow::fileSaveBin()
{
    bool suffixAdded = false;
    const QString name = askSaveName(tr("Binary files (*.bin)"), QStringLiteral(".bin"), QString(), &suffixAdded);
    if (name.isEmpty() || (suffixAdded && !confirmReplace(name)))
        return;

    // The buffer is sized from the format, so every image fits whatever its size.
    std::vector<unsigned char> buffer(size_t(tree->format->imageSize()));
    const int length = tree->format->encode(buffer.data(), int(buffer.size()));

    const QByteArray image = QByteArray::fromRawData(reinterpret_cast<const char *>(buffer.data()), qMax(length, 0));
    QString error;
    if (length < 0 || !writeWholeFile(name, image, &error))
        showMessage(QMessageBox::Critical, tr("Error saving file."),
                    tr("%1 could not be written: %2.").arg(QDir::toNativeSeparators(name), error));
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
    m_deviceCommandRunning = !enabled;
    updateRecentMenu();
}

std::unique_ptr<Device> MainWindow::createDevice()
{
    return ::createDevice(m_linkOverride.isEmpty() ? storedLink(*settings) : m_linkOverride, this);
}

int MainWindow::waitDevice(Device *dev)
{
    TransferDialog progress(this);
    m_worker = dev;
    m_progress = &progress;

    WaitState state = WaitState::Running;
    while (!dev->isFinished()) {
        if (m_closing)
            state = std::max(state, WaitState::Closing);
        else if (progress.isCanceling())
            state = std::max(state, WaitState::Canceling);
        if (state == WaitState::Closing)
            progress.showCanceling();
        if (state == WaitState::Quitting)
            progress.hide();
        else
            progress.setValue(dev->progress);
        if (state != WaitState::Running)
            dev->cancel = true;
        if (state == WaitState::Quitting) {
            // No event loop runs any more once the application quits.
            dev->wait(50);
            continue;
        }
        // Events are processed while waiting, so the window stays live.
        if (!processEventsFor(50)) {
            state = WaitState::Quitting;
            m_closing = true;
        }
    }
    m_progress = nullptr;
    m_worker = nullptr;
    return dev->result;
}

void MainWindow::showResult(int result, const QString &reason)
{
    if (result == Device::ResultCanceled) {
        showMessage(QMessageBox::Information, deviceResultText(result), reason);
        return;
    }
    // Success has no box of its own here; shown anyway, it is an unknown error.
    const QString text = result == Device::ResultOk ? deviceResultText(-1) : deviceResultText(result);
    showMessage(QMessageBox::Critical, text, reason);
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
        showResult(result, dev->reason);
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
    if (!confirmDiscard())
        return;
    DeviceCommandScope scope(this);
    std::unique_ptr<Device> dev = createDevice();
    dev->startDownload();
    const int result = waitDevice(dev.get());
    if (m_closing)
        return;
    if (result != Device::ResultOk) {
        showResult(result, dev->reason);
        return;
    }
    QString reason;
    if (!tree->loadFormat(dev->softwareId, &reason)) {
        showMessage(QMessageBox::Critical, tr("Can't get device descriptor.\nNo Internet connection ?"), reason);
        return;
    }
    m_fileName.clear(); // the values no longer come from a file
    const int size = qBound(0, dev->dataSize, int(Device::DataCapacity));
    const bool decoded = tree->format->decode(dev->data, size, &reason);
    // The box stands in front of what the tree now holds.
    tree->updateValues();
    tree->updateExpr();
    if (!decoded) {
        showMessage(QMessageBox::Critical, tr("Binary data format error."), reason);
    } else {
        tree->takeBaseline();
        QMessageBox::information(this, tr("Information"), tr("Transfer ok."), QMessageBox::Ok,
                                 QMessageBox::NoButton);
    }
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
        showResult(Device::ResultIncompatible,
                   tr("The configuration takes %1 bytes; a device holds at most %2.")
                       .arg(QString::number(tree->format->imageSize()), QString::number(int(Device::DataCapacity))));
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
        showResult(result, dev->reason);
        return;
    }
    if (baseFormatId(dev->softwareId) != baseFormatId(uploadId)) {
        showResult(result, dev->reason);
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
    // What can be checked without the device is checked before it is asked.
    FirmwareFile firmware;
    if (firmware.read(name) != FirmwareFile::Ok) {
        showMessage(QMessageBox::Critical, deviceResultText(Device::ResultFileError), firmware.reason());
        return;
    }
    std::unique_ptr<Device> dev = createDevice();
    dev->startFirmware(name);
    const int result = waitDevice(dev.get());
    if (m_closing)
        return;
    // The device refuses other hardware after it identified itself, before
    // anything is sent; the file says which hardware it is for.
    if (result == Device::ResultIncompatible && !firmware.fitsHardware(dev->hardwareId))
        showMessage(QMessageBox::Critical, deviceResultText(result), firmware.reason());
    else if (result == Device::ResultOk)
        QMessageBox::information(this, tr("Information"), tr("Transfer ok."), QMessageBox::Ok,
                                 QMessageBox::NoButton);
    else
        showResult(result, dev->reason);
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
        showResult(result, dev->reason);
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

// ---------------------------------------------------------------------------
// Unsaved changes and recent files

bool MainWindow::confirmDiscard()
{
    if (!tree->hasChanges())
        return true;
    const auto answer = QMessageBox::question(this, tr("Unsaved changes"), tr("Discard unsaved changes?"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

QString MainWindow::exitQuestion() const
{
    QString text = tr("Do you really want to exit ?");
    if (tree->hasChanges())
        text += QLatin1Char('\n') + tr("The configuration has unsaved changes.");
    if (m_worker) {
        text += QLatin1Char('\n');
        text += m_worker->op == Device::OpFirmware
            ? tr("A firmware update is running; exiting now can leave the device without working firmware.")
            : tr("A transfer with the device is running; exiting cancels it.");
    }
    return text;
}

void MainWindow::rememberFile(const QString &name)
{
    const QString path = QFileInfo(name).absoluteFilePath();
    m_fileName = path;
    QStringList files = settings->value(QLatin1String(kRecentFilesKey)).toStringList();
    files.removeAll(path);
    files.prepend(path);
    settings->setValue(QLatin1String(kRecentFilesKey), files.mid(0, MaxRecentFiles));
    updateRecentMenu();
}

void MainWindow::addRecentMenu(QMenu *file)
{
    m_recentMenu = file->addMenu(tr("&Recent files"));
    // Files may disappear while the program runs.
    connect(m_recentMenu, &QMenu::aboutToShow, this, &MainWindow::updateRecentMenu);
    updateRecentMenu();
}

void MainWindow::updateRecentMenu()
{
    const QStringList stored = settings->value(QLatin1String(kRecentFilesKey)).toStringList();
    QStringList files;
    for (const QString &name : stored) {
        if (files.size() < MaxRecentFiles && !files.contains(name) && QFileInfo(name).isFile())
            files << name;
    }
    if (files != stored)
        settings->setValue(QLatin1String(kRecentFilesKey), files);

    m_recentMenu->clear();
    for (int i = 0; i < files.size(); ++i) {
        const QString name = files.at(i);
        QAction *entry = m_recentMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(name)));
        connect(entry, &QAction::triggered, this, [this, name]() { openRecent(name); });
    }
    m_recentMenu->menuAction()->setEnabled(!files.isEmpty() && !m_deviceCommandRunning);
}

void MainWindow::openRecent(const QString &name)
{
    if (!confirmDiscard())
        return;
    openConfiguration(name);
}

// ---------------------------------------------------------------------------
// View: the filter

void MainWindow::addViewMenu()
{
    QMenu *view = new QMenu(tr("&View"), this);
    view->addAction(tr("&Find"), QKeySequence(tr("Ctrl+F", "View|Find")), this, &MainWindow::showFilterBar);
    m_changedOnly = view->addAction(tr("Show &changed only"));
    m_changedOnly->setCheckable(true);
    connect(m_changedOnly, &QAction::toggled, tree, &ConfTree::setChangedOnly);
    menuBar()->addMenu(view);
}

void MainWindow::buildFilterBar()
{
    m_filterBar = new QWidget(this);
    m_filterBar->hide();
    auto *row = new QHBoxLayout(m_filterBar);
    row->setContentsMargins(2, 2, 2, 2);
    auto *label = new QLabel(tr("Fi&nd:"), m_filterBar);
    m_filterEdit = new QLineEdit(m_filterBar);
    m_filterEdit->setObjectName(QStringLiteral("filterEdit"));
    m_filterEdit->setPlaceholderText(tr("Label, variable name or value"));
    m_filterEdit->setClearButtonEnabled(true);
    label->setBuddy(m_filterEdit);
    row->addWidget(label);
    row->addWidget(m_filterEdit);
    connect(m_filterEdit, &QLineEdit::textChanged, tree, &ConfTree::setFilterText);

    // A line edit leaves Escape alone; the bar takes it while it has the focus.
    auto *close = new QAction(m_filterBar);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    close->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(close, &QAction::triggered, this, &MainWindow::hideFilterBar);
    m_filterBar->addAction(close);
}

// While the bar is hidden the splitter is the central widget, as always;
// only while it is shown do the two share a column.
void MainWindow::showFilterBar()
{
    if (centralWidget() == splitter) {
        auto *column = new QWidget;
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        takeCentralWidget();
        layout->addWidget(m_filterBar);
        layout->addWidget(splitter);
        setCentralWidget(column);
        column->show();
        m_filterBar->show();
        splitter->show();
    }
    m_filterEdit->setFocus(Qt::ShortcutFocusReason);
    m_filterEdit->selectAll();
}

void MainWindow::hideFilterBar()
{
    m_filterEdit->clear();
    if (centralWidget() == splitter)
        return;
    QWidget *column = takeCentralWidget();
    m_filterBar->hide();
    m_filterBar->setParent(this);
    setCentralWidget(splitter);
    splitter->show();
    delete column;
    tree->setFocus(Qt::ShortcutFocusReason);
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
        showResult(result, dev->reason);
        return;
    }
    // The device's configuration stays out of the tree: only values the
    // user takes reach it.
    QString reason;
    std::unique_ptr<ConfFormat> device = loadFormatAlone(dev->softwareId, &reason);
    if (!device) {
        showMessage(QMessageBox::Critical, tr("Can't get device descriptor.\nNo Internet connection ?"), reason);
        return;
    }
    const int size = qBound(0, dev->dataSize, int(Device::DataCapacity));
    if (!device->decode(dev->data, size, &reason)) {
        showMessage(QMessageBox::Critical, tr("Binary data format error."), reason);
        return;
    }
    showComparison(*device, tr("the device"));
}
