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
    // Every wait of the worker polls the cancel request, so this returns
    // within the protocol's time-outs.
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

void Device::runSerial()
{
    serialSetup(115200, 8, 0, 1, false);
    setBlockNumber(1);
    switch (op) {
    case OpIdentify:
        result = serialIdentify(this);
        break;
    case OpFirmware:
        result = serialFirmware(this);
        break;
    case OpUpload:
        result = serialUpload(this);
        break;
    case OpDownload:
        result = serialDownload(this);
        break;
    case OpPasswordDownload:
        result = serialPasswordDownload(this);
        break;
    case OpPasswordUpload:
        result = serialPasswordUpload(this);
        break;
    default:
        break;
    }
    serialClose();
    if (cancel)
        result = ResultCanceled;
}

void Device::run()
{
    if (port == QLatin1String("AUTO")) {
        if (hidOpen()) {
            hidOperation(this);
            return;
        }
        const QStringList ports = serialPortList();
        for (int i = 0; i < ports.size(); ++i) {
            const QString &entry = ports.at(i);
            consoleOut("%d: '%s'\n", i, entry.toLocal8Bit().constData());
            if (entry.contains(QLatin1String("Korvana USB"))) {
                std::fflush(stdout);
                const QString name = entry.section(QLatin1Char(' '), 0, 0);
                if (!serialOpen(name)) {
                    result = ResultPortError;
                    return;
                }
                runSerial();
                return;
            }
        }
        std::fflush(stdout);
        result = ResultNotFound;
    } else if (port == QLatin1String("HID")) {
        if (!hidOpen()) {
            result = ResultNotFound;
            return;
        }
        hidOperation(this);
    } else {
        if (!serialOpen(port)) {
            result = ResultPortError;
            return;
        }
        runSerial();
    }
}
