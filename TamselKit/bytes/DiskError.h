#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace tamsel {

// The one error of the disk, format and music layers. `truncated` and `corrupt` carry a
// short noun phrase naming the structure ("HFS volume header"); `unsupported` and `io`
// carry the whole sentence shown to the user.
class DiskError : public std::exception {
  public:
    enum class Kind { truncated, corrupt, unsupported, io };

    DiskError(Kind kind, std::string text);

    static DiskError truncated(std::string text) { return {Kind::truncated, std::move(text)}; }
    static DiskError corrupt(std::string text) { return {Kind::corrupt, std::move(text)}; }
    static DiskError unsupported(std::string text) { return {Kind::unsupported, std::move(text)}; }
    static DiskError io(std::string text) { return {Kind::io, std::move(text)}; }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }

    // The text shown to the user.
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const DiskError& other) const {
        return kind_ == other.kind_ && text_ == other.text_;
    }

  private:
    Kind kind_;
    std::string text_;
    std::string description_;
};

std::string_view title(DiskError::Kind kind);

// The text of a caught error for a failure line: a DiskError's description, another
// exception's what(), or a general sentence.
std::string describe(const std::exception_ptr& error);

} // namespace tamsel
