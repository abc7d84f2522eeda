// The help names buttons and menu commands the way the window shows them: every quoted
// name and every "Menu > Command" path in its sections is found in the menus or the views.
#include "HelpSections.h"
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "windows/MainWindow.h"
#include "windows/music/MusicView.h"
#include "windows/preview/PreviewPane.h"
#include "windows/preview/SoundViews.h"
#include "windows/sheets/ArchiveSheet.h"
#include "windows/sheets/ConvertSheet.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

namespace tamsel {
namespace {

using testing::FakeServices;

QString plain(QString text) { return text.remove(QLatin1Char('&')); }

// The names a person can find in these widgets: button titles and tooltips (an icon-only
// button is known by its tooltip), and the toolbar's actions.
void collectNames(const QWidget* root, std::set<QString>& names) {
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->text().isEmpty()) names.insert(plain(button->text()));
        if (!button->toolTip().isEmpty()) names.insert(button->toolTip());
    }
    for (const QAction* action : root->findChildren<QAction*>())
        if (!action->text().isEmpty() && !action->menu()) names.insert(plain(action->text()));
}

// "File > Open Image…" for every command of the menu bar.
std::set<QString> menuPaths(const QMenuBar* bar) {
    std::set<QString> paths;
    for (const QAction* top : bar->actions()) {
        if (!top->menu()) continue;
        for (const QAction* item : top->menu()->actions())
            if (!item->isSeparator() && !item->text().isEmpty())
                paths.insert(plain(top->text()) + QStringLiteral(" > ") + plain(item->text()));
    }
    return paths;
}

// Menu paths written in a text: the menu's name, " > " and the command, which ends with its
// "…" or before the punctuation or " and " that follows it.
QStringList pathsIn(const QString& text) {
    static const QRegularExpression path(
        QStringLiteral("\\b(File|View|Help) > (.+?(?:\u2026|(?=[.,;)\u201D]|\\s+and\\s|\\s+in\\s|$)))"));
    QStringList found;
    for (auto it = path.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        found << match.captured(1) + QStringLiteral(" > ") + match.captured(2);
    }
    return found;
}

QStringList quotedIn(const QString& text) {
    static const QRegularExpression quoted(QStringLiteral("\u201C([^\u201D]+)\u201D"));
    QStringList found;
    for (auto it = quoted.globalMatch(text); it.hasNext();) found << it.next().captured(1);
    return found;
}

TEST(HelpNames, EveryQuotedCommandAndMenuPathExists) {
    FakeServices fakes;
    AppModel model{fakes.services()};
    MainWindow window{model, [](const std::vector<std::filesystem::path>&) { return true; }};

    std::set<QString> names;
    collectNames(&window, names);
    // The views that are not up at the start: the preview's actions and sound rows, the music
    // window's copy bar, the job sheets.
    PreviewPane pane(model);
    model.setPreview(previewstate::Several{2});
    collectNames(&pane, names);
    ClassicSound tone;
    tone.sampleRate = 22050;
    tone.samples = Bytes(2205, 0x80);
    tone.encoding = "8-bit";
    SoundList sounds(model, {NamedSound{1, "Beep", tone, std::nullopt}, NamedSound{2, "Boop", tone, std::nullopt}},
                     QStringLiteral("System"));
    collectNames(&sounds, names);
    MusicPlayer player;
    player.root = "/media/PLAYER";
    player.name = "PLAYER";
    MusicTrack song(1, "Music/1.mp3");
    song.isProtected = true;
    player.tracks.push_back(song);
    model.setMusicPlayer(player);
    MusicView music(model);
    collectNames(&music, names);
    ArchiveSheet archive(model, &window);
    collectNames(&archive, names);
    ConvertSheet convert(model, &window);
    collectNames(&convert, names);

    const std::set<QString> paths = menuPaths(window.menuBar());
    ASSERT_TRUE(paths.contains(QStringLiteral("File > Open Image\u2026")));

    std::set<QString> headings;
    for (const HelpSection& section : helpSections()) headings.insert(section.heading);
    // Quoted words that name no command: an example of a song's file name.
    const std::set<QString> examples{QStringLiteral("01 Song Title.mp3")};

    int checked = 0;
    for (const HelpSection& section : helpSections()) {
        SCOPED_TRACE(section.heading.toStdString());
        for (const QString& path : pathsIn(section.body)) {
            EXPECT_TRUE(paths.contains(path)) << "no menu command " << path.toStdString();
            ++checked;
        }
        for (const QString& name : quotedIn(section.body)) {
            if (headings.contains(name) || examples.contains(name) || !pathsIn(name).isEmpty()) continue;
            EXPECT_TRUE(names.contains(name)) << "no button or command named " << name.toStdString();
            ++checked;
        }
    }
    // The help names the commands of its sections; a parser that finds none checks nothing.
    EXPECT_GE(checked, 15);
}

// The words the help's lines are read with: what they find and where they stop.
TEST(HelpNames, MenuPathsAndQuotesAreReadWhole) {
    EXPECT_EQ(pathsIn(QStringLiteral("choose Help > Open the Sample Disks. Sampler")),
              QStringList{QStringLiteral("Help > Open the Sample Disks")});
    EXPECT_EQ(pathsIn(QStringLiteral("choose File > Open Image…, or drop")),
              QStringList{QStringLiteral("File > Open Image…")});
    EXPECT_EQ(pathsIn(QStringLiteral("choose File > Convert a Folder of Disk Images… and pick")),
              QStringList{QStringLiteral("File > Convert a Folder of Disk Images…")});
    EXPECT_EQ(pathsIn(QStringLiteral("Licenses: Help > Acknowledgements.")),
              QStringList{QStringLiteral("Help > Acknowledgements")});
    EXPECT_EQ(quotedIn(QStringLiteral("click “Choose Document…” in the empty window, “Stop”")),
              (QStringList{QStringLiteral("Choose Document…"), QStringLiteral("Stop")}));
}

// The help says what the alert for an encrypted image says: vfdecrypt, on this computer.
TEST(HelpNames, EncryptedImagesAreDecryptedWithVfdecrypt) {
    QString all;
    for (const HelpSection& section : helpSections()) all += section.body + QLatin1Char('\n');
    EXPECT_TRUE(all.contains(QStringLiteral("vfdecrypt")));
    EXPECT_FALSE(all.contains(QStringLiteral("on a Mac")));
    EXPECT_FALSE(all.contains(QStringLiteral("Copy Out")));
}

} // namespace
} // namespace tamsel
