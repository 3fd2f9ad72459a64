/*
 * Drives the device through USB HID feature reports. A HidBackend (hidapi by default, or one
 * installed with hidSetBackend) enumerates, opens and transfers. HidLink keeps the matching
 * interface open together with the backend that opened it. HidProtocol builds 69-byte reports on a
 * link: it identifies the device, then downloads, uploads or writes firmware block by block to or
 * from the Device fields. The free functions at the end use one link and one protocol object per
 * calling thread, so step-by-step callers on different threads each have their own.
 */
#include "hid.h"
#include "console.h"

#include "crc16.h"
#include "device.h"

#include <QFile>
#include <QSettings>

#include <hidapi.h>

#include <cerrno>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// ---- hidapi (hidraw) backend -------------------------------------------------

// hidapi keeps process-wide state (its last error, its initialisation) that
// enumerating and opening write; links on several threads take turns there.
// Reports on an open device touch only that device.
class HidapiBackend final : public HidBackend
{
public:
    // Copies hidapi's linked list into values before freeing it, so no caller holds pointers into
    // the freed enumeration. A null path becomes an empty string.
    std::vector<HidDeviceInfo> enumerate(quint16 vendorId, quint16 productId) override
    {
        std::lock_guard<std::mutex> lock(m_globalState);
        std::vector<HidDeviceInfo> list;
        hid_device_info *all = hid_enumerate(vendorId, productId);
        for (hid_device_info *d = all; d; d = d->next) {
            HidDeviceInfo info;
            info.path = d->path ? d->path : "";
            info.vendorId = d->vendor_id;
            info.productId = d->product_id;
            list.push_back(info);
        }
        hid_free_enumeration(all);
        return list;
    }

    // For a node the user may not read and write, the error is the errno of access(), such as
    // EACCES, which find() keeps as the refused path. When access succeeds, the failure is
    // reported as EIO.
    HidHandle open(const std::string &path, int *error) override
    {
        std::lock_guard<std::mutex> lock(m_globalState);
        hid_device *dev = hid_open_path(path.c_str());
        if (dev) {
            *error = 0;
            return dev;
        }
        // hidapi does not hand errno back; ask the node itself why.
        if (::access(path.c_str(), R_OK | W_OK) != 0)
            *error = errno;
        else
            *error = EIO;
        return nullptr;
    }

    bool manufacturer(HidHandle handle, QString *text) override
    {
        // 256 wide characters, as the 512-byte buffer of the device protocol.
        wchar_t buffer[256] = {};
        if (hid_get_manufacturer_string(static_cast<hid_device *>(handle), buffer, 256) != 0)
            return false;
        buffer[255] = 0;
        *text = QString::fromWCharArray(buffer);
        return true;
    }

    bool product(HidHandle handle, QString *text) override
    {
        wchar_t buffer[256] = {};
        if (hid_get_product_string(static_cast<hid_device *>(handle), buffer, 256) != 0)
            return false;
        buffer[255] = 0;
        *text = QString::fromWCharArray(buffer);
        return true;
    }

    int sendFeature(HidHandle handle, const unsigned char *data, int length) override
    {
        return hid_send_feature_report(static_cast<hid_device *>(handle), data, size_t(length));
    }

    int getFeature(HidHandle handle, unsigned char *data, int length) override
    {
        return hid_get_feature_report(static_cast<hid_device *>(handle), data, size_t(length));
    }

    void close(HidHandle handle) override { hid_close(static_cast<hid_device *>(handle)); }

private:
    // Held by enumerate and open only; reports and close run without it.
    std::mutex m_globalState;
};

// The backend seam: hidapi unless a test installed another one.
struct BackendSeam
{
    HidapiBackend hidapi;
    // Atomic so a test can swap it while other threads read it. An open link keeps its own
    // m_active, so a swap reaches only later opens.
    std::atomic<HidBackend *> installed{&hidapi};
};

BackendSeam &backendSeam()
{
    static BackendSeam seam;
    return seam;
}

void consoleLine(const char *text)
{
    consoleOut("%s\n", text);
    fflush(stdout);
}

// Little-endian: bytes 00 40 00 00 give 0x4000, that is 16384.
quint32 le32(const unsigned char *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// A firmware file is the 32-byte header, the image, and two trailing bytes that the CRC pass
// covers but that are never sent. The header text is read from at most 31 bytes.
enum { FwHeaderSize = 32, FwOverhead = 34, FwHeaderText = 31 };

QString firmwareHeaderText(const char *header)
{
    return QString::fromLatin1(header, int(strnlen(header, FwHeaderText)));
}

// True when the open interface carries the wanted strings (null: any).
bool hidMatches(HidBackend *backend, HidHandle h, const char *manufacturer, const char *product)
{
    QString text;
    // A string that cannot be read counts as a mismatch, like a different one.
    if (manufacturer && (!backend->manufacturer(h, &text) || hidTo8Bit(text) != QByteArray(manufacturer)))
        return false;
    if (product && (!backend->product(h, &text) || hidTo8Bit(text) != QByteArray(product)))
        return false;
    return true;
}

// One set-feature or get-feature report of `length` bytes: 0 on success,
// 2 on failure. A shorter answer would leave bytes of the previous report
// in the buffer, to be taken as device data.
int setFeature(HidBackend *backend, HidHandle handle, const unsigned char *report, int length)
{
    // A closed link has no handle and fails here before its null backend is touched.
    if (!handle)
        return 2;
    return backend->sendFeature(handle, report, length) == length ? 0 : 2;
}

int getFeature(HidBackend *backend, HidHandle handle, int reportId, unsigned char *report, int length)
{
    if (!handle)
        return 2;
    report[0] = static_cast<unsigned char>(reportId);
    return backend->getFeature(handle, report, length) == length ? 0 : 2;
}

} // namespace

// Links already open keep their m_active, so only later opens use the new backend.
HidBackend *hidSetBackend(HidBackend *backend)
{
    BackendSeam &seam = backendSeam();
    return seam.installed.exchange(backend ? backend : &seam.hidapi);
}

HidBackend *hidDefaultBackend()
{
    return &backendSeam().hidapi;
}

HidBackend *hidBackend()
{
    return backendSeam().installed.load();
}

QByteArray hidTo8Bit(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text)
        out.append(c.unicode() < 256 ? char(c.unicode()) : '?');
    return out;
}

QString hidIdText(const unsigned char *field)
{
    int n = 0;
    // Because of the 15-byte limit, the 16th byte of each field is never read. A field "AB12 x..."
    // gives "AB12", stopping at the blank.
    while (n < 15 && field[n] >= 0x21 && field[n] <= 0x7E)
        ++n;
    return QString::fromLatin1(reinterpret_cast<const char *>(field), n);
}

QString hidManufacturerSetting()
{
    QSettings settings("Korvana", "Device-Configurator");
    return settings.value(HID_MANUFACTURER_KEY, QString(HID_MANUFACTURER_DEFAULT)).toString();
}

// ---- HidLink ------------------------------------------------------------------

HidLink::~HidLink()
{
    close();
}

HidBackend *HidLink::backend() const
{
    // The open handle's backend comes first, so reports and close reach the backend that opened it
    // even after hidSetBackend. Otherwise it is the constructor's backend, or else the one
    // installed now.
    if (m_active)
        return m_active;
    return m_backend ? m_backend : hidBackend();
}

bool HidLink::find(quint16 vendorId, const char *manufacturer, quint16 productId, const char *product,
                   QString *denied)
{
    // Closing first releases any handle from an earlier search, so a failed search leaves the link
    // closed.
    close();
    HidBackend *backend = this->backend();
    // Devices other than ours may share these ids, so a node we may not open
    // is only worth mentioning when nothing else matched.
    std::string deniedPath;
    for (const HidDeviceInfo &info : backend->enumerate(vendorId, productId)) {
        // Filtering during enumeration is optional for a backend, so the ids are checked again
        // here.
        if (info.vendorId != vendorId || info.productId != productId)
            continue;
        int error = 0;
        HidHandle h = backend->open(info.path, &error);
        if (!h) {
            if ((error == EACCES || error == EPERM) && deniedPath.empty())
                deniedPath = info.path;
            continue;
        }
        // An interface of another maker is closed at once and the search goes on.
        if (!hidMatches(backend, h, manufacturer, product)) {
            backend->close(h);
            continue;
        }
        m_active = backend;
        m_handle = h;
        return true;
    }
    // *denied is written only when nothing matched; a success leaves it as it was.
    if (denied)
        *denied = QString::fromStdString(deniedPath);
    if (!deniedPath.empty()) {
        consoleOut("No permission to open USB device %s (%04x:%04x); install the udev rules "
                   "(70-korvana-conf.rules) and plug the device in again\n",
                   deniedPath.c_str(), vendorId, productId);
        fflush(stdout);
    }
    return false;
}

bool HidLink::open(QString *denied)
{
    // wanted outlives the find() call, so its constData pointer stays valid. The product string is
    // not compared.
    const QByteArray wanted = hidTo8Bit(hidManufacturerSetting());
    if (!find(HidVendorId, wanted.constData(), HidProductId, nullptr, denied)) {
        consoleLine("Can't open USB device");
        return false;
    }
    return true;
}

void HidLink::close()
{
    // m_active is set whenever m_handle is, so the handle goes back to its own backend. A second
    // call only clears null fields.
    if (m_handle)
        m_active->close(m_handle);
    m_handle = nullptr;
    m_active = nullptr;
}

int HidLink::setReport(const unsigned char *report, int length)
{
    return setFeature(m_active, m_handle, report, length);
}

int HidLink::getReport(int reportId, unsigned char *report, int length)
{
    return getFeature(m_active, m_handle, reportId, report, length);
}

int HidLink::write(const void *bytes, int length)
{
    // All or nothing: the result is length or -1, never a part, so writeAll() finishes after one
    // call.
    return setReport(static_cast<const unsigned char *>(bytes), length) == 0 ? length : -1;
}

int HidLink::read(void *buffer, int maxLength, int)
{
    auto *report = static_cast<unsigned char *>(buffer);
    if (maxLength <= 0)
        return -1;
    // The time-out is unused. The report ID comes from byte 0 of the caller's buffer, and a
    // non-positive length fails before that byte is read.
    return getReport(report[0], report, maxLength) == 0 ? maxLength : -1;
}

// ---- HidProtocol ----------------------------------------------------------------

void HidProtocol::putHeader(unsigned char command, quint32 address)
{
    // Address 0x012345 gives bytes 45 23 01; bits above 23 are dropped.
    m_report[0] = 0;
    m_report[1] = address & 0xFF;
    m_report[2] = (address >> 8) & 0xFF;
    m_report[3] = (address >> 16) & 0xFF;
    m_report[4] = command;
}

bool HidProtocol::sendReport()
{
    if (m_link->write(m_report, HidReportSize) != HidReportSize) {
        consoleLine("\nusbhidSetReport failed");
        return false;
    }
    return true;
}

bool HidProtocol::exchange(unsigned char command, quint32 address)
{
    // Zeroing first gives the request zero data bytes and clears the last answer.
    memset(m_report, 0, sizeof m_report);
    putHeader(command, address);
    if (!sendReport())
        return false;
    m_report[0] = 0;
    if (m_link->read(m_report, HidReportSize, 0) != HidReportSize) {
        consoleLine("\nusbhidGetReport failed");
        return false;
    }
    return true;
}

bool HidProtocol::identify()
{
    // Reset first, so a failed identification leaves empty IDs and zero capacities.
    m_identity = HidIdentity();
    if (!exchange(HidCmdIdentify, 0))
        return false;
    // Answer layout after the 5-byte header: the software ID at 0, the hardware ID at 16, the
    // configuration capacity at 32 and the firmware capacity at 36. Each capacity is a
    // little-endian 32-bit value.
    const unsigned char *d = m_report + 5;
    m_identity.softwareId = hidIdText(d);
    m_identity.hardwareId = hidIdText(d + 16);
    m_identity.configCapacity = le32(d + 32);
    m_identity.firmwareCapacity = le32(d + 36);
    return true;
}

bool HidProtocol::readBlock(unsigned char command, quint32 address, unsigned char *data)
{
    if (!exchange(command, address))
        return false;
    memcpy(data, m_report + 5, HidBlockSize);
    return true;
}

bool HidProtocol::writeBlock(unsigned char kind, quint32 address, const unsigned char *data)
{
    // The command is 0x80 plus the kind: 0x80 for configuration, 0x81 for firmware. Header and
    // block fill all 69 bytes, so no zeroing is needed.
    putHeader(static_cast<unsigned char>(HidCmdWrite + kind), address);
    memcpy(m_report + 5, data, HidBlockSize);
    return sendReport();
}

int HidProtocol::download(Device *dev)
{
    // Capped at the image buffer: a reported capacity of 20000 reads 16384 bytes.
    const int toRead = m_identity.configCapacity >= quint32(Device::DataCapacity)
            ? int(Device::DataCapacity) : int(m_identity.configCapacity);
    dev->dataSize = 0;
    if (toRead == 0)
        return Device::ResultOk;
    for (;;) {
        if (!readBlock(HidCmdRead, quint32(dev->dataSize), dev->data + dev->dataSize))
            return dev->dataSize < toRead ? Device::ResultProtocolError : Device::ResultOk;
        // Whole blocks are counted: a capacity of 1000 stops after 16 blocks with dataSize 1024.
        dev->dataSize += HidBlockSize;
        dev->progress = dev->dataSize * 100 / Device::DataCapacity;
        if (dev->dataSize >= toRead)
            return Device::ResultOk;
    }
}

int HidProtocol::upload(Device *dev)
{
    const int size = dev->dataSize;
    // Beyond the image buffer there is nothing valid to send.
    dev->reason = dev->uploadRefusal(int(qMin<quint32>(m_identity.configCapacity, Device::DataCapacity)));
    if (!dev->reason.isEmpty())
        return Device::ResultIncompatible;

    unsigned char block[HidBlockSize];
    // The last block is padded with 0xFF: 100 bytes go as 64, then 36 plus 28 padding bytes. An
    // empty image sends nothing and succeeds.
    for (int offset = 0; offset < size; offset += HidBlockSize) {
        const int n = qMin(int(HidBlockSize), size - offset);
        memset(block, 0xFF, sizeof block);
        memcpy(block, dev->data + offset, size_t(n));
        if (!writeBlock(HidKindConfig, quint32(offset), block))
            return Device::ResultProtocolError;
        dev->progress = int(qint64(offset + n) * 100 / size);
        if (dev->cancel)
            return Device::ResultCanceled;
    }
    return Device::ResultOk;
}

// A firmware file too large for the device: still tell a damaged file
// apart, without holding all of it in memory.
int HidProtocol::firmwareTooLarge(Device *dev, QIODevice &file)
{
    quint16 crc = 0xFFFF;
    QByteArray chunk;
    qint64 total = 0;
    // Reads 64 KiB at a time and stops early on cancel. The CRC runs over every byte, as in
    // firmware().
    while (!dev->cancel && !(chunk = file.read(1 << 16)).isEmpty()) {
        crc = crc16(crc, reinterpret_cast<const unsigned char *>(chunk.constData()), int(chunk.size()));
        total += chunk.size();
    }
    if (dev->cancel)
        return Device::ResultCanceled;
    // A short read, or a CRC that does not end at 0, marks the file damaged. An intact file that
    // is only too large is Incompatible.
    if (total != file.size() || crc != 0)
        return Device::ResultFileError;
    return Device::ResultIncompatible;
}

int HidProtocol::firmware(Device *dev)
{
    QFile file(dev->firmwareFile);
    if (dev->firmwareFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return Device::ResultFileError;
    const qint64 size = file.size();
    if (size < FwOverhead)
        return Device::ResultFileError;
    // Example: a firmware capacity of 1000 and a 1040-byte file give an image of 1006 bytes, which
    // goes to firmwareTooLarge.
    if (size - FwOverhead > qint64(m_identity.firmwareCapacity))
        return firmwareTooLarge(dev, file);

    const QByteArray image = file.read(size);
    file.close();
    if (image.size() != size)
        return Device::ResultFileError;
    const auto *bytes = reinterpret_cast<const unsigned char *>(image.constData());
    if (crc16(0xFFFF, bytes, int(image.size())) != 0)
        return Device::ResultFileError;
    // dev->hardwareId was copied from the identification by operation() before this call.
    if (firmwareHeaderText(image.constData()) != dev->hardwareId)
        return Device::ResultIncompatible;

    // A 34-byte file has an empty image: the loop does not run and the result is Ok.
    const int length = int(size - FwOverhead);
    unsigned char block[HidBlockSize];
    int written = 0;
    for (int offset = 0; offset < length; offset += HidBlockSize) {
        const int n = qMin(int(HidBlockSize), length - offset);
        memset(block, 0xFF, sizeof block);
        memcpy(block, bytes + FwHeaderSize + offset, size_t(n));
        if (!writeBlock(HidKindFirmware, quint32(offset), block))
            break;
        written = offset + n;
        dev->progress = int(qint64(written) * 100 / length);
        if (dev->cancel)
            return Device::ResultCanceled;
    }
    return written == length ? Device::ResultOk : Device::ResultProtocolError;
}

void HidProtocol::operation(Device *dev)
{
    if (!identify()) {
        dev->result = Device::ResultProtocolError;
        dev->reason = Device::tr("The device did not answer the identification request.");
        m_link->close();
        return;
    }
    // Copied before the switch, since upload() and firmware() read these fields.
    dev->hardwareId = m_identity.hardwareId;
    dev->softwareId = m_identity.softwareId;

    switch (dev->op) {
    case Device::OpIdentify:
        dev->result = Device::ResultOk;
        break;
    case Device::OpDownload:
        dev->result = download(dev);
        break;
    case Device::OpUpload:
        dev->result = upload(dev);
        break;
    case Device::OpFirmware:
        dev->result = firmware(dev);
        break;
    default:
        // The password operations have no HID form.
        dev->result = Device::ResultProtocolError;
        dev->reason = Device::tr("The device's password cannot be read or written over USB HID.");
        break;
    }
    m_link->close();
    // Any protocol failure gets a general reason unless a step gave its own.
    if (dev->result == Device::ResultProtocolError && dev->reason.isEmpty())
        dev->reason = Device::tr("The device did not take or answer a report.");
    if (dev->cancel) {
        dev->result = Device::ResultCanceled;
        dev->reason.clear();
    }
}

// ---- the calling thread's link ----------------------------------------------------

namespace {

struct ThreadHid
{
    HidLink link;
    // link is declared first, so it exists before protocol binds to it and is destroyed after it.
    HidProtocol protocol{link};
};

ThreadHid &threadHid()
{
    // One per thread, destroyed at thread exit, when ~HidLink closes any handle still open.
    thread_local ThreadHid hid;
    return hid;
}

} // namespace

std::vector<std::string> hidOurDevices()
{
    std::vector<std::string> paths;
    if (threadHid().link.isOpen())
        return paths; // the interfaces are not probed while one of them is in use
    HidBackend *backend = hidBackend();
    const QByteArray wanted = hidTo8Bit(hidManufacturerSetting());
    // Each candidate is opened only to read its manufacturer string and is then closed again.
    // Refused nodes are skipped without a note.
    for (const HidDeviceInfo &info : backend->enumerate(HidVendorId, HidProductId)) {
        if (info.vendorId != HidVendorId || info.productId != HidProductId)
            continue;
        int error = 0;
        HidHandle h = backend->open(info.path, &error);
        if (!h)
            continue;
        if (hidMatches(backend, h, wanted.constData(), nullptr))
            paths.push_back(info.path);
        backend->close(h);
    }
    return paths;
}

bool hidFindDevice(quint16 vendorId, const char *manufacturer, quint16 productId,
                   const char *product, HidHandle *handle)
{
    HidLink &link = threadHid().link;
    const bool found = link.find(vendorId, manufacturer, productId, product);
    *handle = link.handle();
    return found;
}

bool hidOpen() { return threadHid().link.open(); }
void hidClose() { threadHid().link.close(); }
bool hidIsOpen() { return threadHid().link.isOpen(); }
const HidIdentity &hidIdentity() { return threadHid().protocol.identity(); }

int usbhidSetReport(HidHandle handle, unsigned char *report, int length)
{
    // The handle is the caller's. The backend is the one of the thread link's open handle, or else
    // the one installed now.
    return setFeature(threadHid().link.backend(), handle, report, length);
}

int usbhidGetReport(HidHandle handle, int reportId, unsigned char *report, int length)
{
    return getFeature(threadHid().link.backend(), handle, reportId, report, length);
}

bool hidIdentify() { return threadHid().protocol.identify(); }

bool hidReadBlock(unsigned char command, quint32 address, unsigned char *data)
{
    return threadHid().protocol.readBlock(command, address, data);
}

bool hidWriteBlock(unsigned char kind, quint32 address, const unsigned char *data)
{
    return threadHid().protocol.writeBlock(kind, address, data);
}

// Without a prior hidOpen(), the identification fails on the null handle and the result becomes
// ProtocolError. The link is closed afterwards either way.
void hidOperation(Device *dev) { threadHid().protocol.operation(dev); }
