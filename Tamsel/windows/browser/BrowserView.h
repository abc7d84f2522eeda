#pragma once

#include "model/ModelTypes.h"
#include "model/Rows.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QTreeView>
#include <QWidget>

#include <array>
#include <optional>
#include <set>
#include <string>

class QMenu;
class QProgressBar;

namespace tamsel {

class AppModel;
namespace kit {
class ElidedLabel;
class EmptyState;
} // namespace kit
namespace columns {
class Sizer;
}

// The file table's rows as an item model: five columns over the model's rows, read in
// place. Nothing here walks a subtree: counts and sizes come from the row and its node.
class BrowserModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum Column { name, kind, size, typeCreator, modified, columns };
    static const char* title(int column);
    static int minimumWidth(int column);
    static int idealWidth(int column);
    static NodeKey key(int column);
    static int column(NodeKey key);

    explicit BrowserModel(QObject* parent = nullptr) : QAbstractItemModel(parent) {}
    // Shows `rows` (held by the caller until the next call) from scratch.
    void reset(const Rows* rows);
    const Row* row(const QModelIndex& index) const;
    // Calls `visit(row, index of its name cell)` for every row, parents before children.
    template <typename Visit> void forEach(Visit&& visit) const { walk<false>(visit, QModelIndex(), topLevel()); }
    // The same over the rows that have rows below them; files are skipped without an index.
    template <typename Visit> void forEachParent(Visit&& visit) const { walk<true>(visit, QModelIndex(), topLevel()); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return columns; }
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    struct Place {
        const Row* parent = nullptr; // null for the top level
        int row = 0;
    };
    const Rows& topLevel() const;
    const Rows& childrenOf(const Row* parent) const { return parent ? parent->children : topLevel(); }
    QIcon iconFor(const DiskNode& node) const;
    template <bool parentsOnly, typename Visit>
    void walk(Visit& visit, const QModelIndex& parent, const Rows& rows) const {
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            const Row& r = rows[static_cast<std::size_t>(i)];
            if (parentsOnly && r.children.empty()) continue;
            const QModelIndex at = createIndex(i, 0, const_cast<Row*>(parent.isValid() ? row(parent) : nullptr));
            visit(r, at);
            if (!r.children.empty()) walk<parentsOnly>(visit, at, r.children);
        }
    }

    const Rows* rows_ = nullptr;
    QHash<const Row*, Place> places_; // every folder row with rows below it
    mutable QHash<QString, QIcon> icons_;
};

// The table: the model's own sort, a menu from the mouse or the Menu key on the row it
// concerns, and Return to preview.
class BrowserTable : public QTreeView {
    Q_OBJECT
  public:
    using QTreeView::QTreeView;

  signals:
    // An invalid index for a click outside the rows.
    void menuRequested(const QModelIndex& index, const QPoint& globalPos);
    void returnPressed();

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// A line of parts joined by " · " that breaks between two parts where the width runs out,
// onto as many lines as it needs: a part (a date) is never cut while it fits a line alone.
class DetailLine : public QLabel {
    Q_OBJECT
  public:
    explicit DetailLine(QWidget* parent = nullptr);
    void setParts(const QStringList& parts);
    // The parts on one line.
    QString fullText() const;
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rewrap();
    QStringList parts_;
};

// The selected volume at the top of the browser: its symbol, name, what it is and, when
// the volume knows its free space, how full it is. One element for accessibility.
class VolumeHeader : public QWidget {
    Q_OBJECT
  public:
    explicit VolumeHeader(QWidget* parent = nullptr);
    void present(const Volume& volume, const OpenedImage& image, const DiskNode::Totals& totals);

    // "HFS volume · DiskCopy 4.2 · 3 files · 1 folder · made Jan 5, 1987".
    static QString detail(const Volume& volume, const OpenedImage& image, const DiskNode::Totals& totals);
    // The same, part by part.
    static QStringList detailParts(const Volume& volume, const OpenedImage& image, const DiskNode::Totals& totals);
    struct Usage {
        std::int64_t used = 0; // capacity less free, kept within 0 … capacity
        std::int64_t capacity = 0;
    };
    // None when the volume does not report its free space or has no capacity.
    static std::optional<Usage> usage(const Volume& volume);
    // The bar's maximum: byte counts are scaled so that any volume fits an int.
    static constexpr int barSteps = 10000;
    // The least a used share above zero shows as: a sliver of the bar, never an empty field.
    static constexpr int leastVisibleSteps = barSteps * 6 / 140;

    QString accessibleText() const;
    // The name is cut at its end when the column is narrow, the detail line wraps; fullText()
    // is what they say.
    kit::ElidedLabel* nameLabel() const { return name_; }
    DetailLine* detailLabel() const { return detail_; }
    QWidget* usageBlock() const { return usageBlock_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* usageLabel() const { return usageText_; }

  private:
    QLabel* symbol_;
    kit::ElidedLabel* name_;
    DetailLine* detail_;
    QWidget* usageBlock_;
    QProgressBar* bar_;
    QLabel* usageText_;
};

// The detail view of a selected volume: its header over the table of its files and
// folders. The rows, their order, the selection and the search are the model's; the
// table only remembers which folders are open.
class BrowserView : public QWidget {
    Q_OBJECT
  public:
    explicit BrowserView(AppModel& model, QWidget* parent = nullptr);

    // A folder's item count ("1 item", "0 items"), a file's size.
    static QString sizeText(const Row& row);

    BrowserTable* table() const { return table_; }
    BrowserModel* rows() const { return rows_; }
    VolumeHeader* header() const { return header_; }
    // The placeholder shown over the table, or null while there are rows.
    kit::EmptyState* placeholder() const;
    // The name cell of the row with this id, or an invalid index.
    QModelIndex indexOf(const std::string& id) const;
    // The context menu for a row (the ids it acts on worked out as a click there would),
    // or null outside the rows; the caller owns it.
    QMenu* menuFor(const QModelIndex& index);
    // What a double click on the row does.
    void activate(const QModelIndex& index);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Size, Type / Creator and Modified get the widths their widest values in view need (the
    // top level and open folders), so they never cut a value; Name and Kind share the rest,
    // Kind first up to its widest value. Titles count too, the sorted one with its arrow.
    void measureColumns();
    void applyColumns();
    std::set<std::string> idsFor(const QModelIndex& index) const;
    void showPreview(std::set<std::string> ids);
    void refreshRows();
    void refreshHeader();
    void refreshPlaceholder();
    void refreshSortIndicator();
    void syncSelection();
    void tableSelectionChanged();
    void headerClicked(int column);

    AppModel& model_;
    VolumeHeader* header_;
    QWidget* divider_;
    BrowserTable* table_;
    BrowserModel* rows_;
    kit::EmptyState* emptyDisk_;
    kit::EmptyState* noResults_;
    std::set<std::string> expanded_;
    std::optional<VolumeRef> shownVolume_;
    columns::Sizer* sizer_;
    // The widths the values in view need, by column; zero for Name.
    std::array<int, BrowserModel::columns> valueWidths_{};
    bool syncing_ = false;
};

} // namespace tamsel
