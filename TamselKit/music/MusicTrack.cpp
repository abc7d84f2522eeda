/*
 * Converts a track's kind and origin to display text and back, splits its path, and hashes it.
 * Both directions of a conversion read the same table, so a text returned by one is accepted by
 * the other. The hash feeds the fields into one running seed in a fixed order and has to stay in
 * step with the defaulted equality: tracks that compare equal must hash alike.
 */
#include "music/MusicTrack.h"

#include <array>
#include <filesystem>
#include <utility>

namespace tamsel {

namespace {

constexpr std::array<std::pair<MusicTrack::Kind, std::string_view>, 4> kindTitles{{
    {MusicTrack::Kind::song, "Song"},
    {MusicTrack::Kind::audiobook, "Audiobook"},
    {MusicTrack::Kind::podcast, "Podcast"},
    {MusicTrack::Kind::video, "Video"},
}};

constexpr std::array<std::pair<MusicTrack::Origin, std::string_view>, 3> originTitles{{
    {MusicTrack::Origin::database, "iPod song list"},
    {MusicTrack::Origin::tags, "File tags"},
    {MusicTrack::Origin::fileName, "File name"},
}};

// A value outside the table gives an empty view, not a failure. The views point at string
// literals, so they stay valid after the call.
template <typename Table, typename Value> std::string_view titleIn(const Table& table, Value value) {
    for (const auto& [v, text] : table)
        if (v == value) return text;
    return {};
}

template <typename Table>
auto valueIn(const Table& table, std::string_view text)
    -> std::optional<typename Table::value_type::first_type> {
    // The comparison is exact, so "song" does not find "Song" and gives no value.
    for (const auto& [v, t] : table)
        if (t == text) return v;
    return std::nullopt;
}

} // namespace

std::string MusicTrack::fileName() const {
    return std::filesystem::path(path).filename().string();
}

std::string MusicTrack::fileExtension() const {
    std::string extension = std::filesystem::path(path).extension().string();
    // The path library keeps the dot: "a/Intro.MP3" yields ".MP3" and ends as "mp3". A name such
    // as ".mp3" counts as having no extension, and "Intro." ends up empty.
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

std::string_view title(MusicTrack::Kind kind) { return titleIn(kindTitles, kind); }
std::string_view title(MusicTrack::Origin origin) { return titleIn(originTitles, origin); }

std::optional<MusicTrack::Kind> trackKindFromText(std::string_view text) {
    return valueIn(kindTitles, text);
}

std::optional<MusicTrack::Origin> trackOriginFromText(std::string_view text) {
    return valueIn(originTitles, text);
}

} // namespace tamsel

namespace {

// Mixes one more value into a running hash (the boost recipe, 64-bit constant).
template <typename T> void combine(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}

void combineDate(std::size_t& seed, const std::optional<tamsel::Date>& date) {
    // The presence flag goes in first, so a missing date and a date whose count is zero feed
    // different values.
    combine(seed, date.has_value());
    if (date) combine(seed, date->time_since_epoch().count());
}

} // namespace

std::size_t std::hash<tamsel::MusicTrack>::operator()(const tamsel::MusicTrack& t) const noexcept {
    std::size_t seed = 0;
    combine(seed, t.id);
    combine(seed, t.path);
    combine(seed, t.size);
    for (const std::string* text : {&t.title, &t.artist, &t.album, &t.albumArtist, &t.genre,
                                    &t.composer})
        combine(seed, *text);
    for (std::int64_t number : {t.track, t.trackCount, t.disc, t.discCount, t.year, t.lengthMs,
                                t.plays, t.skips, t.stars})
        combine(seed, number);
    combineDate(seed, t.lastPlayed);
    combineDate(seed, t.added);
    combine(seed, t.compilation);
    combine(seed, t.isProtected);
    combine(seed, static_cast<int>(t.kind));
    combine(seed, static_cast<int>(t.origin));
    return seed;
}
