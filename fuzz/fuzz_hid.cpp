// The HID link's reading side: the reports a device returns come from the
// fuzzer. The first one read back is the identification (Software ID,
// Hardware ID, capacities); the operation that follows reads further reports
// for the configuration blocks.
//
// Input: an operation byte (modulo 4: identification, download, upload,
// firmware update), a parameter byte, then the reports: each read takes the
// next 69 bytes; a shorter rest is a short report (a failure), and once the
// input is used up every report fails.
#include "device.h"
#include "devsim.h"
#include "fuzzcommon.h"
#include "hid.h"

#include "crc16.h"

#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

class ScriptBackend final : public HidBackend
{
public:
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool open_ = false;
    int writes = 0;
    QByteArray sent;   // data of the write reports, in order
    QByteArray read;   // data of the reports read back, in order
    bool addressesInOrder = true;
    unsigned char writeCommand = 0;

    std::vector<HidDeviceInfo> enumerate(quint16 vendorId, quint16 productId) override
    {
        HidDeviceInfo info;
        info.path = "fuzz";
        info.vendorId = vendorId;
        info.productId = productId;
        return { info };
    }

    HidHandle open(const std::string &, int *error) override
    {
        *error = 0;
        FUZZ_CHECK(!open_);
        open_ = true;
        return this;
    }

    bool manufacturer(HidHandle handle, QString *text) override
    {
        FUZZ_CHECK(handle == this);
        *text = QStringLiteral(HID_MANUFACTURER_DEFAULT);
        return true;
    }

    bool product(HidHandle, QString *text) override
    {
        *text = QStringLiteral("Korvana HID");
        return true;
    }

    int sendFeature(HidHandle handle, const unsigned char *report, int length) override
    {
        FUZZ_CHECK(handle == this && open_);
        FUZZ_CHECK(length == HidReportSize && report[0] == 0);
        if (report[4] & 0x80) {
            // Blocks go out in order, each at the offset of its data.
            const quint32 address = quint32(report[1]) | quint32(report[2]) << 8 | quint32(report[3]) << 16;
            if (address != quint32(sent.size()) || (writes > 0 && report[4] != writeCommand))
                addressesInOrder = false;
            writeCommand = report[4];
            sent.append(reinterpret_cast<const char *>(report + 5), HidBlockSize);
            ++writes;
        }
        return length;
    }

    int getFeature(HidHandle handle, unsigned char *report, int length) override
    {
        FUZZ_CHECK(handle == this && open_);
        FUZZ_CHECK(length == HidReportSize);
        if (pos >= size)
            return -1;
        const int n = int(qMin<size_t>(size_t(length), size - pos));
        std::memcpy(report, data + pos, size_t(n));
        pos += size_t(n);
        if (n == length)
            read.append(reinterpret_cast<const char *>(report + 5), HidBlockSize);
        return n;
    }

    void close(HidHandle handle) override
    {
        FUZZ_CHECK(handle == this && open_);
        open_ = false;
    }
};

ScriptBackend *backend = nullptr;
QString firmwareFiles[3];
QByteArray firmwareImage;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetup();
    backend = new ScriptBackend;
    hidSetBackend(backend);

    // Firmware for the hardware "FZ-HW": 300 bytes of image, none, damaged.
    const QString dir = fuzzScratchDir();
    QByteArray image(300, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 5);
    firmwareImage = image;
    firmwareFiles[0] = dir + QStringLiteral("/good.fw");
    fuzzWriteFile(firmwareFiles[0], makeFirmwareFile("FZ-HW", image));
    firmwareFiles[1] = dir + QStringLiteral("/empty.fw");
    fuzzWriteFile(firmwareFiles[1], makeFirmwareFile("FZ-HW", QByteArray()));
    QByteArray bad = makeFirmwareFile("FZ-HW", image);
    bad[33] = char(bad[33] ^ 0x40);
    firmwareFiles[2] = dir + QStringLiteral("/bad.fw");
    fuzzWriteFile(firmwareFiles[2], bad);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static const char ops[4] = { Device::OpIdentify, Device::OpDownload, Device::OpUpload, Device::OpFirmware };
    const int param = data[1];

    Device dev;
    dev.op = ops[data[0] % 4];
    dev.uploadId = QStringLiteral("FZ-SW");
    dev.firmwareFile = firmwareFiles[param % 3];
    if (dev.op == Device::OpUpload) {
        dev.dataSize = (param * 67) % (Device::DataCapacity + 1);
        for (int i = 0; i < dev.dataSize; ++i)
            dev.data[i] = static_cast<unsigned char>(i * 3);
    }

    backend->data = data + 2;
    backend->size = size - 2;
    backend->pos = 0;
    backend->writes = 0;
    backend->sent.clear();
    backend->read.clear();
    backend->addressesInOrder = true;

    FUZZ_CHECK(hidOpen());
    hidOperation(&dev);
    FUZZ_CHECK(!hidIsOpen() && !backend->open_);

    // The identification yields printable IDs of at most 15 characters.
    for (const QString &id : { dev.softwareId, dev.hardwareId }) {
        FUZZ_CHECK(id.size() <= 15);
        for (const QChar c : id)
            FUZZ_CHECK(c.unicode() >= 0x21 && c.unicode() <= 0x7E);
    }
    // What went over the link is what the operation says: a download keeps
    // the data of the blocks read (the first report read is the
    // identification); an upload or a firmware update sends its bytes in
    // order, the last block padded with 0xFF.
    FUZZ_CHECK(backend->addressesInOrder);
    if (dev.op == Device::OpDownload && dev.result == Device::ResultOk) {
        const QByteArray blocks = backend->read.mid(HidBlockSize);
        FUZZ_CHECK(blocks.size() == dev.dataSize);
        FUZZ_CHECK(std::memcmp(blocks.constData(), dev.data, size_t(dev.dataSize)) == 0);
    }
    auto checkSent = [](const QByteArray &expected, unsigned char command) {
        FUZZ_CHECK(backend->sent.size() == (expected.size() + HidBlockSize - 1) / HidBlockSize * HidBlockSize);
        FUZZ_CHECK(backend->sent.left(expected.size()) == expected);
        FUZZ_CHECK(backend->sent.mid(expected.size()) == QByteArray(backend->sent.size() - expected.size(), char(0xFF)));
        FUZZ_CHECK(backend->writes == 0 || backend->writeCommand == command);
    };
    if (dev.op == Device::OpUpload && dev.result == Device::ResultOk)
        checkSent(QByteArray(reinterpret_cast<const char *>(dev.data), dev.dataSize), HidCmdWrite + HidKindConfig);
    if (dev.op == Device::OpFirmware && dev.result == Device::ResultOk)
        checkSent(param % 3 == 0 ? firmwareImage : QByteArray(), HidCmdWrite + HidKindFirmware);
    if (dev.op == Device::OpIdentify || dev.op == Device::OpDownload)
        FUZZ_CHECK(backend->writes == 0);

    const HidIdentity &identity = hidIdentity();
    FUZZ_CHECK(identity.softwareId.size() <= 15 && identity.hardwareId.size() <= 15);
    FUZZ_CHECK(dev.dataSize >= 0 && dev.dataSize <= Device::DataCapacity);
    if (fuzzVerbose())
        std::printf("op %c result %d progress %d size %d hw '%s' sw '%s'\n", dev.op, dev.result,
                    dev.progress.load(), dev.dataSize, qPrintable(dev.hardwareId), qPrintable(dev.softwareId));
    FUZZ_CHECK(dev.progress >= 0 && dev.progress <= 100);
    FUZZ_CHECK(dev.result >= Device::ResultOk && dev.result <= Device::ResultIncompatible);
    return 0;
}
