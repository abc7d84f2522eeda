// Column widths: how the room is shared, the check of cells against the widths they are
// drawn in, and widths the user drags that hold while the window changes size.
#include "BrowserSupport.h"
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "windows/CellCheck.h"
#include "windows/ColumnFit.h"
#include "windows/MainWindow.h"
#include "windows/browser/BrowserView.h"
#include "windows/music/MusicView.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <numeric>

namespace tamsel {
namespace {

using columns::Column;

TEST(ColumnFit, WholeColumnsKeepTheirValuesAndElidingOnesShareTheRest) {
    // Like the file table: Name, Kind (its widest value 136), then Size, Type / Creator and
    // Modified with the widths their values need.
    const auto table = [](int modifiedWhole = 150, int kindFixed = 0) {
        return std::vector<Column>{{180, 300},
                                   {100, 170, 0, 136, kindFixed},
                                   {60, 80, 66},
                                   {90, 120, 92},
                                   {110, 160, modifiedWhole}};
    };
    struct Case {
        const char* what;
        std::vector<Column> columns;
        int room;
        std::vector<int> widths;
    };
    const Case cases[] = {
        {"room for every ideal", table(), 1000, {300, 170, 80, 120, 160}},
        {"a value wider than its ideal", table(170), 1000, {300, 170, 80, 120, 170}},
        {"too little room: whole values, least widths", table(), 500, {180, 100, 66, 92, 150}},
        // 42 to spare: Kind gets its widest value first, the 6 left go by what each lacks.
        {"Kind first", table(), 630, {183, 136, 66, 92, 150}},
        {"a width the user chose", table(150, 250), 630, {180, 250, 66, 92, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> widths = columns::fit(c.columns, c.room);
        EXPECT_EQ(widths, c.widths);
        int least = 0;
        for (const Column& column : c.columns)
            least += column.fixed ? column.fixed : std::max(column.least, column.whole);
        if (least <= c.room) {
            EXPECT_LE(std::accumulate(widths.begin(), widths.end(), 0), c.room);
        }
    }
}

// The check says a cell is cut exactly when the table draws it otherwise than it draws the
// same cell with room to spare (left-aligned, so the text starts at the same place), and a
// cell partly outside the viewport is cut.
TEST(CellCheck, ACellIsCutWhenItIsDrawnCut) {
    QStandardItemModel model(1, 2);
    model.setHorizontalHeaderLabels({QStringLiteral("Size"), QStringLiteral("Other")});
    model.setItem(0, 0, new QStandardItem(QStringLiteral("143 bytes")));
    model.setItem(0, 1, new QStandardItem(QStringLiteral("x")));
    QTableView view;
    view.setModel(&model);
    view.setShowGrid(false);
    view.setFocusPolicy(Qt::NoFocus); // no focus frame around the current cell
    view.verticalHeader()->hide();
    view.horizontalHeader()->setMinimumSectionSize(1);
    view.resize(600, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const int needed = columns::cellWidth(&view, view.font(), QStringLiteral("143 bytes"));
    const auto cellOf = [&] {
        for (const cells::Cell& cell : cells::visible(view))
            if (cell.column == QStringLiteral("Size")) return cell;
        return cells::Cell{};
    };
    const auto drawn = [&](int width) {
        view.horizontalHeader()->resizeSection(0, width);
        QCoreApplication::processEvents();
        return view.viewport()->grab(view.visualRect(model.index(0, 0))).toImage();
    };
    for (int width : {needed - 8, needed - 1, needed, needed + 1, needed + 20}) {
        SCOPED_TRACE(width);
        const QImage asShown = drawn(width);
        const cells::Cell cell = cellOf();
        const QImage roomy = drawn(width + 300).copy(QRect(QPoint(0, 0), asShown.size()));
        drawn(width);
        EXPECT_EQ(cellOf().cut(), asShown != roomy);
        EXPECT_EQ(cell.cut(), width < needed);
        EXPECT_EQ(cell.text, QStringLiteral("143 bytes"));
    }
    // Wide enough, but running past the viewport's right edge: text on the left of the cell
    // is seen whole, text on its right is not.
    view.horizontalHeader()->resizeSection(0, 200);
    view.resize(view.width() - view.viewport()->width() + 150, 200);
    QCoreApplication::processEvents();
    ASSERT_EQ(view.viewport()->width(), 150);
    EXPECT_FALSE(cellOf().cut());
    model.item(0, 0)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_TRUE(cellOf().cut());
    EXPECT_LT(cellOf().available, needed);
}

// Drags the right edge of a header's section `by` pixels with the mouse.
void dragEdge(QHeaderView* header, int section, int by) {
    const int edge = header->sectionViewportPosition(section) + header->sectionSize(section) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(header->viewport(), QPoint(edge + by * step / 4, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge + by, y));
}

// A column the user drags wider in the song table or the file table keeps that width while
// the window is made larger and smaller; the columns the user left alone refit.
TEST(ColumnWidths, AColumnTheUserWidensHoldsWhileTheWindowResizes) {
    struct Case {
        const char* table;
        int column; // the one dragged
        int other;  // one left alone
    };
    const Case cases[] = {
        {"songs", MusicTableModel::title, MusicTableModel::album},
        {"files", BrowserModel::kind, BrowserModel::name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        testing::FakeServices fakes;
        AppModel model(fakes.services());
        MainWindow window(model);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QHeaderView* header = nullptr;
        if (std::string(c.table) == "songs") {
            MusicPlayer player;
            player.root = "/media/PLAYER";
            player.name = "PLAYER";
            for (int i = 0; i < 5; ++i) {
                MusicTrack track(i, "Music/" + std::to_string(i) + ".mp3");
                track.title = "Song " + std::to_string(i);
                track.lengthMs = 200'000;
                player.tracks.push_back(track);
            }
            model.setMusicPlayer(player);
            model.setShowingMusic(true);
            header = window.findChild<MusicView*>()->table()->horizontalHeader();
        } else {
            auto volume = std::make_shared<testing::SizedVolume>(
                "Disk", std::vector<DiskNode>{testing::file("1", "Read Me", 1000)},
                VolumeFormat::hfs, 819'200);
            model.add(testing::imageOf("Disk.image", {volume}, DiskImage::Container::diskCopy42),
                      std::nullopt, false, std::nullopt);
            header = window.findChild<BrowserView*>()->table()->header();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return header->isVisible(); }));
        QCoreApplication::processEvents();
        const int before = header->sectionSize(c.column);
        dragEdge(header, c.column, 60);
        const int widened = header->sectionSize(c.column);
        ASSERT_GE(widened, before + 50);
        const int otherBefore = header->sectionSize(c.other);
        for (QSize size : {QSize(1400, 880), QSize(1240, 780), QSize(1320, 800)}) {
            SCOPED_TRACE(size.width());
            window.resize(size);
            QCoreApplication::processEvents();
            EXPECT_EQ(header->sectionSize(c.column), widened);
        }
        window.resize(1400, 880);
        QCoreApplication::processEvents();
        EXPECT_GT(header->sectionSize(c.other), otherBefore);
    }
}

} // namespace
} // namespace tamsel
