/*
 * Turns error kinds and caught exceptions into text. The full sentence is built once, in the
 * constructor, so what() only hands out a stored string.
 */
#include "bytes/DiskError.h"

namespace tamsel {

namespace {

std::string describe(DiskError::Kind kind, const std::string& text) {
    switch (kind) {
    case DiskError::Kind::truncated:
        return "The " + text + " ends early. The image may be incomplete.";
    case DiskError::Kind::corrupt:
        return "The " + text + " is damaged.";
    case DiskError::Kind::unsupported:
    case DiskError::Kind::io:
        break;
    }
    return text;
}

} // namespace

// The order of the members matters: text_ takes over the string first, and describe must then read
// text_, since the parameter has been moved from.
DiskError::DiskError(Kind kind, std::string text)
    : kind_(kind), text_(std::move(text)), description_(describe(kind_, text_)) {}

std::string_view title(DiskError::Kind kind) {
    switch (kind) {
    case DiskError::Kind::truncated:
        return "truncated";
    case DiskError::Kind::corrupt:
        return "corrupt";
    case DiskError::Kind::unsupported:
        return "unsupported";
    case DiskError::Kind::io:
        return "io";
    }
    return "";
}

// The pointer must hold an exception. DiskError is caught before its base std::exception, so its
// own description is used.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DiskError& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

} // namespace tamsel
