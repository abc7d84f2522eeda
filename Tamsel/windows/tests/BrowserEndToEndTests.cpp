// The sidebar and the browser in the main window over the real model, opening real images:
// an HFS floppy from HFSBuilder and a FAT12 floppy made by mtools.
#include "model/AppModel.h"
#include "samples/HFSBuilder.h"
#include "support/FakeServices.h"
#include "windows/MainWindow.h"
#include "windows/Kit.h"
#include "windows/browser/BrowserView.h"
#include "windows/browser/SidebarView.h"

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

namespace fs = std::filesystem;

// The type and creator are four-character codes, passed to FourCC as they are. The text's bytes
// become the file's data unchanged.
MacFile macFile(std::string name, std::string text, const char* type, const char* creator) {
    MacFile f;
    f.name = std::move(name);
    f.data.assign(text.begin(), text.end());
    f.finder = FinderInfo::make(FourCC(type), FourCC(creator));
    return f;
}

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Tells mtools to skip its geometry sanity checks on the image.
    env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // A program that cannot start, runs past 60 seconds, crashes or returns a nonzero code counts
    // as failure. The exit status is tested before the code, because the code means nothing after
    // a crash.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Joins the first column of the top-level rows, so one string comparison checks both the names and
// their order. Rows nested in folders are left out.
std::string names(const QAbstractItemModel& rows) {
    std::string out;
    for (int i = 0; i < rows.rowCount(); ++i)
        out += (out.empty() ? "" : ", ") + rows.index(i, 0).data().toString().toStdString();
    return out;
}

TEST(BrowserEndToEnd, RealImagesOpenIntoTheirSectionsRowsAndHeader) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString hfs = dir.filePath(QStringLiteral("Sample.img"));
    {
        // Two of the four files sit inside the folder, so later counts show whether nested files
        // are included. The size is 800 * 1024 = 819200 bytes.
        const Bytes disk = HFSBuilder::build(
            "Sample Disk",
            {SampleItem::file(macFile("Read Me", "Hello", "TEXT", "ttxt")),
             SampleItem::folder("Letters", {SampleItem::file(macFile("Letter 10", "ten", "TEXT", "ttxt")),
                                            SampleItem::file(macFile("letter 2", "two", "TEXT", "ttxt"))}),
             SampleItem::file(macFile("Picture", "PNTG", "PNTG", "MPNT"))},
            819200);
        // The file closes at the end of this block, so the whole image is on disk before the model
        // opens it.
        QFile out(hfs);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(reinterpret_cast<const char*>(disk.data()), static_cast<qint64>(disk.size()));
    }
    const QString fat = dir.filePath(QStringLiteral("floppy.img"));
    // Creates a 1440 KB image file and formats it in one step. The mtools programs must be on the
    // path, or the test fails here.
    ASSERT_TRUE(run(QStringLiteral("mformat"), {QStringLiteral("-C"), QStringLiteral("-f"), QStringLiteral("1440"),
                                                QStringLiteral("-v"), QStringLiteral("OLDDOS"), QStringLiteral("-i"), fat,
                                                QStringLiteral("::")}));
    // Copied in an order that is not alphabetical, so the sorted listing expected later cannot
    // come from directory order.
    for (const char* name : {"README.TXT", "PHOTO.JPG", "BUDGET.WK1"}) {
        const QString host = dir.filePath(QString::fromLatin1(name));
        QFile in(host);
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
        in.write("some bytes\r\n");
        // Closing flushes the bytes; without it mcopy could read an empty file.
        in.close();
        ASSERT_TRUE(run(QStringLiteral("mcopy"), {QStringLiteral("-i"), fat, host, QStringLiteral("::")}));
    }

    testing::FakeServices fakes;
    AppModel model(fakes.services());
    MainWindow window(model, [](const std::vector<fs::path>&) { return false; });
    window.show();
    for (const QString& path : {hfs, fat}) {
        model.open({fs::path(path.toStdString())});
        // Waiting for each image before opening the next fixes the sidebar order and makes the FAT
        // floppy the last one opened.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.openingImages().empty(); }, 60000));
    }
    // The streamed message is evaluated only on failure, when the list is not empty, so front() is
    // valid there.
    ASSERT_TRUE(model.problems().empty()) << model.problems().front().title.toStdString();

    auto* sidebar = window.findChild<SidebarView*>();
    auto* browser = window.findChild<BrowserView*>();
    ASSERT_TRUE(sidebar && browser);
    const SidebarModel& items = *sidebar->items();
    ASSERT_EQ(items.rowCount(), 2);
    EXPECT_EQ(items.index(0, 0).data().toString(), QStringLiteral("Sample.img"));
    EXPECT_EQ(items.index(1, 0).data().toString(), QStringLiteral("floppy.img"));
    // Images are the top-level rows and their volumes are children, so the inner index picks the
    // image and the outer one its first volume.
    const QModelIndex hfsRow = items.index(0, 0, items.index(0, 0));
    const QModelIndex fatRow = items.index(0, 0, items.index(1, 0));
    EXPECT_EQ(hfsRow.data().toString(), QStringLiteral("Sample Disk"));
    // Sizes use decimal units. The volume's 816.1 kB is less than the image's 819.2 kB, so the
    // figure is the volume's capacity and not the file's length.
    EXPECT_EQ(hfsRow.data(SidebarModel::DetailRole).toString(), QStringLiteral("HFS \u00B7 816.1 kB \u00B7 4 files"));
    // 1440 * 1024 is 1474560 bytes, which rounds to 1.5 MB in decimal units.
    EXPECT_EQ(fatRow.data(SidebarModel::DetailRole).toString(), QStringLiteral("FAT12 \u00B7 1.5 MB \u00B7 3 files"));

    // The floppy opened last is the one shown.
    EXPECT_TRUE(browser->isVisible());
    EXPECT_EQ(browser->header()->detailLabel()->fullText(),
              QStringLiteral("FAT12 volume \u00B7 Raw disk image \u00B7 3 files"));
    EXPECT_EQ(names(*browser->table()->model()), "BUDGET.WK1, PHOTO.JPG, README.TXT");
    // FAT files carry no Macintosh type or creator, so the cell is expected to be empty.
    EXPECT_EQ(browser->table()->model()->index(0, BrowserModel::typeCreator).data().toString(), QString());

    // Picking the HFS volume in the sidebar shows its files and its header.
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, sidebar->list()->visualRect(hfsRow).center());
    EXPECT_EQ(names(*browser->table()->model()), "Letters, Picture, Read Me");
    EXPECT_EQ(browser->header()->nameLabel()->fullText(), QStringLiteral("Sample Disk"));
    EXPECT_TRUE(browser->header()->detailLabel()->fullText().startsWith(
        QStringLiteral("HFS volume \u00B7 Raw disk image \u00B7 4 files \u00B7 1 folder")));
    const QAbstractItemModel& rows = *browser->table()->model();
    // Row 0 is the Letters folder, whose size cell counts its items; row 1 is Picture, whose kind
    // comes with the codes PNTG and MPNT.
    EXPECT_EQ(rows.index(0, BrowserModel::size).data().toString(), QStringLiteral("2 items"));
    EXPECT_EQ(rows.index(1, BrowserModel::typeCreator).data().toString(), QStringLiteral("PNTG / MPNT"));
    EXPECT_EQ(rows.index(1, BrowserModel::kind).data().toString(), QStringLiteral("MacPaint picture"));
    // HFS reports its free space: the usage block is there, within the volume.
    ASSERT_FALSE(browser->header()->usageBlock()->isHidden());
    // The used amount is left open, since it depends on how the builder lays out the volume; the
    // total must match the sidebar's capacity.
    EXPECT_TRUE(browser->header()->usageLabel()->text().endsWith(QStringLiteral(" of 816.1 kB used")));
}

} // namespace
} // namespace tamsel
