/*
 * Simulates the HID device behind the backend interface. HidSimBackend keeps the simulated
 * devices, hands out a device's own pointer as the handle on open, and routes feature reports to
 * that device's setReport and getReport. A set report is checked, numbered, logged and answered
 * into a one-report buffer. Only identification and read requests leave an answer, which the next
 * get report may collect once. Request numbers restart at each open, so the fault settings count
 * from that session's identification.
 */
#include "hidsim.h"

#include <cerrno>
#include <cstring>

HidSimDevice::HidSimDevice()
{
    setIds("SIM-FORMAT", "SIM-HW");
}

void HidSimDevice::setIds(const QByteArray &softwareId, const QByteArray &hardwareId)
{
    // Cut to 16 bytes, then pad with NULs, so identification can always copy exactly 16 bytes per
    // field; "SIM-FORMAT" (10 bytes) gets 6 zero bytes.
    softwareIdField = softwareId.left(16).leftJustified(16, '\0');
    hardwareIdField = hardwareId.left(16).leftJustified(16, '\0');
}

int HidSimDevice::count(unsigned char command) const
{
    int n = 0;
    for (const Request &r : requests)
        n += r.command == command;
    return n;
}

void HidSimDevice::opened()
{
    ++opens;
    // A new session starts request numbering at 0 and drops any answer left from the previous one.
    nextRequest = 0;
    answerPending = false;
}

int HidSimDevice::setReport(const unsigned char *data, int length)
{
    // Only a full-size report with report ID 0 is accepted; anything else counts in badReports and
    // takes no request number.
    if (length != HidReportSize || data[0] != 0) {
        ++badReports;
        return -1;
    }
    // The number is used up before the failSetAt check, so an injected failure still advances the
    // count for later faults.
    const int request = nextRequest++;
    // A new set report discards any answer that was never collected.
    answerPending = false;
    if (request == failSetAt)
        return -1;

    // The address is 24-bit little-endian in bytes 1 to 3; bytes 00 02 01 give 0x010200.
    const quint32 address = quint32(data[1]) | quint32(data[2]) << 8 | quint32(data[3]) << 16;
    const unsigned char command = data[4];
    requests.append(Request{command, address});
    if (onRequest)
        onRequest(request);

    memset(answer, 0, sizeof answer);
    // The answer echoes the address and command bytes; its payload starts at byte 5.
    memcpy(answer + 1, data + 1, 4);
    unsigned char *out = answer + 5;
    switch (command) {
    case HidCmdIdentify:
        memcpy(out, softwareIdField.constData(), 16);
        memcpy(out + 16, hardwareIdField.constData(), 16);
        for (int i = 0; i < 4; ++i) {
            // Both capacities follow the two 16-byte ID fields, each as a little-endian 32-bit
            // value.
            out[32 + i] = (configCapacity >> (8 * i)) & 0xFF;
            out[36 + i] = (firmwareCapacity >> (8 * i)) & 0xFF;
        }
        answerPending = true;
        break;
    case HidCmdRead:
        for (int i = 0; i < HidBlockSize; ++i) {
            const qint64 at = qint64(address) + i;
            // Bytes past the end of config read as 0xFF.
            out[i] = at < config.size() ? static_cast<unsigned char>(config[at]) : 0xFF;
        }
        answerPending = true;
        break;
    case HidCmdWrite + HidKindConfig:
    case HidCmdWrite + HidKindFirmware: {
        QByteArray &target = command == HidCmdWrite + HidKindConfig ? config : firmware;
        // Grows the target so the whole block fits; any bytes added, gaps included, are 0xFF.
        if (target.size() < qint64(address) + HidBlockSize)
            target.resize(qint64(address) + HidBlockSize, char(0xFF));
        memcpy(target.data() + address, data + 5, HidBlockSize);
        break;
    }
    // An unknown command has already been logged in requests, but it also counts as a bad report
    // and is not answered.
    default:
        ++badReports;
        return -1;
    }
    return length;
}

int HidSimDevice::getReport(unsigned char *data, int length)
{
    // The answer belongs to the latest set report, so its number selects the getReport faults.
    const int request = nextRequest - 1;
    if (length != HidReportSize || data[0] != 0 || !answerPending) {
        ++badReports;
        return -1;
    }
    // Each answer can be collected only once; a second get report is refused as bad.
    answerPending = false;
    if (request == failGetAt)
        return -1;
    // At shortGetAt only the first shortGetLength bytes are returned (40 by default), but never
    // more than length.
    const int n = request == shortGetAt ? qMin(shortGetLength, length) : length;
    memcpy(data, answer, size_t(n));
    return n;
}

HidSimDevice *HidSimBackend::addDevice()
{
    devices.push_back(std::make_unique<HidSimDevice>());
    HidSimDevice *d = devices.back().get();
    // The path comes from the list index, so the first device is /dev/hidraw-sim0.
    d->path = "/dev/hidraw-sim" + std::to_string(devices.size() - 1);
    return d;
}

std::vector<HidDeviceInfo> HidSimBackend::enumerate(quint16, quint16)
{
    // Every interface, as the platform lists them: the caller does the matching.
    std::vector<HidDeviceInfo> list;
    for (const auto &d : devices)
        list.push_back(HidDeviceInfo{d->path, d->vendorId, d->productId});
    return list;
}

HidHandle HidSimBackend::open(const std::string &path, int *error)
{
    for (const auto &d : devices) {
        if (d->path != path)
            continue;
        if (d->openError) {
            *error = d->openError;
            return nullptr;
        }
        *error = 0;
        d->opened();
        return d.get();
    }
    *error = ENOENT;
    return nullptr;
}

bool HidSimBackend::manufacturer(HidHandle handle, QString *text)
{
    *text = static_cast<HidSimDevice *>(handle)->manufacturer;
    return true;
}

bool HidSimBackend::product(HidHandle handle, QString *text)
{
    *text = static_cast<HidSimDevice *>(handle)->product;
    return true;
}

int HidSimBackend::sendFeature(HidHandle handle, const unsigned char *data, int length)
{
    return static_cast<HidSimDevice *>(handle)->setReport(data, length);
}

int HidSimBackend::getFeature(HidHandle handle, unsigned char *data, int length)
{
    return static_cast<HidSimDevice *>(handle)->getReport(data, length);
}

void HidSimBackend::close(HidHandle handle)
{
    // Closing only counts; isOpen compares opens with closes.
    ++static_cast<HidSimDevice *>(handle)->closes;
}
