/*
 * Sends one HEAD or GET through a shared network manager and answers through a callback with
 * either an HTTP status or an error text. The slots of one request share a State, kept alive by
 * their captures until the reply is deleted. Redirects, declared size, received size and total
 * time are each checked as they come up; a failed check goes through refuse, which aborts the
 * reply, and the finished slot then reports it. That slot is the only place that calls done.
 */
#include "UpdateTransport.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace tamsel {
namespace {

// A jar that keeps nothing and offers nothing.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

QNetworkAccessManager* manager() {
    // The application owns the manager and deletes it, so a QPointer is used: it turns null then,
    // and a later call makes a new manager instead of using a dead one.
    static QPointer<QNetworkAccessManager> shared;
    if (!shared) {
        shared = new QNetworkAccessManager(QCoreApplication::instance());
        shared->setCookieJar(new NoCookieJar(shared));
        shared->setCache(nullptr);
        shared->setStrictTransportSecurityEnabled(false);
    }
    return shared;
}

}  // namespace

void NetworkUpdateTransport::send(const UpdateRequest& request,
                                  std::function<void(UpdateResponse)> done) {
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Manual keeps the request from loading or saving cookies by itself, in addition to the jar
    // that keeps none.
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Under this policy each redirect waits until redirectAllowed is emitted, which the slot on
    // redirected below does for https targets.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::UserVerifiedRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(10);
    // This limit covers silence: it starts again whenever bytes move, so a slow trickle never
    // reaches it. The total timer below bounds that case.
    networkRequest.setTransferTimeout(request.timeoutMs);

    QNetworkReply* reply = request.method == UpdateRequest::Method::head
                               ? manager()->head(networkRequest)
                               : manager()->get(networkRequest);
    // Qt stops reading from the network while this buffer is full, so unread data stays small
    // between calls of takeAvailable.
    reply->setReadBufferSize(64 * 1024);

    struct State {
        QByteArray body;
        QString refusal;
        bool finished = false;
        std::function<void(UpdateResponse)> done;
    };
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    const qint64 limit = request.maxBodyBytes;

    auto refuse = [reply, state](const QString& why) {
        // The first reason stands. It must be stored before abort(), which emits finished, so that
        // the finished slot reports it instead of Qt's text for a cancelled operation.
        if (state->refusal.isEmpty()) state->refusal = why;
        state->body.clear();
        state->body.squeeze();
        reply->abort();
    };

    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, refuse](const QUrl& target) {
        if (target.scheme() == QLatin1String("https") && !target.host().isEmpty())
            emit reply->redirectAllowed();
        else
            refuse(QStringLiteral("The server sent the request on to an address that is not https."));
    });

    // A child of the reply, so it ends with it. A GET gets four times the time-out: with timeoutMs
    // at 30,000 the whole exchange may last 120,000 ms.
    auto* total = new QTimer(reply);
    total->setSingleShot(true);
    QObject::connect(total, &QTimer::timeout, reply,
                     [refuse] { refuse(QStringLiteral("The server took too long to answer.")); });
    // A HEAD has nothing to stream: its time-out bounds the whole exchange.
    total->start(request.method == UpdateRequest::Method::head ? request.timeoutMs : request.timeoutMs * 4);

    auto takeAvailable = [reply, state, limit, refuse] {
        if (!state->refusal.isEmpty() || !reply->isOpen()) return;
        // Asks for one byte more than allowed, to tell a full body from one too long: with a limit
        // of 100, a body of 100 bytes is kept and the 101st leads to refusal.
        const qint64 room = limit + 1 - state->body.size();
        if (room > 0) state->body += reply->read(room);
        if (state->body.size() > limit) refuse(QStringLiteral("The update feed is too large."));
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Refuses an oversized body by its declared length before reading it. A HEAD is exempt, as
        // its length describes a body that is not sent. A missing or false length is still caught
        // by takeAvailable.
        if (reply->operation() == QNetworkAccessManager::GetOperation && length.isValid() &&
            length.toLongLong() > limit)
            refuse(QStringLiteral("The update feed is too large."));
    });
    QObject::connect(reply, &QIODevice::readyRead, reply, takeAvailable);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, takeAvailable] {
        if (state->finished) return;
        // Set before takeAvailable, which may refuse and abort, so a second finished signal from
        // that cannot deliver another answer.
        state->finished = true;
        // Collects what is still in the buffer before the body is judged complete.
        takeAvailable();
        reply->deleteLater();
        UpdateResponse response;
        // Qt numbers connection failures up to UnknownNetworkError and proxy, content and server
        // errors above it. So a 404 counts as answered, with its status and an empty body, while a
        // connection lost after the status arrived is reported as an error.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!state->refusal.isEmpty()) {
            response.error = state->refusal;
        } else if (status.isValid() && (reply->error() == QNetworkReply::NoError ||
                                        reply->error() > QNetworkReply::UnknownNetworkError)) {
            // An HTTP status Qt counts as an error (4xx, 5xx) is still an answer.
            response.answered = true;
            response.status = status.toInt();
            if (reply->error() == QNetworkReply::NoError) response.body = std::move(state->body);
        } else {
            response.error = reply->errorString();
        }
        // Taken out of the state first, so whatever the callback captured is released once it has
        // run, without waiting for the reply's deletion.
        auto deliver = std::move(state->done);
        deliver(std::move(response));
    });
}

std::shared_ptr<UpdateTransport> defaultUpdateTransport() {
    // Created on the first call and shared by all later callers until the program ends.
    static const std::shared_ptr<UpdateTransport> transport = std::make_shared<NetworkUpdateTransport>();
    return transport;
}

}  // namespace tamsel
