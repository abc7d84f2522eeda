// The messages a later launch sends the first one (QtCore only, so the fuzzer can take it).
#include "SingleInstance.h"

#include <QStringDecoder>
#include <QtEndian>

namespace tamsel {

QByteArray singleInstanceMessage(const std::vector<std::filesystem::path>& files) {
    QByteArray payload;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) payload.append('\0');
        payload.append(QByteArray::fromStdString(files[i].string()));
    }
    // The length counts the payload without its own 4 bytes: "/a" and "/b" make a payload of 5
    // bytes and a message of 9.
    QByteArray message(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), message.data());
    return message + payload;
}

std::optional<std::vector<std::filesystem::path>> readSingleInstanceMessage(const QByteArray& message) {
    if (message.size() < 4) return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(message.constData());
    if (length > SingleInstance::maxMessage || message.size() != 4 + static_cast<qint64>(length))
        return std::nullopt;
    std::vector<std::filesystem::path> files;
    // Must come before the split, which would turn an empty payload into one empty part and so
    // refuse a plain raise.
    if (length == 0) return files;
    for (const QByteArray& part : message.mid(4).split('\0')) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(part);
        // An empty part, as a doubled or trailing NUL leaves, fails the slash test too, and one
        // bad part refuses the whole message.
        if (utf8.hasError() || !text.startsWith(QLatin1Char('/'))) return std::nullopt;
        files.emplace_back(part.toStdString());
    }
    return files;
}

} // namespace tamsel
