#ifndef FORMATTESTUTIL_H
#define FORMATTESTUTIL_H

#include "confformat.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>

#include <cstdio>
#include <memory>
#include <unistd.h>

// Collects what the code under test prints on stdout or stderr. Only the
// call under test may run while it captures: a failing QCOMPARE would print
// into the capture.
class ConsoleCapture
{
public:
    explicit ConsoleCapture(FILE *stream = stdout) : m_stream(stream), m_fd(fileno(stream))
    {
        std::fflush(m_stream);
        m_file = std::tmpfile();
        m_saved = ::dup(m_fd);
        ::dup2(fileno(m_file), m_fd);
    }
    ~ConsoleCapture() { finish(); }
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    QByteArray finish()
    {
        if (m_file) {
            std::fflush(m_stream);
            ::dup2(m_saved, m_fd);
            ::close(m_saved);
            std::rewind(m_file);
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
                m_text.append(buf, qsizetype(n));
            std::fclose(m_file);
            m_file = nullptr;
        }
        return m_text;
    }

private:
    FILE *m_stream;
    int m_fd;
    int m_saved = -1;
    FILE *m_file = nullptr;
    QByteArray m_text;
};

// A format from the children of a "Format" element.
inline std::unique_ptr<ConfFormat> makeFormat(const QString &children, const QString &attributes = QString(),
                                              const QString &id = QStringLiteral("test"))
{
    QDomDocument doc;
    if (!doc.setContent(QStringLiteral("<Format %1>%2</Format>").arg(attributes, children)))
        return nullptr;
    return ConfFormat::create(id, doc.documentElement());
}

#endif
