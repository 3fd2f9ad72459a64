#ifndef KORVANA_HID_H
#define KORVANA_HID_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

class Device;

// USB HID link: the device exchanges 69-byte feature reports (report ID 0,
// a 24-bit little-endian address, a command byte, 64 data bytes). The state
// (open handle, report buffer, identification) is process-wide and used by
// one worker thread at a time.

enum {
    HidVendorId = 0x16C0,
    HidProductId = 0x05DF,
    HidReportSize = 69,
    HidBlockSize = 64,

    HidCmdRead = 0x00,
    HidCmdWrite = 0x80,      // plus the block kind
    HidCmdIdentify = 0x7F,
    HidKindConfig = 0,
    HidKindFirmware = 1
};

// Settings key of the manufacturer string that tells our devices apart from
// other devices with the same (shared) vendor and product id.
#define HID_MANUFACTURER_KEY "Link/HidManufacturer"
#define HID_MANUFACTURER_DEFAULT "korvana.example"

using HidHandle = void *;

struct HidDeviceInfo {
    std::string path;
    quint16 vendorId = 0;
    quint16 productId = 0;
};

// The few platform calls the link needs. The default one talks to hidapi's
// hidraw backend; tests install a simulated device instead.
class HidBackend
{
public:
    virtual ~HidBackend() = default;
    // Candidate HID interfaces; the backend may pre-filter by the ids.
    virtual std::vector<HidDeviceInfo> enumerate(quint16 vendorId, quint16 productId) = 0;
    // nullptr on failure, with *error set to an errno value (EACCES when the
    // user lacks permission for the device node).
    virtual HidHandle open(const std::string &path, int *error) = 0;
    virtual bool manufacturer(HidHandle handle, QString *text) = 0;
    virtual bool product(HidHandle handle, QString *text) = 0;
    // Both return the number of bytes transferred, or -1.
    virtual int sendFeature(HidHandle handle, const unsigned char *data, int length) = 0;
    virtual int getFeature(HidHandle handle, unsigned char *data, int length) = 0;
    virtual void close(HidHandle handle) = 0;
};

// Installs another backend (not owned; nullptr restores hidapi) and returns
// the previous one. Not to be called while an operation runs.
HidBackend *hidSetBackend(HidBackend *backend);
HidBackend *hidDefaultBackend();

// What the last successful identification reported.
struct HidIdentity {
    QString softwareId;
    QString hardwareId;
    quint32 configCapacity = 0;
    quint32 firmwareCapacity = 0;
};
const HidIdentity &hidIdentity();

// The manufacturer string as 8-bit text: UTF-16 units above 255 become '?'.
QByteArray hidTo8Bit(const QString &text);
// One ID field of the identification: at most 15 bytes, ending at the first
// byte that is not printable, non-blank ASCII.
QString hidIdText(const unsigned char *field);

// The manufacturer string our devices carry (settings, with its default).
QString hidManufacturerSetting();

// Searches the HID interfaces and keeps the first matching one open.
// manufacturer and product may be null (not compared). When nothing matched,
// *denied (optional) names an interface that we had no permission to open.
bool hidFindDevice(quint16 vendorId, const char *manufacturer, quint16 productId,
                   const char *product, HidHandle *handle, QString *denied = nullptr);
bool hidOpen(QString *denied = nullptr);
void hidClose();
// Paths of every interface that hidOpen() could take (our manufacturer
// string), in the enumeration's order; none while the link is open.
std::vector<std::string> hidOurDevices();
bool hidIsOpen();

int usbhidSetReport(HidHandle handle, unsigned char *report, int length);
int usbhidGetReport(HidHandle handle, int reportId, unsigned char *report, int length);

bool hidIdentify();
bool hidReadBlock(unsigned char command, quint32 address, unsigned char *data);
bool hidWriteBlock(unsigned char kind, quint32 address, const unsigned char *data);

// Runs the operation named by dev->op over the open HID device, closes it
// and sets dev->result.
void hidOperation(Device *dev);

#endif
