#ifndef KORVANA_HID_H
#define KORVANA_HID_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "link.h"

#include <string>
#include <vector>

class Device;
class QIODevice;

// USB HID link: the device exchanges 69-byte feature reports (report ID 0,
// a 24-bit little-endian address, a command byte, 64 data bytes).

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

// Installs the backend that HID links opened from now on use (not owned;
// nullptr restores hidapi) and returns the previous one. A seam for tests,
// the same for the whole process.
HidBackend *hidSetBackend(HidBackend *backend);
HidBackend *hidDefaultBackend();
// The backend installed now.
HidBackend *hidBackend();

// What the last successful identification reported.
struct HidIdentity {
    QString softwareId;
    QString hardwareId;
    quint32 configCapacity = 0;
    quint32 firmwareCapacity = 0;
};

// The manufacturer string as 8-bit text: UTF-16 units above 255 become '?'.
QByteArray hidTo8Bit(const QString &text);
// One ID field of the identification: at most 15 bytes, ending at the first
// byte that is not printable, non-blank ASCII.
QString hidIdText(const unsigned char *field);

// The manufacturer string our devices carry (settings, with its default).
QString hidManufacturerSetting();

// One opened HID device: its handle on the backend. A write is one
// set-feature report, a read one get-feature report (the caller puts the
// report ID into its first byte); both transfer the whole length or fail.
class HidLink final : public Link
{
public:
    // backend nullptr: the one installed when the link opens.
    explicit HidLink(HidBackend *backend = nullptr) : m_backend(backend) {}
    ~HidLink() override;
    HidLink(const HidLink &) = delete;
    HidLink &operator=(const HidLink &) = delete;

    // Searches the HID interfaces and keeps the first matching one open.
    // manufacturer and product may be null (not compared). When nothing
    // matched, *denied (optional) names an interface we may not open.
    bool find(quint16 vendorId, const char *manufacturer, quint16 productId, const char *product,
              QString *denied = nullptr);
    // Finds our device (ids and the manufacturer string of the settings);
    // writes "Can't open USB device" when there is none.
    bool open(QString *denied = nullptr);
    void close() override;
    bool isOpen() const { return m_handle != nullptr; }
    HidHandle handle() const { return m_handle; }
    HidBackend *backend() const;

    // 0 on success, 2 on failure.
    int setReport(const unsigned char *report, int length);
    int getReport(int reportId, unsigned char *report, int length);

    int read(void *buffer, int maxLength, int timeoutMs) override;
    int write(const void *bytes, int length) override;
    bool linkLost() override { return false; }

private:
    HidBackend *m_backend;
    HidBackend *m_active = nullptr; // the backend of the open handle
    HidHandle m_handle = nullptr;
};

// The report protocol on one link: identification, block reads and
// writes, and the operations built on them, with the report buffer and
// what the identification reported. One object per operation.
class HidProtocol
{
public:
    explicit HidProtocol(Link &link) : m_link(&link) {}
    HidProtocol(const HidProtocol &) = delete;
    HidProtocol &operator=(const HidProtocol &) = delete;

    void setLink(Link &link) { m_link = &link; }
    const HidIdentity &identity() const { return m_identity; }

    bool identify();
    bool readBlock(unsigned char command, quint32 address, unsigned char *data);
    bool writeBlock(unsigned char kind, quint32 address, const unsigned char *data);
    // Runs the operation named by dev->op over the open link, closes the
    // link and sets dev->result.
    void operation(Device *dev);

private:
    void putHeader(unsigned char command, quint32 address);
    bool sendReport();
    bool exchange(unsigned char command, quint32 address);
    int download(Device *dev);
    int upload(Device *dev);
    int firmware(Device *dev);
    int firmwareTooLarge(Device *dev, QIODevice &file);

    Link *m_link;
    unsigned char m_report[HidReportSize] = {};
    HidIdentity m_identity;
};

// Paths of every interface that hidOpen() could take (our manufacturer
// string), in the enumeration's order; none while the calling thread's
// link is open.
std::vector<std::string> hidOurDevices();

// The functions below act on the calling thread's own HID link and protocol
// object. They serve tests and fuzzing that drive the link step by step; a
// device operation uses the objects directly.
bool hidFindDevice(quint16 vendorId, const char *manufacturer, quint16 productId,
                   const char *product, HidHandle *handle);
bool hidOpen();
void hidClose();
bool hidIsOpen();
const HidIdentity &hidIdentity();

int usbhidSetReport(HidHandle handle, unsigned char *report, int length);
int usbhidGetReport(HidHandle handle, int reportId, unsigned char *report, int length);

bool hidIdentify();
bool hidReadBlock(unsigned char command, quint32 address, unsigned char *data);
bool hidWriteBlock(unsigned char kind, quint32 address, const unsigned char *data);
void hidOperation(Device *dev);

#endif
