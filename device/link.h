#ifndef KORVANA_LINK_H
#define KORVANA_LINK_H

#include <QtGlobal>

// One opened port to one device, as the device protocols see it. Each
// operation owns its link, and a link is used by one thread at a time, so
// any number of them can run at once.
//
// On a serial link a write puts bytes on the line and a read takes what has
// arrived; on a HID link a write is one set-feature report and a read one
// get-feature report (its first byte names the report). Stand-ins for tests
// and fuzzing implement the same calls, clock included, so that time-outs
// pass without real waiting.
class Link
{
public:
    virtual ~Link() = default;

    // Returns at once with what has arrived (up to maxLength); otherwise
    // waits up to timeoutMs for the first byte and returns as soon as one
    // arrives. 0 on time-out, -1 when the link is closed or broken.
    virtual int read(void *buffer, int maxLength, int timeoutMs) = 0;
    // One write; returns the bytes written, 0 when nothing could be written
    // in time, or -1 on a link error.
    virtual int write(const void *bytes, int length) = 0;
    // True when the link has failed for good (for example the other side
    // hung up); every later read or write fails at once.
    virtual bool linkLost() = 0;
    // Millisecond clock, monotonic, wrapping as a 32-bit value.
    virtual int now();
    virtual void sleep(int ms);
    virtual void close() {}

    // Writes until everything is written; returns the total, or the first
    // negative count. Stops with the total so far when a write makes no
    // progress.
    int writeAll(const void *bytes, int length);

    // The one deadline of the link's waits: a nested wait replaces it.
    void setDeadline(int ms);
    // Zero or negative once the deadline has passed, also across the wrap.
    int msLeft();

private:
    qint32 m_deadline = 0;
};

// The monotonic millisecond clock of the real links.
int linkClockMs();

#endif
