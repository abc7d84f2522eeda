#include "images/LZFSE.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tamsel::LZFSE {

namespace {

// Block magics, read as little-endian words.
constexpr std::uint32_t endMagic = 0x24787662;    // "bvx$"
constexpr std::uint32_t storedMagic = 0x2D787662; // "bvx-"
constexpr std::uint32_t plainMagic = 0x31787662;  // "bvx1"
constexpr std::uint32_t packedMagic = 0x32787662; // "bvx2"
constexpr std::uint32_t lzvnMagic = 0x6E787662;   // "bvxn"

constexpr int lSymbols = 20, mSymbols = 20, dSymbols = 64, literalSymbols = 256;
constexpr int lStates = 64, mStates = 64, dStates = 256, literalStates = 1024;
constexpr int frequencyCount = lSymbols + mSymbols + dSymbols + literalSymbols;
constexpr std::uint32_t maxLiterals = 40000; // per block, as encoders write them
constexpr std::size_t literalSlack = 64;     // room for wide copies past the last literal
// A symbol that appends nothing is legal once at the end of a stream; a block full of them
// would only burn time.
constexpr int maxEmptySymbols = 16;

// A "bvx1" header: 7 words, literal bits and states, L/M/D bits and states, then the four
// frequency tables as 16-bit values, padded to a multiple of 4 bytes.
constexpr std::size_t plainHeaderSize = 772;
constexpr std::size_t packedFixedSize = 32;

enum class Step { ok, full, failed };

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
std::uint64_t le64(const std::uint8_t* p) {
    return std::uint64_t{le32(p)} | std::uint64_t{le32(p + 4)} << 32;
}
std::uint64_t lowBits(std::uint64_t v, int n) {
    return v & ((std::uint64_t{1} << n) - 1);
}

// The output: the caller's buffer, and how much of it is written.
struct Output {
    std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::size_t room() const { return size - pos; }
};

// Copies a match of `length` bytes from `distance` back, exactly; the regions may overlap.
void copyMatch(std::uint8_t* dst, std::size_t distance, std::size_t length) {
    if (length == 0) return; // nothing to copy, and nothing before the output to read
    const std::uint8_t* src = dst - distance;
    if (distance >= length) {
        std::memcpy(dst, src, length);
    } else {
        for (std::size_t i = 0; i < length; ++i)
            dst[i] = src[i];
    }
}

// Appends L literal bytes and then an M-byte match, within the block that ends at
// `blockEnd` (an output position) and the output's capacity.
Step emit(Output& out, const std::uint8_t* literals, std::size_t L, std::size_t M, std::size_t D,
          std::uint64_t blockEnd) {
    if (L + M > blockEnd - out.pos) return Step::failed;
    if (M > 0 && (D == 0 || D > out.pos + L)) return Step::failed;
    if (L > out.room()) {
        std::memcpy(out.data + out.pos, literals, out.room());
        out.pos = out.size;
        return Step::full;
    }
    std::memcpy(out.data + out.pos, literals, L);
    out.pos += L;
    std::size_t m = M < out.room() ? M : out.room();
    copyMatch(out.data + out.pos, D, m);
    out.pos += m;
    return m < M ? Step::full : Step::ok;
}

// ---- Stored blocks ----

Step storedBlock(ByteSpan src, std::size_t& at, Output& out) {
    if (src.size() - at < 8) return Step::failed;
    std::uint32_t count = le32(src.data() + at + 4);
    if (count > src.size() - at - 8) return Step::failed;
    const std::uint8_t* bytes = src.data() + at + 8;
    at += 8 + std::size_t{count};
    return emit(out, bytes, count, 0, 0, std::uint64_t{out.pos} + count);
}

// ---- LZVN blocks ----

enum class Op : std::uint8_t {
    smallDistance,
    mediumDistance,
    largeDistance,
    previousDistance,
    smallLiteral,
    largeLiteral,
    smallMatch,
    largeMatch,
    nop,
    end,
    undefined
};

constexpr Op opFor(int b) {
    if (b >= 0xF0) return b == 0xF0 ? Op::largeMatch : Op::smallMatch;
    if (b >= 0xE0) return b == 0xE0 ? Op::largeLiteral : Op::smallLiteral;
    if (b >= 0xD0 || (b >= 0x70 && b < 0x80)) return Op::undefined;
    if (b >= 0xA0 && b < 0xC0) return Op::mediumDistance;
    if ((b & 7) == 7) return Op::largeDistance;
    if ((b & 7) != 6) return Op::smallDistance;
    if (b >= 0x40) return Op::previousDistance;
    if (b == 0x06) return Op::end;
    return b == 0x0E || b == 0x16 ? Op::nop : Op::undefined;
}

constexpr std::array<Op, 256> makeOpTable() {
    std::array<Op, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = opFor(b);
    return table;
}

constexpr std::array<Op, 256> opTable = makeOpTable();

constexpr std::size_t endOpSize = 8; // the end opcode and seven bytes of padding

// Decodes one LZVN payload, which must end with its end opcode exactly at `blockEnd`.
Step decodeLZVN(ByteSpan p, Output& out, std::uint64_t blockEnd) {
    std::size_t i = 0;
    std::size_t D = 0;
    // Every opcode takes at least one byte, so the payload bounds the loop.
    while (i < p.size()) {
        std::uint8_t b = p[i];
        std::size_t left = p.size() - i;
        std::size_t size = 1, L = 0, M = 0;
        switch (opTable[b]) {
        case Op::smallDistance:
            if (left < 2) return Step::failed;
            size = 2, L = b >> 6, M = ((b >> 3) & 7) + 3;
            D = std::size_t(b & 7) << 8 | p[i + 1];
            break;
        case Op::mediumDistance: {
            if (left < 3) return Step::failed;
            std::uint16_t tail = le16(&p[i + 1]);
            size = 3, L = (b >> 3) & 3, M = ((std::size_t(b & 7) << 2) | (tail & 3)) + 3;
            D = tail >> 2;
            break;
        }
        case Op::largeDistance:
            if (left < 3) return Step::failed;
            size = 3, L = b >> 6, M = ((b >> 3) & 7) + 3;
            D = le16(&p[i + 1]);
            break;
        case Op::previousDistance:
            L = b >> 6, M = ((b >> 3) & 7) + 3;
            break;
        case Op::smallLiteral:
            L = b & 15;
            break;
        case Op::largeLiteral:
            if (left < 2) return Step::failed;
            size = 2, L = std::size_t{p[i + 1]} + 16;
            break;
        case Op::smallMatch:
            M = b & 15;
            break;
        case Op::largeMatch:
            if (left < 2) return Step::failed;
            size = 2, M = std::size_t{p[i + 1]} + 16;
            break;
        case Op::nop:
            break;
        case Op::end:
            if (left != endOpSize || out.pos != blockEnd) return Step::failed;
            return Step::ok;
        case Op::undefined:
            return Step::failed;
        }
        if (size + L > left) return Step::failed;
        Step step = emit(out, &p[i + size], L, M, D, blockEnd);
        if (step != Step::ok) return step;
        i += size + L;
    }
    return Step::failed; // no end opcode
}

Step lzvnBlock(ByteSpan src, std::size_t& at, Output& out) {
    if (src.size() - at < 12) return Step::failed;
    std::uint32_t rawBytes = le32(src.data() + at + 4);
    std::uint32_t payloadBytes = le32(src.data() + at + 8);
    if (payloadBytes > src.size() - at - 12) return Step::failed;
    ByteSpan payload = src.subspan(at + 12, payloadBytes);
    at += 12 + std::size_t{payloadBytes};
    return decodeLZVN(payload, out, std::uint64_t{out.pos} + rawBytes);
}

// ---- FSE-coded blocks ----

struct BlockHeader {
    std::uint32_t rawBytes = 0;
    std::uint32_t literalCount = 0;
    std::uint32_t matchCount = 0;
    std::uint32_t literalPayload = 0;
    std::uint32_t lmdPayload = 0;
    std::int32_t literalBits = 0;
    std::array<std::uint16_t, 4> literalStates{};
    std::int32_t lmdBits = 0;
    std::uint16_t lState = 0, mState = 0, dState = 0;
    std::array<std::uint16_t, frequencyCount> frequencies{}; // L, M, D, literal
};

std::optional<BlockHeader> readPlainHeader(const std::uint8_t* p) {
    BlockHeader h;
    h.rawBytes = le32(p + 4);
    h.literalCount = le32(p + 12);
    h.matchCount = le32(p + 16);
    h.literalPayload = le32(p + 20);
    h.lmdPayload = le32(p + 24);
    h.literalBits = static_cast<std::int32_t>(le32(p + 28));
    for (int i = 0; i < 4; ++i)
        h.literalStates[i] = le16(p + 32 + 2 * i);
    h.lmdBits = static_cast<std::int32_t>(le32(p + 40));
    h.lState = le16(p + 44);
    h.mState = le16(p + 46);
    h.dState = le16(p + 48);
    for (int i = 0; i < frequencyCount; ++i)
        h.frequencies[i] = le16(p + 50 + 2 * i);
    return h;
}

// One frequency of a packed header, from the low bits of `bits`; sets the bits it used.
int packedFrequency(std::uint32_t bits, int& used) {
    static constexpr std::int8_t sizes[32] = {2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14,
                                              2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14};
    static constexpr std::int8_t values[32] = {0, 2, 1, 4, 0, 3, 1, -1, 0, 2, 1, 5, 0, 3, 1, -1,
                                               0, 2, 1, 6, 0, 3, 1, -1, 0, 2, 1, 7, 0, 3, 1, -1};
    std::uint32_t b = bits & 31;
    used = sizes[b];
    if (used == 8) return 8 + int((bits >> 4) & 0xF);
    if (used == 14) return 24 + int((bits >> 4) & 0x3FF);
    return values[b];
}

// The frequency tables of a packed header: variable-length codes, least significant bit
// first, that must use up the header exactly. An empty area means all frequencies are 0.
bool readPackedFrequencies(ByteSpan area, BlockHeader& h) {
    if (area.empty()) return true;
    std::size_t at = 0;
    std::uint32_t accum = 0;
    int count = 0;
    for (int i = 0; i < frequencyCount; ++i) {
        while (at < area.size() && count + 8 <= 32) {
            accum |= std::uint32_t{area[at++]} << count;
            count += 8;
        }
        int used = 0;
        int value = packedFrequency(accum, used);
        if (used > count) return false;
        h.frequencies[i] = static_cast<std::uint16_t>(value);
        accum >>= used;
        count -= used;
    }
    return count < 8 && at == area.size();
}

std::uint32_t field(std::uint64_t v, int offset, int bits) {
    return static_cast<std::uint32_t>(lowBits(v >> offset, bits));
}

// Reads a packed header whose whole size `at` and `src` hold; sets `size` to its length.
std::optional<BlockHeader> readPackedHeader(ByteSpan src, std::size_t at, std::size_t& size) {
    const std::uint8_t* p = src.data() + at;
    std::uint64_t v0 = le64(p + 8), v1 = le64(p + 16), v2 = le64(p + 24);
    size = field(v2, 0, 32);
    if (size < packedFixedSize || size > src.size() - at) return std::nullopt;
    BlockHeader h;
    h.rawBytes = le32(p + 4);
    h.literalCount = field(v0, 0, 20);
    h.literalPayload = field(v0, 20, 20);
    h.matchCount = field(v0, 40, 20);
    h.literalBits = static_cast<std::int32_t>(field(v0, 60, 3)) - 7;
    for (int i = 0; i < 4; ++i)
        h.literalStates[i] = static_cast<std::uint16_t>(field(v1, 10 * i, 10));
    h.lmdPayload = field(v1, 40, 20);
    h.lmdBits = static_cast<std::int32_t>(field(v1, 60, 3)) - 7;
    h.lState = static_cast<std::uint16_t>(field(v2, 32, 10));
    h.mState = static_cast<std::uint16_t>(field(v2, 42, 10));
    h.dState = static_cast<std::uint16_t>(field(v2, 52, 10));
    ByteSpan area = src.subspan(at + packedFixedSize, size - packedFixedSize);
    if (!readPackedFrequencies(area, h)) return std::nullopt;
    return h;
}

bool frequenciesFit(const std::uint16_t* freq, int symbols, int states) {
    int sum = 0;
    for (int i = 0; i < symbols; ++i)
        sum += freq[i];
    return sum <= states;
}

bool headerIsSound(const BlockHeader& h) {
    const std::uint16_t* f = h.frequencies.data();
    bool statesFit = h.lState < lStates && h.mState < mStates && h.dState < dStates;
    for (std::uint16_t s : h.literalStates)
        statesFit = statesFit && s < literalStates;
    return statesFit && h.literalCount <= maxLiterals && frequenciesFit(f, lSymbols, lStates) &&
           frequenciesFit(f + lSymbols, mSymbols, mStates) &&
           frequenciesFit(f + lSymbols + mSymbols, dSymbols, dStates) &&
           frequenciesFit(f + lSymbols + mSymbols + dSymbols, literalSymbols, literalStates);
}

// Reads a bit stream backwards from the end of its payload, taking bits from the top of
// a 64-bit accumulator that each refill tops up to at least 56 bits. The encoder may start
// a short payload inside the bytes before it; those read as zeros here, never as memory.
class BitStream {
  public:
    bool start(ByteSpan payload, std::int32_t finalBits) {
        if (finalBits < -7 || finalBits > 0) return false;
        base_ = payload.data();
        std::int64_t bytes = finalBits == 0 ? 7 : 8;
        pos_ = static_cast<std::int64_t>(payload.size()) - bytes;
        accum_ = load(pos_, bytes);
        count_ = static_cast<int>(bytes * 8 + (finalBits == 0 ? 0 : finalBits));
        return (accum_ >> count_) == 0; // the encoder leaves the unused top bits clear
    }

    bool refill() {
        int bits = (63 - count_) & ~7;
        if (bits == 0) return true;
        std::int64_t from = pos_ - bits / 8;
        if (from < -maxBefore) return false;
        std::uint64_t incoming = from >= 0 ? le64(base_ + from) : load(from, bits / 8);
        accum_ = (accum_ << bits) | lowBits(incoming, bits);
        count_ += bits;
        pos_ = from;
        return true;
    }

    std::uint64_t pull(int n) {
        count_ -= n;
        std::uint64_t value = accum_ >> count_;
        accum_ = lowBits(accum_, count_);
        return value;
    }

  private:
    // A valid stream never refills from further than 7 bytes before its payload.
    static constexpr std::int64_t maxBefore = 8;

    std::uint64_t load(std::int64_t from, std::int64_t bytes) const {
        std::uint64_t v = 0;
        for (std::int64_t i = bytes - 1; i >= 0; --i)
            v = (v << 8) | (from + i >= 0 ? base_[from + i] : 0);
        return v;
    }

    const std::uint8_t* base_ = nullptr;
    std::int64_t pos_ = 0;
    std::uint64_t accum_ = 0;
    int count_ = 0;
};

// A literal decoding entry: the next state is delta plus `bits` bits of the stream.
struct LiteralEntry {
    std::int16_t delta = 0;
    std::uint8_t symbol = 0;
    std::uint8_t bits = 0;
};

// An L, M or D decoding entry: `totalBits` of the stream give the state bits, then
// `valueBits` extra bits added to `base`.
struct ValueEntry {
    std::uint8_t totalBits = 0;
    std::uint8_t valueBits = 0;
    std::int16_t delta = 0;
    std::int32_t base = 0;
};

// Calls `entry(symbol, bits, delta)` for each state in order, as FSE spreads the states of
// each symbol. The frequencies must sum to at most `states`; the rest stays as it was.
template <typename Entry>
void spreadStates(const std::uint16_t* freq, int symbols, int states, Entry entry) {
    int leading = std::countl_zero(static_cast<std::uint32_t>(states));
    for (int s = 0; s < symbols; ++s) {
        int f = freq[s];
        if (f == 0) continue;
        int k = std::countl_zero(static_cast<std::uint32_t>(f)) - leading;
        int j0 = ((2 * states) >> k) - f;
        for (int j = 0; j < f; ++j) {
            if (j < j0)
                entry(s, k, ((f + j) << k) - states);
            else
                entry(s, k - 1, (j - j0) << (k - 1));
        }
    }
}

void buildLiteralTable(const std::uint16_t* freq, std::array<LiteralEntry, literalStates>& t) {
    t.fill({});
    int at = 0;
    spreadStates(freq, literalSymbols, literalStates, [&](int symbol, int bits, int delta) {
        t[at++] = {static_cast<std::int16_t>(delta), static_cast<std::uint8_t>(symbol),
                   static_cast<std::uint8_t>(bits)};
    });
}

template <std::size_t States>
void buildValueTable(const std::uint16_t* freq, int symbols, const std::uint8_t* extraBits,
                     const std::int32_t* bases, std::array<ValueEntry, States>& t) {
    t.fill({});
    int at = 0;
    spreadStates(freq, symbols, int(States), [&](int symbol, int bits, int delta) {
        t[at++] = {static_cast<std::uint8_t>(bits + extraBits[symbol]), extraBits[symbol],
                   static_cast<std::int16_t>(delta), bases[symbol]};
    });
}

// Extra bits of each L, M and D symbol; the bases follow from them.
constexpr std::array<std::uint8_t, lSymbols> lExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr std::array<std::uint8_t, mSymbols> mExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
constexpr std::array<std::uint8_t, dSymbols> dExtraBits = {
    0,  0,  0,  0,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  4,  5,  5,
    5,  5,  6,  6,  6,  6,  7,  7,  7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10,
    11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};

template <std::size_t N>
constexpr std::array<std::int32_t, N> basesFor(const std::array<std::uint8_t, N>& extra) {
    std::array<std::int32_t, N> bases{};
    for (std::size_t i = 1; i < N; ++i)
        bases[i] = bases[i - 1] + (std::int32_t{1} << extra[i - 1]);
    return bases;
}

constexpr auto lBases = basesFor(lExtraBits);
constexpr auto mBases = basesFor(mExtraBits);
constexpr auto dBases = basesFor(dExtraBits);
static_assert(lBases[19] == 60 && mBases[19] == 312 && dBases[63] == 229372);

// The decoding state of FSE-coded blocks, reused from block to block.
struct FSEState {
    std::array<LiteralEntry, literalStates> literalTable;
    std::array<ValueEntry, lStates> lTable;
    std::array<ValueEntry, mStates> mTable;
    std::array<ValueEntry, dStates> dTable;
    std::vector<std::uint8_t> literals = std::vector<std::uint8_t>(maxLiterals + literalSlack);
};

bool decodeLiterals(const BlockHeader& h, ByteSpan payload, FSEState& s) {
    BitStream in;
    if (!in.start(payload, h.literalBits)) return false;
    std::array<std::uint16_t, 4> state = h.literalStates;
    std::uint8_t* out = s.literals.data();
    // Four interleaved states; the count is a multiple of 4 for any encoder, and the buffer
    // has room for the rounding otherwise.
    for (std::uint32_t i = 0; i < h.literalCount; i += 4) {
        if (!in.refill()) return false;
        for (int k = 0; k < 4; ++k) {
            const LiteralEntry& e = s.literalTable[state[k] & (literalStates - 1)];
            out[i + k] = e.symbol;
            state[k] = static_cast<std::uint16_t>(e.delta + int(in.pull(e.bits)));
        }
    }
    return true;
}

int decodeValue(std::uint16_t& state, const ValueEntry* table, int states, BitStream& in) {
    const ValueEntry& e = table[state & (states - 1)];
    std::uint64_t bits = in.pull(e.totalBits);
    state = static_cast<std::uint16_t>(e.delta + int(bits >> e.valueBits));
    return e.base + int(lowBits(bits, e.valueBits));
}

// Copies with 16-byte moves that may write up to 15 bytes past `n`; the caller has room.
void wideCopy(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 16)
        std::memcpy(dst + i, src + i, 16);
}

void wideMatch(std::uint8_t* dst, std::size_t D, std::size_t M) {
    if (M == 0) return; // nothing to copy, and nothing before the output to read
    const std::uint8_t* src = dst - D;
    if (D >= 16) {
        wideCopy(dst, src, M);
    } else if (D >= 8) {
        for (std::size_t i = 0; i < M; i += 8)
            std::memcpy(dst + i, src + i, 8);
    } else if (D == 1) {
        std::memset(dst, src[0], M);
    } else {
        for (std::size_t i = 0; i < M; ++i)
            dst[i] = src[i];
    }
}

// Decodes the L, M, D triples and carries them out: L literals, then M bytes from D back
// (a D of 0 repeats the previous distance).
Step executeMatches(const BlockHeader& h, ByteSpan payload, FSEState& s, Output& out) {
    BitStream in;
    if (!in.start(payload, h.lmdBits)) return Step::failed;
    std::uint16_t lState = h.lState, mState = h.mState, dState = h.dState;
    const std::uint8_t* lit = s.literals.data();
    const std::uint8_t* litEnd = lit + h.literalCount;
    std::uint64_t blockEnd = std::uint64_t{out.pos} + h.rawBytes;
    std::size_t D = 0; // none yet
    int emptySymbols = 0;
    for (std::uint32_t n = 0; n < h.matchCount; ++n) {
        if (!in.refill()) return Step::failed;
        std::size_t L = std::size_t(decodeValue(lState, s.lTable.data(), lStates, in));
        std::size_t M = std::size_t(decodeValue(mState, s.mTable.data(), mStates, in));
        std::size_t newD = std::size_t(decodeValue(dState, s.dTable.data(), dStates, in));
        if (newD != 0) D = newD;
        if (L > std::size_t(litEnd - lit)) return Step::failed;
        if (L + M == 0 && ++emptySymbols > maxEmptySymbols) return Step::failed;
        // The distance must lie inside the output for every triple, even one without a
        // match: an encoder never names a distance before the start.
        if (D > out.pos + L || (M > 0 && D == 0)) return Step::failed;
        if (L + M + 32 <= out.room() && L + M <= blockEnd - out.pos) {
            std::uint8_t* dst = out.data + out.pos;
            wideCopy(dst, lit, L);
            wideMatch(dst + L, D, M);
            out.pos += L + M;
        } else {
            // Near the end of the output: exact copies, stopping when it is full.
            Step step = emit(out, lit, L, M, D, blockEnd);
            if (step != Step::ok) return step;
        }
        lit += L;
    }
    return out.pos == blockEnd ? Step::ok : Step::failed;
}

Step fseBlock(ByteSpan src, std::size_t& at, Output& out, std::uint32_t magic,
              std::unique_ptr<FSEState>& state) {
    std::size_t headerSize = 0;
    std::optional<BlockHeader> header;
    if (magic == plainMagic) {
        if (src.size() - at < plainHeaderSize) return Step::failed;
        header = readPlainHeader(src.data() + at);
        headerSize = plainHeaderSize;
    } else {
        if (src.size() - at < packedFixedSize) return Step::failed;
        header = readPackedHeader(src, at, headerSize);
    }
    if (!header || !headerIsSound(*header)) return Step::failed;
    const BlockHeader& h = *header;
    std::size_t left = src.size() - at - headerSize;
    if (h.literalPayload > left || h.lmdPayload > left - h.literalPayload) return Step::failed;
    ByteSpan literalPayload = src.subspan(at + headerSize, h.literalPayload);
    ByteSpan lmdPayload = src.subspan(at + headerSize + h.literalPayload, h.lmdPayload);
    at += headerSize + std::size_t{h.literalPayload} + h.lmdPayload;

    if (!state) state = std::make_unique<FSEState>();
    FSEState& s = *state;
    const std::uint16_t* f = h.frequencies.data();
    buildValueTable(f, lSymbols, lExtraBits.data(), lBases.data(), s.lTable);
    buildValueTable(f + lSymbols, mSymbols, mExtraBits.data(), mBases.data(), s.mTable);
    buildValueTable(f + lSymbols + mSymbols, dSymbols, dExtraBits.data(), dBases.data(), s.dTable);
    buildLiteralTable(f + lSymbols + mSymbols + dSymbols, s.literalTable);
    if (!decodeLiterals(h, literalPayload, s)) return Step::failed;
    return executeMatches(h, lmdPayload, s, out);
}

bool isBlockMagic(std::uint32_t magic) {
    return magic == storedMagic || magic == lzvnMagic || magic == plainMagic ||
           magic == packedMagic;
}

} // namespace

// The FSE tables and literal buffer (some 60 KB), kept by each thread from stream to stream:
// chunk after chunk of an image would otherwise allocate and fault them in again.
namespace {
thread_local std::unique_ptr<FSEState> threadState;
}

std::optional<std::size_t> decode(ByteSpan source, std::span<std::uint8_t> destination) {
    Output out{destination.data(), destination.size()};
    std::unique_ptr<FSEState> fse = std::move(threadState);
    struct GiveBack {
        std::unique_ptr<FSEState>& state;
        ~GiveBack() { threadState = std::move(state); }
    } giveBack{fse};
    std::size_t at = 0;
    // Every block header takes at least 8 bytes, so the source bounds the loop.
    while (true) {
        if (source.size() - at < 4) return std::nullopt; // no end marker
        std::uint32_t magic = le32(source.data() + at);
        if (magic == endMagic) return out.pos;
        if (!isBlockMagic(magic)) return std::nullopt;
        // Full before another block: the stream holds more than fits, which the caller
        // asked to cut.
        if (out.pos == out.size) return out.pos;
        Step step = Step::failed;
        if (magic == storedMagic)
            step = storedBlock(source, at, out);
        else if (magic == lzvnMagic)
            step = lzvnBlock(source, at, out);
        else
            step = fseBlock(source, at, out, magic, fse);
        if (step == Step::failed) return std::nullopt;
        if (step == Step::full) return out.pos;
    }
}

} // namespace tamsel::LZFSE
