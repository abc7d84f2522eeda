// The sidebar: sections and rows over the model, its selection, closing and its overlay.
#include "BrowserSupport.h"
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "windows/Kit.h"
#include "windows/browser/SidebarView.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

using testing::FakeServices;
using testing::file;
using testing::imageOf;
using testing::SizedVolume;

// Drives a real SidebarView over an AppModel built on fake services and checks that the two agree
// in both directions. Changes to the model must show up as sections, rows, selection and overlay
// text, and clicks or menu actions on the view must change the model. A test builds its own
// Sidebar fixture, fills it through add() or setMusicPlayer(), and reads it back through shape(),
// row() and shownSelection(). The volumes made here hold a single file, hence the "1 file" in the
// detail lines. A music player takes the first section, so setting one moves the images' section
// numbers up by one.
std::shared_ptr<SizedVolume> volume(std::string name, std::int64_t capacity = 819'200,
                                    VolumeFormat format = VolumeFormat::hfs) {
    return std::make_shared<SizedVolume>(std::move(name), std::vector<DiskNode>{file("f", "Letter", 10)}, format,
                                         capacity);
}

// The tracks are default-made, as their number is what the detail line shows. songs must not be
// negative, because the cast to size_t would turn it into a huge count.
MusicPlayer player(std::string name, MusicPlayer::Kind kind, int songs) {
    MusicPlayer p;
    p.name = std::move(name);
    p.kind = kind;
    p.tracks.resize(static_cast<std::size_t>(songs));
    return p;
}

// Members are built in the order they are declared and destroyed in reverse: the services come
// before the model that takes them, and the view goes before the model it looks at. Keep that
// order when adding a field.
struct Sidebar {
    FakeServices fakes;
    AppModel model{fakes.services()};
    SidebarView view{model};
    Sidebar() {
        // The mouse clicks aim at visualRect(), which needs a view with a real size. The 600
        // pixels of height also leave free space under the few rows for the click on empty space.
        view.resize(260, 600);
        view.show();
    }

    QUuid add(std::string name, std::vector<VolumePtr> volumes) {
        model.add(imageOf(std::move(name), std::move(volumes)), std::nullopt, false, std::nullopt);
        // The id is read from the back of the list, so this relies on the model appending new
        // images at the end.
        return model.images().back().id;
    }
    // Section titles, each followed by its rows' two lines: "Disk[A|HFS · … ; B|…]".
    std::vector<std::string> shape() const {
        std::vector<std::string> out;
        const SidebarModel* items = view.items();
        for (int s = 0; s < items->rowCount(); ++s) {
            // The tree has two levels: a top-level index is a section, and its rows are reached by
            // passing that index as their parent.
            const QModelIndex section = items->index(s, 0);
            QString line = section.data().toString() + QLatin1Char('[');
            for (int r = 0; r < items->rowCount(section); ++r) {
                const QModelIndex row = items->index(r, 0, section);
                // r is 0 for the first row, so the separator goes in front of the second and later
                // ones. A section with one row reads "Disk[A|…]", with no separator at all.
                if (r) line += QStringLiteral("; ");
                line += row.data().toString() + QLatin1Char('|') + row.data(SidebarModel::DetailRole).toString();
            }
            out.push_back((line + QLatin1Char(']')).toStdString());
        }
        return out;
    }
    // Sections count from the top as the list shows them. With a player set, row(0, 0) is the
    // player and row(1, 0) is the first volume of the first image.
    QModelIndex row(int section, int r) const { return view.items()->index(r, 0, view.items()->index(section, 0)); }
    // The event goes to the viewport, not the list itself: item views take their mouse input
    // there, and visualRect() is given in the viewport's coordinates.
    void click(const QModelIndex& index) {
        QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, view.list()->visualRect(index).center());
    }
    // Reads what the list highlights, not what the model holds, so that a test can notice when
    // they differ. An empty selection and one with several indexes both give nullopt.
    std::optional<SidebarItem> shownSelection() const {
        const QModelIndexList picked = view.list()->selectionModel()->selectedIndexes();
        if (picked.size() != 1) return std::nullopt;
        return view.items()->entry(picked.front())->item;
    }
};

TEST(Sidebar, NothingOpenThenOpening) {
    Sidebar t;
    EXPECT_TRUE(t.shape().empty());
    EXPECT_EQ(t.view.overlayText(), QStringLiteral("No images open"));
    EXPECT_EQ(t.view.openImageButton()->text(), QStringLiteral("Open Image\u2026"));
    EXPECT_EQ(t.view.openMusicButton()->text(), QStringLiteral("Open Music Player\u2026"));
    EXPECT_EQ(t.view.openMusicButton()->toolTip(), QStringLiteral("Copy the songs off an old iPod or MP3 player"));
    EXPECT_TRUE(t.view.openImageButton()->isVisible());

    t.model.appendOpeningImage(OpeningImage{QUuid::createUuid(), QStringLiteral("Big.dmg")});
    EXPECT_EQ(t.view.overlayText(), QStringLiteral("Opening\u2026"));
    // Images being read get no rows of their own.
    EXPECT_TRUE(t.shape().empty());

    // The button just asks for the importer: what is checked is the flag it raises in the model,
    // not a file dialog.
    QTest::mouseClick(t.view.openImageButton(), Qt::LeftButton);
    EXPECT_TRUE(t.model.showImporter());
}

TEST(Sidebar, APlayerAloneHasItsSectionAndNoOverlay) {
    struct Case {
        MusicPlayer::Kind kind;
        int songs;
        const char* detail;
    };
    // The song counts cover the thousands separator (1203), the plural for zero and the singular
    // for 1. An iPod without its database must still read as an iPod.
    for (const Case& c : {Case{MusicPlayer::IPod{"iTunesDB"}, 1203, "iPod \u00B7 1,203 songs"},
                          Case{MusicPlayer::IPodWithoutDatabase{}, 0, "iPod \u00B7 0 songs"},
                          Case{MusicPlayer::Player{}, 1, "Music player \u00B7 1 song"}}) {
        SCOPED_TRACE(c.detail);
        Sidebar t;
        t.model.setMusicPlayer(player("Sam\u2019s iPod", c.kind, c.songs));
        // Ends the case here if the row is not there, as the close button below is looked up
        // through it.
        ASSERT_EQ(t.shape(), std::vector<std::string>{"Music Player[Sam\u2019s iPod|" + std::string(c.detail) + "]"});
        EXPECT_EQ(t.view.overlayText(), QString());
        QPushButton* close = t.view.closeButton(t.row(0, 0));
        ASSERT_TRUE(close);
        EXPECT_EQ(close->toolTip(), QStringLiteral("Close this music player"));
        EXPECT_EQ(close->accessibleName(), QStringLiteral("Close Sam\u2019s iPod"));
    }
}

TEST(Sidebar, AnImageWithThreeVolumesInOrder) {
    Sidebar t;
    // The capacities exercise the decimal units: 819,200 / 1,000 gives 819.2 kB, 20,000,000 gives
    // 20.0 MB, and zero is written as "0 bytes".
    const QUuid id = t.add("Three.dmg", {volume("One"), volume("Two", 20'000'000), volume("Three", 0)});
    ASSERT_EQ(t.shape(), std::vector<std::string>{"Three.dmg[One|HFS \u00B7 819.2 kB \u00B7 1 file; Two|HFS \u00B7 20.0 MB "
                                                  "\u00B7 1 file; Three|HFS \u00B7 0 bytes \u00B7 1 file]"});
    // A VolumeRef pairs the image's id with the volume's position, so row i has to stand for
    // volume i.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.view.items()->entry(t.row(0, i))->item, SidebarItem::of(VolumeRef{id, i}));
    // Asked with the third volume's row, closeButton() still gives a button whose words are about
    // the whole image.
    QPushButton* close = t.view.closeButton(t.row(0, 2));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close this image"));
    EXPECT_EQ(close->accessibleName(), QStringLiteral("Close Three.dmg"));
    // The model selected the first volume when the image came; the list shows it.
    EXPECT_EQ(t.shownSelection(), SidebarItem::of(VolumeRef{id, 0}));

    // Each row is one element for accessibility, named with both its lines.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(t.view.list());
    ASSERT_TRUE(list && list->tableInterface());
    QAccessibleInterface* cell = list->tableInterface()->cellAt(2, 0); // section, One, Two
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("Two, HFS \u00B7 20.0 MB \u00B7 1 file"));
}

TEST(Sidebar, AnUnnamedVolumeReadsUntitled) {
    Sidebar t;
    t.add("Disk.img", {volume("")});
    EXPECT_EQ(t.row(0, 0).data().toString(), QStringLiteral("Untitled"));
    EXPECT_EQ(t.row(0, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral(", HFS \u00B7 819.2 kB \u00B7 1 file"));
}

TEST(Sidebar, VolumeSymbols) {
    struct Case {
        VolumeFormat format;
        std::int64_t capacity;
        const char* symbol;
    };
    // For HFS the symbol goes by capacity, and each limit belongs to the group below it: 1,500,000
    // is still externaldrive and 1,500,001 is internaldrive, 100,000,000 is still internaldrive
    // and 100,000,001 is opticaldisc. The other formats get sizes at which the HFS limits would
    // give a different symbol, such as MFS at 400,000,000 bytes, which stays externaldrive.
    const Case cases[] = {
        {VolumeFormat::hfs, 1'500'000, "externaldrive"},    {VolumeFormat::hfs, 1'500'001, "internaldrive"},
        {VolumeFormat::hfs, 100'000'000, "internaldrive"},  {VolumeFormat::hfs, 100'000'001, "opticaldisc"},
        {VolumeFormat::mfs, 400'000'000, "externaldrive"},  {VolumeFormat::iso9660, 1'000, "opticaldisc"},
        {VolumeFormat::fat12, 500'000'000, "externaldrive"}, {VolumeFormat::fat16, 1'000, "internaldrive"},
        {VolumeFormat::files, 0, "doc.on.doc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol + std::string(" ") + std::to_string(c.capacity));
        EXPECT_EQ(volumeSymbol(*volume("V", c.capacity, c.format)), QString::fromLatin1(c.symbol));
        // A symbol name is of use only if the kit can draw it, so a new name needs its icon too.
        EXPECT_TRUE(kit::hasIcon(QString::fromLatin1(c.symbol)));
    }
}

TEST(Sidebar, ClickOnEmptySpaceKeepsTheDetail) {
    Sidebar t;
    const QUuid id = t.add("Two.dmg", {volume("A"), volume("B")});
    // Starts from the second volume because the first is selected when an image is added; a fall
    // back to the first would otherwise go unnoticed.
    t.click(t.row(0, 1));
    ASSERT_EQ(t.model.volumeSelection(), (VolumeRef{id, 1}));
    // Five pixels above the bottom edge. The check that follows makes sure no row reaches that far
    // down, or the click would pick something.
    const QPoint below(20, t.view.list()->viewport()->height() - 5);
    ASSERT_FALSE(t.view.list()->indexAt(below).isValid());
    QTest::mouseClick(t.view.list()->viewport(), Qt::LeftButton, {}, below);
    // Ctrl-click on a selected row normally takes it out of the selection in Qt's item views. Here
    // the row must stay selected, so that the detail is not left without a volume.
    QTest::mouseClick(t.view.list()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      t.view.list()->visualRect(t.row(0, 1)).center());
    EXPECT_EQ(t.model.volumeSelection(), (VolumeRef{id, 1}));
    EXPECT_EQ(t.shownSelection(), SidebarItem::of(VolumeRef{id, 1}));
    // A section header is not a row to pick.
    t.click(t.view.items()->index(0, 0));
    EXPECT_EQ(t.model.volumeSelection(), (VolumeRef{id, 1}));
}

TEST(Sidebar, MusicRowThenVolumeRow) {
    Sidebar t;
    const QUuid id = t.add("Two.dmg", {volume("A"), volume("B")});
    t.model.setMusicPlayer(player("Walkman", MusicPlayer::Player{}, 3));
    t.click(t.row(1, 1));
    ASSERT_EQ(t.model.volumeSelection(), (VolumeRef{id, 1}));

    t.click(t.row(0, 0));
    EXPECT_TRUE(t.model.showingMusic());
    // Showing the music does not clear the volume selection. The model keeps it beside
    // showingMusic(), so volumeSelection() alone does not tell which row the list highlights.
    EXPECT_EQ(t.model.volumeSelection(), (VolumeRef{id, 1}));
    EXPECT_EQ(t.shownSelection(), SidebarItem::music());

    // Volume 0 is not the one kept from before, so this shows that the click was taken and not
    // just that the old selection came back.
    t.click(t.row(1, 0));
    EXPECT_FALSE(t.model.showingMusic());
    EXPECT_EQ(t.model.volumeSelection(), (VolumeRef{id, 0}));
    EXPECT_EQ(t.shownSelection(), SidebarItem::of(VolumeRef{id, 0}));
}

TEST(Sidebar, ClosingByButtonAndByMenu) {
    Sidebar t;
    const QUuid first = t.add("First.img", {volume("A")});
    const QUuid second = t.add("Second.img", {volume("B"), volume("C")});
    t.model.setMusicPlayer(player("Walkman", MusicPlayer::Player{}, 3));

    // The image's row menu closes that image; the last image still open gets the selection.
    std::unique_ptr<QMenu> menu(t.view.menuFor(t.row(2, 1)));
    // The caller owns what menuFor() returns, hence the unique_ptr. The sections are the player,
    // First.img and Second.img, so row(2, 1) is volume C.
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Close \u201CSecond.img\u201D"));
    menu->actions()[0]->trigger();
    // Lets queued work run before the model and the list are read.
    QCoreApplication::processEvents();
    ASSERT_EQ(t.model.images().size(), 1u);
    EXPECT_EQ(t.model.images()[0].id, first);
    EXPECT_EQ(t.model.volumeSelection(), (VolumeRef{first, 0}));
    EXPECT_EQ(t.shownSelection(), SidebarItem::of(VolumeRef{first, 0}));
    (void)second;

    // The player's row menu and its header button.
    menu.reset(t.view.menuFor(t.row(0, 0)));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Close \u201CWalkman\u201D"));
    EXPECT_EQ(t.view.menuFor(t.view.items()->index(0, 0)), nullptr); // none on a header
    QTest::mouseClick(t.view.closeButton(t.row(0, 0)), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(t.model.musicPlayer());
    EXPECT_EQ(t.shape().size(), 1u);

    // First.img has moved up to section 0 now that the player is gone, so the same row(0, 0) is
    // volume A this time.
    QTest::mouseClick(t.view.closeButton(t.row(0, 0)), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(t.model.images().empty());
    // With the last image closed there is no volume to fall back on, so the selection has to
    // become empty.
    EXPECT_FALSE(t.model.volumeSelection());
    EXPECT_EQ(t.view.overlayText(), QStringLiteral("No images open"));
}

} // namespace
} // namespace tamsel
