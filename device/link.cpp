#include "link.h"

#include <QThread>

#include <chrono>

int linkClockMs()
{
    // Monotonic, so a change of the system time cannot stretch or cut a wait.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return qint32(quint32(quint64(ms)));
}

int Link::now()
{
    return linkClockMs();
}

void Link::sleep(int ms)
{
    QThread::msleep(ms > 0 ? unsigned(ms) : 0);
}

int Link::writeAll(const void *bytes, int length)
{
    const char *p = static_cast<const char *>(bytes);
    int total = 0;
    while (total < length) {
        const int n = write(p + total, length - total);
        if (n < 0)
            return n;
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

void Link::setDeadline(int ms)
{
    m_deadline = qint32(quint32(now()) + quint32(ms));
}

int Link::msLeft()
{
    // Difference on 32-bit values, so the wrap of the clock does not matter.
    return qint32(quint32(m_deadline) - quint32(now()));
}
