#ifndef KORVANA_HIDSIM_H
#define KORVANA_HIDSIM_H

#include "hid.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

// An in-process stand-in for our USB HID device, for tests and demos on
// machines without one. It answers the identification and the block reports
// and keeps what was written; faults can be injected per request.
class HidSimDevice
{
public:
    struct Request {
        unsigned char command;
        quint32 address;
    };

    std::string path;
    quint16 vendorId = HidVendorId;
    quint16 productId = HidProductId;
    QString manufacturer = QStringLiteral(HID_MANUFACTURER_DEFAULT);
    QString product = QStringLiteral("Korvana HID");
    int openError = 0;                  // errno for a failing open, 0 to open

    QByteArray softwareIdField;         // raw 16-byte ID fields (zero padded)
    QByteArray hardwareIdField;
    quint32 configCapacity = 0;
    quint32 firmwareCapacity = 0;

    QByteArray config;                  // read by 0x00 blocks, updated by 0x80 blocks
    QByteArray firmware;                // filled by 0x81 blocks

    // Faults by request number: 0 is the first set report after opening
    // (the identification), then one per block. -1 disables.
    int failSetAt = -1;
    int failGetAt = -1;
    int shortGetAt = -1;                // the answer is shortGetLength bytes
    int shortGetLength = 40;
    // Called for every set report the device accepts, with its request number.
    std::function<void(int)> onRequest;

    // What happened.
    QVector<Request> requests;          // accepted set reports, in order
    int badReports = 0;                 // reports that broke the report format
    int opens = 0;
    int closes = 0;

    HidSimDevice();
    void setIds(const QByteArray &softwareId, const QByteArray &hardwareId);
    int count(unsigned char command) const;
    bool isOpen() const { return opens > closes; }

    // Backend side.
    int setReport(const unsigned char *data, int length);
    int getReport(unsigned char *data, int length);
    void opened();

private:
    int nextRequest = 0;
    bool answerPending = false;
    unsigned char answer[HidReportSize] = {};
};

class HidSimBackend final : public HidBackend
{
public:
    HidSimDevice *addDevice();
    std::vector<std::unique_ptr<HidSimDevice>> devices;

    std::vector<HidDeviceInfo> enumerate(quint16 vendorId, quint16 productId) override;
    HidHandle open(const std::string &path, int *error) override;
    bool manufacturer(HidHandle handle, QString *text) override;
    bool product(HidHandle handle, QString *text) override;
    int sendFeature(HidHandle handle, const unsigned char *data, int length) override;
    int getFeature(HidHandle handle, unsigned char *data, int length) override;
    void close(HidHandle handle) override;
};

// Installs a backend for the lifetime of the guard.
class HidBackendGuard
{
public:
    explicit HidBackendGuard(HidBackend *backend) : previous(hidSetBackend(backend)) {}
    ~HidBackendGuard() { hidSetBackend(previous); }
    HidBackendGuard(const HidBackendGuard &) = delete;
    HidBackendGuard &operator=(const HidBackendGuard &) = delete;

private:
    HidBackend *previous;
};

#endif
