#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>

#include "devicerunner.h" // baseFormatId

class ConfFormat;
class ConfTree;
class Device;
class QAction;
class QCloseEvent;
class QLineEdit;
class QMenu;
class QProgressDialog;
class QSettings;
class QSplitter;
class QTextBrowser;

// The one main window: the File and Device menus, the property tree above the
// description pane, and the layout kept in the settings between runs.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~MainWindow() override;

    // Sends this run's device commands to the given link ("AUTO", "HID" or a
    // serial port) instead of the stored link settings, which stay as they
    // are. An empty text returns to the stored settings.
    void setLinkOverride(const QString &port);
    QString linkOverride() const { return m_linkOverride; }

    // Opens a configuration file as File|Open does after its file dialog,
    // with the same message when the file cannot be loaded.
    void openConfiguration(const QString &name);

protected slots:
    void fileOpen();
    void fileSave();
    void fileSaveBin();
    void devID();
    void devDownload();
    void devUpload();
    void passwordDownload();
    void devFirmware();
    void devCOMport();
    void fileCompare();
    void fileConvert();
    void devCompare();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // The name to save the loaded configuration under (with its suffix), or
    // empty when nothing is loaded (after the warning) or the dialog was cancelled.
    // `proposed` is the name the dialog starts with; `suffixAdded` tells
    // whether the suffix was appended to the name the dialog returned.
    QString askSaveName(const QString &filter, const QString &suffix, const QString &proposed = QString(),
                        bool *suffixAdded = nullptr);
    // Whether an existing file, whose name the dialog never showed in full,
    // may be replaced; asks the user.
    bool confirmReplace(const QString &name);

    // Whether the values may be replaced: true when nothing is unsaved or the
    // user agreed to discard it.
    bool confirmDiscard();
    QString exitQuestion() const;
    // The configuration was opened from or saved to this file.
    void rememberFile(const QString &name);
    // Names the loaded values that the format's encoding cannot hold: kept
    // as they are in the tree, they would reach a device as '?'.
    void warnUnencodable();

    // The recent files submenu, from the setting; missing files are dropped.
    void addRecentMenu(QMenu *file);
    void updateRecentMenu();
    void openRecent(const QString &name);

    // The View menu and the filter bar shown above the tree on demand.
    void addViewMenu();
    void buildFilterBar();
    void showFilterBar();
    void hideFilterBar();

    // Keeps the Device menu and the File commands that replace the tree
    // disabled while one device command runs.
    class DeviceCommandScope;

    // Comparing, verifying uploads and reporting conversions.
    void addCompareCommands(QMenu *file, QMenu *device);
    // A format description without a tree: from the store, else fetched
    // with the download dialog. Null when it cannot be had.
    std::unique_ptr<ConfFormat> loadFormatAlone(const QString &id);
    // A configuration file's values in a format of their own; null when the
    // file or its format cannot be read.
    std::unique_ptr<ConfFormat> readConfigurationFile(const QString &name);
    void showComparison(const ConfFormat &other, const QString &otherName);
    void showInTree(const QString &name);
    void takeValues(const ConfFormat &other, const QStringList &names);
    // Values taken from another configuration reach the tree only here.
    void valuesTaken(const QStringList &names);
    // Converts the tree's configuration and reports what happened; false
    // (after "Convertion failed.") when the new format cannot be loaded.
    bool convertTree(const QString &newId);
    // A new worker that has downloaded the device's configuration (or
    // failed to); *result is its result code.
    std::unique_ptr<Device> downloadFromDevice(int *result);
    // Reads the configuration back after an upload of `written` and reports
    // whether the device holds it.
    void verifyUpload(const QByteArray &written, const QString &formatId);

    // A worker for the link in the settings (or the override); parented to
    // the window, deleted by the command that asked for it.
    std::unique_ptr<Device> createDevice();
    // Polls a started worker in the "Transfer" progress dialog until its
    // thread has finished; returns its result. Does not delete the worker.
    int waitDevice(Device *dev);
    void showResult(int result);
    // A critical box with the failure and, below it, its reason.
    void showFailure(const QString &text, const QString &reason);
    void setDeviceCommandsEnabled(bool enabled);

    QSettings *settings = nullptr;
    QSplitter *splitter = nullptr;
    ConfTree *tree = nullptr;
    QTextBrowser *descBrowser = nullptr;

    // Disabled while a device command runs: the Device menu's actions and
    // the File commands that replace the tree.
    QList<QAction *> m_deviceActions;
    bool m_deviceCommandRunning = false;
    QMenu *m_recentMenu = nullptr;
    QAction *m_changedOnly = nullptr;
    QWidget *m_filterBar = nullptr;
    QLineEdit *m_filterEdit = nullptr;
    // The file the configuration was opened from or last saved to; empty
    // after a download.
    QString m_fileName;
    QString m_linkOverride;
    // The worker of the running device command, if any.
    QPointer<Device> m_worker;
    QPointer<QProgressDialog> m_progress;
    // Set when the user chose to exit (or the application quits) while a
    // device command ran: the command cancels its worker, ends silently and
    // then closes the window.
    bool m_closing = false;
    // The exit was agreed to; the next close goes without a question.
    bool m_exitConfirmed = false;

    friend class tst_DeviceCommands;
};
