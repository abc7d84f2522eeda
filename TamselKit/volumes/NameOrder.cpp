#include "volumes/NameOrder.h"
#include "volumes/NodeRoom.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tamsel::NameOrder {

namespace {

// Names made only of ASCII, in a collation whose tailoring leaves ASCII alone, sort by the
// collator's own primary order of each character, read once into a table: every ASCII
// character has one primary weight or none, letter case and accents live on the levels
// below, and a run of digits sorts by its value. Keys built from the table order such names
// exactly as the collator's sort keys do, at a fraction of the cost.
class AsciiOrder {
  public:
    explicit AsciiOrder(const icu::Collator& collator) { usable_ = read(collator); }

    // The key of `name`, appended to `out`; false when the name is not one the table orders
    // (a byte above 0x7F, or a number too long for one numeric weight).
    bool appendKey(std::string_view name, std::string& out) const {
        if (!usable_) return false;
        for (std::size_t i = 0; i < name.size();) {
            const auto c = static_cast<unsigned char>(name[i]);
            if (c >= 0x80) return false;
            if (c >= '0' && c <= '9') {
                std::size_t end = i;
                while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
                std::size_t first = i;
                while (first < end && name[first] == '0') ++first;
                // A number is weighed by its count of digits, then its digits; leading zeros
                // do not count, and zero has no digits at all.
                if (end - first > maxDigits) return false;
                out += static_cast<char>(digitRank_);
                out += static_cast<char>(end - first);
                out.append(name.substr(first, end - first));
                i = end;
                continue;
            }
            if (rank_[c] != 0) out += static_cast<char>(rank_[c]);
            ++i;
        }
        return true;
    }

  private:
    // The collator weighs a longer run of digits as several numbers.
    static constexpr std::size_t maxDigits = 254;

    static std::string primaryPart(const icu::Collator& collator, const icu::UnicodeString& text) {
        uint8_t key[512];
        int32_t length = collator.getSortKey(text, key, sizeof key);
        if (length <= 0 || length > static_cast<int32_t>(sizeof key)) return "?";
        const auto* end = std::find(key, key + length, std::uint8_t{1});
        return std::string(reinterpret_cast<const char*>(key), reinterpret_cast<const char*>(end));
    }

    bool read(const icu::Collator& collator) {
        UErrorCode status = U_ZERO_ERROR;
        // Levels and settings the table stands for: differences of case and accent ignored,
        // spaces and punctuation weighed, numbers by value.
        if (collator.getAttribute(UCOL_ALTERNATE_HANDLING, status) != UCOL_NON_IGNORABLE ||
            collator.getAttribute(UCOL_CASE_LEVEL, status) != UCOL_OFF ||
            collator.getAttribute(UCOL_NUMERIC_COLLATION, status) != UCOL_ON ||
            collator.getAttribute(UCOL_STRENGTH, status) != UCOL_SECONDARY || U_FAILURE(status))
            return false;
        // A tailoring that touches any ASCII character or sequence (Danish "aa", Turkish "I",
        // Czech "ch") is left to the collator.
        std::unique_ptr<icu::UnicodeSet> tailored(collator.getTailoredSet(status));
        if (U_FAILURE(status) || !tailored) return false;
        icu::UnicodeSetIterator each(*tailored);
        while (each.next()) {
            if (!each.isString()) {
                if (each.getCodepoint() < 0x80) return false;
                continue;
            }
            const icu::UnicodeString& text = each.getString();
            for (int32_t k = 0; k < text.length(); ++k)
                if (text.charAt(k) < 0x80) return false;
        }

        // Each character's primary weight; the digits stand as one, between the weights of
        // zero and of the largest number.
        std::vector<std::pair<std::string, int>> weights;
        for (int c = 0; c < 0x80; ++c) {
            if (c >= '0' && c <= '9') continue;
            std::string primary = primaryPart(collator, icu::UnicodeString(static_cast<UChar>(c)));
            if (primary == "?") return false;
            if (!primary.empty()) weights.emplace_back(std::move(primary), c);
        }
        const std::string zero = primaryPart(collator, icu::UnicodeString(u"0"));
        const auto digits = static_cast<int32_t>(maxDigits);
        const std::string largest = primaryPart(collator, icu::UnicodeString(digits, U'9', digits));
        if (zero.empty() || zero == "?" || largest == "?") return false;
        for (const auto& [primary, c] : weights)
            if (primary >= zero && primary <= largest) return false;
        weights.emplace_back(zero, -1);
        std::sort(weights.begin(), weights.end());
        int rank = 1;
        for (std::size_t i = 0; i < weights.size(); ++i) {
            if (i > 0 && weights[i].first != weights[i - 1].first) ++rank;
            const auto weight = static_cast<std::uint8_t>(rank);
            if (weights[i].second < 0) digitRank_ = weight;
            else rank_[static_cast<std::size_t>(weights[i].second)] = weight;
        }
        return rank < 0x100;
    }

    bool usable_ = false;
    std::array<std::uint8_t, 0x80> rank_{}; // 0: ignored altogether
    std::uint8_t digitRank_ = 0;
};

struct Collation {
    std::unique_ptr<const icu::Collator> collator;
    std::optional<AsciiOrder> ascii;
};

std::mutex collatorMutex;
std::shared_ptr<const Collation> current;

std::shared_ptr<const Collation> makeCollation(const char* localeId) {
    icu::Locale locale = localeId && *localeId ? icu::Locale(localeId) : icu::Locale::getDefault();
    // The C and POSIX locales map to a collation that puts capitals first; use the root one.
    if (std::strcmp(locale.getName(), "en_US_POSIX") == 0 || std::strlen(locale.getLanguage()) == 0)
        locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    auto made = std::make_shared<Collation>();
    if (!collator) return made;
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    made->ascii.emplace(*collator);
    made->collator = std::move(collator);
    return made;
}

std::shared_ptr<const Collation> collation() {
    std::lock_guard lock(collatorMutex);
    if (!current) current = makeCollation(nullptr);
    return current;
}

} // namespace

void setLocaleForTesting(const char* localeId) {
    auto fresh = makeCollation(localeId);
    std::lock_guard lock(collatorMutex);
    current = std::move(fresh);
}

int compare(std::string_view a, std::string_view b) {
    const auto held = collation();
    const icu::Collator* c = held->collator.get();
    if (!c) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r =
        c->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                       icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

namespace {

std::string keyWith(const icu::Collator* c, std::string_view name) {
    if (!c) return std::string(name);
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    std::string key(64, '\0');
    int32_t length = c->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    if (length > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(length));
        length = c->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), length);
    }
    // The key ends in a zero byte, which plain comparison does not need.
    key.resize(length > 0 ? static_cast<std::size_t>(length - 1) : 0);
    return key;
}

// The sort keys of many names, end to end in one buffer, made with one collator and one
// conversion buffer: a folder of thousands of names costs no allocation per name.
class KeyTable {
  public:
    // Every name's key: from the ASCII table when it orders them all, else from the collator.
    KeyTable(const Collation& collation, const std::vector<DiskNode>& nodes)
        : collator_(collation.collator.get()) {
        ends_.reserve(nodes.size());
        if (collation.ascii) {
            bool all = true;
            for (const DiskNode& node : nodes) {
                if (!collation.ascii->appendKey(node.name, bytes_)) {
                    all = false;
                    break;
                }
                ends_.push_back(bytes_.size());
            }
            if (all) return;
            bytes_.clear();
            ends_.clear();
        }
        for (const DiskNode& node : nodes) add(node.name);
    }

    std::string_view operator[](std::size_t i) const {
        std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(begin, ends_[i] - begin);
    }

  private:
    void add(std::string_view name) {
        if (!collator_) {
            bytes_.append(name);
            ends_.push_back(bytes_.size());
            return;
        }
        UErrorCode status = U_ZERO_ERROR;
        int32_t units = 0;
        if (name.size() <= text_.size() &&
            std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; })) {
            // ASCII is its own UTF-16.
            std::copy(name.begin(), name.end(), text_.begin());
            units = static_cast<int32_t>(name.size());
        } else {
            u_strFromUTF8WithSub(text_.data(), static_cast<int32_t>(text_.size()), &units,
                                 name.data(), static_cast<int32_t>(name.size()), 0xFFFD, nullptr,
                                 &status);
        }
        if (status == U_BUFFER_OVERFLOW_ERROR || static_cast<std::size_t>(units) > text_.size()) {
            text_.resize(static_cast<std::size_t>(units) + 1);
            status = U_ZERO_ERROR;
            u_strFromUTF8WithSub(text_.data(), static_cast<int32_t>(text_.size()), &units,
                                 name.data(), static_cast<int32_t>(name.size()), 0xFFFD, nullptr,
                                 &status);
        }
        if (U_FAILURE(status)) units = 0;
        std::size_t at = bytes_.size();
        bytes_.resize(at + room_);
        int32_t length = collator_->getSortKey(text_.data(), units,
                                               reinterpret_cast<uint8_t*>(bytes_.data() + at),
                                               static_cast<int32_t>(room_));
        if (length > static_cast<int32_t>(room_)) {
            room_ = static_cast<std::size_t>(length);
            bytes_.resize(at + room_);
            length = collator_->getSortKey(text_.data(), units,
                                           reinterpret_cast<uint8_t*>(bytes_.data() + at), length);
        }
        // The key ends in a zero byte, which plain comparison does not need.
        bytes_.resize(at + (length > 0 ? static_cast<std::size_t>(length - 1) : 0));
        ends_.push_back(bytes_.size());
    }

    const icu::Collator* collator_;
    std::string bytes_;
    std::vector<std::size_t> ends_;
    std::vector<UChar> text_ = std::vector<UChar>(64);
    std::size_t room_ = 64;
};

// Sorts stably by (rank, name): one collation key per name, made once with the collation
// taken once, then indices sorted by plain key comparison; a folder already in order is left
// as it is. Sort keys order names exactly as the collator's comparison does.
void sortByRankAndName(std::vector<DiskNode>& nodes, bool foldersFirst) {
    const std::size_t count = nodes.size();
    if (count < 2) return;
    const auto held = collation();
    KeyTable keys(*held, nodes);
    auto before = [&](std::size_t a, std::size_t b) {
        if (foldersFirst && nodes[a].isFolder != nodes[b].isFolder) return nodes[a].isFolder;
        return keys[a] < keys[b];
    };
    bool inOrder = true;
    for (std::size_t i = 1; i < count && inOrder; ++i) inOrder = !before(i, i - 1);
    if (inOrder) return;
    std::vector<std::uint32_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), before);
    if (nodes.capacity() > 2 * count) {
        // A list with more room to spare than a list that grew as it was filled is replaced
        // by one that fits.
        std::vector<DiskNode> sorted;
        sorted.reserve(count);
        prepareRoom(sorted);
        for (std::uint32_t i : order) sorted.push_back(std::move(nodes[i]));
        nodes.swap(sorted);
        return;
    }
    // Otherwise entries move into place along the cycles of the order, in the list itself.
    std::vector<bool> placed(count, false);
    for (std::size_t start = 0; start < count; ++start) {
        if (placed[start] || order[start] == start) continue;
        DiskNode held = std::move(nodes[start]);
        for (std::size_t at = start;;) {
            placed[at] = true;
            const std::size_t from = order[at];
            if (from == start) {
                nodes[at] = std::move(held);
                break;
            }
            nodes[at] = std::move(nodes[from]);
            at = from;
        }
    }
}

} // namespace

std::string sortKey(std::string_view name) {
    const auto held = collation();
    std::string key = keyWith(held->collator.get(), name);
    key.shrink_to_fit();
    return key;
}

void sortByName(std::vector<DiskNode>& nodes) {
    sortByRankAndName(nodes, false);
}

void sortFoldersFirst(std::vector<DiskNode>& nodes) {
    sortByRankAndName(nodes, true);
}

} // namespace tamsel::NameOrder
