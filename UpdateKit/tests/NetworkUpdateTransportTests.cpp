// The network transport against a small HTTP server on 127.0.0.1 in this test; nothing leaves
// the machine.
#include "UpdateTransport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace tamsel;

namespace {

// Lower-case names let a test look up "cookie" however the client spelled it. A header that was
// not sent has no entry, so count() gives 0.
struct SeenRequest {
    QByteArray method;
    QByteArray path;
    std::map<QByteArray, QByteArray> headers;  // names in lower case
};

// Answers each request by its path. "/silent" never answers.
class Server : public QObject {
public:
    Server() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            }
        });
        // No port is given, so the system picks a free one. base() therefore asks serverPort() for
        // it, and test runs side by side do not collide.
        server_.listen(QHostAddress::LocalHost);
    }
    QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()); }
    std::vector<SeenRequest> seen;

private:
    // TCP may deliver a request in pieces, so each socket collects its bytes in its own buffer,
    // and nothing is parsed until the blank line that ends the headers is there. No request body
    // is read; these tests send only GET and HEAD.
    void readFrom(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        // Splitting at '\n' leaves a '\r' on the end of each line but the last. In "GET /feed
        // HTTP/1.1\r" it sticks to the third word, which is not used, and trimmed() takes it off
        // the header values.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);
        SeenRequest request;
        request.method = lines.value(0).split(' ').value(0);
        request.path = lines.value(0).split(' ').value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        // Recorded before it is answered, so a request to "/silent" counts as seen too.
        seen.push_back(request);
        answer(socket, request);
    }

    void answer(QTcpSocket* socket, const SeenRequest& request) {
        const QByteArray feed = R"({"version": "2.1", "downloadURL": "https://pellow4213.example/d"})";
        QByteArray head;
        QByteArray body;
        if (request.path == "/feed") {
            // The cookie, the two validators and the hour of max-age are bait: a client with a
            // cookie jar or a cache would send them back, or skip a later request altogether.
            head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nSet-Cookie: session=abc; Path=/\r\n"
                   "ETag: \"v1\"\r\nLast-Modified: Sun, 01 Mar 2026 09:00:00 GMT\r\nCache-Control: max-age=3600\r\n";
            body = feed;
        } else if (request.path == "/redirect") {
            head = "HTTP/1.1 302 Found\r\nLocation: " + base() + "/feed\r\n";
        } else if (request.path == "/big") {
            head = "HTTP/1.1 200 OK\r\n";
            // One byte over 1 MiB, 1,048,577 in all.
            body = QByteArray((1 << 20) + 1, ' ');
        } else if (request.path == "/silent") {
            // The socket stays open, so the client gets neither data nor an end of connection, and
            // only its own time-out can end the wait.
            return;
        } else {
            head = "HTTP/1.1 404 Not Found\r\n";
            body = "missing";
        }
        // A HEAD gets the Content-Length that a GET would get, but no bytes follow it.
        // disconnectFromHost() closes only once the pending writes have gone out.
        socket->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
        if (request.method != "HEAD") socket->write(body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> buffers_;
};

// Turns the callback into a return value. Waiting has to run the event loop, because the test
// server lives on this same thread and could not answer a blocked one. If nothing comes within 60
// seconds, the expectation fails and a default response is returned.
UpdateResponse send(NetworkUpdateTransport& transport, UpdateRequest request) {
    std::optional<UpdateResponse> result;
    transport.send(request, [&result](UpdateResponse response) { result = std::move(response); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60'000));
    return result.value_or(UpdateResponse{});
}

UpdateRequest request(const QByteArray& url, UpdateRequest::Method method) {
    UpdateRequest r;
    r.url = QUrl(QString::fromLatin1(url));
    r.method = method;
    return r;
}

TEST(NetworkUpdateTransportTest, SendsPlainRequestsAndReadsTheFeed) {
    Server server;
    NetworkUpdateTransport transport;
    const UpdateResponse got = send(transport, request(server.base() + "/feed", UpdateRequest::Method::get));
    ASSERT_TRUE(got.answered) << got.error.toStdString();
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, R"({"version": "2.1", "downloadURL": "https://pellow4213.example/d"})");

    // The HEAD after it: no body, and nothing of the first answer (cookie, validators) sent back.
    for (const char* path : {"/feed", "/missing"}) {
        const UpdateResponse head = send(transport, request(server.base() + path, UpdateRequest::Method::head));
        ASSERT_TRUE(head.answered) << head.error.toStdString();
        EXPECT_EQ(head.status, std::string(path) == "/feed" ? 200 : 404);
        EXPECT_TRUE(head.body.isEmpty());
    }
    // All three requests reached the server, so none was answered from a cache in spite of
    // max-age.
    ASSERT_EQ(server.seen.size(), 3u);
    EXPECT_EQ(server.seen[0].method, "GET");
    EXPECT_EQ(server.seen[1].method, "HEAD");
    EXPECT_EQ(server.seen[2].method, "HEAD");
    for (const SeenRequest& seen : server.seen) {
        for (const char* header : {"cookie", "if-none-match", "if-modified-since", "content-length"})
            EXPECT_EQ(seen.headers.count(header), 0u) << seen.method.toStdString() << " " << header;
    }
}

TEST(NetworkUpdateTransportTest, RefusesARedirectToHttp) {
    Server server;
    NetworkUpdateTransport transport;
    // The first address is plain http as well and is accepted; it is the target of the redirect
    // that gets refused.
    const UpdateResponse got = send(transport, request(server.base() + "/redirect", UpdateRequest::Method::get));
    EXPECT_FALSE(got.answered);
    EXPECT_EQ(got.error, QStringLiteral("The server sent the request on to an address that is not https."));
    // Following the redirect would have shown up here as a second request, for "/feed".
    EXPECT_EQ(server.seen.size(), 1u);
}

TEST(NetworkUpdateTransportTest, FailsOnASilentServerAfterItsTimeOut) {
    Server server;
    NetworkUpdateTransport transport;
    UpdateRequest silent = request(server.base() + "/silent", UpdateRequest::Method::head);
    // Far below the 60 seconds send() waits, so it is the transport's own time-out that ends the
    // request.
    silent.timeoutMs = 200;
    const UpdateResponse got = send(transport, silent);
    EXPECT_FALSE(got.answered);
    EXPECT_FALSE(got.error.isEmpty());
}

TEST(NetworkUpdateTransportTest, StopsReadingPastTheLimit) {
    Server server;
    NetworkUpdateTransport transport;
    const UpdateResponse got = send(transport, request(server.base() + "/big", UpdateRequest::Method::get));
    EXPECT_FALSE(got.answered);
    EXPECT_EQ(got.error, QStringLiteral("The update feed is too large."));
}

}  // namespace
