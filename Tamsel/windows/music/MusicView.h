#pragma once

#include "music/MusicPlayer.h"
#include "windows/music/MusicSummarySheet.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include <array>
#include <cstdint>
#include <set>

class QCheckBox;
class QLabel;
class QVBoxLayout;
class QMenu;
class QPushButton;

namespace tamsel {

class AppModel;
namespace kit {
class EmptyState;
}
namespace columns {
class Sizer;
}

// The song table's rows: the model's `musicRows`, six columns. Reads the model on every
// call; `reset()` follows a change of the rows or the player.
class MusicTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { title, artist, album, track, time, plays, columns };
    explicit MusicTableModel(const AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    std::int64_t idAt(int row) const;
    void reset();
    // The least width a column may be dragged to, in pixels.
    static int minimumWidth(int column);
    // Its width when there is room for every column's.
    static int idealWidth(int column);

  private:
    const AppModel& model_;
};

// The table itself; the Menu key opens the menu over the current row.
class SongTable : public QTableView {
    Q_OBJECT
  public:
    using QTableView::QTableView;
  signals:
    void menuRequested(const QPoint& viewportPos);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// The player's name and what it holds; read-only badge on the right.
class MusicHeader : public QWidget {
    Q_OBJECT
  public:
    explicit MusicHeader(QWidget* parent = nullptr);
    void setPlayer(const MusicPlayer& player);
    QString summary() const;

  private:
    QLabel* icon_;
    QLabel* name_;
    QLabel* summary_;
};

// The protected songs' note and the scan's notes; hidden when there are none.
class MusicNotes : public QWidget {
    Q_OBJECT
  public:
    explicit MusicNotes(QWidget* parent = nullptr);
    void setPlayer(const MusicPlayer& player);
    QStringList lines() const;
    // The symbol beside each line: "lock.fill" for the protected songs, "info.circle" else.
    QStringList symbols() const { return symbols_; }

  private:
    QVBoxLayout* column_;
    QStringList lines_;
    QStringList symbols_;
};

// What a copy takes, the protected-songs toggle and the copy button.
class MusicCopyBar : public QWidget {
    Q_OBJECT
  public:
    explicit MusicCopyBar(AppModel& model, QWidget* parent = nullptr);
    void refresh();
    QPushButton* button() const { return button_; }
    QCheckBox* includeProtected() const { return protected_; }
    QString selectionText() const;
    QString playlistsText() const;

  private:
    AppModel& model_;
    QLabel* selection_;
    QLabel* playlists_;
    QCheckBox* protected_;
    QPushButton* button_;
};

// The detail column while the music player is shown: header, notes, the song table with
// its search-empty overlay, and the copy bar. Presents the copy report sheet.
class MusicView : public QWidget {
    Q_OBJECT
  public:
    explicit MusicView(AppModel& model, QWidget* parent = nullptr);

    SongTable* table() const { return table_; }
    MusicTableModel* tableModel() const { return rows_; }
    MusicHeader* header() const { return header_; }
    MusicNotes* notes() const { return notes_; }
    MusicCopyBar* copyBar() const { return copyBar_; }
    kit::EmptyState* searchEmpty() const { return searchEmpty_; }
    MusicSummarySheet* reportSheet() const { return sheet_; }
    // The context menu for a right-click at `viewportPos`; null over no row. The caller
    // owns it.
    QMenu* contextMenu(const QPoint& viewportPos);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refreshPlayer();
    void refreshRows();
    void refreshSelection();
    void refreshSortIndicator();
    void refreshSearchEmpty();
    void refreshReport();
    // Track, Time and Plays get the widths their widest values and titles need, so no value
    // is cut; Title, Artist and Album share the rest, Artist and Album first up to their
    // longest names. A column the user drags keeps its width.
    void measureColumns();
    void applyColumns();
    void writeSelection();
    void sortBy(int column);
    void activate(const QModelIndex& index);
    std::set<std::int64_t> selectedIds() const;

    AppModel& model_;
    MusicHeader* header_;
    MusicNotes* notes_;
    SongTable* table_;
    MusicTableModel* rows_;
    kit::EmptyState* searchEmpty_;
    MusicCopyBar* copyBar_;
    columns::Sizer* sizer_;
    // The widths the values need, by column; zero for Title.
    std::array<int, MusicTableModel::columns> valueWidths_{};
    QPointer<MusicSummarySheet> sheet_;
    bool applyingSelection_ = false;
};

} // namespace tamsel
