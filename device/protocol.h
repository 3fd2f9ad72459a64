#ifndef KORVANA_PROTOCOL_H
#define KORVANA_PROTOCOL_H

#include "link.h"

#include <QString>
#include <atomic>

class Device;

// Serial device protocol: one-byte commands, STX/ETX text answers and
// 128-byte checksummed blocks, on one serial link (serial.h).

enum : unsigned char {
    SOH = 0x01,
    STX = 0x02,
    ETX = 0x03,
    EOT = 0x04,
    ACK = 0x06,
    NAK = 0x15,
    CAN = 0x18
};

// Block status values of sendBlock and receiveBlock.
enum BlockStatus {
    BlockOk = 0,
    BlockEot = 1,
    BlockCanceledByDevice = 0x81,
    BlockOutOfSequence = 0x82,
    BlockTimeout = 0x83,
    BlockNak = 0x84,
    // The cancel request was seen while waiting for the device.
    BlockCancelRequested = 0x85
};

enum class TextOutcome { Complete, Timeout, Canceled };

// The cancel request of the running operation (Device::cancel). Every wait
// below looks at it before each read, so that neither silence nor a device
// that never stops sending holds an operation longer than one read time-out.
using CancelFlag = std::atomic<bool>;
inline bool cancelRequested(const CancelFlag &cancel)
{
    return cancel.load();
}

// When a receive looks at the cancel request.
enum class CancelPoint {
    AnyRead,      // before every read
    FailedAttempt // only once an attempt brought no good block: blocks that
                  // are flowing are received to the end
};

// The block protocol on one link, with its state: the number of the next
// block and the block buffer. One object per operation, on the worker
// thread that owns the link.
class SerialProtocol
{
public:
    explicit SerialProtocol(Link &link) : m_link(&link) {}
    SerialProtocol(const SerialProtocol &) = delete;
    SerialProtocol &operator=(const SerialProtocol &) = delete;

    Link &link() const { return *m_link; }
    // Moves the protocol (and its state) onto another link.
    void setLink(Link &link) { m_link = &link; }

    // Sleeps 100 ms, then drops everything the device has sent (for at
    // most a second, or until the cancel request).
    void flush(const CancelFlag &cancel);
    // Flushes, sends the command and collects one STX...ETX answer (at most
    // 255 bytes, Latin-1) within 1000 ms.
    TextOutcome readTextAnswer(char command, const CancelFlag &cancel, QString *text);
    // Sends the block buffer's data as block `blockNumber` and waits for the answer.
    int sendBlock(const CancelFlag &cancel);
    // Waits up to timeoutMs for a NAK; false on time-out or cancel.
    bool waitNak(int timeoutMs, const CancelFlag &cancel);
    // Receives one block (9 attempts); the first byte is awaited timeoutMs.
    int receiveBlock(int timeoutMs, const CancelFlag &cancel, CancelPoint point = CancelPoint::AnyRead);
    void sendAck() { writeByte(ACK); }
    void sendNak() { writeByte(NAK); }
    void sendCan() { writeByte(CAN); }
    void sendEot() { writeByte(EOT); }

    void setBlockNumber(int number) { m_blockNumber = static_cast<unsigned char>(number); }
    int blockNumber() const { return m_blockNumber; }
    // The 128 data bytes of the block buffer (filled before sendBlock, left by receiveBlock).
    unsigned char *blockData() { return m_block + 2; }

    // Operation handlers; each returns the operation's result code.
    int identify(Device *dev);          // "I"
    int download(Device *dev);          // "R"
    int upload(Device *dev);            // "W"
    int firmware(Device *dev);          // "P"
    int passwordDownload(Device *dev);  // "L"
    int passwordUpload(Device *dev);    // "K"
    // Runs the handler of dev->op and stores its result in dev->result; any
    // other op runs nothing and leaves the result as it was.
    void run(Device *dev);

private:
    int readByte(int timeoutMs);
    int readByteUntilDeadline(const CancelFlag &cancel);
    int readUntilDeadline(unsigned char *buffer, int length, const CancelFlag &cancel);
    void writeByte(unsigned char c);
    int abandonTransfer();
    int sendData(Device *dev, const unsigned char *bytes, qint64 size);
    int startTransfer(Device *dev, char command);

    Link *m_link;
    unsigned char m_blockNumber = 1;
    // Block number, its complement, 128 data bytes, checksum.
    unsigned char m_block[131] = {};
};

// The functions below act on a protocol object of the calling thread, on
// the thread's serial link (serial.h). They serve tests and fuzzing that
// drive the protocol step by step.
void serialFlush(const CancelFlag &cancel);
TextOutcome readTextAnswer(char command, const CancelFlag &cancel, QString *text);
int sendBlock(const CancelFlag &cancel);
bool waitNak(int timeoutMs, const CancelFlag &cancel);
int receiveBlock(int timeoutMs, const CancelFlag &cancel, CancelPoint point = CancelPoint::AnyRead);
void sendAck();
void sendNak();
void sendCan();
void sendEot();

void setBlockNumber(int number);
int blockNumber();
unsigned char *blockData();

int serialIdentify(Device *dev);         // "I"
int serialDownload(Device *dev);         // "R"
int serialUpload(Device *dev);           // "W"
int serialFirmware(Device *dev);         // "P"
int serialPasswordDownload(Device *dev); // "L"
int serialPasswordUpload(Device *dev);   // "K"

#endif
