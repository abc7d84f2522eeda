/*
 * Turns the state of a music player, its tracks and the copy selection into the sentences and
 * labels the music window shows. The functions keep no state and change nothing; the ones that
 * take an AppModel read the selection and the songs to copy afresh, so their text must be asked
 * for again after either changes. An empty result means there is nothing to show, and callers may
 * hide a line on that.
 */
#include "windows/music/MusicTexts.h"

#include "model/AppModel.h"
#include "windows/Kit.h"

#include <QStringList>

#include <algorithm>

#include <variant>

namespace tamsel {

namespace {

const QString separator = QStringLiteral(" \u00B7 ");

// Digits without grouping, for the counts that are not songs. The cast picks one overload whatever
// type the platform uses for int64_t.
QString plain(std::int64_t value) { return QString::number(static_cast<qlonglong>(value)); }

std::int64_t bytesOf(const std::vector<MusicTrack>& tracks) {
    std::int64_t total = 0;
    for (const MusicTrack& t : tracks) total += t.size;
    return total;
}

} // namespace

QString timeText(std::int64_t ms) {
    if (ms <= 0) return QString();
    // Fractions of a second are cut, not rounded: 59,999 ms gives "0:59". For 3,725,000 ms the
    // parts are 1 hour, 62 % 60 = 2 minutes and 3725 % 60 = 5 seconds, so "1:02:05".
    const std::int64_t seconds = ms / 1000 % 60;
    if (ms < 3'600'000)
        return QStringLiteral("%1:%2").arg(ms / 60'000).arg(seconds, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(ms / 3'600'000)
        .arg(ms / 60'000 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

QString kindText(const MusicPlayer& player) {
    // Only this alternative of the variant carries a database name, so it is fetched by pointer
    // while the next one is merely tested for.
    if (const auto* ipod = std::get_if<MusicPlayer::IPod>(&player.kind))
        return QStringLiteral("iPod \u00B7 named from its song list (") + QString::fromStdString(ipod->database) +
               QStringLiteral(")");
    if (std::holds_alternative<MusicPlayer::IPodWithoutDatabase>(player.kind))
        return QStringLiteral("iPod \u00B7 named from the songs\u2019 own tags");
    return QStringLiteral("Music player \u00B7 named from the songs\u2019 own tags");
}

QString songCount(std::int64_t count) {
    return count == 1 ? QStringLiteral("1 song") : kit::number(count) + QStringLiteral(" songs");
}

QString summaryLine(const MusicPlayer& player) {
    QStringList parts{kindText(player), songCount(static_cast<std::int64_t>(player.tracks.size()))};
    const std::size_t lists = player.playlists.size();
    if (lists == 1) parts << QStringLiteral("1 playlist");
    else if (lists > 1) parts << plain(static_cast<std::int64_t>(lists)) + QStringLiteral(" playlists");
    parts << kit::byteCount(player.totalBytes());
    return parts.join(separator);
}

QString selectionLine(const AppModel& model) {
    // Must come before the player is dereferenced below.
    if (!model.musicPlayer()) return QString();
    const std::vector<MusicTrack> songs = model.songsToCopy();
    const QString size = kit::byteCount(bytesOf(songs));
    const auto all = static_cast<std::int64_t>(model.musicPlayer()->tracks.size());
    if (model.musicSelection().empty()) return songCount(all) + separator + size;
    // With 3 songs to copy from a player of 1,200 this reads "3 of 1,200 songs selected" and then
    // the size.
    return kit::number(static_cast<std::int64_t>(songs.size())) + QStringLiteral(" of ") + songCount(all) +
           QStringLiteral(" selected \u00B7 ") + size;
}

QString playlistsLine(const MusicPlayer& player) {
    if (player.playlists.empty()) return QStringLiteral("Songs go into a folder for each artist and album.");
    QStringList names;
    for (std::size_t i = 0; i < player.playlists.size() && i < 4; ++i)
        names << QString::fromStdString(player.playlists[i].name);
    QString line = QStringLiteral("Playlists saved too: ") + names.join(QStringLiteral(", "));
    // With 6 playlists the loop stops after four names and this adds "and 2 more". The test also
    // keeps the unsigned subtraction from wrapping.
    if (player.playlists.size() > 4)
        line += QStringLiteral(" and ") + plain(static_cast<std::int64_t>(player.playlists.size() - 4)) +
                QStringLiteral(" more");
    return line + QStringLiteral(".");
}

QString buttonTitle(const AppModel& model) {
    if (model.musicSelection().empty()) return QStringLiteral("Copy All Songs\u2026");
    // Can be 0 although something is selected; the copy bar disables its button in that case.
    const auto n = static_cast<std::int64_t>(model.songsToCopy().size());
    if (n == 1) return QStringLiteral("Copy 1 Song\u2026");
    return QStringLiteral("Copy ") + kit::number(n) + QStringLiteral(" Songs\u2026");
}

QString protectedNote(std::int64_t count) {
    if (count < 1) return QString();
    if (count == 1)
        return QStringLiteral("1 song is a protected iTunes Store purchase (.m4p). It plays only in Apple\u2019s "
                              "apps with the account that bought it, so it isn\u2019t copied unless you tick it below.");
    return plain(count) +
           QStringLiteral(" songs are protected iTunes Store purchases (.m4p). They play only in Apple\u2019s apps "
                          "with the account that bought them, so they aren\u2019t copied unless you tick it below.");
}

QString ratingText(std::int64_t stars) {
    if (stars < 1) return QStringLiteral("None");
    // Capped at 5 so that the count of hollow stars below cannot go negative: 3 gives three filled
    // and two hollow, 7 gives five filled and none hollow.
    const int filled = static_cast<int>(std::min<std::int64_t>(stars, 5));
    return QString(filled, QChar(0x2605)) + QString(5 - filled, QChar(0x2606));
}

QString kindWithExtension(const MusicTrack& track) {
    const std::string_view name = title(track.kind);
    // A string view need not end in a null character, so its length is passed along.
    const QString kind = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const std::string extension = track.fileExtension();
    if (extension.empty()) return kind;
    return kind + QStringLiteral(" (.") + QString::fromStdString(extension) + QStringLiteral(")");
}

} // namespace tamsel
