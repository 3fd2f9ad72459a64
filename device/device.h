#ifndef KORVANA_DEVICE_H
#define KORVANA_DEVICE_H

#include <QThread>
#include <QString>
#include <atomic>

class HidLink;
class SerialLink;

// One device operation on its own worker thread and its own link. The GUI
// fills the inputs, calls one start function, polls `progress` and sets
// `cancel` while the thread runs, and reads the outputs once isFinished()
// is true. Any number of them may run at once on different ports.
class Device : public QThread
{
    Q_OBJECT
public:
    enum { DataCapacity = 16384 };
    // Firmware files beyond this size cannot be meant for any device;
    // refusing them keeps a wrong file from being read whole into memory.
    static constexpr qint64 MaxFirmwareFileSize = 64 * 1024 * 1024;

    // Operation codes (also the serial command bytes).
    enum Op : char {
        OpIdentify = 'I',
        OpDownload = 'R',
        OpUpload = 'W',
        OpFirmware = 'P',
        OpPasswordDownload = 'L',
        OpPasswordUpload = 'K'
    };

    // Result codes.
    enum Result {
        ResultOk = 0,
        ResultPortError = 1,
        ResultNotFound = 2,
        ResultFileError = 3,
        ResultProtocolError = 4,
        ResultCanceled = 5,
        ResultIncompatible = 6
    };

    char op = 0;
    std::atomic<int> progress{0};
    std::atomic<bool> cancel{false};
    int result = 0;
    unsigned char data[DataCapacity] = {};
    int dataSize = 0;
    QString hardwareId;
    QString softwareId;
    QString uploadId;
    QString softwareVersion;
    QString serialNo;
    QString uuid;
    QString password;
    bool hasUuid = false;
    QString firmwareFile;
    QString port;
    // Why the operation failed, for the user (translated): the port that
    // could not be opened, what the device did not do. Empty when the
    // result code says all there is.
    QString reason;

    // Why an upload is refused before anything is sent (result 6): another
    // format, or more data than the device holds (`capacity` bytes). Empty
    // when it may go on.
    QString uploadRefusal(int capacity) const;

    explicit Device(QObject *parent = nullptr);
    Device(const QString &port, QObject *parent);
    ~Device() override;

    void startID();
    void startDownload();
    void startUpload(const QString &formatId);
    void startFirmware(const QString &fileName);
    void startPasswordDownload();
    void startPasswordUpload(const QString &password);
    void startPasswordUpload();

protected:
    void run() override;

private:
    void startOp(char code);
    // Opens the serial port named and runs the serial operation on it.
    void runSerial(const QString &portName);
    // Result 2 with its reason; `denied` names an interface of ours that we
    // may not open.
    void notFound(const QString &what, const QString &denied);
    // The HID operation on the device that run() has opened.
    void runHid(HidLink &link);
};

#endif
