// One HTTP request of the updater: a HEAD to see whether the feed answers, or a GET of the feed.
// Answers always arrive later, through the event loop of the thread that sent.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace tamsel {

struct UpdateRequest {
    enum class Method { head, get };
    QUrl url;
    Method method = Method::get;
    int timeoutMs = 15'000;           // longest wait for more data
    qint64 maxBodyBytes = 1 << 20;    // a longer body fails the request
};

struct UpdateResponse {
    bool answered = false;  // an HTTP answer arrived (any status)
    int status = 0;
    QByteArray body;        // empty for HEAD
    QString error;          // why nothing usable arrived
};

class UpdateTransport {
public:
    virtual ~UpdateTransport() = default;
    virtual void send(const UpdateRequest& request, std::function<void(UpdateResponse)> done) = 0;
};

// Over QNetworkAccessManager: always from the network, no cache, no cookies kept or sent, no
// conditional headers, TLS errors never ignored, redirects followed only to https. A request
// fails when no data comes for its time-out, when the whole exchange takes longer than that
// (a HEAD) or four times that (a GET), or as soon as the body grows past its limit.
class NetworkUpdateTransport : public UpdateTransport {
public:
    void send(const UpdateRequest& request, std::function<void(UpdateResponse)> done) override;
};

std::shared_ptr<UpdateTransport> defaultUpdateTransport();

}  // namespace tamsel
