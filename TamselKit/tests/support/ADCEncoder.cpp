/*
 * Compresses bytes into an ADC stream in one greedy pass. At each position the encoder looks up
 * the last place where the same three bytes occurred; a long enough match becomes a copy, and
 * anything else joins a pending literal run. That run must be written out before a copy and at the
 * end of input, or the output would be out of order. An encoder object serves one run, since its
 * output is moved out at the end.
 */
#include "support/ADCEncoder.h"

#include <unordered_map>

namespace tamsel::testing {

namespace {

class Encoder {
  public:
    explicit Encoder(ByteSpan in) : in_(in) {}

    Bytes run() {
        std::size_t pos = 0;
        while (pos < in_.size()) {
            auto [distance, length] = match(pos);
            if (length >= 3) {
                flushLiterals();
                copy(distance, length);
                // Positions inside the copy are recorded too, so later matches can start there.
                // This comes after the lookup, which must not find the current position itself.
                for (std::size_t k = 0; k < length; ++k)
                    remember(pos + k);
                pos += length;
            } else {
                remember(pos);
                literals_.push_back(in_[pos++]);
                // A literal run stores its length less one in seven bits, so 128 bytes give 0x80 |
                // 127 = 0xFF, the largest opcode.
                if (literals_.size() == 128) flushLiterals();
            }
        }
        flushLiterals();
        return std::move(out_);
    }

  private:
    static constexpr std::size_t maxDistance = 65535;

    std::uint32_t key(std::size_t pos) const {
        return (std::uint32_t{in_[pos]} << 16) | (std::uint32_t{in_[pos + 1]} << 8) | in_[pos + 2];
    }

    void remember(std::size_t pos) {
        if (pos + 3 <= in_.size()) last_[key(pos)] = pos;
    }

    // A previous occurrence (distance = pos - start - 1) and how long it matches.
    std::pair<std::size_t, std::size_t> match(std::size_t pos) const {
        if (pos + 3 > in_.size()) return {0, 0};
        auto it = last_.find(key(pos));
        if (it == last_.end() || pos - it->second - 1 > maxDistance) return {0, 0};
        std::size_t start = it->second;
        std::size_t length = 0;
        // The source may run into the bytes being matched: in a run of equal bytes the distance is
        // 0 and the copy repeats its own output. The limit of 67 is the 4 + 63 that a long copy
        // can express.
        while (pos + length < in_.size() && length < 67 && in_[start + length] == in_[pos + length])
            ++length;
        std::size_t distance = pos - start - 1;
        if (length == 3 && distance > 1023) return {0, 0}; // a long copy takes at least 4
        return {distance, length};
    }

    void copy(std::size_t distance, std::size_t length) {
        // The short form has four bits for length - 3 and ten for the distance. Length 5 at
        // distance 300 gives (2 << 2) | 1 = 0x09, then 0x2C.
        if (length <= 18 && distance <= 1023) {
            out_.push_back(static_cast<std::uint8_t>(((length - 3) << 2) | (distance >> 8)));
            out_.push_back(static_cast<std::uint8_t>(distance));
        } else {
            out_.push_back(static_cast<std::uint8_t>(0x40 | (length - 4)));
            out_.push_back(static_cast<std::uint8_t>(distance >> 8));
            out_.push_back(static_cast<std::uint8_t>(distance));
        }
    }

    void flushLiterals() {
        if (literals_.empty()) return;
        out_.push_back(static_cast<std::uint8_t>(0x80 | (literals_.size() - 1)));
        out_.insert(out_.end(), literals_.begin(), literals_.end());
        literals_.clear();
    }

    ByteSpan in_;
    Bytes out_;
    Bytes literals_;
    std::unordered_map<std::uint32_t, std::size_t> last_;
};

} // namespace

Bytes adcEncode(ByteSpan input) {
    return Encoder(input).run();
}

} // namespace tamsel::testing
