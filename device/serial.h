#ifndef KORVANA_SERIAL_H
#define KORVANA_SERIAL_H

#include "link.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QSerialPort;

// Serial transport: one opened serial port. The worker thread of a device
// operation opens it, uses it and closes it; the thread has no event loop,
// so every wait is a blocking wait on the port.
class SerialLink final : public Link
{
public:
    SerialLink();
    ~SerialLink() override;
    SerialLink(const SerialLink &) = delete;
    SerialLink &operator=(const SerialLink &) = delete;

    // Opens the port (system name such as ttyUSB0 or COM7, or a device path
    // such as /dev/pts/3), closing one opened before. On failure writes
    // "COM Error %ld\n" to stderr and returns false, with the system's text
    // in *error (optional).
    bool open(const QString &portName, QString *error = nullptr);
    // Line settings. Rates outside 2400..115200 (the standard list) give
    // 1200; parity 1 odd, 2 even, anything else none; 2 stop bits or else 1.
    // DTR and RTS are dropped.
    void setup(int baudRate, int dataBits, int parity, int stopBits, bool flowControl);
    void close() override;
    bool isOpen() const { return bool(m_port); }

    int read(void *buffer, int maxLength, int timeoutMs) override;
    int write(const void *bytes, int length) override;
    bool linkLost() override { return m_lost; }

    int carrier();
    void setRts(bool on);
    void setDtr(bool on);

private:
    // Looks at the port's error after an operation; true when the link is lost.
    bool checkPort();

    std::unique_ptr<QSerialPort> m_port;
    // Set once the port has failed for good; every later read or write fails
    // at once instead of waiting out its time-out again and again.
    bool m_lost = false;
};

// One entry per serial port present: "portName description".
QStringList serialPortList();
// Replaces the enumeration source (name, description pairs) for the whole
// process; an empty function restores the system's own list. A test seam.
using SerialPortSource = std::function<QList<QPair<QString, QString>>()>;
void setSerialPortSource(SerialPortSource source);

// The functions below act on the calling thread's own serial link (a port
// the thread opened with serialOpen, or a stand-in it installed with
// serialSetTransport). They serve tests and fuzzing that drive the protocol
// step by step; a device operation uses the link objects directly.
bool serialOpen(const QString &portName);
void serialSetup(int baudRate, int dataBits, int parity, int stopBits, bool flowControl);
void serialClose();
int serialWrite(const void *bytes, int length);
int serialWriteAll(const void *bytes, int length);
int serialRead(void *buffer, int maxLength, int timeoutMs);
bool serialLinkLost();
int serialCarrier();
void serialSetRts(bool on);
void serialSetDtr(bool on);

// A stand-in for the port and the clock: any link.
using SerialTransport = Link;
// Installs a transport for the calling thread (not owned; nullptr restores
// the thread's port) and returns the previous one.
SerialTransport *serialSetTransport(SerialTransport *transport);
// The link the functions above act on.
Link &serialThreadLink();

// Sleeps on the calling thread's link.
void serialSleep(int ms);

// The clock and the deadline of the calling thread's link.
int msNow();
void setDeadline(int ms);
int msLeft();

#endif
