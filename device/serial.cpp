#include "serial.h"
#include "console.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// The one open port. It lives on the worker thread that opened it.
std::unique_ptr<QSerialPort> g_port;
// Set once the port has failed for good; every later read or write fails at
// once instead of waiting out its time-out again and again.
bool g_lost = false;
SerialPortSource g_source;
qint32 g_deadline = 0;
SerialTransport *g_transport = nullptr;

// A write that makes no progress for this long is given up.
const int WriteStallMs = 2000;

bool fatalError(QSerialPort::SerialPortError error)
{
    // A read that finds the port readable but gets nothing, or a vanished
    // device, means the other side is gone.
    return error == QSerialPort::ReadError || error == QSerialPort::ResourceError
        || error == QSerialPort::NotOpenError;
}

// Looks at the port's error after an operation; returns true when the link is lost.
bool checkPort(QSerialPort *port)
{
    const QSerialPort::SerialPortError error = port->error();
    if (fatalError(error))
        g_lost = true;
    else if (error != QSerialPort::NoError)
        port->clearError();
    return g_lost;
}

} // namespace

bool serialOpen(const QString &portName, QString *errorText)
{
    serialClose();
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(portName);
    if (!port->open(QIODevice::ReadWrite)) {
        const long error = long(port->error());
        if (errorText)
            *errorText = port->errorString();
        consoleErr("COM Error %ld\n", error);
        if (port->error() == QSerialPort::PermissionError)
            consoleErr("Permission denied on serial port '%s': the user may not use it"
                       " (on Linux, membership of the group 'dialout' is needed)\n",
                       qPrintable(port->portName()));
        std::fflush(stderr);
        return false;
    }
    g_port = std::move(port);
    g_lost = false;
    return true;
}

void serialSetup(int baudRate, int dataBits, int parity, int stopBits, bool flowControl)
{
    QSerialPort *port = g_port.get();
    if (!port)
        return;
    static const int rates[] = { 2400, 4800, 9600, 19200, 38400, 57600, 115200 };
    int rate = 1200;
    for (int r : rates) {
        if (r == baudRate)
            rate = r;
    }
    port->setBaudRate(rate);
    port->setDataBits(dataBits >= 5 && dataBits <= 8 ? QSerialPort::DataBits(dataBits)
                                                       : QSerialPort::Data8);
    port->setParity(parity == 1 ? QSerialPort::OddParity
                    : parity == 2 ? QSerialPort::EvenParity
                                  : QSerialPort::NoParity);
    port->setStopBits(stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    port->setFlowControl(flowControl ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl);
    // Pseudo-terminals and some converters have no modem lines; that is no failure.
    port->setDataTerminalReady(false);
    if (!flowControl)
        port->setRequestToSend(false);
    port->clearError();
}

void serialClose()
{
    if (g_port) {
        g_port->close();
        g_port.reset();
    }
    g_lost = false;
}

int serialWrite(const void *bytes, int length)
{
    if (g_transport)
        return length > 0 ? g_transport->write(bytes, length) : 0;
    QSerialPort *port = g_port.get();
    if (!port || g_lost)
        return -1;
    if (length <= 0)
        return 0;
    port->write(static_cast<const char *>(bytes), length);
    // flush() hands the bytes to the system at once; the wait loop below only
    // runs when the system's buffer is full.
    port->flush();
    qint64 left = port->bytesToWrite();
    int lastProgress = msNow();
    while (left > 0) {
        if (checkPort(port))
            return -1;
        port->waitForBytesWritten(50);
        const qint64 now = port->bytesToWrite();
        if (now < left) {
            left = now;
            lastProgress = msNow();
        } else if (msNow() - lastProgress >= WriteStallMs) {
            break;
        }
    }
    if (checkPort(port))
        return -1;
    if (left > 0)
        port->clear(QSerialPort::Output);
    return int(length - left);
}

int serialWriteAll(const void *bytes, int length)
{
    const char *p = static_cast<const char *>(bytes);
    int total = 0;
    while (total < length) {
        const int n = serialWrite(p + total, length - total);
        if (n < 0)
            return n;
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

int serialRead(void *buffer, int maxLength, int timeoutMs)
{
    if (g_transport)
        return maxLength > 0 ? g_transport->read(buffer, maxLength, timeoutMs) : 0;
    QSerialPort *port = g_port.get();
    if (!port)
        return -1;
    if (maxLength <= 0)
        return 0;
    // QSerialPort keeps everything that has arrived in its own buffer, so
    // single-byte reads are served from memory and only an empty buffer
    // waits on the port.
    if (port->bytesAvailable() == 0) {
        if (g_lost)
            return -1;
        port->waitForReadyRead(timeoutMs > 0 ? timeoutMs : 0);
        if (port->bytesAvailable() == 0)
            return checkPort(port) ? -1 : 0;
        checkPort(port);
    }
    const qint64 n = port->read(static_cast<char *>(buffer), maxLength);
    return n > 0 ? int(n) : 0;
}

bool serialLinkLost()
{
    if (g_transport)
        return g_transport->linkLost();
    return g_lost;
}

QStringList serialPortList()
{
    QList<QPair<QString, QString>> ports;
    if (g_source) {
        ports = g_source();
    } else {
        const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &info : infos)
            ports.append({ info.portName(), info.description() });
    }
    QStringList list;
    int index = 0;
    for (const auto &p : ports) {
        ++index;
        // Shown like the system's friendly name: description and port in brackets.
        const QString friendly = p.second.isEmpty() ? QStringLiteral("(%1)").arg(p.first)
                                                    : QStringLiteral("%1 (%2)").arg(p.second, p.first);
        consoleOut("Dev %d name '%s'\n", index, friendly.toLocal8Bit().constData());
        list.append(p.first + QLatin1Char(' ') + p.second);
    }
    std::fflush(stdout);
    return list;
}

void setSerialPortSource(SerialPortSource source)
{
    g_source = std::move(source);
}

int serialCarrier()
{
    if (!g_port)
        return 0;
    const int on = (g_port->pinoutSignals() & QSerialPort::DataCarrierDetectSignal) ? 1 : 0;
    g_port->clearError();
    return on;
}

void serialSetRts(bool on)
{
    if (g_port) {
        g_port->setRequestToSend(on);
        g_port->clearError();
    }
}

void serialSetDtr(bool on)
{
    if (g_port) {
        g_port->setDataTerminalReady(on);
        g_port->clearError();
    }
}

int msNow()
{
    if (g_transport)
        return g_transport->now();
    // Monotonic, so a change of the system time cannot stretch or cut a wait.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return qint32(quint32(quint64(ms)));
}

SerialTransport *serialSetTransport(SerialTransport *transport)
{
    SerialTransport *previous = g_transport;
    g_transport = transport;
    return previous;
}

void serialSleep(int ms)
{
    if (g_transport)
        g_transport->sleep(ms);
    else
        QThread::msleep(ms > 0 ? unsigned(ms) : 0);
}

void setDeadline(int ms)
{
    g_deadline = qint32(quint32(msNow()) + quint32(ms));
}

int msLeft()
{
    // Difference on 32-bit values, so the wrap of the clock does not matter.
    return qint32(quint32(g_deadline) - quint32(msNow()));
}
