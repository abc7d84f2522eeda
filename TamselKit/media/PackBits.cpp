/*
 * Packs bytes into runs and literals, and unpacks them byte by byte or in 16-bit units. Both
 * decoders read a signed control byte, then copy literals or repeat one unit, until the wanted
 * size is reached or the input ends. The encoder looks for a run at each position and otherwise
 * gathers a literal up to the next run. No state outlives a call.
 */
#include "media/PackBits.h"

#include <algorithm>

namespace tamsel::PackBits {

namespace {

// A repeat of two bytes expands at most 64-fold; reserving more than that would let a
// caller's generous count allocate memory the input can never fill.
std::size_t reserveFor(std::size_t available, std::int64_t count) {
    std::size_t most = available * 64 + 128;
    return std::min(most, static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
}

} // namespace

Expanded expand(ByteSpan input, std::int64_t from, std::int64_t count) {
    Expanded result;
    if (from < 0 || static_cast<std::size_t>(from) >= input.size()) return result;
    const std::size_t end = input.size();
    const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
    Bytes& out = result.bytes;
    out.reserve(reserveFor(end - static_cast<std::size_t>(from), count));
    std::size_t i = static_cast<std::size_t>(from);
    while (out.size() < wanted && i < end) {
        // Control 2 copies the next three bytes, control 0xFE (-2) repeats the next byte three
        // times, and -128 produces nothing.
        auto n = static_cast<std::int8_t>(input[i++]);
        if (n >= 0) {
            std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n) + 1, end - i);
            out.insert(out.end(), input.begin() + i, input.begin() + i + take);
            i += take;
        } else if (n != -128) {
            if (i >= end) break;
            out.insert(out.end(), static_cast<std::size_t>(1 - n), input[i++]);
        }
    }
    // The last control may overshoot, so the output is cut here while `used` still counts that
    // control's whole input.
    if (out.size() > wanted) out.resize(wanted);
    result.used = static_cast<std::int64_t>(i) - from;
    return result;
}

Bytes expandWords(ByteSpan input, std::int64_t count) {
    const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
    const std::size_t end = input.size();
    Bytes out;
    out.reserve(reserveFor(end, count));
    std::size_t i = 0;
    while (out.size() < wanted && i < end) {
        auto n = static_cast<std::int8_t>(input[i++]);
        if (n >= 0) {
            // The control counts 16-bit units, so control 1 copies four bytes; input ending
            // mid-unit can leave an odd length.
            std::size_t take =
                std::min<std::size_t>(2 * (static_cast<std::size_t>(n) + 1), end - i);
            out.insert(out.end(), input.begin() + i, input.begin() + i + take);
            i += take;
        } else if (n != -128) {
            if (end - i < 2) break;
            for (int k = 0; k < 1 - n; ++k) {
                out.push_back(input[i]);
                out.push_back(input[i + 1]);
            }
            i += 2;
        }
    }
    if (out.size() > wanted) out.resize(wanted);
    return out;
}

namespace {

// Stops at 128, the longest repeat a control byte can express.
std::size_t runAt(ByteSpan input, std::size_t i) {
    std::size_t run = 1;
    while (run < 128 && i + run < input.size() && input[i + run] == input[i])
        ++run;
    return run;
}

bool tripleAt(ByteSpan input, std::size_t p) {
    return p + 2 < input.size() && input[p] == input[p + 1] && input[p] == input[p + 2];
}

} // namespace

Bytes pack(ByteSpan input) {
    Bytes out;
    out.reserve(input.size() + input.size() / 128 + 1);
    std::size_t i = 0;
    while (i < input.size()) {
        std::size_t run = runAt(input, i);
        if (run >= 3) {
            // The decoder yields 1 - n copies, so a run of 3 is stored as 254 (-2) and one of 128
            // as 129 (-127).
            out.push_back(static_cast<std::uint8_t>(257 - run));
            out.push_back(input[i]);
            i += run;
            continue;
        }
        std::size_t p = i + 1;
        // Pairs stay inside the literal, since a repeat would take two bytes as well and could
        // cost another control byte.
        while (p < input.size() && p - i < 128 && !tripleAt(input, p))
            ++p;
        out.push_back(static_cast<std::uint8_t>(p - i - 1));
        out.insert(out.end(), input.begin() + i, input.begin() + p);
        i = p;
    }
    return out;
}

} // namespace tamsel::PackBits
