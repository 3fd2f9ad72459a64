// The receiving side of the serial protocol: whatever a device (or line
// noise) sends is fed through a stand-in transport with its own clock, so
// that time-outs pass without real waiting.
//
// Input: an operation byte, a parameter byte, then the device's side of the
// line. In it 0xFE is an escape:
//   FE 00      the byte FE itself
//   FE FF      the user presses Cancel (Device::cancel is set)
//   FE k       the line stays silent for k * 25 ms
// Everything else arrives as soon as the host reads. When the script is
// used up the line is gone (the converter was unplugged), which ends every
// loop of the protocol.
//
// Operation (byte 0 modulo 9): 0 readTextAnswer("I"), 1 receiveBlock,
// 2 identification, 3 download, 4 upload, 5 firmware update, 6 password
// download, 7 password upload, 8 sendBlock then waitNak.
#include "device.h"
#include "devsim.h"
#include "fuzzcommon.h"
#include "protocol.h"
#include "serial.h"

#include "crc16.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <deque>

namespace {

struct Event {
    enum Kind { Bytes, Silence, Cancel } kind;
    QByteArray bytes;
    int ms = 0;
};

class ScriptTransport final : public SerialTransport
{
public:
    std::deque<Event> events;
    qsizetype offset = 0; // into the first event's bytes
    Device *device = nullptr;
    bool lost = false;
    int clock = 0;
    qint64 written = 0;
    QByteArray output;   // what the host wrote, up to a bound

    void load(const uint8_t *data, size_t size)
    {
        events.clear();
        offset = 0;
        lost = false;
        clock = 0;
        written = 0;
        output.clear();
        QByteArray pending;
        auto flushBytes = [&] {
            if (!pending.isEmpty()) {
                events.push_back(Event{Event::Bytes, pending, 0});
                pending.clear();
            }
        };
        for (size_t i = 0; i < size; ++i) {
            if (data[i] != 0xFE) {
                pending.append(char(data[i]));
                continue;
            }
            if (++i >= size)
                break;
            if (data[i] == 0x00) {
                pending.append(char(0xFE));
            } else if (data[i] == 0xFF) {
                flushBytes();
                events.push_back(Event{Event::Cancel, QByteArray(), 0});
            } else {
                flushBytes();
                events.push_back(Event{Event::Silence, QByteArray(), data[i] * 25});
            }
        }
        flushBytes();
    }

    int read(void *buffer, int maxLength, int timeoutMs) override
    {
        int waited = 0;
        for (;;) {
            if (lost)
                return -1;
            if (events.empty()) {
                lost = true;
                return -1;
            }
            Event &e = events.front();
            if (e.kind == Event::Cancel) {
                if (device)
                    device->cancel = true;
                events.pop_front();
                continue;
            }
            if (e.kind == Event::Silence) {
                const int budget = qMax(0, timeoutMs - waited);
                if (e.ms > budget) {
                    e.ms -= budget;
                    clock += budget;
                    return 0;
                }
                clock += e.ms;
                waited += e.ms;
                events.pop_front();
                continue;
            }
            const int n = int(qMin<qsizetype>(maxLength, e.bytes.size() - offset));
            std::memcpy(buffer, e.bytes.constData() + offset, size_t(n));
            offset += n;
            if (offset >= e.bytes.size()) {
                events.pop_front();
                offset = 0;
            }
            return n;
        }
    }

    int write(const void *bytes, int length) override
    {
        if (lost)
            return -1;
        written += length;
        if (output.size() < 1024 * 1024)
            output.append(static_cast<const char *>(bytes), length);
        // A well-behaved host writes a bounded amount for a bounded input.
        FUZZ_CHECK(written < 64 * 1024 * 1024);
        return length;
    }

    bool linkLost() override { return lost; }
    int now() override { return clock; }
    void sleep(int ms) override { clock += ms; }
};

ScriptTransport *transport = nullptr;
QString firmwareFiles[5];
QByteArray firmwareImage;

// The bytes a sender puts on the line for `data`: one frame per 128 bytes
// (SOH, number, its complement, the data padded with 0xFF, the checksum),
// numbered from 1, then EOT.
QByteArray framed(const QByteArray &data)
{
    QByteArray out;
    unsigned char number = 1;
    for (qsizetype offset = 0; offset < data.size(); offset += 128, ++number) {
        QByteArray block = data.mid(offset, 128);
        block.append(QByteArray(128 - block.size(), char(0xFF)));
        unsigned sum = 0;
        for (const char c : block)
            sum += static_cast<unsigned char>(c);
        out.append(char(SOH));
        out.append(char(number));
        out.append(char(255 - number));
        out.append(block);
        out.append(char(sum & 0xFF));
    }
    out.append(char(EOT));
    return out;
}

// A successful transfer wrote its command (again after each silent wait),
// preceded by `before`, then exactly the frames of the data.
void checkTransfer(const QByteArray &before, char command, const QByteArray &data)
{
    QByteArray out = transport->output;
    FUZZ_CHECK(out.startsWith(before));
    out.remove(0, before.size());
    FUZZ_CHECK(out.startsWith(command));
    while (out.startsWith(command))
        out.remove(0, 1);
    FUZZ_CHECK(out == framed(data));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzSetup();
    transport = new ScriptTransport;
    serialSetTransport(transport);

    // Firmware files for the hardware "FZ-HW": sound with three blocks, sound
    // and empty (34 bytes), a damaged CRC, too short for a header, missing.
    const QString dir = fuzzScratchDir();
    QByteArray image(300, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);
    firmwareImage = image;
    firmwareFiles[0] = dir + QStringLiteral("/good.fw");
    fuzzWriteFile(firmwareFiles[0], makeFirmwareFile("FZ-HW", image));
    firmwareFiles[1] = dir + QStringLiteral("/empty.fw");
    fuzzWriteFile(firmwareFiles[1], makeFirmwareFile("FZ-HW", QByteArray()));
    QByteArray bad = makeFirmwareFile("FZ-HW", image);
    bad[40] = char(bad[40] ^ 1);
    firmwareFiles[2] = dir + QStringLiteral("/bad.fw");
    fuzzWriteFile(firmwareFiles[2], bad);
    firmwareFiles[3] = dir + QStringLiteral("/short.fw");
    fuzzWriteFile(firmwareFiles[3], QByteArray("FZ-HW"));
    firmwareFiles[4] = dir + QStringLiteral("/missing.fw");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int op = data[0] % 9;
    const int param = data[1];

    Device dev;
    const CancelFlag never{false};
    transport->device = &dev;
    transport->load(data + 2, size - 2);
    setBlockNumber(1);

    switch (op) {
    case 0: {
        QString text;
        const TextOutcome outcome = readTextAnswer(Device::OpIdentify, dev.cancel, &text);
        if (outcome == TextOutcome::Complete) {
            FUZZ_CHECK(!text.isEmpty() && text.size() <= 255);
            FUZZ_CHECK(!text.contains(QChar(STX)) && !text.contains(QChar(ETX)));
        }
        break;
    }
    case 1: {
        const int before = blockNumber();
        const int status = receiveBlock(1000, (param & 1) ? dev.cancel : never);
        FUZZ_CHECK(status == BlockOk || status == BlockEot || status == BlockCanceledByDevice
                   || status == BlockOutOfSequence || status == BlockTimeout
                   || ((param & 1) && status == BlockCancelRequested));
        FUZZ_CHECK(status == BlockOk ? blockNumber() == ((before + 1) & 0xFF) : blockNumber() == before);
        break;
    }
    case 2:
        dev.result = serialIdentify(&dev);
        FUZZ_CHECK(dev.result == Device::ResultOk || dev.result == Device::ResultProtocolError
                   || dev.result == Device::ResultCanceled);
        break;
    case 3:
        dev.result = serialDownload(&dev);
        FUZZ_CHECK(dev.dataSize >= 0 && dev.dataSize <= Device::DataCapacity && dev.dataSize % 128 == 0);
        break;
    case 4:
        dev.uploadId = QStringLiteral("FZ-SW");
        dev.dataSize = (param * 131) % (Device::DataCapacity + 1);
        for (int i = 0; i < dev.dataSize; ++i)
            dev.data[i] = static_cast<unsigned char>(i);
        dev.result = serialUpload(&dev);
        if (dev.result == Device::ResultOk)
            checkTransfer("I", 'W', QByteArray(reinterpret_cast<const char *>(dev.data), dev.dataSize));
        break;
    case 5:
        dev.firmwareFile = firmwareFiles[param % 5];
        dev.result = serialFirmware(&dev);
        if (dev.result == Device::ResultOk) {
            FUZZ_CHECK(param % 5 <= 1);
            checkTransfer("I", 'P', param % 5 == 0 ? firmwareImage : QByteArray());
        }
        break;
    case 6:
        dev.result = serialPasswordDownload(&dev);
        if (dev.result == Device::ResultOk)
            FUZZ_CHECK(!dev.password.isEmpty() && dev.password.size() <= 255);
        break;
    case 7:
        dev.password = QStringLiteral("0123456789abcdef");
        dev.result = serialPasswordUpload(&dev);
        if (dev.result == Device::ResultOk)
            checkTransfer(QByteArray(), 'K', QByteArray("0123456789abcdef"));
        break;
    case 8:
        std::memset(blockData(), param, 128);
        dev.result = sendBlock((param & 2) ? dev.cancel : never);
        waitNak(2000, (param & 1) ? dev.cancel : never);
        break;
    }
    if (fuzzVerbose())
        std::printf("op %d result %d progress %d size %d hw '%s' sw '%s'\n", op, dev.result,
                    dev.progress.load(), dev.dataSize, qPrintable(dev.hardwareId), qPrintable(dev.softwareId));
    FUZZ_CHECK(dev.progress >= 0 && dev.progress <= 100);
    transport->device = nullptr;
    return 0;
}
