#ifndef KORVANA_DEVSIM_H
#define KORVANA_DEVSIM_H

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// What the simulated device is and which faults it shows. Block counts are
// 1-based within one transfer; 0 (or -1 for the "after N" options) means off.
struct DevSimConfig
{
    QByteArray hardwareId = "KRC-200-HW2";
    QByteArray softwareId = "KRC-200_v3";
    QByteArray softwareVersion = "3.0.7";
    QByteArray serialNo = "20417";
    QByteArray uuid;         // empty: four-line identification
    QByteArray identAnswer;  // when set: sent as is for "I" (STX/ETX included)
    QByteArray password;     // empty: no password (sixteen hyphens)
    QByteArray image;        // the configuration image sent on "R"

    bool silent = false;          // never answers
    int silentCommands = 0;       // ignores the first N commands
    QByteArray ignoredCommands;   // command bytes it never answers (others it does)
    int nakBlock = 0;             // answers NAK to received block N
    int corruptBlock = 0;         // sends block N with a bad checksum...
    int corruptTimes = 1;         // ...this many times (-1: every time)
    int canBlock = 0;             // CAN instead of block N, or instead of its ACK
    int outOfSequenceBlock = 0;   // sends block N under the wrong number
    bool extraBlock = false;      // one block more than the image holds
    int stallAfterBlocks = -1;    // stops answering after N blocks
    QByteArray noiseBeforeStx;    // sent before the STX of every text answer
    int hangupAfterBlocks = -1;   // closes its side of the line after N blocks
    int baud = 0;                 // paces the line to this rate (0: no pacing)
    // Babble: from then on the device sends endless bytes that are neither
    // blocks nor answers (still taking the host's bytes) until it is stopped.
    QByteArray babbleCommands;    // babbles in answer to these command bytes
    int babbleAfterBlocks = -1;   // babbles after N blocks of a transfer
    int corruptStoredByte = -1;   // flips this byte of every uploaded image as it is stored
    bool storedCrcRecomputed = false; // ...and stores the CRC of what it keeps in place of the one sent
    int ackDelayMs = 0;           // waits this long before acknowledging a received block
    int restartMs = 0;            // ignores every command this long after a firmware update
};

// A firmware file for the hardware named: the 32-byte header holding the
// hardware id (zero padded), the image, and the crc16 of all of it, low byte
// first, so that the crc over the whole file is 0.
QByteArray makeFirmwareFile(const QByteArray &hardwareId, const QByteArray &image);

// A device on the master side of a pseudo-terminal, played by its own thread.
// The host opens portPath() as a serial port.
class DevSim
{
public:
    explicit DevSim(const DevSimConfig &config = DevSimConfig());
    ~DevSim();
    DevSim(const DevSim &) = delete;
    DevSim &operator=(const DevSim &) = delete;

    // Opens the pseudo-terminal and starts the device; false on failure.
    bool start();
    void stop();
    QString portPath() const;

    // Holds the device before block N of the next transfers (before sending
    // it in a download, before answering it in an upload) until openGate().
    void setGate(int block);
    bool atGate() const;
    void openGate();

    // Called on the device's thread when a transfer to the device ends with
    // EOT: kind 'W' (image), 'P' (firmware) or 'K' (password), and the data.
    void setReceiveHandler(std::function<void(char kind, const QByteArray &data)> handler);

    // What the device has seen so far (safe to call from any thread).
    QByteArray commands() const;        // every command byte, in order
    int blocksSent() const;             // blocks sent in all downloads
    int blocksReceived() const;         // good blocks received in all transfers
    int cansReceived() const;           // CAN bytes from the host
    int sequenceErrors() const;         // received blocks under a wrong number
    int transfersCompleted() const;     // downloads acknowledged and uploads ended by EOT
    QByteArray receivedImage() const;   // last configuration written to the device
    QByteArray receivedFirmware() const;
    QByteArray receivedPassword() const;
    QByteArray image() const;           // the configuration the device holds now
    bool hungUp() const;
    bool babbling() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

#endif
