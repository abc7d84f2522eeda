// The real transport against a small HTTP server on 127.0.0.1 in this process; nothing
// leaves the machine.
#include "loader/MoreAppsTransport.h"

#include "FakeTransport.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <map>

using namespace hestlow;
using hestlow::testing::spinUntil;

namespace {

struct SeenRequest {
    QByteArray path;
    std::map<QByteArray, QByteArray> headers;  // names in lower case
};

// Answers each request by its path; a connection is closed after its answer. The server
// stops listening once `expected` requests have arrived.
class ScriptedServer : public QObject {
public:
    explicit ScriptedServer(int expected) : expected_(expected) {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            }
        });
        server_.listen(QHostAddress::LocalHost);
    }

    QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()); }
    bool listening() const { return server_.isListening(); }
    std::vector<SeenRequest> seen;

private:
    void readFrom(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.clear();
        SeenRequest request;
        request.path = lines.value(0).split(' ').value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        seen.push_back(request);
        if (static_cast<int>(seen.size()) >= expected_) server_.close();
        answer(socket, request.path);
    }

    void answer(QTcpSocket* socket, const QByteArray& path) {
        const QByteArray body = R"({"schema":1})";
        if (path == "/feed") {
            reply(socket, "200 OK", "Content-Type: application/json\r\nSet-Cookie: session=abc; Path=/\r\n"
                                    "ETag: \"v1\"\r\n", body);
        } else if (path == "/redirect") {
            reply(socket, "302 Found", "Location: " + base() + "/feed\r\n", {});
        } else if (path == "/not-modified") {
            reply(socket, "304 Not Modified", "ETag: \"v1\"\r\n", {}, false);
        } else if (path == "/missing") {
            reply(socket, "404 Not Found", {}, "gone");
        } else if (path == "/big") {
            // No length: the body ends when the connection does.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
            socket->write(QByteArray(300 * 1024, ' '));
            socket->disconnectFromHost();
        } else if (path == "/big-with-length") {
            reply(socket, "200 OK", {}, QByteArray(300 * 1024, ' '));
        }
        // "/silent" gets no answer at all.
    }

    static void reply(QTcpSocket* socket, const QByteArray& status, const QByteArray& headers,
                      const QByteArray& body, bool withLength = true) {
        QByteArray head = "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers;
        if (withLength) head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        socket->write(head + "\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> buffers_;
    int expected_;
};

MoreAppsReply send(MoreAppsTransport& transport, const QByteArray& url, MoreAppsHeaders headers = {}) {
    MoreAppsRequest request;
    request.url = QUrl(QString::fromLatin1(url));
    request.headers = std::move(headers);
    bool done = false;
    MoreAppsReply result;
    transport.send(request, [&](MoreAppsReply reply) {
        result = std::move(reply);
        done = true;
    });
    EXPECT_FALSE(done);
    EXPECT_TRUE(spinUntil([&] { return done; }));
    return result;
}

TEST(MoreAppsNetworkTransport, AgainstALoopbackServer) {
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    ScriptedServer server(9);
    ASSERT_TRUE(server.listening());
    // Short time-outs so that the silent server fails quickly.
    MoreAppsNetworkTransport transport(300, 1000);

    // Headers go out as given; the answer comes back with its headers, matched without case.
    const MoreAppsHeaders conditional = {{"Accept", "application/json"}, {"If-None-Match", "\"v0\""},
                                         {"If-Modified-Since", "Mon, 01 Jan 2024 00:00:00 GMT"}};
    auto first = send(transport, server.base() + "/feed", conditional);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, QByteArray(R"({"schema":1})"));
    EXPECT_EQ(first->header("etag"), QByteArray("\"v1\""));
    EXPECT_EQ(first->finalURL, QUrl(QString::fromLatin1(server.base() + "/feed")));
    ASSERT_EQ(server.seen.size(), 1u);
    EXPECT_EQ(server.seen[0].headers["accept"], "application/json");
    EXPECT_EQ(server.seen[0].headers["if-none-match"], "\"v0\"");
    EXPECT_EQ(server.seen[0].headers["if-modified-since"], "Mon, 01 Jan 2024 00:00:00 GMT");

    // The cookie set above is never sent back, and an identical request reaches the server.
    auto second = send(transport, server.base() + "/feed", {{"Accept", "application/json"}});
    ASSERT_TRUE(second);
    ASSERT_EQ(server.seen.size(), 2u);
    EXPECT_FALSE(server.seen[1].headers.count("cookie"));
    EXPECT_FALSE(server.seen[1].headers.count("if-none-match"));

    // A redirect is followed and the final address reported.
    auto redirected = send(transport, server.base() + "/redirect");
    ASSERT_TRUE(redirected);
    EXPECT_EQ(redirected->status, 200);
    EXPECT_EQ(redirected->finalURL, QUrl(QString::fromLatin1(server.base() + "/feed")));
    EXPECT_EQ(server.seen.size(), 4u);

    // Statuses other than 200 are answers, not failures.
    auto notModified = send(transport, server.base() + "/not-modified");
    ASSERT_TRUE(notModified);
    EXPECT_EQ(notModified->status, 304);
    auto missing = send(transport, server.base() + "/missing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);

    // A server that never answers fails within the time-out.
    EXPECT_FALSE(send(transport, server.base() + "/silent"));

    // Bodies past the feed limit fail without being held whole.
    EXPECT_FALSE(send(transport, server.base() + "/big"));
    EXPECT_FALSE(send(transport, server.base() + "/big-with-length"));
    EXPECT_LE(transport.largestBodyHeld(), 262'145);
    EXPECT_EQ(server.seen.size(), 9u);
    EXPECT_FALSE(server.listening());
}

TEST(MoreAppsNetworkTransport, UnreachableAddressFails) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    MoreAppsNetworkTransport transport(300, 1000);
    EXPECT_FALSE(send(transport, "http://127.0.0.1:" + QByteArray::number(port) + "/feed"));
}

}  // namespace
