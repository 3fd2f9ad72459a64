/*
 * Gathers the places a device can be reached. The HID paths from hidOurDevices come first, each
 * marked as a match. Then come the serial ports, each split from its "name description" text.
 * installPortListOverride replaces the serial list's source with a lambda that rereads the named
 * file each time it is called, so a test can fix the port list.
 */
#include "links.h"

#include "hid.h"
#include "serial.h"

#include <QFile>

QList<PortEntry> listPorts()
{
    QList<PortEntry> entries;
    for (const std::string &path : hidOurDevices())
        entries.append(PortEntry{QStringLiteral("HID"), QString::fromStdString(path), true, true});
    for (const QString &entry : serialPortList()) {
        PortEntry e;
        // For "COM3 Korvana USB Serial" the port is "COM3" and the description is "Korvana USB
        // Serial". An entry with no space gets an empty description.
        e.port = entry.section(QLatin1Char(' '), 0, 0);
        e.description = entry.section(QLatin1Char(' '), 1);
        // The same test as the worker's own search in "AUTO".
        e.matches = entry.contains(QLatin1String("Korvana USB"));
        entries.append(e);
    }
    return entries;
}

void installPortListOverride()
{
    const QString fileName = qEnvironmentVariable("KORVANA_CLI_SERIAL_PORTS");
    if (fileName.isEmpty())
        return;
    setSerialPortSource([fileName] {
        QList<QPair<QString, QString>> ports;
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return ports;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (!line.isEmpty())
                ports.append({line.section(QLatin1Char(' '), 0, 0), line.section(QLatin1Char(' '), 1)});
        }
        return ports;
    });
}
