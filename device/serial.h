#ifndef KORVANA_SERIAL_H
#define KORVANA_SERIAL_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

// Serial transport: free functions over one process-wide port. The port is
// opened, used and closed by the one worker thread of a device operation;
// it has no event loop, so every wait is a blocking wait on the port.

// Opens the port (system name such as ttyUSB0 or COM7, or a device path such
// as /dev/pts/3) and makes it the process-wide port. On failure writes
// "COM Error %ld\n" to stderr and returns false, with the system's text in
// *error (optional).
bool serialOpen(const QString &portName, QString *error = nullptr);
// Line settings. Rates outside 2400..115200 (the standard list) give 1200;
// parity 1 odd, 2 even, anything else none; 2 stop bits or else 1.
// DTR and RTS are dropped.
void serialSetup(int baudRate, int dataBits, int parity, int stopBits, bool flowControl);
void serialClose();

// One write; returns the bytes written, 0 when the port took nothing within
// its write time-out, or -1 on a port error.
int serialWrite(const void *bytes, int length);
// Writes until everything is written; returns the total, or the first
// negative count. Stops with the total so far when a write makes no progress.
int serialWriteAll(const void *bytes, int length);
// Returns at once with what has arrived (up to maxLength); otherwise waits up
// to timeoutMs for the first byte and returns as soon as one arrives.
// 0 on time-out, -1 when the port is closed or broken (device gone).
int serialRead(void *buffer, int maxLength, int timeoutMs);
// True when the port has failed for good (for example the other side hung up).
bool serialLinkLost();

// One entry per serial port present: "portName description".
QStringList serialPortList();
// Replaces the enumeration source (name, description pairs); an empty
// function restores the system's own list. Used by tests.
using SerialPortSource = std::function<QList<QPair<QString, QString>>()>;
void setSerialPortSource(SerialPortSource source);

int serialCarrier();
void serialSetRts(bool on);
void serialSetDtr(bool on);

// A stand-in for the port and the clock, so that tests and fuzzing drive the
// protocol without a line and without waiting on real time. While one is
// installed it serves serialRead, serialWrite, serialLinkLost, msNow and
// serialSleep; the port functions do nothing else.
class SerialTransport
{
public:
    virtual ~SerialTransport() = default;
    virtual int read(void *buffer, int maxLength, int timeoutMs) = 0;
    virtual int write(const void *bytes, int length) = 0;
    virtual bool linkLost() = 0;
    virtual int now() = 0;
    virtual void sleep(int ms) = 0;
};
// Installs a transport (not owned; nullptr restores the port) and returns
// the previous one. Not to be called while an operation runs.
SerialTransport *serialSetTransport(SerialTransport *transport);

// Sleeps on the worker thread.
void serialSleep(int ms);

// Millisecond clock (monotonic, wraps as a 32-bit value) and one deadline.
int msNow();
void setDeadline(int ms);
int msLeft();

#endif
