#include "volumes/NameOrder.h"
#include "volumes/NodeRoom.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tamsel::NameOrder {

namespace {

std::mutex collatorMutex;
std::shared_ptr<const icu::Collator> current;

std::shared_ptr<const icu::Collator> makeCollator(const char* localeId) {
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
    if (!collator) return nullptr;
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return std::shared_ptr<const icu::Collator>(collator.release());
}

std::shared_ptr<const icu::Collator> collator() {
    std::lock_guard lock(collatorMutex);
    if (!current) current = makeCollator(nullptr);
    return current;
}

} // namespace

void setLocaleForTesting(const char* localeId) {
    auto fresh = makeCollator(localeId);
    std::lock_guard lock(collatorMutex);
    current = std::move(fresh);
}

int compare(std::string_view a, std::string_view b) {
    auto c = collator();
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
    explicit KeyTable(const icu::Collator* collator) : collator_(collator) {}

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

    std::string_view operator[](std::size_t i) const {
        std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(begin, ends_[i] - begin);
    }

  private:
    const icu::Collator* collator_;
    std::string bytes_;
    std::vector<std::size_t> ends_;
    std::vector<UChar> text_ = std::vector<UChar>(64);
    std::size_t room_ = 64;
};

// Sorts stably by (rank, name): one collation key per name, made once with the collator
// taken once, then indices sorted by plain key comparison; a folder already in order is left
// as it is. Sort keys order names exactly as the collator's comparison does.
void sortByRankAndName(std::vector<DiskNode>& nodes, bool foldersFirst) {
    const std::size_t count = nodes.size();
    if (count < 2) return;
    const auto c = collator();
    KeyTable keys(c.get());
    for (const DiskNode& node : nodes) keys.add(node.name);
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
    if (nodes.capacity() > count + count / 4) {
        // A list with much room to spare is replaced by one that fits.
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
    const auto c = collator();
    std::string key = keyWith(c.get(), name);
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
