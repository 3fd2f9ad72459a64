/*
 * Simulates a serial device on a pseudo-terminal. start opens a raw pty pair and runs the device
 * logic on its own thread, which reads single-letter commands from the host and answers them with
 * STX/ETX text frames or 128-byte block transfers using ACK, NAK, CAN and EOT handshakes.
 * DevSimConfig switches in faults: pacing at a baud rate, corrupt, extra or out-of-sequence
 * blocks, stalls, hang-ups, noise and ignored commands. The device thread and callers share
 * counters, received data and a gate under one mutex, and the gate lets a test hold a transfer
 * before a chosen block until openGate. stop wakes the thread through a pipe, joins it and closes
 * every descriptor.
 */
#include "devsim.h"
#include "crc16.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

const unsigned char SOH = 0x01, STX = 0x02, ETX = 0x03, EOT = 0x04, ACK = 0x06, NAK = 0x15,
                    CAN = 0x18;

bool isCommand(int c)
{
    // Only these six bytes start a command. run skips any other byte, and inside a transfer a
    // command byte ends the transfer and is pushed back so run handles it next.
    return c == 'I' || c == 'L' || c == 'R' || c == 'W' || c == 'P' || c == 'K';
}

using Clock = std::chrono::steady_clock;

// Puts the CRC of an image's length field and data after them, as a device
// that checks what it stores would; an image shorter than its length field
// says stays as it is.
void recomputeCrc(QByteArray &image)
{
    if (image.size() < 4)
        return;
    // The length field is 16-bit little-endian; bytes 0x80 0x00 give size 128, so the CRC covers
    // bytes 0..129 and is written to bytes 130 and 131.
    const int size = uchar(image.at(0)) | uchar(image.at(1)) << 8;
    if (image.size() < size + 4)
        return;
    const quint16 crc = crc16(0xFFFF, reinterpret_cast<const unsigned char *>(image.constData()), size + 2);
    image[size + 2] = char(crc & 0xFF);
    image[size + 3] = char(crc >> 8);
}

} // namespace

struct DevSim::Private
{
    DevSimConfig config;
    int master = -1;
    int slave = -1; // held open so the master never sees a hang-up between host sessions
    // Pipe whose read end is polled together with master; stop writes one byte to it to end any
    // wait of the device thread.
    int wakeRead = -1, wakeWrite = -1;
    QString path;
    std::thread thread;

    // Input not yet consumed by the device logic, and a byte pushed back.
    unsigned char in[512];
    // in[inPos..inLen) holds bytes from the last read that the device logic has not taken yet.
    int inPos = 0, inLen = 0;
    // -1 means nothing is pushed back; otherwise getByte returns it before anything in the buffer.
    int pushedBack = -1;

    bool stopping = false; // only touched by the device thread after a wake-up
    bool stalled = false;
    // Commands still to be ignored before the device starts answering, set from
    // config.silentCommands when run begins.
    int silentLeft = 0;
    Clock::time_point restartUntil; // commands before it go unanswered
    // How many more tries of the corrupt block get a spoiled checksum; a negative value never runs
    // out.
    int corruptLeft = 0;
    // Times when the simulated line in each direction is next free; each chunk starts at the later
    // of now and that time and adds its wire time.
    Clock::time_point txFree, rxFree;

    // Guards the fields below, which callers read through the getters while the device thread
    // updates them.
    mutable std::mutex mutex;
    QByteArray commands;
    int blocksSent = 0, blocksReceived = 0, cans = 0, sequenceErrors = 0, transfers = 0;
    QByteArray receivedImage, receivedFirmware, receivedPassword, image;
    bool hungUp = false;
    bool babbling = false;
    std::function<void(char, const QByteArray &)> onReceived;
    std::condition_variable gateChanged;
    // 1-based block number before which the device waits; 0 means no gate, since block numbers
    // passed in start at 1.
    int gateBlock = 0;
    bool gateWaiting = false;
    bool gateOpen = false;
    bool shutDown = false;

    // Holds the device thread before the given block when it matches the armed gate, until
    // openGate or stop. The gate then disarms itself, so each setGate holds at most one block, and
    // a NAKed resend of that block passes freely.
    void passGate(int block)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (gateBlock != block)
            return;
        gateWaiting = true;
        gateChanged.wait(lock, [this] { return gateOpen || shutDown; });
        gateWaiting = false;
        gateOpen = false;
        gateBlock = 0;
    }

    // Negative results of getByte, kept apart from every byte value 0..255.
    enum { Timeout = -1, Stopped = -2, Gone = -3 };

    Clock::duration wireTime(int bytes) const
    {
        // Ten bit times per byte (start, eight data, stop). At 115200 baud, 132 bytes take
        // 132*10*1000000/115200 = 11458 microseconds. Callers check baud > 0 first.
        return std::chrono::microseconds(qint64(bytes) * 10 * 1000000 / config.baud);
    }

    // Next byte from the host within timeoutMs (-1: no limit).
    int getByte(int timeoutMs)
    {
        if (pushedBack >= 0) {
            const int c = pushedBack;
            pushedBack = -1;
            return c;
        }
        if (inPos < inLen)
            return in[inPos++];
        // master is -1 after hangUp, so once the buffer is empty, reads end at once with Gone.
        if (master < 0)
            return Gone;
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int wait = -1;
            if (timeoutMs >= 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - Clock::now()).count();
                // The time left is checked before each poll, so a timeout of 0 still polls once
                // before giving up.
                if (left < 0)
                    return Timeout;
                wait = int(left);
            }
            pollfd fds[2] = { { master, POLLIN, 0 }, { wakeRead, POLLIN, 0 } };
            const int r = ::poll(fds, 2, wait);
            if (r < 0 && errno != EINTR)
                return Stopped;
            // Any event on the wake pipe means stop was called. The pipe byte is never read, so
            // every later wait also returns Stopped.
            if (fds[1].revents)
                return Stopped;
            if (r <= 0)
                continue;
            const ssize_t n = ::read(master, in, sizeof in);
            if (n > 0) {
                inPos = 0;
                inLen = int(n);
                if (config.baud > 0) {
                    // The bytes take their time on the line before the device has them.
                    rxFree = std::max(rxFree, Clock::now()) + wireTime(int(n));
                    std::this_thread::sleep_until(rxFree);
                }
                return in[inPos++];
            }
            // No host on the other side (EIO): wait for one without spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Delivers bytes to the host, first sleeping for their wire time when paced. A write that
    // makes no progress within a second, or a stop, drops the rest.
    void send(const unsigned char *bytes, int length)
    {
        if (master < 0)
            return;
        if (config.baud > 0) {
            txFree = std::max(txFree, Clock::now()) + wireTime(length);
            std::this_thread::sleep_until(txFree);
        }
        int done = 0;
        while (done < length) {
            const ssize_t n = ::write(master, bytes + done, size_t(length - done));
            if (n > 0) {
                done += int(n);
                continue;
            }
            // Other write errors drop the remaining bytes without any report.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            pollfd fds[2] = { { master, POLLOUT, 0 }, { wakeRead, POLLIN, 0 } };
            if (::poll(fds, 2, 1000) <= 0 || fds[1].revents)
                return; // nobody reads: the bytes are lost, as on a real line
        }
    }
    void send(const QByteArray &bytes)
    {
        send(reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()));
    }
    void sendByte(unsigned char c) { send(&c, 1); }

    // Closing the master ends the line for the host. With both descriptors at -1, every later
    // getByte returns Gone once its buffer is empty, every send does nothing, and stop skips
    // closing them again.
    void hangUp()
    {
        ::close(master);
        ::close(slave);
        master = slave = -1;
        std::lock_guard<std::mutex> lock(mutex);
        hungUp = true;
    }

    // Noise until the simulator stops: bytes that are no control byte, in
    // chunks large enough that the host always finds some waiting (a full
    // line holds the device back). The host's bytes are still taken, and its
    // commands and CANs counted.
    void babble()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            babbling = true;
        }
        // 512 bytes of '~babble~'; none of them is a control byte the host could take for a frame.
        const QByteArray noise = QByteArray("~babble~").repeated(64);
        for (;;) {
            send(noise);
            for (;;) {
                // A 1 ms timeout ends the draining of host bytes, and the next chunk of noise goes
                // out.
                const int c = getByte(1);
                if (c == Stopped || c == Gone)
                    return;
                if (c == Timeout)
                    break;
                std::lock_guard<std::mutex> lock(mutex);
                if (c == CAN)
                    ++cans;
                else if (isCommand(c))
                    commands.append(char(c));
            }
        }
    }

    // A slow device: lets ms pass before it answers, but takes note of a
    // byte the host sends meanwhile (a CAN ends the transfer). True when the
    // transfer is over.
    bool waitForHost(int ms)
    {
        // A byte other than CAN is pushed back so the next getByte sees it; Stopped or Gone also
        // end the transfer.
        const int c = getByte(ms);
        if (c == Timeout)
            return false;
        if (c == CAN) {
            std::lock_guard<std::mutex> lock(mutex);
            ++cans;
            return true;
        }
        if (c < 0)
            return true;
        pushedBack = c;
        return false;
    }

    // Blocks transferred so far decide the stall, hang-up and babble faults.
    bool faultAfter(int blocks)
    {
        // Checked in this order, so babble wins over hang-up, and hang-up over stall, when several
        // thresholds are met; a negative threshold turns that fault off, and 0 faults before the
        // first block.
        if (config.babbleAfterBlocks >= 0 && blocks >= config.babbleAfterBlocks) {
            babble();
            return true;
        }
        if (config.hangupAfterBlocks >= 0 && blocks >= config.hangupAfterBlocks) {
            hangUp();
            return true;
        }
        if (config.stallAfterBlocks >= 0 && blocks >= config.stallAfterBlocks) {
            // stalled makes run ignore every later command; nothing in the device resets it.
            stalled = true;
            return true;
        }
        return false;
    }

    void sendText(const QByteArray &text)
    {
        // noiseBeforeStx puts bytes ahead of the frame that the host has to skip.
        QByteArray frame = config.noiseBeforeStx;
        frame.append(char(STX));
        frame.append(text);
        frame.append(char(ETX));
        send(frame);
    }

    QByteArray identText() const
    {
        // Lines are joined with newlines, the uuid line appears only when set, and the serial
        // number comes last with no trailing newline.
        QByteArray text = config.hardwareId + '\n' + config.softwareId + '\n'
            + config.softwareVersion + '\n';
        if (!config.uuid.isEmpty())
            text += config.uuid + '\n';
        return text + config.serialNo;
    }

    // "R": the configuration image as blocks.
    void sendImage()
    {
        QByteArray data;
        {
            std::lock_guard<std::mutex> lock(mutex);
            data = image;
        }
        // Pads to whole 128-byte blocks with 0xFF; 300 bytes make 3 blocks with 84 bytes of
        // padding. An empty image gives no blocks, so only EOT is sent unless extraBlock adds one.
        int blocks = int((data.size() + 127) / 128);
        data.append(QByteArray(blocks * 128 - data.size(), char(0xFF)));
        if (config.extraBlock) {
            data.append(QByteArray(128, char(0x5A)));
            ++blocks;
        }
        // The host sends NAK when it is ready.
        for (;;) {
            // Waits up to 3 s for each byte until the host's NAK. Other bytes are skipped; a
            // command byte or a timeout abandons the transfer.
            const int c = getByte(3000);
            if (c == NAK)
                break;
            if (c < 0 || isCommand(c)) {
                if (isCommand(c))
                    pushedBack = c;
                return;
            }
        }
        unsigned char number = 1;
        int index = 0;
        corruptLeft = config.corruptTimes;
        while (index < blocks) {
            // The gate and faults are checked before every send, including resends of a NAKed
            // block, with the number of blocks already acknowledged.
            passGate(index + 1);
            if (faultAfter(index))
                return;
            if (config.canBlock == index + 1) {
                sendByte(CAN);
                return;
            }
            unsigned char frame[132];
            // The out-of-sequence fault changes only the number on the wire; number itself still
            // advances by one per ACK.
            const unsigned char sent = config.outOfSequenceBlock == index + 1
                ? static_cast<unsigned char>(number + 1) : number;
            frame[0] = SOH;
            frame[1] = sent;
            // Byte 2 is the one's complement of the block number, and byte 131 is the low byte of
            // the sum of the 128 data bytes.
            frame[2] = static_cast<unsigned char>(255 - sent);
            std::memcpy(frame + 3, data.constData() + index * 128, 128);
            unsigned sum = 0;
            for (int i = 0; i < 128; ++i)
                sum += frame[3 + i];
            frame[131] = static_cast<unsigned char>(sum);
            // Corruption applies again on each resend of that block until corruptLeft reaches 0; a
            // negative corruptTimes spoils every try.
            if (config.corruptBlock == index + 1 && corruptLeft != 0) {
                frame[131] ^= 0xFF;
                if (corruptLeft > 0)
                    --corruptLeft;
            }
            send(frame, sizeof frame);
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++blocksSent;
            }
            // Answer to the block: ACK moves on, NAK repeats it.
            for (;;) {
                const int c = getByte(3000);
                if (c == ACK) {
                    ++index;
                    // number wraps from 255 to 0 as an unsigned char, matching the receiver's byte
                    // counter.
                    ++number;
                    break;
                }
                if (c == NAK)
                    break;
                if (c == CAN) {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++cans;
                    return;
                }
                if (c < 0 || isCommand(c)) {
                    if (isCommand(c))
                        pushedBack = c;
                    return;
                }
            }
        }
        if (faultAfter(blocks))
            return;
        // EOT is resent on each NAK; only the host's ACK counts the transfer as completed.
        sendByte(EOT);
        for (;;) {
            const int c = getByte(1000);
            if (c == ACK) {
                std::lock_guard<std::mutex> lock(mutex);
                ++transfers;
                return;
            }
            if (c == NAK) {
                sendByte(EOT);
                continue;
            }
            if (c < 0 || isCommand(c)) {
                if (isCommand(c))
                    pushedBack = c;
                return;
            }
        }
    }

    // "W", "P", "K": blocks from the host until EOT.
    void receive(char kind)
    {
        // This first NAK tells the host to start sending blocks.
        sendByte(NAK);
        QByteArray data;
        unsigned char expected = 1;
        int count = 0;
        for (;;) {
            const int c = getByte(3000);
            if (c < 0)
                return;
            if (c == kind && count == 0) {
                sendByte(NAK); // the host missed our NAK and asks again
                continue;
            }
            if (c == EOT) {
                sendByte(ACK);
                finishReceive(kind, data);
                return;
            }
            if (c == CAN) {
                std::lock_guard<std::mutex> lock(mutex);
                ++cans;
                return;
            }
            // While waiting for SOH, other bytes are skipped, except a command byte, which ends
            // the transfer and goes back to run.
            if (c != SOH) {
                if (isCommand(c)) {
                    pushedBack = c;
                    return;
                }
                continue;
            }
            // After SOH come the block number, its complement, 128 data bytes and the checksum:
            // 131 bytes, each allowed up to 1 s.
            unsigned char block[131];
            int got = 0;
            while (got < 131) {
                const int b = getByte(1000);
                if (b < 0)
                    break;
                block[got++] = static_cast<unsigned char>(b);
            }
            // A short block after a hang-up ends the transfer; otherwise it is NAKed so the host
            // resends it.
            if (got < 131) {
                if (master < 0)
                    return;
                sendByte(NAK);
                continue;
            }
            // count is the number of blocks stored so far, so the gate for block n holds before
            // the n-th block is checked.
            passGate(count + 1);
            if (faultAfter(count))
                return;
            unsigned sum = 0;
            for (int i = 0; i < 128; ++i)
                sum += block[2 + i];
            if (block[1] != static_cast<unsigned char>(255 - block[0])
                || block[130] != static_cast<unsigned char>(sum)) {
                sendByte(NAK);
                continue;
            }
            if (block[0] != expected) {
                // Block numbers are unsigned bytes, so expected - 1 wraps as well; any number
                // other than these two is a sequence error that ends the transfer with CAN.
                if (block[0] == static_cast<unsigned char>(expected - 1)) {
                    sendByte(ACK); // a repeat of the block already stored
                    continue;
                }
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++sequenceErrors;
                }
                sendByte(CAN);
                return;
            }
            ++count;
            // Rolling count back and skipping the store leaves expected unchanged, so the host's
            // resend arrives under the same number.
            if (config.nakBlock == count) {
                sendByte(NAK);
                --count;
                continue;
            }
            if (config.canBlock == count) {
                sendByte(CAN);
                return;
            }
            data.append(reinterpret_cast<const char *>(block + 2), 128);
            ++expected;
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++blocksReceived;
            }
            // During the ACK delay, a CAN or loss of the line ends the transfer without an ACK;
            // any other byte is kept for the next block.
            if (config.ackDelayMs > 0 && waitForHost(config.ackDelayMs))
                return;
            sendByte(ACK);
        }
    }

    // Stores and counts the finished transfer under the lock, then calls the handler outside it,
    // so the handler may call the getters, which take the same non-recursive mutex.
    void finishReceive(char kind, const QByteArray &data)
    {
        std::function<void(char, const QByteArray &)> handler;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++transfers;
            if (kind == 'W') {
                receivedImage = data;
                image = data;
                // A stored-byte fault flips one byte of what the device keeps, so a later R
                // returns data that differs from what was written; with storedCrcRecomputed the
                // CRC is made to match again.
                if (config.corruptStoredByte >= 0 && config.corruptStoredByte < image.size()) {
                    image[config.corruptStoredByte] = char(image.at(config.corruptStoredByte) ^ 0xFF);
                    if (config.storedCrcRecomputed)
                        recomputeCrc(image);
                }
            } else if (kind == 'P') {
                receivedFirmware = data;
                // After a firmware transfer, every command is ignored until restartMs have passed.
                restartUntil = Clock::now() + std::chrono::milliseconds(config.restartMs);
            } else {
                // Only the first 16 bytes become the password that a later L reports.
                receivedPassword = data.left(16);
                config.password = receivedPassword;
            }
            handler = onReceived;
        }
        if (handler)
            handler(kind, kind == 'K' ? data.left(16) : data);
    }

    // Main loop of the device thread: waits without limit for a command byte, records it, then
    // answers unless a silence fault applies. The transfer routines return here when they finish
    // or give up, and a byte they push back is read first.
    void run()
    {
        // Paced bytes are timed by sleeps; the default timer slack would
        // add tens of microseconds to each.
        if (config.baud > 0)
            ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
        silentLeft = config.silentCommands;
        for (;;) {
            const int c = getByte(-1);
            if (c == Stopped || c == Gone)
                return;
            if (c < 0 || !isCommand(c))
                continue;
            {
                std::lock_guard<std::mutex> lock(mutex);
                commands.append(char(c));
            }
            // Ignored commands were already recorded above, so the getter still shows everything
            // the host sent.
            if (config.silent || stalled || config.ignoredCommands.contains(char(c))
                || Clock::now() < restartUntil)
                continue;
            if (silentLeft > 0) {
                --silentLeft;
                continue;
            }
            if (config.babbleCommands.contains(char(c))) {
                babble();
                continue;
            }
            switch (c) {
            case 'I':
                // A non-null identAnswer is sent as it is, without STX/ETX framing or
                // noiseBeforeStx.
                if (!config.identAnswer.isNull())
                    send(config.identAnswer);
                else
                    sendText(identText());
                break;
            case 'L':
                // An empty password is reported as 16 dashes.
                sendText(config.password.isEmpty() ? QByteArray(16, '-') : config.password);
                break;
            case 'R':
                sendImage();
                break;
            // Only W, P and K reach here, each a transfer from the host.
            default:
                receive(char(c));
                break;
            }
        }
    }
};

DevSim::DevSim(const DevSimConfig &config)
    : d(new Private)
{
    // d->image is the live configuration that R sends and that a W transfer replaces.
    d->config = config;
    d->image = config.image;
}

DevSim::~DevSim()
{
    stop();
}

bool DevSim::start()
{
    // Calling start while the thread runs does nothing and reports success.
    if (d->thread.joinable())
        return true;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return false;
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0
        || ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return false;
    }
    // Raw line: no echo, no line editing, no translation of CR/LF.
    termios tio;
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    // CLOCAL ignores modem control lines and CREAD enables receiving.
    tio.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(slave, TCSANOW, &tio);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::close(slave);
        ::close(master);
        return false;
    }
    d->master = master;
    d->slave = slave;
    d->wakeRead = pipeFds[0];
    d->wakeWrite = pipeFds[1];
    d->path = QString::fromLocal8Bit(name);
    // The thread uses this, so the DevSim must outlive it; the destructor calls stop, which joins
    // the thread first.
    d->thread = std::thread([this] { d->run(); });
    return true;
}

// Sets shutDown to release a thread held at the gate, writes to the wake pipe so any poll returns
// Stopped, joins the thread, then closes the descriptors. A second call finds the thread not
// joinable and every descriptor already -1.
void DevSim::stop()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->shutDown = true;
    }
    d->gateChanged.notify_all();
    if (d->thread.joinable()) {
        const char c = 0;
        (void)!::write(d->wakeWrite, &c, 1);
        d->thread.join();
    }
    for (int *fd : { &d->master, &d->slave, &d->wakeRead, &d->wakeWrite }) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

QString DevSim::portPath() const { return d->path; }

// Arms the gate for a 1-based block, and 0 disarms it; a gate that was opened but not yet passed
// is closed again.
void DevSim::setGate(int block)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->gateBlock = block;
    d->gateOpen = false;
}

// True while the device thread is held at the gate, so a test can wait until the transfer reaches
// it before acting.
bool DevSim::atGate() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->gateWaiting;
}

void DevSim::openGate()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->gateOpen = true;
    }
    d->gateChanged.notify_all();
}

void DevSim::setReceiveHandler(std::function<void(char, const QByteArray &)> handler)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->onReceived = std::move(handler);
}

// Each getter copies its field under the mutex, since the device thread may be changing it at the
// same time.
#define DEVSIM_GETTER(type, name, member)             \
    type DevSim::name() const                         \
    {                                                 \
        std::lock_guard<std::mutex> lock(d->mutex);   \
        return d->member;                             \
    }

DEVSIM_GETTER(QByteArray, commands, commands)
DEVSIM_GETTER(int, blocksSent, blocksSent)
DEVSIM_GETTER(int, blocksReceived, blocksReceived)
DEVSIM_GETTER(int, cansReceived, cans)
DEVSIM_GETTER(int, sequenceErrors, sequenceErrors)
DEVSIM_GETTER(int, transfersCompleted, transfers)
DEVSIM_GETTER(QByteArray, receivedImage, receivedImage)
DEVSIM_GETTER(QByteArray, receivedFirmware, receivedFirmware)
DEVSIM_GETTER(QByteArray, receivedPassword, receivedPassword)
DEVSIM_GETTER(QByteArray, image, image)
DEVSIM_GETTER(bool, hungUp, hungUp)
DEVSIM_GETTER(bool, babbling, babbling)

#undef DEVSIM_GETTER

QByteArray makeFirmwareFile(const QByteArray &hardwareId, const QByteArray &image)
{
    // Same layout as demofiles::firmwareFile, but with the given image: a 32-byte zero-padded ID,
    // the image, then the CRC of both, low byte first.
    QByteArray file = hardwareId.left(32);
    file.append(QByteArray(32 - file.size(), '\0'));
    file.append(image);
    const quint16 crc = crc16(0xFFFF, reinterpret_cast<const unsigned char *>(file.constData()),
                              int(file.size()));
    file.append(char(crc & 0xFF));
    file.append(char(crc >> 8));
    return file;
}
