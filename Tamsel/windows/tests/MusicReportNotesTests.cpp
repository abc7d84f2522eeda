// The copy report shows the song export's notes, each as a plain-text line of its own.
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "windows/music/MusicSummarySheet.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

TEST(MusicReport, NotesOfTheExportAreShown) {
    testing::FakeServices fakes;
    AppModel model{fakes.services()};
    MusicExport::Report report;
    report.folder = "/tmp/Music from X";
    report.playlists = {"<b>Long</b>.m3u8"};
    report.notes = {"The playlist \u201C<b>Long</b>\u201D was saved with its first 100,000 songs; "
                    "899,999 more were left out."};
    MusicSummarySheet sheet(model, report);
    const QString note = QString::fromStdString(report.notes[0]);
    int shown = 0;
    for (QLabel* label : sheet.findChildren<QLabel*>()) {
        if (label->text() != note) continue;
        ++shown;
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(shown, 1);
}

} // namespace
} // namespace tamsel
