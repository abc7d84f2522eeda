#pragma once

#include "music/MusicPlayer.h"
#include "music/MusicTrack.h"

#include <QScrollArea>
#include <QStringList>

#include <utility>
#include <vector>

class QVBoxLayout;

namespace tamsel {

class AppModel;

// The inspector while the music player is shown: the one selected song, "N songs
// selected", or the player and how copying works.
class MusicDetailPane : public QScrollArea {
    Q_OBJECT
  public:
    explicit MusicDetailPane(AppModel& model, QWidget* parent = nullptr);

    enum class Showing { nothing, song, several, overview };
    Showing showing() const { return showing_; }
    // The song grid's rows as shown (label, value); rows with nothing to say are left out.
    static std::vector<std::pair<QString, QString>> songRows(const MusicTrack& track, const MusicPlayer& player);
    // The overview's sentences for the player.
    static QStringList overviewLines(const MusicPlayer& player);
    // Every text the pane shows now, top to bottom.
    QStringList texts() const;
    // The accessible names of the grid's rows, one per row.
    QStringList rowNames() const;

  private:
    void refresh();
    void showSong(const MusicTrack& track, const MusicPlayer& player);
    void showOverview(const MusicPlayer& player);
    void showSeveral(std::size_t count);
    void clear();

    AppModel& model_;
    QWidget* content_;
    QVBoxLayout* column_;
    Showing showing_ = Showing::nothing;
};

} // namespace tamsel
