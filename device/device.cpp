/*
 * Runs one device operation on this QThread's worker. Each start function stores its inputs,
 * resets the shared progress, cancel and reason fields and starts the thread. run() then picks the
 * transport from port: "AUTO" tries our USB HID interface and then the serial port list, "HID"
 * allows only HID, and any other text is opened as a serial port name. The opened link goes to
 * HidProtocol::operation or to a SerialProtocol.
 */
#include "device.h"
#include "console.h"

#include "hid.h"
#include "protocol.h"
#include "serial.h"

#include <cstdio>

Device::Device(QObject *parent)
    : QThread(parent), port(QStringLiteral("AUTO"))
{
}

Device::Device(const QString &port, QObject *parent)
    : QThread(parent), port(port)
{
}

Device::~Device()
{
    // Every wait of the worker looks at the cancel request before each read,
    // so this returns within one read time-out (a write to a device that has
    // stopped reading can add the transport's write time-out).
    cancel = true;
    wait();
}

// Clears the last run's progress, cancel request and reason. Call it only while the thread is
// idle: QThread::start does nothing on a running thread, though op would already have changed.
void Device::startOp(char code)
{
    op = code;
    progress = 0;
    cancel = false;
    reason.clear();
    start(QThread::InheritPriority);
}

void Device::startID() { startOp(OpIdentify); }
void Device::startDownload() { startOp(OpDownload); }

void Device::startUpload(const QString &formatId)
{
    uploadId = formatId;
    startOp(OpUpload);
}

void Device::startFirmware(const QString &fileName)
{
    firmwareFile = fileName;
    startOp(OpFirmware);
}

// Example: with the same format, a dataSize of 20000 and a capacity of 16384 give the size
// message. A negative dataSize is refused the same way.
QString Device::uploadRefusal(int capacity) const
{
    if (softwareId != uploadId)
        return tr("The device runs format '%1'; the configuration is of format '%2'.").arg(softwareId, uploadId);
    if (dataSize < 0 || dataSize > capacity)
        return tr("The configuration takes %1 bytes; the device holds at most %2.")
            .arg(QString::number(dataSize), QString::number(capacity));
    return QString();
}

void Device::startPasswordDownload() { startOp(OpPasswordDownload); }

void Device::startPasswordUpload(const QString &newPassword)
{
    password = newPassword;
    startPasswordUpload();
}

void Device::startPasswordUpload() { startOp(OpPasswordUpload); }

void Device::runSerial(const QString &portName)
{
    SerialLink link;
    QString error;
    if (!link.open(portName, &error)) {
        result = ResultPortError;
        reason = tr("The port %1 could not be opened: %2.").arg(portName, error);
        return;
    }
    link.setup(115200, 8, 0, 1, false);
    SerialProtocol protocol(link);
    protocol.setBlockNumber(1);
    protocol.run(this);
    link.close();
    // A cancel overrides the protocol's result and reason, as on the HID path.
    if (cancel) {
        result = ResultCanceled;
        reason.clear();
    }
}

void Device::notFound(const QString &what, const QString &denied)
{
    result = ResultNotFound;
    reason = what;
    if (!denied.isEmpty())
        reason += QLatin1Char('\n')
            + tr("There is no permission to open the USB device %1: install the udev rules "
                 "(70-korvana-conf.rules) and plug the device in again.").arg(denied);
}

void Device::runHid(HidLink &link)
{
    HidProtocol protocol(link);
    protocol.operation(this);
}

void Device::run()
{
    QString denied;
    if (port == QLatin1String("AUTO")) {
        HidLink hid;
        if (hid.open(&denied)) {
            runHid(hid);
            return;
        }
        const QStringList ports = serialPortList();
        for (int i = 0; i < ports.size(); ++i) {
            const QString &entry = ports.at(i);
            consoleOut("%d: '%s'\n", i, entry.toLocal8Bit().constData());
            // The first matching entry wins. Its text up to the first space is the port name
            // passed to runSerial.
            if (entry.contains(QLatin1String("Korvana USB"))) {
                std::fflush(stdout);
                runSerial(entry.section(QLatin1Char(' '), 0, 0));
                return;
            }
        }
        std::fflush(stdout);
        // denied still names a refused HID node, even though the serial search also failed.
        notFound(tr("No device was found: no USB HID device of ours, and no serial port named \"Korvana USB\"."),
                 denied);
    } else if (port == QLatin1String("HID")) {
        HidLink hid;
        if (!hid.open(&denied)) {
            notFound(tr("No USB HID device of ours was found."), denied);
            return;
        }
        runHid(hid);
    } else {
        runSerial(port);
    }
}
