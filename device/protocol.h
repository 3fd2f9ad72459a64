#ifndef KORVANA_PROTOCOL_H
#define KORVANA_PROTOCOL_H

#include <QString>
#include <atomic>

class Device;

// Serial device protocol: one-byte commands, STX/ETX text answers and
// 128-byte checksummed blocks. Runs on the open serial port (serial.h) with
// process-wide state, on the one worker thread of a device operation.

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

// Sleeps 100 ms, then drops everything the device has sent (for at most a
// second, or until the cancel request).
void serialFlush(const CancelFlag &cancel);
// Flushes, sends the command and collects one STX...ETX answer (at most
// 255 bytes, Latin-1) within 1000 ms.
TextOutcome readTextAnswer(char command, const CancelFlag &cancel, QString *text);
// Sends the block buffer's data as block `blockNumber` and waits for the answer.
int sendBlock(const CancelFlag &cancel);
// Waits up to timeoutMs for a NAK; false on time-out or cancel.
bool waitNak(int timeoutMs, const CancelFlag &cancel);
// When a receive looks at the cancel request.
enum class CancelPoint {
    AnyRead,      // before every read
    FailedAttempt // only once an attempt brought no good block: blocks that
                  // are flowing are received to the end
};
// Receives one block (9 attempts); the first byte is awaited timeoutMs.
int receiveBlock(int timeoutMs, const CancelFlag &cancel, CancelPoint point = CancelPoint::AnyRead);
void sendAck();
void sendNak();
void sendCan();
void sendEot();

// Protocol state.
void setBlockNumber(int number);
int blockNumber();
// The 128 data bytes of the block buffer (filled before sendBlock, left by receiveBlock).
unsigned char *blockData();

// Operation handlers; each returns the operation's result code.
int serialIdentify(Device *dev);         // "I"
int serialDownload(Device *dev);         // "R"
int serialUpload(Device *dev);           // "W"
int serialFirmware(Device *dev);         // "P"
int serialPasswordDownload(Device *dev); // "L"
int serialPasswordUpload(Device *dev);   // "K"

#endif
