#include "hid.h"
#include "console.h"

#include "crc16.h"
#include "device.h"

#include <QFile>
#include <QSettings>

#include <hidapi.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// ---- hidapi (hidraw) backend -------------------------------------------------

class HidapiBackend final : public HidBackend
{
public:
    std::vector<HidDeviceInfo> enumerate(quint16 vendorId, quint16 productId) override
    {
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

    HidHandle open(const std::string &path, int *error) override
    {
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
};

HidapiBackend hidapiBackend;
HidBackend *backend = &hidapiBackend;

// Process-wide link state.
HidHandle hidHandle = nullptr;
unsigned char report[HidReportSize];
HidIdentity identity;

void consoleLine(const char *text)
{
    consoleOut("%s\n", text);
    fflush(stdout);
}

void putHeader(unsigned char command, quint32 address)
{
    report[0] = 0;
    report[1] = address & 0xFF;
    report[2] = (address >> 8) & 0xFF;
    report[3] = (address >> 16) & 0xFF;
    report[4] = command;
}

quint32 le32(const unsigned char *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

int hidDownload(Device *dev)
{
    const int toRead = identity.configCapacity >= quint32(Device::DataCapacity)
            ? int(Device::DataCapacity) : int(identity.configCapacity);
    dev->dataSize = 0;
    if (toRead == 0)
        return Device::ResultOk;
    for (;;) {
        if (!hidReadBlock(HidCmdRead, quint32(dev->dataSize), dev->data + dev->dataSize))
            return dev->dataSize < toRead ? Device::ResultProtocolError : Device::ResultOk;
        dev->dataSize += HidBlockSize;
        dev->progress = dev->dataSize * 100 / Device::DataCapacity;
        if (dev->dataSize >= toRead)
            return Device::ResultOk;
    }
}

int hidUpload(Device *dev)
{
    const int size = dev->dataSize;
    // Beyond the image buffer there is nothing valid to send.
    dev->reason = dev->uploadRefusal(int(qMin<quint32>(identity.configCapacity, Device::DataCapacity)));
    if (!dev->reason.isEmpty())
        return Device::ResultIncompatible;

    unsigned char block[HidBlockSize];
    for (int offset = 0; offset < size; offset += HidBlockSize) {
        const int n = qMin(int(HidBlockSize), size - offset);
        memset(block, 0xFF, sizeof block);
        memcpy(block, dev->data + offset, size_t(n));
        if (!hidWriteBlock(HidKindConfig, quint32(offset), block))
            return Device::ResultProtocolError;
        dev->progress = int(qint64(offset + n) * 100 / size);
        if (dev->cancel)
            return Device::ResultCanceled;
    }
    return Device::ResultOk;
}

enum { FwHeaderSize = 32, FwOverhead = 34, FwHeaderText = 31 };

QString firmwareHeaderText(const char *header)
{
    return QString::fromLatin1(header, int(strnlen(header, FwHeaderText)));
}

int hidFirmware(Device *dev)
{
    QFile file(dev->firmwareFile);
    if (dev->firmwareFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return Device::ResultFileError;
    const qint64 size = file.size();
    if (size < FwOverhead)
        return Device::ResultFileError;

    if (size - FwOverhead > qint64(identity.firmwareCapacity)) {
        // Too large for the device anyway; still tell a damaged file apart,
        // without holding all of it in memory.
        quint16 crc = 0xFFFF;
        QByteArray chunk;
        qint64 total = 0;
        while (!dev->cancel && !(chunk = file.read(1 << 16)).isEmpty()) {
            crc = crc16(crc, reinterpret_cast<const unsigned char *>(chunk.constData()), int(chunk.size()));
            total += chunk.size();
        }
        if (dev->cancel)
            return Device::ResultCanceled;
        if (total != size || crc != 0)
            return Device::ResultFileError;
        return Device::ResultIncompatible;
    }

    const QByteArray image = file.read(size);
    file.close();
    if (image.size() != size)
        return Device::ResultFileError;
    const auto *bytes = reinterpret_cast<const unsigned char *>(image.constData());
    if (crc16(0xFFFF, bytes, int(image.size())) != 0)
        return Device::ResultFileError;
    if (firmwareHeaderText(image.constData()) != dev->hardwareId)
        return Device::ResultIncompatible;

    const int length = int(size - FwOverhead);
    unsigned char block[HidBlockSize];
    int written = 0;
    for (int offset = 0; offset < length; offset += HidBlockSize) {
        const int n = qMin(int(HidBlockSize), length - offset);
        memset(block, 0xFF, sizeof block);
        memcpy(block, bytes + FwHeaderSize + offset, size_t(n));
        if (!hidWriteBlock(HidKindFirmware, quint32(offset), block))
            break;
        written = offset + n;
        dev->progress = int(qint64(written) * 100 / length);
        if (dev->cancel)
            return Device::ResultCanceled;
    }
    return written == length ? Device::ResultOk : Device::ResultProtocolError;
}

} // namespace

HidBackend *hidSetBackend(HidBackend *newBackend)
{
    HidBackend *old = backend;
    backend = newBackend ? newBackend : &hidapiBackend;
    return old;
}

HidBackend *hidDefaultBackend()
{
    return &hidapiBackend;
}

const HidIdentity &hidIdentity()
{
    return identity;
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
    while (n < 15 && field[n] >= 0x21 && field[n] <= 0x7E)
        ++n;
    return QString::fromLatin1(reinterpret_cast<const char *>(field), n);
}

QString hidManufacturerSetting()
{
    QSettings settings("Korvana", "Device-Configurator");
    return settings.value(HID_MANUFACTURER_KEY, QString(HID_MANUFACTURER_DEFAULT)).toString();
}

// True when the open interface carries the wanted strings (null: any).
static bool hidMatches(HidHandle h, const char *manufacturer, const char *product)
{
    QString text;
    if (manufacturer && (!backend->manufacturer(h, &text) || hidTo8Bit(text) != QByteArray(manufacturer)))
        return false;
    if (product && (!backend->product(h, &text) || hidTo8Bit(text) != QByteArray(product)))
        return false;
    return true;
}

bool hidFindDevice(quint16 vendorId, const char *manufacturer, quint16 productId,
                   const char *product, HidHandle *handle, QString *denied)
{
    *handle = nullptr;
    // Devices other than ours may share these ids, so a node we may not open
    // is only worth mentioning when nothing else matched.
    std::string deniedPath;
    for (const HidDeviceInfo &info : backend->enumerate(vendorId, productId)) {
        if (info.vendorId != vendorId || info.productId != productId)
            continue;
        int error = 0;
        HidHandle h = backend->open(info.path, &error);
        if (!h) {
            if ((error == EACCES || error == EPERM) && deniedPath.empty())
                deniedPath = info.path;
            continue;
        }
        if (!hidMatches(h, manufacturer, product)) {
            backend->close(h);
            continue;
        }
        *handle = h;
        return true;
    }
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

std::vector<std::string> hidOurDevices()
{
    std::vector<std::string> paths;
    if (hidHandle)
        return paths; // the interfaces are not probed while one of them is in use
    const QByteArray wanted = hidTo8Bit(hidManufacturerSetting());
    for (const HidDeviceInfo &info : backend->enumerate(HidVendorId, HidProductId)) {
        if (info.vendorId != HidVendorId || info.productId != HidProductId)
            continue;
        int error = 0;
        HidHandle h = backend->open(info.path, &error);
        if (!h)
            continue;
        if (hidMatches(h, wanted.constData(), nullptr))
            paths.push_back(info.path);
        backend->close(h);
    }
    return paths;
}

bool hidOpen(QString *denied)
{
    hidClose();
    const QByteArray wanted = hidTo8Bit(hidManufacturerSetting());
    HidHandle h = nullptr;
    if (!hidFindDevice(HidVendorId, wanted.constData(), HidProductId, nullptr, &h, denied)) {
        consoleLine("Can't open USB device");
        hidHandle = nullptr;
        return false;
    }
    hidHandle = h;
    return true;
}

void hidClose()
{
    if (hidHandle) {
        backend->close(hidHandle);
        hidHandle = nullptr;
    }
}

bool hidIsOpen()
{
    return hidHandle != nullptr;
}

int usbhidSetReport(HidHandle handle, unsigned char *data, int length)
{
    if (!handle)
        return 2;
    return backend->sendFeature(handle, data, length) == length ? 0 : 2;
}

int usbhidGetReport(HidHandle handle, int reportId, unsigned char *data, int length)
{
    if (!handle)
        return 2;
    data[0] = static_cast<unsigned char>(reportId);
    // A shorter answer would leave bytes of the previous report in the
    // buffer, to be taken as device data.
    return backend->getFeature(handle, data, length) == length ? 0 : 2;
}

static bool exchange(unsigned char command, quint32 address)
{
    memset(report, 0, sizeof report);
    putHeader(command, address);
    if (usbhidSetReport(hidHandle, report, HidReportSize) != 0) {
        consoleLine("\nusbhidSetReport failed");
        return false;
    }
    if (usbhidGetReport(hidHandle, 0, report, HidReportSize) != 0) {
        consoleLine("\nusbhidGetReport failed");
        return false;
    }
    return true;
}

bool hidIdentify()
{
    identity = HidIdentity();
    if (!exchange(HidCmdIdentify, 0))
        return false;
    const unsigned char *d = report + 5;
    identity.softwareId = hidIdText(d);
    identity.hardwareId = hidIdText(d + 16);
    identity.configCapacity = le32(d + 32);
    identity.firmwareCapacity = le32(d + 36);
    return true;
}

bool hidReadBlock(unsigned char command, quint32 address, unsigned char *data)
{
    if (!exchange(command, address))
        return false;
    memcpy(data, report + 5, HidBlockSize);
    return true;
}

bool hidWriteBlock(unsigned char kind, quint32 address, const unsigned char *data)
{
    putHeader(static_cast<unsigned char>(HidCmdWrite + kind), address);
    memcpy(report + 5, data, HidBlockSize);
    if (usbhidSetReport(hidHandle, report, HidReportSize) != 0) {
        consoleLine("\nusbhidSetReport failed");
        return false;
    }
    return true;
}

void hidOperation(Device *dev)
{
    if (!hidIdentify()) {
        dev->result = Device::ResultProtocolError;
        dev->reason = Device::tr("The device did not answer the identification request.");
        hidClose();
        return;
    }
    dev->hardwareId = identity.hardwareId;
    dev->softwareId = identity.softwareId;

    switch (dev->op) {
    case Device::OpIdentify:
        dev->result = Device::ResultOk;
        break;
    case Device::OpDownload:
        dev->result = hidDownload(dev);
        break;
    case Device::OpUpload:
        dev->result = hidUpload(dev);
        break;
    case Device::OpFirmware:
        dev->result = hidFirmware(dev);
        break;
    default:
        // The password operations have no HID form.
        dev->result = Device::ResultProtocolError;
        dev->reason = Device::tr("The device's password cannot be read or written over USB HID.");
        break;
    }
    hidClose();
    if (dev->result == Device::ResultProtocolError && dev->reason.isEmpty())
        dev->reason = Device::tr("The device did not take or answer a report.");
    if (dev->cancel) {
        dev->result = Device::ResultCanceled;
        dev->reason.clear();
    }
}
