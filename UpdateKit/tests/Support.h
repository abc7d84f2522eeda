// Helpers of the updater's tests: fixture files, a transport that answers when told, and jq.
#pragma once

#include "UpdateTransport.h"

#include <QFile>
#include <QProcess>
#include <QString>

#include <functional>
#include <vector>

namespace tamsel::testing {

inline QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(UPDATE_KIT_TEST_DATA "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Keeps every request; answers it when the test says.
class FakeTransport : public UpdateTransport {
public:
    struct Sent {
        UpdateRequest request;
        std::function<void(UpdateResponse)> done;
    };
    std::vector<Sent> sent;

    void send(const UpdateRequest& request, std::function<void(UpdateResponse)> done) override {
        sent.push_back({request, std::move(done)});
    }
    void answer(std::size_t index, int status, QByteArray body = {}) {
        UpdateResponse response;
        response.answered = true;
        response.status = status;
        response.body = std::move(body);
        sent.at(index).done(response);
    }
    void fail(std::size_t index, const QString& why) {
        UpdateResponse response;
        response.error = why;
        sent.at(index).done(response);
    }
};

// jq's output for `filter` over `input` (compact), or "jq failed".
inline QByteArray jq(const QString& filter, const QByteArray& input) {
    QProcess process;
    process.start(QStringLiteral("jq"), {QStringLiteral("-c"), filter});
    if (!process.waitForStarted()) return "jq missing";
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return "jq failed";
    return process.readAllStandardOutput().trimmed();
}

}  // namespace tamsel::testing
