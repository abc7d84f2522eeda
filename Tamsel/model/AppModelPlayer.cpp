// Opening, closing and copying out of a music player.
#include "model/AppModel.h"

namespace tamsel {

void AppModel::chooseMusicPlayer() {}

void AppModel::closeMusicPlayer() {
    setShowingMusic(false);
    setMusicPlayer(std::nullopt);
}

void AppModel::copySongs() {}

} // namespace tamsel
