#pragma once

#include "model/ModelTypes.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QTreeView;

namespace tamsel {

class AppModel;
struct MusicPlayer;

// The sidebar's selection and the tag of every selectable row: one volume of an open
// image, or the open music player.
struct SidebarItem {
    enum class Kind { volume, music };
    Kind kind = Kind::volume;
    VolumeRef volume; // only for `volume`

    static SidebarItem music() { return {Kind::music, {}}; }
    static SidebarItem of(VolumeRef ref) { return {Kind::volume, ref}; }
    bool operator==(const SidebarItem& other) const {
        return kind == other.kind && (kind == Kind::music || volume == other.volume);
    }
};

// The symbol of a volume, by its format and, for HFS, its capacity.
QString volumeSymbol(const Volume& volume);

// The two lines of a volume's row.
namespace VolumeRow {
// The name, or "Untitled" when it is empty.
QString title(const Volume& volume);
// "HFS · 819.2 kB · 3 files".
QString detail(const Volume& volume, std::int64_t files);
// The stored name (empty stays empty), ", " and the detail.
QString accessibleName(const Volume& volume, std::int64_t files);
} // namespace VolumeRow

// The row of the open music player.
namespace MusicPlayerRow {
QString symbol(const MusicPlayer& player);
// "iPod · 1,203 songs" or "Music player · 1 song".
QString detail(const MusicPlayer& player);
QString songCount(std::int64_t count);
} // namespace MusicPlayerRow

// What the sidebar lists: a section for the music player, one per open image, and their
// rows. Section rows are not selectable; rows carry their item, two lines of text and one
// accessible name.
class SidebarModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum Role { DetailRole = Qt::UserRole + 1, SectionRole };

    struct Entry {
        SidebarItem item;
        QString symbol;
        QString title;
        QString detail;
        QString accessible;
    };
    struct Section {
        bool music = false;
        QUuid image; // for an image's section
        QString title;
        std::vector<Entry> rows;
    };

    explicit SidebarModel(QObject* parent = nullptr) : QAbstractItemModel(parent) {}
    void setSections(std::vector<Section> sections);
    const std::vector<Section>& sections() const { return sections_; }
    QModelIndex indexOf(const SidebarItem& item) const;
    const Entry* entry(const QModelIndex& index) const;
    const Section* section(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    std::vector<Section> sections_;
    mutable QHash<QString, QIcon> icons_;
};

// The column of what is open: the music player and the open images with their volumes.
// Picking a row shows that volume or the music; the section headers close; two buttons
// at the foot open an image or a music player. Everything shown is the model's.
class SidebarView : public QWidget {
    Q_OBJECT
  public:
    explicit SidebarView(AppModel& model, QWidget* parent = nullptr);

    QTreeView* list() const { return list_; }
    SidebarModel* items() const { return items_; }
    // The text over the empty list, or "" when there is none.
    QString overlayText() const;
    // The close button of the section that `index` is in (or is).
    QPushButton* closeButton(const QModelIndex& section) const;
    QPushButton* openImageButton() const { return openImage_; }
    QPushButton* openMusicButton() const { return openMusic_; }
    // The context menu of a row, or null for a section or no row; the caller owns it.
    QMenu* menuFor(const QModelIndex& index);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void rebuild();
    void syncSelection();
    void listSelectionChanged();
    void refreshOverlay();
    void placeSectionHeaders();

    AppModel& model_;
    QTreeView* list_;
    SidebarModel* items_;
    QLabel* overlay_;
    QPushButton* openImage_;
    QPushButton* openMusic_;
    bool syncing_ = false;
};

} // namespace tamsel
