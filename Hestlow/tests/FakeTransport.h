// A scripted transport: answers each request with the next scripted reply, asynchronously,
// and records every request sent.
#pragma once

#include "loader/MoreAppsTransport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <deque>
#include <functional>

namespace hestlow::testing {

class FakeTransport : public MoreAppsTransport {
public:
    std::deque<MoreAppsReply> replies;
    std::vector<MoreAppsRequest> requests;

    void send(const MoreAppsRequest& request, std::function<void(MoreAppsReply)> reply) override {
        requests.push_back(request);
        MoreAppsReply next;  // an unscripted request fails
        if (!replies.empty()) {
            next = std::move(replies.front());
            replies.pop_front();
        }
        QTimer::singleShot(0, [reply = std::move(reply), next = std::move(next)]() mutable {
            reply(std::move(next));
        });
    }
};

inline MoreAppsResponse response(int status, QByteArray body = {}, MoreAppsHeaders headers = {},
                                 std::optional<QUrl> finalURL = std::nullopt) {
    MoreAppsResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    r.finalURL = std::move(finalURL);
    return r;
}

// Runs the event loop until `finished` is set, or fails after a generous bound.
inline bool spinUntil(const std::function<bool()>& finished, int limitMs = 20000) {
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(limitMs);
    while (!finished() && guard.isActive()) loop.processEvents(QEventLoop::WaitForMoreEvents, 50);
    return finished();
}

}  // namespace hestlow::testing
