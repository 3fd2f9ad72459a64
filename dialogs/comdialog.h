#pragma once

#include <QString>
#include <QStringList>

class QSettings;
class QWidget;

// Settings keys of the link choice; the device commands read them each time
// they create a worker.
extern const char *const kLinkDriverKey; // "Link/Driver": 0 Auto, 1 USB-Serial, 2 USB-HID
extern const char *const kLinkPortKey;   // "Link/COMPort": port used with USB-Serial
// "Device/VerifyUpload" (default true): an upload is read back and compared.
extern const char *const kVerifyUploadKey;

// Index of the port list entry that belongs to the stored port name: the last
// entry that starts with the name followed by one blank (so COM1 never picks
// COM10). -1 when none matches.
int matchingPortIndex(const QStringList &ports, const QString &storedPort);

// The port name of a port field text: everything before its first blank.
QString portNameOfEntry(const QString &text);

// Shows the "Link settings" dialog (form COMDialog) modally, filled from the
// settings and the present serial ports. Ok stores the driver index, the
// port name and the verify choice; Cancel stores nothing. Returns true when the choice was stored.
// Must not run while a device worker enumerates the ports.
bool runLinkSettings(QWidget *parent, QSettings &settings);
