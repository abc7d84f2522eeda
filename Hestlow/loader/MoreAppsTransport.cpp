/*
 * Sends one GET through Qt's network stack and hands back a single reply, which is empty when the
 * request failed or the body grew too large. Each thread has its own manager, set up without
 * cookies or a cache. The handlers of a request share one State: takeAvailable() gathers the body
 * up to the limit, the header check and the total timer can abort early, and the finished handler
 * builds the reply. All of this needs an event loop on the calling thread.
 */
#include "loader/MoreAppsTransport.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

namespace hestlow {

namespace {

// Header names compare without regard to case, and the first match wins when a name is repeated.
std::optional<QByteArray> findHeader(const MoreAppsHeaders& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return std::nullopt;
}

// A jar that keeps nothing and offers nothing.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

QNetworkAccessManager* managerForThisThread() {
    // A QNetworkAccessManager may be used only from the thread it lives in, hence one per thread.
    // The QPointer turns null when the manager is destroyed, and the next call then makes a new
    // one.
    static thread_local QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        QObject* owner = nullptr;
        // On the application's thread the application owns the manager and deletes it. On other
        // threads it has no parent and is deleted when the thread finishes.
        if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() == QThread::currentThread())
            owner = app;
        manager = new QNetworkAccessManager(owner);
        // The manager takes ownership of the jar.
        manager->setCookieJar(new NoCookieJar(manager));
        manager->setCache(nullptr);
        manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        manager->setStrictTransportSecurityEnabled(false);
        if (!owner)
            QObject::connect(QThread::currentThread(), &QThread::finished, manager.data(),
                             &QObject::deleteLater);
    }
    return manager;
}

}  // namespace

std::optional<QByteArray> MoreAppsRequest::header(const QByteArray& name) const {
    return findHeader(headers, name);
}

std::optional<QByteArray> MoreAppsResponse::header(const QByteArray& name) const {
    return findHeader(headers, name);
}

MoreAppsNetworkTransport::MoreAppsNetworkTransport(int transferTimeoutMs, int totalTimeoutMs,
                                                   qsizetype maxBodyBytes)
    : transferTimeoutMs_(transferTimeoutMs), totalTimeoutMs_(totalTimeoutMs),
      maxBodyBytes_(maxBodyBytes), largestBodyHeld_(std::make_shared<qsizetype>(0)) {}

void MoreAppsNetworkTransport::send(const MoreAppsRequest& request,
                                    std::function<void(MoreAppsReply)> reply) {
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::NoLessSafeRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(10);
    // The shorter of the two limits applies: with 5000 ms asked for and 30000 ms set here, it is
    // 5000. Qt restarts this timeout whenever bytes move, so it catches a stalled transfer but not
    // a slow one.
    networkRequest.setTransferTimeout(std::min(request.timeoutMs, transferTimeoutMs_));
    for (const auto& [name, value] : request.headers) networkRequest.setRawHeader(name, value);

    QNetworkReply* networkReply = managerForThisThread()->get(networkRequest);
    // QNetworkAccessManager buffers no more than this ahead of our reads.
    networkReply->setReadBufferSize(64 * 1024);

    struct State {
        QByteArray body;
        bool refused = false;
        bool finished = false;
        std::function<void(MoreAppsReply)> reply;
    };
    auto state = std::make_shared<State>();
    state->reply = std::move(reply);
    // The limit and the counter are copied out so that the handlers don't need the transport
    // object, which may be gone before the reply finishes.
    const qsizetype limit = maxBodyBytes_;
    auto largest = largestBodyHeld_;

    // Bounds the whole request however steadily bytes arrive. As a child of the reply it is
    // destroyed with it, so it can't fire on a deleted reply.
    auto* total = new QTimer(networkReply);
    total->setSingleShot(true);
    QObject::connect(total, &QTimer::timeout, networkReply, [networkReply] { networkReply->abort(); });
    total->start(totalTimeoutMs_);

    auto takeAvailable = [networkReply, state, limit, largest] {
        if (state->refused || !networkReply->isOpen()) return;
        // With a limit of 100 and 90 bytes held, at most 10 more are read. Reaching 100 refuses
        // the body, so the largest accepted is 99 bytes.
        const qsizetype room = limit - state->body.size();
        if (room > 0) state->body += networkReply->read(room);
        *largest = std::max(*largest, state->body.size());
        if (state->body.size() >= limit) {
            // Past the largest body a feed may have: stop here; the address fails.
            state->refused = true;
            state->body.clear();
            state->body.squeeze();
            networkReply->abort();
        }
    };
    // A declared length that reaches the limit ends the request before its body is read. Without a
    // Content-Length header the check in takeAvailable() does the work.
    QObject::connect(networkReply, &QNetworkReply::metaDataChanged, networkReply, [networkReply, state, limit] {
        const QVariant length = networkReply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() >= limit) {
            state->refused = true;
            networkReply->abort();
        }
    });
    QObject::connect(networkReply, &QIODevice::readyRead, networkReply, takeAvailable);
    QObject::connect(networkReply, &QNetworkReply::finished, networkReply, [networkReply, state, takeAvailable] {
        if (state->finished) return;
        // Set before takeAvailable(), which may abort the reply and signal again; a second pass
        // would call a callback that has been moved out.
        state->finished = true;
        // Collects the bytes that arrived since the last readyRead.
        takeAvailable();
        // The reply is still emitting this signal, so it can't be deleted directly.
        networkReply->deleteLater();
        MoreAppsReply result;
        // A 404 arrives as ContentNotFoundError (203), above UnknownNetworkError (99), and yields
        // its status and headers with an empty body. A timeout's abort gives
        // OperationCanceledError (5), which leaves the result empty, as a refused body does.
        if (!state->refused && networkReply->error() == QNetworkReply::NoError) {
            MoreAppsResponse response;
            response.status = networkReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            for (const auto& pair : networkReply->rawHeaderPairs()) response.headers.append(pair);
            response.finalURL = networkReply->url();
            response.body = std::move(state->body);
            result = std::move(response);
        } else if (!state->refused && networkReply->error() > QNetworkReply::UnknownNetworkError &&
                   networkReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            // An HTTP status that Qt counts as an error (4xx, 5xx) is still an answer.
            MoreAppsResponse response;
            response.status = networkReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            for (const auto& pair : networkReply->rawHeaderPairs()) response.headers.append(pair);
            response.finalURL = networkReply->url();
            result = std::move(response);
        }
        // Moved out so that what the callback holds is released when this handler ends, not when
        // the reply is deleted.
        auto deliver = std::move(state->reply);
        deliver(std::move(result));
    });
}

std::shared_ptr<MoreAppsTransport> defaultTransport() {
    // Created on first use and shared by every loader that keeps the default.
    static const std::shared_ptr<MoreAppsTransport> transport =
        std::make_shared<MoreAppsNetworkTransport>();
    return transport;
}

}  // namespace hestlow
