#pragma once

#include <QMainWindow>

class ConfTree;
class QCloseEvent;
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

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QSettings *settings = nullptr;
    QSplitter *splitter = nullptr;
    ConfTree *tree = nullptr;
    QTextBrowser *descBrowser = nullptr;
};
