#include "PreviewOutput.h"

#include "bytes/Unicode.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tamsel::PreviewOutput {
namespace {

std::string number(double value) {
    char buffer[64];
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    else
        std::snprintf(buffer, sizeof buffer, "%.17g", std::isfinite(value) ? value : 0.0);
    return buffer;
}

} // namespace

std::string validUTF8(std::string_view bytes) {
    return unicode::repairUtf8(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string jsonString(std::string_view bytes) {
    std::string text = validUTF8(bytes);
    std::string out = "\"";
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7F) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string jsonLine(const PreviewReply& reply) {
    if (reply.contentType == PreviewReply::ContentType::png)
        return "{\"contentType\":\"image/png\",\"width\":" + number(reply.width) +
               ",\"height\":" + number(reply.height) + "}";
    return "{\"contentType\":\"text/html\",\"encoding\":" +
           jsonString(reply.encoding.value_or("utf-8")) + ",\"width\":" + number(reply.width) +
           ",\"height\":" + number(reply.height) +
           ",\"title\":" + jsonString(reply.title.value_or("")) + "}";
}

} // namespace tamsel::PreviewOutput
