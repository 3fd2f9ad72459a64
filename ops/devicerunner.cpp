/*
 * Runs device operations to the end on the calling thread and turns link settings, format ids and
 * result codes into texts. wait() polls the worker every PollInterval ms, passes progress changes
 * to onProgress and turns either cancel source into the device's cancel flag; run() only puts the
 * start call in front of it.
 */
#include "devicerunner.h"

#include "device.h"

#include <QCoreApplication>
#include <QSettings>

int DeviceRunner::wait(Device &device) const
{
    // Starts at -1 so that the first pass reports the current progress, even 0.
    int shown = -1;
    for (;;) {
        // Progress is read after the wait returns, so the value reached at the end is still
        // reported before the loop breaks.
        const bool finished = device.wait(PollInterval);
        const int progress = device.progress;
        if (onProgress && progress != shown) {
            shown = progress;
            onProgress(progress);
        }
        if (finished)
            break;
        // This only asks the worker to stop; the loop keeps waiting until its thread reports the
        // end.
        if ((cancelFlag && cancelFlag->load()) || (cancelRequested && cancelRequested()))
            device.cancel = true;
    }
    return device.result;
}

int DeviceRunner::run(Device &device, const std::function<void(Device &)> &start) const
{
    start(device);
    return wait(device);
}

QString baseFormatId(const QString &id)
{
    // For "fmt-v2_1" the last '-' is at 3 and the last '_' at 6, so p is 6 and the base is
    // "fmt-v2"; with no separator p is -1, and "_x" gives 0, both keeping the whole id.
    const qsizetype p = qMax(id.lastIndexOf(QLatin1Char('-')), id.lastIndexOf(QLatin1Char('_')));
    return p > 0 ? id.left(p) : id;
}

QString normalizedLink(const QString &text)
{
    for (const QString &word : {QStringLiteral("AUTO"), QStringLiteral("HID")}) {
        if (text.compare(word, Qt::CaseInsensitive) == 0)
            return word;
    }
    return text;
}

std::unique_ptr<Device> createDevice(const QString &link, QObject *parent)
{
    return std::make_unique<Device>(normalizedLink(link), parent);
}

QString storedLink(const QSettings &settings)
{
    const int driver = settings.value(QStringLiteral("Link/Driver"), 0).toInt();
    if (driver == 0)
        return QStringLiteral("AUTO");
    if (driver == 1)
        return settings.value(QStringLiteral("Link/COMPort"), QStringLiteral("COM1")).toString();
    return QStringLiteral("HID");
}

QString deviceResultText(int result)
{
    // The window shows these texts; they are translated in its context.
    const char *text = nullptr;
    switch (result) {
    case Device::ResultOk:
        return QString();
    case Device::ResultPortError:
        text = QT_TRANSLATE_NOOP("MainWindow", "COM-port error.");
        break;
    case Device::ResultNotFound:
        text = QT_TRANSLATE_NOOP("MainWindow", "Device not found.");
        break;
    case Device::ResultFileError:
        text = QT_TRANSLATE_NOOP("MainWindow", "File error.");
        break;
    case Device::ResultProtocolError:
        text = QT_TRANSLATE_NOOP("MainWindow", "Protocol error.");
        break;
    case Device::ResultCanceled:
        text = QT_TRANSLATE_NOOP("MainWindow", "Transfer canceled.");
        break;
    case Device::ResultIncompatible:
        text = QT_TRANSLATE_NOOP("MainWindow", "Incompatible version of hardware/software.");
        break;
    default:
        text = QT_TRANSLATE_NOOP("MainWindow", "Unknown error.");
        break;
    }
    // QT_TRANSLATE_NOOP only marks the texts for extraction; the lookup happens here, at run time,
    // in the same context.
    return QCoreApplication::translate("MainWindow", text);
}
