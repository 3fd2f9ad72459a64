#ifndef KORVANA_TESTHTTPSERVER_H
#define KORVANA_TESTHTTPSERVER_H

// A loopback HTTP server with scripted answers, for the download tests.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// Answers every GET with the configured response. The body can be held back
// after a number of bytes until release() is called.
class TestHttpServer : public QTcpServer
{
public:
    QByteArray head = "HTTP/1.1 200 OK\r\n"; // status line and header lines
    QByteArray body;
    bool withLength = true;   // send Content-Length; otherwise the body ends when the connection closes
    qsizetype holdAfter = -1; // body bytes sent before holding; -1 sends everything

    QList<QByteArray> requestLines;
    int connections = 0;

    TestHttpServer()
    {
        QObject::connect(this, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket]() { onRequestData(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

    // Sends what was held back and ends the response; called before the
    // request has arrived, it lets that response go through whole.
    void release()
    {
        if (!m_held) {
            m_releaseEarly = true;
            return;
        }
        m_held->write(body.mid(holdAfter));
        m_held->disconnectFromHost();
        m_held = nullptr;
    }

    bool holding() const { return m_held != nullptr; }

private:
    void onRequestData(QTcpSocket *socket)
    {
        QByteArray &request = m_requests[socket];
        request += socket->readAll();
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end < 0 || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        requestLines << request.left(request.indexOf("\r\n"));
        m_requests.remove(socket);

        QByteArray response = head;
        if (withLength)
            response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        response += "Connection: close\r\n\r\n";
        if (holdAfter >= 0 && !m_releaseEarly) {
            socket->write(response + body.left(holdAfter));
            m_held = socket;
            return;
        }
        m_releaseEarly = false;
        socket->write(response + body);
        socket->disconnectFromHost();
    }

    QHash<QTcpSocket *, QByteArray> m_requests;
    QPointer<QTcpSocket> m_held;
    bool m_releaseEarly = false;
};

#endif
