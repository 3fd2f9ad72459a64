// Prints the time and the peak memory above the idle program of fetching a
// format description from a loopback server: a normal description, and
// bodies far over the size bound, announced and unannounced, with the main
// thread idle and with it busy (as a window that paints while it waits).
#include "cmdline.h"
#include "console.h"
#include "formatfetcher.h"
#include "xmlfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Kilobytes of a line of /proc/self/status ("VmHWM", "VmRSS").
long statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Starts a new peak: the kernel resets VmHWM to the current size.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

struct Answer
{
    qint64 bodySize = 0;
    bool announce = true; // send Content-Length
};

// A server on its own thread, so that it sends as fast as the socket takes
// whatever the fetching thread does. One connection at a time.
class BlastServer
{
public:
    BlastServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_fd, 4);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this]() { serve(); });
    }
    ~BlastServer()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    quint16 port() const { return m_port; }
    void setAnswer(const Answer &answer) { m_size = answer.bodySize; m_announce = answer.announce; }

private:
    void serve()
    {
        while (!m_stop) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            answer(client);
            ::close(client);
        }
    }
    void answer(int client)
    {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            request.append(buf, size_t(n));
        }
        const qint64 size = m_size;
        std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        if (m_announce)
            head += "Content-Length: " + std::to_string(size) + "\r\n";
        head += "\r\n";
        if (::send(client, head.data(), head.size(), MSG_NOSIGNAL) < 0)
            return;
        static const std::string chunk = std::string(64 * 1024, 'x');
        for (qint64 sent = 0; sent < size && !m_stop;) {
            const size_t n = size_t(std::min<qint64>(qint64(chunk.size()), size - sent));
            const ssize_t w = ::send(client, chunk.data(), n, MSG_NOSIGNAL);
            if (w <= 0)
                return; // the client gave up
            sent += w;
        }
    }

    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<qint64> m_size{0};
    std::atomic<bool> m_announce{true};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

const char *outcomeName(FormatFetcher::Outcome outcome)
{
    switch (outcome) {
    case FormatFetcher::Outcome::Stored: return "stored";
    case FormatFetcher::Outcome::TooLarge: return "too large";
    case FormatFetcher::Outcome::NetworkError: return "network error";
    case FormatFetcher::Outcome::HttpStatus: return "status";
    case FormatFetcher::Outcome::WriteError: return "write error";
    case FormatFetcher::Outcome::CreateError: return "create error";
    case FormatFetcher::Outcome::Canceled: return "canceled";
    case FormatFetcher::Outcome::None: break;
    }
    return "none";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints time and peak memory (above the idle program) of fetching format descriptions from a "
        "loopback server: a normal one and bodies far over the size bound."));
    cmdline::parse(parser);

    setConsoleMode(ConsoleMode::Silent); // a line per chunk would dominate the figures
    BlastServer server;
    QTemporaryDir dir;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));

    struct Case
    {
        const char *name;
        Answer answer;
        bool busy;
    };
    const qint64 huge = 512LL * 1024 * 1024;
    const Case cases[] = {
        {"1 MiB description", {1024 * 1024, true}, false},
        {"512 MiB announced", {huge, true}, false},
        {"512 MiB unannounced", {huge, false}, false},
        {"512 MiB unannounced, busy main thread", {huge, false}, true},
        {"512 MiB announced, busy main thread", {huge, true}, true},
    };

    std::printf("size bound %lld bytes\n", static_cast<long long>(MaxXmlSize));
    std::printf("%-40s %-14s %10s %14s %12s\n", "case", "outcome", "time ms", "received MiB", "peak MiB");
    for (const Case &c : cases) {
        server.setAnswer(c.answer);
        FormatFetcher fetcher;
        fetcher.setServer(url);
        // A window's main thread paints and handles input between network
        // events: here it sleeps 20 ms of every 25.
        QTimer busy;
        if (c.busy) {
            QObject::connect(&busy, &QTimer::timeout, []() { QThread::msleep(20); });
            busy.start(25);
        }
        const long base = statusKb("VmRSS");
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        fetcher.fetch(QStringLiteral("bench"), dir.filePath(QStringLiteral("bench.xml")));
        const qint64 ms = timer.elapsed();
        busy.stop();
        const long peak = statusKb("VmHWM");
        std::printf("%-40s %-14s %10lld %14.1f %12.1f\n", c.name, outcomeName(fetcher.outcome()),
                    static_cast<long long>(ms), double(fetcher.received()) / (1024 * 1024),
                    double(peak - base) / 1024);
        QFile::remove(dir.filePath(QStringLiteral("bench.xml")));
    }
    return 0;
}
