#ifndef KORVANA_CLI_CLI_H
#define KORVANA_CLI_CLI_H

#include "exitcodes.h"
#include "formatstore.h"
#include "output.h"
#include "progress.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class ConfFormat;
class Device;
struct ConversionReport;

// What the command line asked for, after parsing.
struct Request
{
    QString command;
    QStringList args;          // the command's positional arguments
    QString port;              // as given (or the stored link)
    QString logFile;
    QString outputFile;        // -o
    QString to;                // convert --to
    QStringList sets;          // upload --set NAME=VALUE
    QString passwordFile;
    bool generate = false;
    bool convert = false;
    bool verify = true;
    bool fromDevice = false;   // diff --device
    bool useBackup = false;    // a damaged configuration file may be read from its backup copy
};

// A configuration file (.xml) or image (.bin) by its name.
bool isConfigurationName(const QString &fileName);

// Why a file that a command reads cannot be read ("'x' does not exist."),
// or empty when it can be opened.
QString unreadableFile(const QString &fileName);

// One run of the tool: the request, the format store, the output, progress
// and the operation log.
class Cli
{
public:
    Cli(const Request &request, Output &output, Progress &progress, const FormatStore &store);

    int run();

private:
    // Commands; each returns its outcome.
    Outcome list();
    Outcome identify();
    Outcome download();
    Outcome upload();
    Outcome firmware();
    Outcome password();
    Outcome diff();
    Outcome convert();
    Outcome formats();

    Outcome fetchFormat(const QString &id);

    // How long a device may take to answer again after a firmware update.
    static constexpr int RestartWaitMs = 10000;

    // Upload steps: the configuration to write in the device's format.
    Outcome prepareImage(const QString &file, const QString &deviceId, std::unique_ptr<ConfFormat> *config);
    Outcome prepareConversion(const QString &file, const QString &deviceId, std::unique_ptr<ConfFormat> *config);
    Outcome refusedUpload(const QString &deviceId, const QString &fileId);
    Outcome verifyUpload(const QString &link, const ConfFormat &config, const QByteArray &written);
    void printConversion(const ConversionReport &report, const QString &from, const QString &to);
    // convertValues() with the report in the order of the two formats' trees.
    ConversionReport convertInTreeOrder(const ConfFormat &source, ConfFormat &target) const;

    // The device link the request names: "AUTO" resolves to the single
    // matching device, or fails (none, or several: a line must never write
    // the wrong unit).
    Outcome resolvePort(QString *link);
    // Runs one device operation to its end with progress and Ctrl+C.
    int runDevice(Device &device, const QString &phase, const std::function<void(Device &)> &start,
                  int imageSize = 0);
    // Identification on the resolved link; fills the output's device.
    Outcome identifyOn(const QString &link, std::unique_ptr<Device> *device);
    // The device's configuration in its own format (identifies first, so
    // that the progress runs against the image size).
    Outcome readDevice(const QString &link, std::unique_ptr<ConfFormat> *config, QByteArray *image);
    // The format of an id from the store, fetched when missing.
    Outcome loadFormat(const QString &id, std::unique_ptr<ConfFormat> *format);
    // A configuration file (XML) in the format it names. A damaged file's
    // backup copy is taken only with --use-backup.
    Outcome readConfiguration(const QString &fileName, std::unique_ptr<ConfFormat> *config);
    Outcome readFromBackup(const QString &fileName, const QString &damage, std::unique_ptr<ConfFormat> *config);
    // Fails (exit 3) when a string value has characters the format's
    // encoding cannot hold, naming them; `what` names the configuration.
    Outcome encodable(const ConfFormat &config, const QString &what);
    Outcome applySets(ConfFormat &config);
    // Files the command reads and writes, checked before anything is done:
    // exit 3 naming the file. A configuration file that is missing while
    // its backup copy is there is left to reading, which knows the backup.
    Outcome checkInput(const QString &fileName, bool configuration = false) const;
    Outcome checkSetFiles(const ConfFormat &config) const;
    Outcome checkOutput(const QString &fileName) const;
    Outcome writeConfiguration(const ConfFormat &config, const QString &fileName);
    Outcome deviceOutcome(int result) const;

    // The operation log: checked before a device command starts, so that
    // an audit log that would record nothing stops the command; a line that
    // cannot be written fails a command that succeeded.
    Outcome checkLog() const;
    Outcome writeLog(const Outcome &outcome, const QString &verify);

    Request m_request;
    Output &m_out;
    Progress &m_progress;
    FormatStore m_store;
};

#endif
