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

void Device::startOp(char code)
{
    op = code;
    progress = 0;
    cancel = false;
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
    if (!link.open(portName)) {
        result = ResultPortError;
        return;
    }
    link.setup(115200, 8, 0, 1, false);
    SerialProtocol protocol(link);
    protocol.setBlockNumber(1);
    protocol.run(this);
    link.close();
    if (cancel)
        result = ResultCanceled;
}

void Device::runHid(HidLink &link)
{
    HidProtocol protocol(link);
    protocol.operation(this);
}

void Device::run()
{
    if (port == QLatin1String("AUTO")) {
        HidLink hid;
        if (hid.open()) {
            runHid(hid);
            return;
        }
        const QStringList ports = serialPortList();
        for (int i = 0; i < ports.size(); ++i) {
            const QString &entry = ports.at(i);
            consoleOut("%d: '%s'\n", i, entry.toLocal8Bit().constData());
            if (entry.contains(QLatin1String("Korvana USB"))) {
                std::fflush(stdout);
                runSerial(entry.section(QLatin1Char(' '), 0, 0));
                return;
            }
        }
        std::fflush(stdout);
        result = ResultNotFound;
    } else if (port == QLatin1String("HID")) {
        HidLink hid;
        if (!hid.open()) {
            result = ResultNotFound;
            return;
        }
        runHid(hid);
    } else {
        runSerial(port);
    }
}
