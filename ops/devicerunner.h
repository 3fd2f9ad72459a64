#ifndef KORVANA_DEVICERUNNER_H
#define KORVANA_DEVICERUNNER_H

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class Device;
class QObject;
class QSettings;

// Waits on the calling thread, without widgets or an event loop, for a
// device operation to end. Every pass (each PollInterval ms) it reports
// progress changes and forwards a cancel request to the worker; it returns
// only once the worker's thread has finished (a cancelled operation ends as
// its protocol says, normally with result 5).
class DeviceRunner
{
public:
    static constexpr int PollInterval = 50; // ms

    std::function<void(int percent)> onProgress; // called when progress changed
    const std::atomic_bool *cancelFlag = nullptr;  // cancel once set
    std::function<bool()> cancelRequested;         // or when this returns true

    // Waits for a started device; returns its result code.
    int wait(Device &device) const;
    // Calls start (one of the device's start functions), then wait().
    int run(Device &device, const std::function<void(Device &)> &start) const;
};

// A format id without its last version suffix: everything before the last
// "-" or "_", unless that separator is the first character (then the whole id).
// Two ids with the same base are variants of one device's format.
QString baseFormatId(const QString &id);

// The link text a Device takes: "AUTO" and "HID" in any letter case become
// those words, anything else names a serial port and is kept as it is.
QString normalizedLink(const QString &text);
// A worker for the link text (normalised as above).
std::unique_ptr<Device> createDevice(const QString &link, QObject *parent = nullptr);
// The link chosen in the window's link settings: "Link/Driver" 0 (or absent)
// is "AUTO", 1 the port "Link/COMPort" (default "COM1"), anything else "HID".
QString storedLink(const QSettings &settings);

// The message of a device result code, translated in the window's context:
// "COM-port error.", "Device not found.", "File error.", "Protocol error.",
// "Transfer canceled.", "Incompatible version of hardware/software.", and
// "Unknown error." for any other code. Empty for 0 (success).
QString deviceResultText(int result);

#endif
