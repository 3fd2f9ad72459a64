#include "protocol.h"

#include "crc16.h"
#include "device.h"
#include "serial.h"

#include <QFile>

#include <cstring>

namespace {

// Results of readByte besides a byte value.
const int NoByte = -1;
const int LinkLost = -2;
const int Canceled = -3;

// The longest single read of a wait: how late a cancel request is seen
// while the device stays silent.
const int CancelPollMs = 20;

// A flush drains at most this long: a device that never stops sending is
// then left to the command's own time-outs.
const int FlushLimitMs = 1000;

unsigned char checksum(const unsigned char *data)
{
    unsigned sum = 0;
    for (int i = 0; i < 128; ++i)
        sum += data[i];
    return static_cast<unsigned char>(sum);
}

// A failure whose result code alone would not tell the user what happened.
int failWith(Device *dev, int result, const QString &reason)
{
    dev->reason = reason;
    return result;
}

QString linkLostText()
{
    return Device::tr("The connection to the device was lost.");
}

// Why a block was not sent or received.
QString blockFailureText(int status, bool linkLost)
{
    switch (status) {
    case BlockCanceledByDevice:
        return Device::tr("The device canceled the transfer.");
    case BlockOutOfSequence:
        return Device::tr("The device sent a block out of sequence.");
    case BlockNak:
        return Device::tr("The device refused a block.");
    default:
        return linkLost ? linkLostText() : Device::tr("The device stopped answering during the transfer.");
    }
}

// The device gave no complete text answer to a request.
int noAnswer(Device *dev, const QString &request, bool linkLost)
{
    return failWith(dev, Device::ResultProtocolError, linkLost ? linkLostText() : request);
}

} // namespace

// Reads one byte, waiting up to timeoutMs for it.
int SerialProtocol::readByte(int timeoutMs)
{
    unsigned char c;
    const int n = m_link->read(&c, 1, timeoutMs);
    if (n > 0)
        return c;
    return n < 0 ? LinkLost : NoByte;
}

// Waits until the deadline for one byte, or Canceled. Reading with the time
// left instead of a string of 1 ms reads behaves the same (a read returns as
// soon as a byte arrives) without waking every millisecond. The cancel
// request is looked at before every read, not only after a silent one.
int SerialProtocol::readByteUntilDeadline(const CancelFlag &cancel)
{
    for (;;) {
        if (cancelRequested(cancel))
            return Canceled;
        const int left = m_link->msLeft();
        if (left <= 0)
            return NoByte;
        const int c = readByte(qMin(left, CancelPollMs));
        if (c != NoByte)
            return c;
    }
}

// Reads `length` bytes until the deadline; returns the count read, or
// LinkLost or Canceled.
int SerialProtocol::readUntilDeadline(unsigned char *buffer, int length, const CancelFlag &cancel)
{
    int got = 0;
    while (got < length && m_link->msLeft() > 0) {
        if (cancelRequested(cancel))
            return Canceled;
        const int n = m_link->read(buffer + got, length - got, qMin(m_link->msLeft(), CancelPollMs));
        if (n < 0)
            return LinkLost;
        got += n;
    }
    return got;
}

void SerialProtocol::writeByte(unsigned char c)
{
    m_link->writeAll(&c, 1);
}

// The host gives up a block transfer that has begun: CAN tells the device.
int SerialProtocol::abandonTransfer()
{
    sendCan();
    return Device::ResultCanceled;
}

// Sends `size` bytes as blocks, the last one padded with 0xFF, with progress
// and cancel between blocks. Returns 0, 4 or 5.
int SerialProtocol::sendData(Device *dev, const unsigned char *bytes, qint64 size)
{
    qint64 sent = 0;
    for (qint64 offset = 0; offset < size; offset += 128) {
        const int n = int(qMin<qint64>(128, size - offset));
        unsigned char *data = blockData();
        std::memcpy(data, bytes + offset, size_t(n));
        std::memset(data + n, 0xFF, size_t(128 - n));
        const int status = sendBlock(dev->cancel);
        if (status == BlockCancelRequested)
            return abandonTransfer();
        if (status != BlockOk)
            return failWith(dev, Device::ResultProtocolError, blockFailureText(status, m_link->linkLost()));
        sent += n;
        dev->progress = int(sent * 100 / size);
        if (cancelRequested(dev->cancel))
            return abandonTransfer();
    }
    return Device::ResultOk;
}

// Writes the command until the device answers NAK (ready to receive).
// Returns 0 when it did, 5 on cancel, 4 when the link is gone.
int SerialProtocol::startTransfer(Device *dev, char command)
{
    for (;;) {
        if (cancelRequested(dev->cancel))
            return Device::ResultCanceled;
        writeByte(static_cast<unsigned char>(command));
        if (waitNak(2000, dev->cancel))
            return Device::ResultOk;
        if (m_link->linkLost())
            return failWith(dev, Device::ResultProtocolError, linkLostText());
    }
}

void SerialProtocol::flush(const CancelFlag &cancel)
{
    m_link->sleep(100);
    unsigned char buffer[128];
    const int start = m_link->now();
    while (!cancelRequested(cancel) && m_link->now() - start < FlushLimitMs
           && m_link->read(buffer, sizeof buffer, 0) > 0) {
    }
}

TextOutcome SerialProtocol::readTextAnswer(char command, const CancelFlag &cancel, QString *text)
{
    flush(cancel);
    if (cancelRequested(cancel))
        return TextOutcome::Canceled;
    writeByte(static_cast<unsigned char>(command));
    m_link->setDeadline(1000);
    QByteArray bytes;
    bool collecting = false;
    bool complete = false;
    // The deadline and the cancel request are checked on every byte, so a
    // device that streams without ever sending ETX cannot hold the worker.
    while (!complete && m_link->msLeft() > 0) {
        if (cancelRequested(cancel))
            return TextOutcome::Canceled;
        const int c = readByte(qMin(100, qMax(1, m_link->msLeft())));
        if (c == LinkLost)
            break;
        if (c == NoByte)
            continue;
        if (c == STX) {
            bytes.clear();
            collecting = true;
        } else if (c == ETX) {
            if (collecting && !bytes.isEmpty())
                complete = true;
        } else if (collecting && bytes.size() < 255) {
            bytes.append(char(c));
        }
    }
    if (!complete)
        return TextOutcome::Timeout;
    if (cancelRequested(cancel))
        return TextOutcome::Canceled;
    *text = QString::fromLatin1(bytes);
    return TextOutcome::Complete;
}

int SerialProtocol::sendBlock(const CancelFlag &cancel)
{
    m_block[0] = m_blockNumber;
    m_block[1] = static_cast<unsigned char>(255 - m_blockNumber);
    m_block[130] = checksum(m_block + 2);
    // One write for the whole frame: the bytes on the line are the same as
    // SOH followed by the rest, at one system call less per block.
    unsigned char frame[132];
    frame[0] = SOH;
    std::memcpy(frame + 1, m_block, sizeof m_block);
    m_link->writeAll(frame, sizeof frame);

    m_link->setDeadline(3000);
    for (;;) {
        const int c = readByteUntilDeadline(cancel);
        if (c == Canceled)
            return BlockCancelRequested;
        if (c == NoByte || c == LinkLost)
            return BlockTimeout;
        if (c == NAK)
            return BlockNak;
        if (c == ACK) {
            ++m_blockNumber;
            return BlockOk;
        }
        if (c == CAN)
            return BlockCanceledByDevice;
    }
}

bool SerialProtocol::waitNak(int timeoutMs, const CancelFlag &cancel)
{
    m_link->setDeadline(timeoutMs);
    for (;;) {
        const int c = readByteUntilDeadline(cancel);
        if (c == NoByte || c == LinkLost || c == Canceled)
            return false;
        if (c == NAK)
            return true;
    }
}

int SerialProtocol::receiveBlock(int timeoutMs, const CancelFlag &cancel, CancelPoint point)
{
    static const CancelFlag never(false);
    const CancelFlag &readCancel = point == CancelPoint::AnyRead ? cancel : never;
    // With FailedAttempt, a cancel ends the receive at the first attempt
    // that brought no good block: silence or noise costs one read time-out.
    auto failedAttemptCancels = [&]() { return point == CancelPoint::FailedAttempt && cancelRequested(cancel); };
    int attemptsLeft = 8;
    for (;;) {
        m_link->setDeadline(timeoutMs);
        const int c = readByteUntilDeadline(readCancel);
        if (c == Canceled)
            return BlockCancelRequested;
        if (c == LinkLost)
            return BlockTimeout;
        if (c == NoByte) {
            if (failedAttemptCancels())
                return BlockCancelRequested;
            sendNak();
        } else if (c == SOH) {
            m_link->setDeadline(1000);
            const int got = readUntilDeadline(m_block, int(sizeof m_block), readCancel);
            if (got == Canceled)
                return BlockCancelRequested;
            if (got == LinkLost)
                return BlockTimeout;
            const bool headerOk = m_block[1] == static_cast<unsigned char>(255 - m_block[0]);
            if (got < int(sizeof m_block)) {
                if (failedAttemptCancels())
                    return BlockCancelRequested;
                sendNak();
            } else if (headerOk && m_block[0] == m_blockNumber
                       && m_block[130] == checksum(m_block + 2)) {
                m_blockNumber = static_cast<unsigned char>(m_block[0] + 1);
                return BlockOk;
            } else if (headerOk && m_block[0] != m_blockNumber) {
                sendCan();
                return BlockOutOfSequence;
            } else {
                if (failedAttemptCancels())
                    return BlockCancelRequested;
                sendNak();
            }
        } else if (c == CAN) {
            return BlockCanceledByDevice;
        } else if (c == EOT) {
            return BlockEot;
        } else if (failedAttemptCancels()) {
            return BlockCancelRequested;
        }
        // Any other byte: a failed attempt, without NAK.
        if (attemptsLeft == 0)
            return BlockTimeout;
        --attemptsLeft;
    }
}

int SerialProtocol::identify(Device *dev)
{
    QString text;
    const TextOutcome outcome = readTextAnswer(Device::OpIdentify, dev->cancel, &text);
    if (outcome == TextOutcome::Canceled)
        return Device::ResultCanceled;
    if (outcome == TextOutcome::Timeout) {
        const QString unknown = QStringLiteral("?");
        dev->hardwareId = unknown;
        dev->softwareId = unknown;
        dev->softwareVersion = unknown;
        dev->serialNo = unknown;
        return noAnswer(dev, Device::tr("The device did not answer the identification request."),
                        m_link->linkLost());
    }
    // Up to four lines, each ended by LF; text after the fourth LF makes a
    // five-part answer whose fourth line is the UUID.
    QString lines[4];
    qsizetype pos = 0;
    bool fourthEnded = false;
    for (int i = 0; i < 4 && pos <= text.size(); ++i) {
        const qsizetype lf = text.indexOf(QLatin1Char('\n'), pos);
        if (lf < 0) {
            lines[i] = text.mid(pos);
            pos = text.size() + 1;
            break;
        }
        lines[i] = text.mid(pos, lf - pos);
        pos = lf + 1;
        fourthEnded = (i == 3);
    }
    const QString rest = fourthEnded ? text.mid(pos) : QString();
    dev->hardwareId = lines[0];
    dev->softwareId = lines[1];
    dev->softwareVersion = lines[2];
    if (!rest.isEmpty()) {
        dev->hasUuid = true;
        dev->uuid = lines[3];
        dev->serialNo = rest;
    } else {
        dev->hasUuid = false;
        dev->serialNo = lines[3];
    }
    return Device::ResultOk;
}

int SerialProtocol::download(Device *dev)
{
    const int id = identify(dev);
    if (id != Device::ResultOk)
        return id;
    flush(dev->cancel);
    if (cancelRequested(dev->cancel))
        return Device::ResultCanceled;
    int status;
    for (;;) {
        writeByte(Device::OpDownload);
        sendNak();
        status = receiveBlock(2000, dev->cancel);
        if (status != BlockTimeout)
            break;
        if (m_link->linkLost())
            return failWith(dev, Device::ResultProtocolError, linkLostText());
    }
    // The NAK has asked for blocks: from here a cancel abandons the transfer.
    if (status == BlockCancelRequested)
        return abandonTransfer();
    dev->dataSize = 0;
    if (status == BlockEot) {
        sendAck();
        return Device::ResultOk;
    }
    if (status != BlockOk)
        return failWith(dev, Device::ResultProtocolError, blockFailureText(status, m_link->linkLost()));
    for (;;) {
        dev->progress = dev->dataSize * 100 / Device::DataCapacity;
        std::memcpy(dev->data + dev->dataSize, blockData(), 128);
        dev->dataSize += 128;
        sendAck();
        // Blocks the device is already sending are received to the end (the
        // caller discards them); a cancel stops at the first failed attempt.
        status = receiveBlock(1000, dev->cancel, CancelPoint::FailedAttempt);
        if (status == BlockCancelRequested)
            return abandonTransfer();
        if (status == BlockEot) {
            sendAck();
            return Device::ResultOk;
        }
        if (status != BlockOk)
            return failWith(dev, Device::ResultProtocolError, blockFailureText(status, m_link->linkLost()));
        // The image may not exceed 128 blocks.
        if (dev->dataSize >= Device::DataCapacity)
            return failWith(dev, Device::ResultProtocolError,
                            Device::tr("The device sent more than %1 bytes.").arg(int(Device::DataCapacity)));
    }
}

int SerialProtocol::upload(Device *dev)
{
    const int id = identify(dev);
    if (id != Device::ResultOk)
        return id;
    // An image the buffer cannot hold is more than any device accepts.
    const QString refusal = dev->uploadRefusal(Device::DataCapacity);
    if (!refusal.isEmpty())
        return failWith(dev, Device::ResultIncompatible, refusal);
    flush(dev->cancel);
    const int start = startTransfer(dev, Device::OpUpload);
    if (start != Device::ResultOk)
        return start;
    const int sent = sendData(dev, dev->data, dev->dataSize);
    if (sent != Device::ResultOk)
        return sent;
    sendEot();
    return Device::ResultOk;
}

int SerialProtocol::firmware(Device *dev)
{
    const int id = identify(dev);
    if (id != Device::ResultOk)
        return id;
    flush(dev->cancel);
    QFile file(dev->firmwareFile);
    if (dev->firmwareFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return Device::ResultFileError;
    if (file.size() > Device::MaxFirmwareFileSize)
        return Device::ResultFileError;
    const QByteArray firmware = file.readAll();
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();
    // Without a full header the file cannot name its hardware.
    if (readFailed || firmware.size() < 32)
        return Device::ResultFileError;
    const auto *bytes = reinterpret_cast<const unsigned char *>(firmware.constData());
    if (crc16(0xFFFF, bytes, int(firmware.size())) != 0)
        return Device::ResultFileError;
    QByteArray header = firmware.left(31);
    const qsizetype zero = header.indexOf('\0');
    if (zero >= 0)
        header.truncate(zero);
    if (QString::fromLatin1(header) != dev->hardwareId)
        return Device::ResultIncompatible;

    const int start = startTransfer(dev, Device::OpFirmware);
    if (start != Device::ResultOk)
        return start;
    const qint64 imageSize = firmware.size() - 34;
    if (imageSize > 0) {
        const int sent = sendData(dev, bytes + 32, imageSize);
        if (sent != Device::ResultOk)
            return sent;
    }
    sendEot();
    return Device::ResultOk;
}

int SerialProtocol::passwordDownload(Device *dev)
{
    QString text;
    const TextOutcome outcome = readTextAnswer(Device::OpPasswordDownload, dev->cancel, &text);
    if (outcome == TextOutcome::Canceled)
        return Device::ResultCanceled;
    if (outcome == TextOutcome::Timeout)
        return noAnswer(dev, Device::tr("The device did not answer the password request."), m_link->linkLost());
    // Sixteen hyphens are the device's mark for "no password set".
    if (text == QLatin1String("----------------"))
        dev->password = QStringLiteral("<no password>");
    else
        dev->password = text;
    return Device::ResultOk;
}

int SerialProtocol::passwordUpload(Device *dev)
{
    const QByteArray password = dev->password.toLocal8Bit();
    unsigned char *data = blockData();
    std::memset(data, 0xFF, 128);
    std::memcpy(data, password.constData(), size_t(qMin<qsizetype>(16, password.size())));
    flush(dev->cancel);
    const int start = startTransfer(dev, Device::OpPasswordUpload);
    if (start == Device::ResultCanceled)
        return start;
    if (start != Device::ResultOk)
        return static_cast<signed char>(BlockTimeout);
    const int status = sendBlock(dev->cancel);
    if (status == BlockCancelRequested)
        return abandonTransfer();
    sendEot();
    // The block status as a signed byte: 0, -127, -125 or -124.
    return static_cast<signed char>(status);
}

void SerialProtocol::run(Device *dev)
{
    switch (dev->op) {
    case Device::OpIdentify:
        dev->result = identify(dev);
        break;
    case Device::OpFirmware:
        dev->result = firmware(dev);
        break;
    case Device::OpUpload:
        dev->result = upload(dev);
        break;
    case Device::OpDownload:
        dev->result = download(dev);
        break;
    case Device::OpPasswordDownload:
        dev->result = passwordDownload(dev);
        break;
    case Device::OpPasswordUpload:
        dev->result = passwordUpload(dev);
        break;
    default:
        break;
    }
}

namespace {

// The calling thread's protocol object; it follows the thread's link when a
// stand-in is installed or removed, and keeps its state across them.
SerialProtocol &threadProtocol()
{
    thread_local SerialProtocol protocol(serialThreadLink());
    protocol.setLink(serialThreadLink());
    return protocol;
}

} // namespace

void serialFlush(const CancelFlag &cancel) { threadProtocol().flush(cancel); }

TextOutcome readTextAnswer(char command, const CancelFlag &cancel, QString *text)
{
    return threadProtocol().readTextAnswer(command, cancel, text);
}

int sendBlock(const CancelFlag &cancel) { return threadProtocol().sendBlock(cancel); }
bool waitNak(int timeoutMs, const CancelFlag &cancel) { return threadProtocol().waitNak(timeoutMs, cancel); }

int receiveBlock(int timeoutMs, const CancelFlag &cancel, CancelPoint point)
{
    return threadProtocol().receiveBlock(timeoutMs, cancel, point);
}

void sendAck() { threadProtocol().sendAck(); }
void sendNak() { threadProtocol().sendNak(); }
void sendCan() { threadProtocol().sendCan(); }
void sendEot() { threadProtocol().sendEot(); }

void setBlockNumber(int number) { threadProtocol().setBlockNumber(number); }
int blockNumber() { return threadProtocol().blockNumber(); }
unsigned char *blockData() { return threadProtocol().blockData(); }

int serialIdentify(Device *dev) { return threadProtocol().identify(dev); }
int serialDownload(Device *dev) { return threadProtocol().download(dev); }
int serialUpload(Device *dev) { return threadProtocol().upload(dev); }
int serialFirmware(Device *dev) { return threadProtocol().firmware(dev); }
int serialPasswordDownload(Device *dev) { return threadProtocol().passwordDownload(dev); }
int serialPasswordUpload(Device *dev) { return threadProtocol().passwordUpload(dev); }
