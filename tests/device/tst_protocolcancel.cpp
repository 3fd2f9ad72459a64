// The cancel request against a device that never stops sending, through the
// transport seam on a virtual clock: every read returns bytes at once, so a
// wait that looks at the request only after a silent read would never see it.
// Each handler must stop without another read once the request is set, and
// tell the device CAN only when a block transfer had begun.

#include "device.h"
#include "devsim.h"
#include "protocol.h"
#include "serial.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

class BabbleTransport final : public SerialTransport
{
public:
    Device *device = nullptr;
    // The host byte after which the device babbles (0: none).
    char trigger = 0;
    // Reads of the babble after which the user cancels.
    int cancelAfterReads = 50;

    bool babbling = false;
    int babbleReads = 0;
    int readsAfterCancel = -1; // -1 until the cancel
    QByteArray writtenAfterCancel;

    int read(void *buffer, int maxLength, int timeoutMs) override
    {
        if (readsAfterCancel >= 0 && ++readsAfterCancel > MaxReadsAfterCancel)
            return -1; // give up: the handler ignores the request
        if (!pending.isEmpty()) {
            const int n = int(qMin<qsizetype>(maxLength, pending.size()));
            std::memcpy(buffer, pending.constData(), size_t(n));
            pending.remove(0, n);
            return n;
        }
        if (!babbling) {
            clock += timeoutMs;
            return 0;
        }
        if (++babbleReads == cancelAfterReads) {
            device->cancel = true;
            readsAfterCancel = 0;
        }
        std::memset(buffer, '~', size_t(maxLength));
        return maxLength;
    }

    int write(const void *bytes, int length) override
    {
        const QByteArray data(static_cast<const char *>(bytes), length);
        if (readsAfterCancel >= 0)
            writtenAfterCancel += data;
        if (trigger && data.contains(trigger)) {
            babbling = true;
            return length;
        }
        // A device that answers properly up to the trigger.
        if (data == "I")
            pending += "\x02KRC-HW\nKRC-SW\n1.0\n7\x03";
        else if (data == "W" || data == "P" || data == "K")
            pending += char(NAK);
        return length;
    }

    bool linkLost() override { return readsAfterCancel > MaxReadsAfterCancel; }
    int now() override { return clock; }
    void sleep(int ms) override { clock += ms; }

private:
    enum { MaxReadsAfterCancel = 100000 };
    QByteArray pending;
    int clock = 0;
};

} // namespace

class tst_ProtocolCancel : public QObject
{
    Q_OBJECT

private slots:
    void babblingDevice_data();
    void babblingDevice();
};

void tst_ProtocolCancel::babblingDevice_data()
{
    QTest::addColumn<char>("op");
    QTest::addColumn<char>("trigger");
    QTest::addColumn<QByteArray>("afterCancel"); // what the host still sends

    const QByteArray can(1, char(CAN));
    QTest::newRow("flush before I") << 'I' << char(0) << QByteArray();
    QTest::newRow("I answer") << 'I' << 'I' << QByteArray();
    QTest::newRow("L answer") << 'L' << 'L' << QByteArray();
    QTest::newRow("R first block") << 'R' << 'R' << can;
    QTest::newRow("W ready") << 'W' << 'W' << QByteArray();
    QTest::newRow("W block answer") << 'W' << char(SOH) << can;
    QTest::newRow("P ready") << 'P' << 'P' << QByteArray();
    QTest::newRow("P block answer") << 'P' << char(SOH) << can;
    QTest::newRow("K ready") << 'K' << 'K' << QByteArray();
    QTest::newRow("K block answer") << 'K' << char(SOH) << can;
}

void tst_ProtocolCancel::babblingDevice()
{
    QFETCH(char, op);
    QFETCH(char, trigger);
    QFETCH(QByteArray, afterCancel);

    QTemporaryDir dir;
    const QString firmware = dir.filePath(QStringLiteral("a.fw"));
    QFile file(firmware);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(makeFirmwareFile("KRC-HW", QByteArray(300, 'f')));
    file.close();

    Device dev;
    dev.uploadId = QStringLiteral("KRC-SW");
    dev.dataSize = 300;
    dev.firmwareFile = firmware;
    dev.password = QStringLiteral("0123456789abcdef");
    BabbleTransport transport;
    transport.device = &dev;
    transport.trigger = trigger;
    transport.babbling = trigger == 0;
    SerialTransport *previous = serialSetTransport(&transport);
    setBlockNumber(1);
    int result = -1;
    switch (op) {
    case 'I': result = serialIdentify(&dev); break;
    case 'L': result = serialPasswordDownload(&dev); break;
    case 'R': result = serialDownload(&dev); break;
    case 'W': result = serialUpload(&dev); break;
    case 'P': result = serialFirmware(&dev); break;
    default: result = serialPasswordUpload(&dev); break;
    }
    serialSetTransport(previous);

    QVERIFY(transport.babbling);
    QCOMPARE(transport.readsAfterCancel, 0);
    QCOMPARE(result, 5);
    QCOMPARE(transport.writtenAfterCancel, afterCancel);
}

QTEST_GUILESS_MAIN(tst_ProtocolCancel)
#include "tst_protocolcancel.moc"
