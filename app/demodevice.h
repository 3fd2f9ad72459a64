#pragma once

#include <QString>

#include <memory>

class QProcess;

// The demo mode's device: the korvana-devsim program playing a KRC-200 relay
// controller on a pseudo-terminal, so that every device command can be tried
// without hardware. The simulator stops with this object, and with the
// process if that dies first.
class DemoDevice
{
public:
    // Who the demo device says it is.
    static constexpr const char *HardwareId = "KRC-200-HW2";
    static constexpr const char *SoftwareId = "KRC-200_v3";
    static constexpr const char *SoftwareVersion = "3.0.7";
    static constexpr const char *SerialNo = "20417";
    // The configuration it holds at start: this file in the working folder
    // (examples/ holds one), else the installed sample.
    static constexpr const char *ImageFile = "sample-config.bin";
    // Its line runs at the real device's rate, so transfers take visible time.
    static constexpr int Baud = 115200;

    DemoDevice();
    ~DemoDevice();
    DemoDevice(const DemoDevice &) = delete;
    DemoDevice &operator=(const DemoDevice &) = delete;

    // The simulator program: in the installed libexec folder, next to this
    // executable, or in the build tree's sim/ folder. Empty when none exists.
    static QString findSimulator();
    // The image file to start with (see ImageFile); the bare name when
    // neither exists, so that start() names what is missing.
    static QString findImage();

    // Starts the simulator holding the configuration image in imageFile and
    // waits for its port. False with the reason in *error.
    bool start(const QString &program, const QString &imageFile, QString *error);
    void stop();
    bool isRunning() const;

    // The pseudo-terminal to open as the serial port.
    QString portPath() const { return m_port; }
    qint64 processId() const;

private:
    std::unique_ptr<QProcess> m_process;
    QString m_port;
};
