// The bar: its message forms, buttons, shortcuts, plain texts, the What's New popover and the
// one way out to the browser.
#include "views/UpdateBannerView.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

// The defaults describe the plainest offer: not downloaded, with short notes and no address for
// release notes.
UpdateBanner::Offer offer(UpdateBannerStage stage = UpdateBannerStage::notDownloaded,
                          QString notes = QStringLiteral("• Faster"), std::optional<QUrl> address = {}) {
    UpdateBanner::Offer o;
    o.appName = QStringLiteral("Morvane");
    o.version = QStringLiteral("2.1");
    o.currentVersion = QStringLiteral("2.0");
    o.notes = std::move(notes);
    o.notesURL = std::move(address);
    o.stage = stage;
    return o;
}

// A banner that places nothing by itself, its answers recorded, and a bar in a window.
struct Bar {
    // With this host no window gets a bar from the banner, so the one view in a test is the one
    // that Bar creates itself.
    UpdateBanner banner{[](UpdateBanner&) { return std::make_unique<NoUpdateBannerHost>(); }};
    std::vector<UpdateBannerChoice> choices;
    std::vector<QUrl> opened;
    // Declared last and so destroyed first: the view works on the banner and its opener writes to
    // opened, and both must outlive it.
    std::unique_ptr<UpdateBannerView> view;

    // The offer is presented before the view is built, so the view starts out with content. The
    // callbacks capture this, so a Bar has to stay where it was constructed.
    explicit Bar(const UpdateBanner::Offer& o) {
        banner.usesDockBadge = false;
        banner.attachesToWindows = false;
        present(o);
        // The opener stands in for the browser: addresses are recorded in order and nothing is
        // launched.
        view = std::make_unique<UpdateBannerView>(banner, [this](const QUrl& url) { opened.push_back(url); });
    }
    // May be called again while the view exists; the new offer then replaces the old one in the
    // same view.
    void present(const UpdateBanner::Offer& o) {
        banner.present(o, [this](UpdateBannerChoice choice) { choices.push_back(choice); });
    }
    // The view is a top-level window here, with no host to size it, so the height rule (size hint,
    // at least 30) is applied by hand. It must also be active, because the shortcuts work only in
    // the active window.
    void show(int width = 900) {
        view->resize(width, std::max(view->sizeHint().height(), 30));
        view->show();
        QApplication::setActiveWindow(view.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    // Keeps the order of buttons(), so comparing titles checks the sequence as well as the set.
    QStringList titles() const {
        QStringList t;
        for (QPushButton* b : view->buttons()) t << b->text();
        return t;
    }
};

// --- Message forms ---

struct FormCase {
    const char* name;
    int extra;  // pixels beyond the threshold
    // True measures against title, gap and detail together; false against the title alone.
    bool fullThreshold;
    UpdateBannerView::MessageForm form;
};

class MessageForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(MessageForms, TheFirstFormThatFitsIsShownAndTheButtonsStayTrailing) {
    Bar bar(offer());
    bar.show();
    UpdateBannerView& view = *bar.view;
    // Measured with the labels' own fonts and the exact sentences that the view shows. If a
    // wording changes in the view, it must change here too, or the threshold is computed for the
    // wrong text.
    const int titleWidth = QFontMetrics(view.titleLabel()->font()).horizontalAdvance(QStringLiteral("Morvane 2.1 is available"));
    const int detailWidth = QFontMetrics(view.detailLabel()->font()).horizontalAdvance(QStringLiteral("You have version 2.0."));
    // The 4 is the gap between title and detail. If the title took 200 pixels and the detail 160,
    // the full form would need 364, and an extra of -1 gives 363, where only the title may remain.
    const int target = (GetParam().fullThreshold ? titleWidth + 4 + detailWidth : titleWidth) + GetParam().extra;
    // Everything but the message keeps its width, so the view's width sets the message's.
    const int around = view.width() - view.message()->width();
    view.resize(target + around, view.height());
    QApplication::processEvents();
    // Makes sure that the resize gave the message exactly the intended width. One pixel off would
    // test the other side of the threshold.
    ASSERT_EQ(view.message()->width(), target);
    EXPECT_EQ(view.messageForm(), GetParam().form);
    switch (GetParam().form) {
    case UpdateBannerView::MessageForm::titleAndDetail:
        EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Morvane 2.1 is available"));
        EXPECT_TRUE(view.detailLabel()->isVisible());
        EXPECT_EQ(view.detailLabel()->text(), QStringLiteral("You have version 2.0."));
        break;
    case UpdateBannerView::MessageForm::title:
        EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Morvane 2.1 is available"));
        EXPECT_FALSE(view.detailLabel()->isVisible());
        break;
    case UpdateBannerView::MessageForm::shortMessage:
        // The last form drops the app's name and the sentence, and keeps only the version.
        EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Version 2.1"));
        EXPECT_FALSE(view.detailLabel()->isVisible());
        break;
    }
    QPushButton* last = view.buttons().last();
    // The right edge of the last button, in the view's coordinates, stays 12 pixels from the
    // view's edge at whatever width the case sets.
    EXPECT_EQ(last->mapTo(&view, QPoint(last->width(), 0)).x(), view.width() - 12);
    // The gap between message and first button may grow but not fall below 6 pixels, so a
    // shortened message cannot run into the buttons.
    EXPECT_GE(view.buttons().first()->mapTo(&view, QPoint(0, 0)).x(),
              view.message()->mapTo(&view, QPoint(view.message()->width(), 0)).x() + 6);
}

// Each threshold is tried at the exact width and one pixel below, which shows that an exact fit
// counts as fitting.
INSTANTIATE_TEST_SUITE_P(
    Widths, MessageForms,
    ::testing::Values(FormCase{"FullFits", 0, true, UpdateBannerView::MessageForm::titleAndDetail},
                      FormCase{"FullOnePixelShort", -1, true, UpdateBannerView::MessageForm::title},
                      FormCase{"TitleFits", 0, false, UpdateBannerView::MessageForm::title},
                      FormCase{"TitleOnePixelShort", -1, false, UpdateBannerView::MessageForm::shortMessage}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// --- Buttons ---

struct StageCase {
    const char* name;
    UpdateBannerStage stage;
    // Whether the offer carries notes text; no case here has an address.
    bool notes;
    QStringList titles;
};

class ButtonsPerStage : public ::testing::TestWithParam<StageCase> {};

TEST_P(ButtonsPerStage, FollowTheOffer) {
    // Without notes and without an address there is nothing for What's New to show, so its button
    // is missing. An address alone would bring it back, as the address tests below rely on.
    Bar bar(offer(GetParam().stage, GetParam().notes ? QStringLiteral("• Faster") : QString()));
    EXPECT_EQ(bar.titles(), GetParam().titles);
    for (QPushButton* button : bar.view->buttons()) {
        EXPECT_FALSE(button->toolTip().isEmpty());
        EXPECT_FALSE(button->accessibleDescription().isEmpty());
    }
    EXPECT_EQ(bar.view->objectName(), QStringLiteral("UpdateBanner"));
    EXPECT_EQ(bar.view->accessibleName(), QStringLiteral("Update available"));
}

// While installing, Skip disappears and Install turns into Restart to Update. The comparison is
// exact, down to the curly apostrophe in What’s New.
INSTANTIATE_TEST_SUITE_P(
    Stages, ButtonsPerStage,
    ::testing::Values(StageCase{"NotDownloaded", UpdateBannerStage::notDownloaded, true,
                                {"What’s New", "Skip This Version", "Later", "Install"}},
                      StageCase{"DownloadedWithoutNotes", UpdateBannerStage::downloaded, false,
                                {"Skip This Version", "Later", "Install"}},
                      StageCase{"Installing", UpdateBannerStage::installing, true,
                                {"What’s New", "Later", "Restart to Update"}}),
    [](const ::testing::TestParamInfo<StageCase>& info) { return std::string(info.param.name); });

// The popover has an install button of its own, so its text has to follow the stage separately
// from the one in the bar.
TEST(UpdateBannerView, WhileInstallingThePopoverAlsoSaysRestartToUpdate) {
    Bar bar(offer(UpdateBannerStage::installing));
    bar.show();
    bar.view->button(UpdateBannerAction::whatsNew)->click();
    ASSERT_TRUE(bar.view->popover());
    EXPECT_EQ(bar.view->popover()->installButton()->text(), QStringLiteral("Restart to Update"));
    bar.view->popover()->close();
}

struct ShortcutCase {
    const char* name;
    Qt::Key key;
    UpdateBannerStage stage;
    // nullopt means that the key must give no answer and leave the offer standing.
    std::optional<UpdateBannerChoice> choice;
    bool popover;
};

class Shortcuts : public ::testing::TestWithParam<ShortcutCase> {};

TEST_P(Shortcuts, PressTheirButtonWhileTheWindowIsActive) {
    const ShortcutCase& c = GetParam();
    Bar bar(offer(c.stage));
    bar.show();
    // The shortcuts are a letter with Ctrl, Alt and Shift together. The key goes to the view
    // itself, not to a button, so it is the shortcut that must find its button.
    QTest::keyClick(bar.view.get(), c.key, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    if (c.choice) {
        // Compares the whole list, so a key that answered twice would fail. An answer also ends
        // the offer.
        EXPECT_EQ(bar.choices, std::vector<UpdateBannerChoice>{*c.choice});
        EXPECT_FALSE(bar.banner.offer().has_value());
    } else {
        EXPECT_TRUE(bar.choices.empty());
        EXPECT_TRUE(bar.banner.offer().has_value());
    }
    EXPECT_EQ(bar.view->popover() != nullptr, c.popover);
    if (bar.view->popover()) bar.view->popover()->close();
}

// N only opens the popover and decides nothing. S does nothing while installing because that stage
// has no Skip button for it to press.
INSTANTIATE_TEST_SUITE_P(
    Keys, Shortcuts,
    ::testing::Values(ShortcutCase{"N", Qt::Key_N, UpdateBannerStage::notDownloaded, std::nullopt, true},
                      ShortcutCase{"S", Qt::Key_S, UpdateBannerStage::notDownloaded, UpdateBannerChoice::skip, false},
                      ShortcutCase{"L", Qt::Key_L, UpdateBannerStage::notDownloaded, UpdateBannerChoice::later, false},
                      ShortcutCase{"I", Qt::Key_I, UpdateBannerStage::notDownloaded, UpdateBannerChoice::install, false},
                      ShortcutCase{"SWhileInstalling", Qt::Key_S, UpdateBannerStage::installing, std::nullopt, false}),
    [](const ::testing::TestParamInfo<ShortcutCase>& info) { return std::string(info.param.name); });

TEST(UpdateBannerView, OfferTextsShowAsWritten) {
    // Holds both an entity and a tag: neither may be decoded or rendered, so the label has to
    // return the text character for character.
    UpdateBanner::Offer o = offer(UpdateBannerStage::notDownloaded, QStringLiteral("&lt;i&gt; <b>bold</b>"));
    o.version = QStringLiteral("<b>2</b>");
    Bar bar(o);
    // Wide enough for the full message. In a narrower bar the title label could hold a shorter
    // form and the comparison below would fail.
    bar.show(1400);
    EXPECT_EQ(bar.view->titleLabel()->text(), QStringLiteral("Morvane <b>2</b> is available"));
    // A QLabel left at its default format guesses, and would render text that looks like HTML.
    EXPECT_EQ(bar.view->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(bar.view->detailLabel()->textFormat(), Qt::PlainText);
    bar.view->showWhatsNew();
    ASSERT_TRUE(bar.view->popover());
    EXPECT_EQ(bar.view->popover()->titleLabel()->text(), QStringLiteral("What’s New in Morvane <b>2</b>"));
    EXPECT_EQ(bar.view->popover()->notesLabel()->text(), QStringLiteral("&lt;i&gt; <b>bold</b>"));
    // Covers each label in the popover, including those without an accessor, so a label added
    // later is checked too.
    for (QLabel* label : bar.view->popover()->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    bar.view->popover()->close();
}

// --- Popover ---

TEST(UpdateBannerPopover, IsNarrowAndScrollsLongNotes) {
    QStringList lines;
    // Two hundred lines are far more than the notes area can show, which forces it to its maximum
    // height.
    for (int i = 1; i <= 200; ++i) lines << QStringLiteral("• Change number %1").arg(i);
    Bar bar(offer(UpdateBannerStage::notDownloaded, lines.join(QLatin1Char('\n'))));
    bar.show();
    bar.view->showWhatsNew();
    UpdateBannerNotesPopover* popover = bar.view->popover();
    ASSERT_TRUE(popover);
    // Sizes and position are reliable only once the popover is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    EXPECT_EQ(popover->width(), 380);
    EXPECT_EQ(popover->notesArea()->height(), 320);
    // The scroll range is above zero only when the content is taller than the area: the label
    // keeps its full height while the area stops at 320.
    EXPECT_GT(popover->notesArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_GT(popover->notesLabel()->height(), 320);
    EXPECT_TRUE(popover->notesLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Below What's New.
    QPushButton* whatsNew = bar.view->button(UpdateBannerAction::whatsNew);
    // Compared in global coordinates, as the popover is a window of its own. Its top must lie
    // below the middle of the button.
    EXPECT_GT(popover->pos().y(), whatsNew->mapToGlobal(QPoint(0, whatsNew->height() / 2)).y());
    EXPECT_FALSE(popover->releaseNotesButton());
    popover->close();

    // Short notes: the area is as tall as they are.
    Bar short_(offer());
    short_.show();
    short_.view->showWhatsNew();
    ASSERT_TRUE(short_.view->popover());
    // The 320 is an upper limit and not a fixed height: one line of notes gives a lower area.
    EXPECT_LT(short_.view->popover()->notesArea()->height(), 320);
    short_.view->popover()->close();
}

TEST(UpdateBannerPopover, EscapeClosesWithoutADecisionAndReturnInstallsOnce) {
    Bar bar(offer());
    bar.show();
    bar.view->showWhatsNew();
    // QPointer turns null when the popover is deleted, which is how the test sees that Escape
    // destroys it and does not just hide it. The deletion is deferred, so it has to be flushed
    // before the check.
    QPointer<UpdateBannerNotesPopover> popover = bar.view->popover();
    ASSERT_TRUE(popover);
    QTest::keyClick(popover, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(popover);
    EXPECT_TRUE(bar.choices.empty());
    EXPECT_TRUE(bar.banner.offer().has_value());

    // The offer is still open after Escape, so What's New works again and builds a new popover.
    bar.view->showWhatsNew();
    popover = bar.view->popover();
    ASSERT_TRUE(popover);
    QTest::keyClick(popover, Qt::Key_Return);
    // Exactly one entry: Return must not count twice, say once as a key and once as a click on the
    // default button.
    EXPECT_EQ(bar.choices, std::vector<UpdateBannerChoice>{UpdateBannerChoice::install});
    EXPECT_FALSE(bar.banner.offer().has_value());
}

TEST(UpdateBannerPopover, OpenReleaseNotesOpensTheAddressAndStaysOpen) {
    const QUrl notes(QStringLiteral("https://pellow4213.example/notes/2.1"));
    Bar bar(offer(UpdateBannerStage::notDownloaded, QStringLiteral("• Faster"), notes));
    bar.show();
    bar.view->showWhatsNew();
    UpdateBannerNotesPopover* popover = bar.view->popover();
    ASSERT_TRUE(popover && popover->releaseNotesButton());
    EXPECT_EQ(popover->releaseNotesButton()->text(), QStringLiteral("Open Release Notes"));
    popover->releaseNotesButton()->click();
    // The link reaches the opener once and unchanged. Reading the notes is no answer, so the
    // popover stays and no choice is recorded.
    EXPECT_EQ(bar.opened, std::vector<QUrl>{notes});
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(bar.choices.empty());
    popover->close();
}

// --- What's New and addresses ---

struct AddressCase {
    const char* name;
    const char* address;
    // True when the address must go to the opener in place of a popover.
    bool opens;
};

class WhatsNewAddress : public ::testing::TestWithParam<AddressCase> {};

// Empty notes: a safe address opens in the browser instead of a popover; any other address
// counts as none, so the popover opens, without a link button, and nothing reaches the opener.
TEST_P(WhatsNewAddress, OnlyHttpsWithAHostReachesTheOpener) {
    // QUrl lower-cases the scheme while parsing, so the upper-case HTTPS case counts as https. The
    // expected value below is this parsed URL, not the raw text.
    const QUrl address(QString::fromUtf8(GetParam().address));
    Bar bar(offer(UpdateBannerStage::notDownloaded, QString(), address));
    bar.show();
    // The button exists in each case, even for an address that is then refused: having one is
    // enough to show What's New, and the check decides what the click does.
    bar.view->button(UpdateBannerAction::whatsNew)->click();
    if (GetParam().opens) {
        EXPECT_EQ(bar.opened, std::vector<QUrl>{address});
        EXPECT_FALSE(bar.view->popover());
    } else {
        EXPECT_TRUE(bar.opened.empty());
        ASSERT_TRUE(bar.view->popover());
        EXPECT_FALSE(bar.view->popover()->releaseNotesButton());
        bar.view->popover()->close();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, WhatsNewAddress,
    ::testing::Values(AddressCase{"Https", "https://pellow4213.example/notes", true},
                      AddressCase{"HttpsUpperCase", "HTTPS://pellow4213.example/notes", true},
                      AddressCase{"Http", "http://pellow4213.example/notes", false},
                      AddressCase{"File", "file:///etc/passwd", false},
                      AddressCase{"JavaScript", "javascript:alert(1)", false},
                      AddressCase{"HttpsWithoutHost", "https:///notes", false},
                      AddressCase{"Relative", "notes.html", false}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

TEST(UpdateBannerView, FollowsTheOfferAndDrawsNothingWithoutOne) {
    Bar bar(offer());
    bar.show();
    EXPECT_EQ(bar.view->buttons().size(), 4);
    // The same view has to rebuild its buttons when the banner's offer changes: four before, three
    // while installing.
    bar.present(offer(UpdateBannerStage::installing));
    EXPECT_EQ(bar.titles(), (QStringList{"What’s New", "Later", "Restart to Update"}));
    bar.banner.finish(UpdateBannerChoice::later);
    // Finishing ends the offer but the view object lives on, so it must empty itself. With a size
    // hint of 0 by 0 it asks for no room in a layout.
    EXPECT_TRUE(bar.view->buttons().isEmpty());
    EXPECT_EQ(bar.view->sizeHint(), QSize(0, 0));
}

}  // namespace
}  // namespace tamsel
