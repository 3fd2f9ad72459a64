#include "serial.h"
#include "console.h"

#include <QSerialPort>
#include <QSerialPortInfo>

#include <cstdio>
#include <mutex>

namespace {

// A write that makes no progress for this long is given up.
const int WriteStallMs = 2000;

bool fatalError(QSerialPort::SerialPortError error)
{
    // A read that finds the port readable but gets nothing, or a vanished
    // device, means the other side is gone.
    return error == QSerialPort::ReadError || error == QSerialPort::ResourceError
        || error == QSerialPort::NotOpenError;
}

// The enumeration source seam, and a lock that also keeps the system's
// enumeration to one thread at a time (workers of "AUTO" links may list the
// ports together).
struct PortSource
{
    std::mutex mutex;
    SerialPortSource source;
};

PortSource &portSource()
{
    static PortSource source;
    return source;
}

QList<QPair<QString, QString>> enumeratePorts()
{
    PortSource &s = portSource();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.source)
        return s.source();
    QList<QPair<QString, QString>> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports.append({ info.portName(), info.description() });
    return ports;
}

// What the thin functions act on: the calling thread's own port, and the
// stand-in the thread may have installed in its place.
struct ThreadSerial
{
    SerialLink port;
    Link *transport = nullptr;
    Link &link() { return transport ? *transport : port; }
};

ThreadSerial &threadSerial()
{
    thread_local ThreadSerial serial;
    return serial;
}

} // namespace

SerialLink::SerialLink() = default;

SerialLink::~SerialLink()
{
    close();
}

bool SerialLink::open(const QString &portName, QString *errorText)
{
    close();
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
    m_port = std::move(port);
    m_lost = false;
    return true;
}

void SerialLink::setup(int baudRate, int dataBits, int parity, int stopBits, bool flowControl)
{
    QSerialPort *port = m_port.get();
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

void SerialLink::close()
{
    if (m_port) {
        m_port->close();
        m_port.reset();
    }
    m_lost = false;
}

bool SerialLink::checkPort()
{
    const QSerialPort::SerialPortError error = m_port->error();
    if (fatalError(error))
        m_lost = true;
    else if (error != QSerialPort::NoError)
        m_port->clearError();
    return m_lost;
}

int SerialLink::write(const void *bytes, int length)
{
    QSerialPort *port = m_port.get();
    if (!port || m_lost)
        return -1;
    if (length <= 0)
        return 0;
    port->write(static_cast<const char *>(bytes), length);
    // flush() hands the bytes to the system at once; the wait loop below only
    // runs when the system's buffer is full.
    port->flush();
    qint64 left = port->bytesToWrite();
    int lastProgress = now();
    while (left > 0) {
        if (checkPort())
            return -1;
        port->waitForBytesWritten(50);
        const qint64 pending = port->bytesToWrite();
        if (pending < left) {
            left = pending;
            lastProgress = now();
        } else if (now() - lastProgress >= WriteStallMs) {
            break;
        }
    }
    if (checkPort())
        return -1;
    if (left > 0)
        port->clear(QSerialPort::Output);
    return int(length - left);
}

int SerialLink::read(void *buffer, int maxLength, int timeoutMs)
{
    QSerialPort *port = m_port.get();
    if (!port)
        return -1;
    if (maxLength <= 0)
        return 0;
    // QSerialPort keeps everything that has arrived in its own buffer, so
    // single-byte reads are served from memory and only an empty buffer
    // waits on the port.
    if (port->bytesAvailable() == 0) {
        if (m_lost)
            return -1;
        port->waitForReadyRead(timeoutMs > 0 ? timeoutMs : 0);
        if (port->bytesAvailable() == 0)
            return checkPort() ? -1 : 0;
        checkPort();
    }
    const qint64 n = port->read(static_cast<char *>(buffer), maxLength);
    return n > 0 ? int(n) : 0;
}

int SerialLink::carrier()
{
    if (!m_port)
        return 0;
    const int on = (m_port->pinoutSignals() & QSerialPort::DataCarrierDetectSignal) ? 1 : 0;
    m_port->clearError();
    return on;
}

void SerialLink::setRts(bool on)
{
    if (m_port) {
        m_port->setRequestToSend(on);
        m_port->clearError();
    }
}

void SerialLink::setDtr(bool on)
{
    if (m_port) {
        m_port->setDataTerminalReady(on);
        m_port->clearError();
    }
}

QStringList serialPortList()
{
    const QList<QPair<QString, QString>> ports = enumeratePorts();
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
    PortSource &s = portSource();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.source = std::move(source);
}

bool serialOpen(const QString &portName)
{
    return threadSerial().port.open(portName);
}

void serialSetup(int baudRate, int dataBits, int parity, int stopBits, bool flowControl)
{
    threadSerial().port.setup(baudRate, dataBits, parity, stopBits, flowControl);
}

void serialClose()
{
    threadSerial().port.close();
}

int serialWrite(const void *bytes, int length)
{
    ThreadSerial &t = threadSerial();
    if (t.transport)
        return length > 0 ? t.transport->write(bytes, length) : 0;
    return t.port.write(bytes, length);
}

int serialWriteAll(const void *bytes, int length)
{
    return threadSerial().link().writeAll(bytes, length);
}

int serialRead(void *buffer, int maxLength, int timeoutMs)
{
    ThreadSerial &t = threadSerial();
    if (t.transport)
        return maxLength > 0 ? t.transport->read(buffer, maxLength, timeoutMs) : 0;
    return t.port.read(buffer, maxLength, timeoutMs);
}

bool serialLinkLost()
{
    return threadSerial().link().linkLost();
}

int serialCarrier()
{
    return threadSerial().port.carrier();
}

void serialSetRts(bool on)
{
    threadSerial().port.setRts(on);
}

void serialSetDtr(bool on)
{
    threadSerial().port.setDtr(on);
}

SerialTransport *serialSetTransport(SerialTransport *transport)
{
    ThreadSerial &t = threadSerial();
    SerialTransport *previous = t.transport;
    t.transport = transport;
    return previous;
}

Link &serialThreadLink()
{
    return threadSerial().link();
}

void serialSleep(int ms)
{
    threadSerial().link().sleep(ms);
}

int msNow()
{
    return threadSerial().link().now();
}

void setDeadline(int ms)
{
    threadSerial().link().setDeadline(ms);
}

int msLeft()
{
    return threadSerial().link().msLeft();
}
