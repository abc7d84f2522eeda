// Sends one HTTP request for the feed loader. Replies are always delivered asynchronously,
// through the event loop of the thread that called send().
#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace hestlow {

using MoreAppsHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct MoreAppsRequest {
    QUrl url;
    MoreAppsHeaders headers;  // in the order they are sent
    int timeoutMs = 5000;     // longest wait for more data

    // The value of a header, its name matched without regard to case.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

struct MoreAppsResponse {
    bool isHTTP = true;
    int status = 0;
    MoreAppsHeaders headers;
    std::optional<QUrl> finalURL;  // the address after redirects, when known
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray& name) const;
};

// Nothing when the request failed (no connection, time-out, refused body, cancellation).
using MoreAppsReply = std::optional<MoreAppsResponse>;

class MoreAppsTransport {
public:
    virtual ~MoreAppsTransport() = default;
    virtual void send(const MoreAppsRequest& request, std::function<void(MoreAppsReply)> reply) = 0;
};

// The transport over QNetworkAccessManager: no cookies kept or sent, no cache, redirects
// never to a less safe scheme, TLS errors never ignored. A request fails when no data comes
// for the transfer time-out, when the whole exchange takes longer than the total time-out,
// or as soon as the body grows past maxBodyBytes (so a hostile server cannot make it hold
// more than that). Each thread that sends gets its own manager, made on first use there.
class MoreAppsNetworkTransport : public MoreAppsTransport {
public:
    static constexpr int defaultTransferTimeoutMs = 5000;
    static constexpr int defaultTotalTimeoutMs = 10000;
    static constexpr qsizetype defaultMaxBodyBytes = 262'145;

    explicit MoreAppsNetworkTransport(int transferTimeoutMs = defaultTransferTimeoutMs,
                                      int totalTimeoutMs = defaultTotalTimeoutMs,
                                      qsizetype maxBodyBytes = defaultMaxBodyBytes);

    void send(const MoreAppsRequest& request, std::function<void(MoreAppsReply)> reply) override;

    // The most body bytes any one request has held so far.
    qsizetype largestBodyHeld() const { return *largestBodyHeld_; }

private:
    int transferTimeoutMs_;
    int totalTimeoutMs_;
    qsizetype maxBodyBytes_;
    std::shared_ptr<qsizetype> largestBodyHeld_;
};

// The shared default transport, made on first use.
std::shared_ptr<MoreAppsTransport> defaultTransport();

}  // namespace hestlow
