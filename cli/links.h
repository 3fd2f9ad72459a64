#ifndef KORVANA_CLI_LINKS_H
#define KORVANA_CLI_LINKS_H

#include <QList>
#include <QString>

// One place a device may be reached: a HID device of ours, or a serial port.
struct PortEntry
{
    QString port;        // what --port takes: "HID" or the serial port's name
    QString description; // the HID path, or the port's description
    bool hid = false;
    bool matches = false; // "auto" would take it (ours, or "Korvana USB" in the name)
};

// Our HID devices first, then every serial port, each group in the order the
// system lists them.
QList<PortEntry> listPorts();

// Test seam: the file named by KORVANA_CLI_SERIAL_PORTS (one "name
// description" line per port) replaces the system's serial port list. It is
// read only when that variable is set.
void installPortListOverride();

#endif
