#include "UpdateBanner.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QWindow>

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

using Log = std::vector<std::string>;

std::string name(const QWindow* window) {
    return window ? window->objectName().toStdString() : std::string("none");
}

// Keeps two windows apart: held is where the bar sits now, picked is what the host would choose if
// asked. Both detach and stop forget held, but they log different words, so a test can tell which
// one the banner used.
class FakeHost : public UpdateBannerHost {
public:
    explicit FakeHost(Log& log) : log_(log) {}
    void detach() override {
        log_.push_back("detach");
        held = nullptr;
    }
    void observe() override { log_.push_back("observe"); }
    void attach(QWindow* window) override {
        log_.push_back("attach " + name(window));
        held = window;
    }
    void stop() override {
        log_.push_back("stop");
        held = nullptr;
    }
    QWindow* window() const override { return held; }
    QWindow* pickWindow() const override { return picked; }
    QObject* bar() const override { return barObject; }

    // Public so that a test can change them in the middle of an offer, for example to act out the
    // bar's window closing.
    QWindow* held = nullptr;
    QWindow* picked = nullptr;
    QObject* barObject = nullptr;

private:
    Log& log_;
};

// Logs each write and then passes it to the base class, so badgeLabel() reads back the real state.
// Tests that call MemoryDockTile::setBadgeLabel with the qualified name skip the log; that is how
// they play another writer of the badge.
class RecordingDockTile : public MemoryDockTile {
public:
    explicit RecordingDockTile(Log& log) : log_(log) {}
    void setBadgeLabel(const std::optional<QString>& label) override {
        log_.push_back("badge " + (label ? label->toStdString() : std::string("none")));
        MemoryDockTile::setBadgeLabel(label);
    }

private:
    Log& log_;
};

class RecordingAnnouncer : public Announcer {
public:
    explicit RecordingAnnouncer(Log& log) : log_(log) {}
    void announce(const QString& text) override { log_.push_back("announce " + text.toStdString()); }

private:
    Log& log_;
};

const char* choiceName(UpdateBannerChoice choice) {
    // Without a default branch, compilers that check enum switches can warn when a choice is
    // added. The final return covers a value outside the enum.
    switch (choice) {
    case UpdateBannerChoice::install: return "install";
    case UpdateBannerChoice::later: return "later";
    case UpdateBannerChoice::skip: return "skip";
    case UpdateBannerChoice::showFullWindow: return "showFullWindow";
    }
    return "?";
}

// Two calls with the same version give equal offers, which the test for repeated presents relies
// on. The offer has notes text but no notes URL.
UpdateBanner::Offer offer(const char* version = "2.1") {
    UpdateBanner::Offer o;
    o.appName = QStringLiteral("Morvane");
    o.version = QString::fromLatin1(version);
    o.currentVersion = QStringLiteral("2.0");
    o.notes = QStringLiteral("• Faster");
    o.stage = UpdateBannerStage::downloaded;
    return o;
}

// The leading "announce " is the log prefix added by RecordingAnnouncer, not part of the spoken
// text.
const std::string announcement =
    "announce Morvane 2.1 is available. The update bar is at the top of the window.";

class BannerTest : public ::testing::Test {
protected:
    BannerTest()
        : banner([this](UpdateBanner&) {
              // The banner calls this factory when it first needs a host, not in its constructor,
              // so hostsMade also tells whether windows were involved at all. The banner owns the
              // host; the fixture keeps a raw pointer to reach into it.
              ++hostsMade;
              auto made = std::make_unique<FakeHost>(log);
              host = made.get();
              // Copied once, when the host is made. Changing the fixture's picked later has no
              // effect on an existing host; tests must then set host->picked.
              host->picked = picked;
              return made;
          }),
          tile(std::make_shared<RecordingDockTile>(log)) {
        mainWindow.setObjectName(QStringLiteral("main"));
        // The two windows get different geometry so that their frames cannot be mistaken for each
        // other in the lastFrame checks.
        mainWindow.setGeometry(100, 120, 800, 600);
        otherWindow.setObjectName(QStringLiteral("other"));
        otherWindow.setGeometry(40, 50, 500, 400);
        banner.setDockTile(tile);
        banner.setAnnouncer(std::make_shared<RecordingAnnouncer>(log));
        // Reads the offer from the banner inside the slot, so the log entry also proves that the
        // new state is already in place when the signal goes out.
        QObject::connect(&banner, &UpdateBanner::offerChanged, [this] {
            log.push_back(banner.offer() ? "offer " + banner.offer()->version.toStdString()
                                         : "offer none");
        });
    }

    UpdateBanner::Handler recordingHandler() {
        return [this](UpdateBannerChoice choice) {
            log.push_back(std::string("handler ") + choiceName(choice));
        };
    }

    // Declared before the banner and therefore destroyed after it; the host, tile and announcer
    // hold references to this log.
    Log log;
    QWindow mainWindow, otherWindow;
    QWindow* picked = &mainWindow;
    // Stays null until the banner has asked for a host, so use it only after a present or finish
    // that involves windows.
    FakeHost* host = nullptr;
    int hostsMade = 0;
    UpdateBanner banner;
    std::shared_ptr<RecordingDockTile> tile;
};

}  // namespace

TEST_F(BannerTest, FreshBanner) {
    EXPECT_FALSE(banner.offer());
    EXPECT_TRUE(banner.isEnabled);
    EXPECT_TRUE(banner.attachesToWindows);
    EXPECT_TRUE(banner.usesDockBadge);
    EXPECT_FALSE(banner.badgeIsOurs);
    EXPECT_FALSE(banner.lastFrame);
    EXPECT_FALSE(banner.handler);
    // Constructing a banner must not create a host.
    EXPECT_EQ(hostsMade, 0);
    EXPECT_EQ(&UpdateBanner::shared(), &UpdateBanner::shared());
}

TEST_F(BannerTest, PresentThenFinishInOrder) {
    banner.present(offer(), recordingHandler());
    // Comparing the whole list fixes the order and also rules out extra calls. The detach comes
    // even on a first present, when no window is held yet.
    EXPECT_EQ(log, (Log{"offer 2.1", "badge 1", "detach", "observe", "attach main", announcement}));
    EXPECT_TRUE(banner.badgeIsOurs);
    EXPECT_EQ(host->held, &mainWindow);

    log.clear();
    banner.finish(UpdateBannerChoice::later);
    // The handler entry has to be last: by then the offer, the bar and the badge are gone.
    EXPECT_EQ(log, (Log{"offer none", "stop", "badge none", "handler later"}));
    EXPECT_EQ(banner.lastFrame, mainWindow.frameGeometry());
    EXPECT_FALSE(banner.offer());
    EXPECT_FALSE(banner.handler);
    EXPECT_FALSE(banner.badgeIsOurs);
    EXPECT_EQ(tile->badgeLabel(), std::nullopt);
    EXPECT_EQ(hostsMade, 1);
}

TEST_F(BannerTest, HandlerSeesIdleBannerAndMayPresentAgain) {
    bool sawIdle = false;
    banner.present(offer(), [&](UpdateBannerChoice) {
        // Captures what the handler can see while it runs. The banner's own handler must already
        // be empty here, so finish has to take it out before calling it.
        sawIdle = !banner.offer() && !banner.handler && !banner.badgeIsOurs && !host->held;
        // Presents from inside finish. The checks below require that finish does not clear this
        // new offer or its badge once the handler returns.
        banner.present(offer("2.2"), recordingHandler());
    });
    banner.finish(UpdateBannerChoice::skip);
    EXPECT_TRUE(sawIdle);
    ASSERT_TRUE(banner.offer());
    EXPECT_EQ(banner.offer()->version, QStringLiteral("2.2"));
    EXPECT_TRUE(banner.badgeIsOurs);
    EXPECT_EQ(tile->badgeLabel(), QStringLiteral("1"));
    log.clear();
    banner.finish(UpdateBannerChoice::install);
    EXPECT_EQ(log.back(), "handler install");
}

TEST_F(BannerTest, ANewOfferDropsTheOldHandlerUncalled) {
    banner.present(offer(), [&](UpdateBannerChoice) { log.push_back("old handler"); });
    banner.present(offer("2.2"), recordingHandler());
    // Clears the entries of both presents, so what remains comes from finish alone.
    log.clear();
    banner.finish(UpdateBannerChoice::later);
    EXPECT_EQ(log.back(), "handler later");
    EXPECT_EQ(std::count(log.begin(), log.end(), "old handler"), 0);
}

TEST_F(BannerTest, LastFrameFromHeldWindowElsePickedElseNone) {
    banner.present(offer(), {});
    // Moves the bar to the other window while picked still names the main one. Getting the other
    // frame shows that the held window wins, and that its frame is read before stop() sets held to
    // null.
    host->held = &otherWindow;
    banner.finish(UpdateBannerChoice::install);
    EXPECT_EQ(banner.lastFrame, otherWindow.frameGeometry());

    // The bar's window closed meanwhile: the window picked now.
    banner.present(offer(), {});
    host->held = nullptr;
    host->picked = &otherWindow;
    banner.finish(UpdateBannerChoice::install);
    EXPECT_EQ(banner.lastFrame, otherWindow.frameGeometry());

    banner.present(offer(), {});
    host->held = nullptr;
    host->picked = nullptr;
    banner.finish(UpdateBannerChoice::install);
    // With neither window available the value is reset; the frame from the previous round must not
    // linger.
    EXPECT_EQ(banner.lastFrame, std::nullopt);
}

TEST_F(BannerTest, FinishWithoutOfferStillClears) {
    banner.finish(UpdateBannerChoice::later);
    // No offer signal, badge write or handler call appears, yet the host is still made and
    // stopped. The frame then comes from the picked window, since none is held.
    EXPECT_EQ(log, (Log{"stop"}));
    EXPECT_EQ(banner.lastFrame, mainWindow.frameGeometry());
}

TEST_F(BannerTest, BadgeSetByOthersIsLeftAlone) {
    // "3" already showing: untouched throughout.
    tile->MemoryDockTile::setBadgeLabel(QStringLiteral("3"));
    banner.present(offer(), {});
    EXPECT_EQ(tile->badgeLabel(), QStringLiteral("3"));
    EXPECT_FALSE(banner.badgeIsOurs);
    banner.finish(UpdateBannerChoice::later);
    EXPECT_EQ(tile->badgeLabel(), QStringLiteral("3"));
    // rfind with position 0 matches only at the start of the entry, so this counts the banner's
    // own badge writes. The "3" was set past the log and does not count.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& e) { return e.rfind("badge", 0) == 0; }),
              0);

    // "2" put in meanwhile stays, and the badge is no longer ours.
    tile->MemoryDockTile::setBadgeLabel(std::nullopt);
    banner.present(offer(), {});
    EXPECT_EQ(tile->badgeLabel(), QStringLiteral("1"));
    // The label no longer matches the "1" the banner wrote. Finishing must give up ownership
    // without clearing the label.
    tile->MemoryDockTile::setBadgeLabel(QStringLiteral("2"));
    banner.finish(UpdateBannerChoice::later);
    EXPECT_EQ(tile->badgeLabel(), QStringLiteral("2"));
    EXPECT_FALSE(banner.badgeIsOurs);
}

TEST_F(BannerTest, WithoutDockBadgeNoBadgeNoAnnouncementButPlaced) {
    banner.usesDockBadge = false;
    banner.present(offer(), recordingHandler());
    // Turning the badge off also silences the announcement, while the bar is placed as usual.
    EXPECT_EQ(log, (Log{"offer 2.1", "detach", "observe", "attach main"}));
    EXPECT_FALSE(banner.badgeIsOurs);
    log.clear();
    banner.finish(UpdateBannerChoice::later);
    EXPECT_EQ(log, (Log{"offer none", "stop", "handler later"}));
}

TEST_F(BannerTest, WithoutWindowsNoWindowIsTouched) {
    banner.attachesToWindows = false;
    banner.present(offer(), {});
    EXPECT_EQ(log, (Log{"offer 2.1", "badge 1", announcement}));
    // The factory never ran, so the badge and the announcement do not depend on a host.
    EXPECT_EQ(hostsMade, 0);
    EXPECT_TRUE(banner.offer());
}

TEST_F(BannerTest, NoEligibleWindowLeavesTheBarUnplaced) {
    // Has to be set before present, because the factory copies it into the host at that point.
    picked = nullptr;
    banner.present(offer(), {});
    // "observe" is logged although nothing was attached, and the announcement still goes out.
    EXPECT_EQ(log, (Log{"offer 2.1", "badge 1", "detach", "observe", announcement}));
}

TEST_F(BannerTest, ObserversHearOnlyRealChanges) {
    QSignalSpy spy(&banner, &UpdateBanner::offerChanged);
    banner.present(offer(), {});
    banner.present(offer(), {});
    // The second offer equals the first, so it sends no signal.
    EXPECT_EQ(spy.count(), 1);
    UpdateBanner::Offer changed = offer();
    // A single differing field is enough to make the offer count as changed.
    changed.notesURL = QUrl(QStringLiteral("https://example.org/notes"));
    banner.present(changed, {});
    EXPECT_EQ(spy.count(), 2);
    banner.finish(UpdateBannerChoice::later);
    banner.finish(UpdateBannerChoice::later);
    // Only the first finish adds to the count, from 2 to 3; the second finds no offer to remove.
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(BannerTest, DismissDropsTheHandlerAndClears) {
    banner.present(offer(), recordingHandler());
    log.clear();
    banner.dismiss();
    // The same clearing as finish, in the same order, but without a handler entry at the end.
    EXPECT_EQ(log, (Log{"offer none", "stop", "badge none"}));
    EXPECT_FALSE(banner.handler);
}

TEST(UpdateBannerOffer, NotesAndActions) {
    UpdateBanner::Offer o = offer();
    o.notes.clear();
    EXPECT_FALSE(o.hasNotes());
    EXPECT_EQ(o.actions(), (std::vector<UpdateBannerAction>{UpdateBannerAction::skip,
                                                            UpdateBannerAction::later,
                                                            UpdateBannerAction::install}));
    // Either source of notes is enough: the text was cleared above, so the URL alone brings
    // whatsNew back to the front.
    o.notesURL = QUrl(QStringLiteral("https://example.org/notes"));
    EXPECT_TRUE(o.hasNotes());
    EXPECT_EQ(o.actions().front(), UpdateBannerAction::whatsNew);
}

TEST(UpdateBannerModel, AppNameAndPresentForTrying) {
    EXPECT_EQ(UpdateBanner::appName(), QStringLiteral("Morvane"));
    Log log;
    UpdateBanner banner([](UpdateBanner&) { return std::make_unique<NoUpdateBannerHost>(); });
    banner.setAnnouncer(std::make_shared<RecordingAnnouncer>(log));
    // This overload takes just the version and the notes; the banner fills in the app name, the
    // current version and the stage, and sets a handler of its own.
    banner.present(QStringLiteral("2.1"), QStringLiteral("Notes"));
    ASSERT_TRUE(banner.offer());
    UpdateBanner::Offer expected{QStringLiteral("Morvane"), QStringLiteral("2.1"),
                                 QStringLiteral("2.0"), QStringLiteral("Notes"), std::nullopt,
                                 UpdateBannerStage::notDownloaded};
    EXPECT_EQ(*banner.offer(), expected);
    ASSERT_TRUE(banner.handler);
    banner.finish(UpdateBannerChoice::install);  // the handler ignores the choice
    EXPECT_FALSE(banner.offer());
}

namespace {

// Copies what the checks need while the event is being delivered. The parent is kept only to
// compare its address.
struct CaughtEvent {
    QAccessible::Event type;
    QString name;
    QObject* parent;
};
// A global is needed because Qt takes a plain function pointer as update handler, which cannot
// capture the test's local vector. Null means events are ignored.
std::vector<CaughtEvent>* caught = nullptr;

void catchEvent(QAccessibleEvent* event) {
    if (!caught) return;
    // An object may have no accessible interface; the name is then recorded as empty.
    QAccessibleInterface* target = event->accessibleInterface();
    caught->push_back({event->type(), target ? target->text(QAccessible::Name) : QString(),
                       event->object() ? event->object()->parent() : nullptr});
}

}  // namespace

TEST(UpdateBannerAnnouncement, ReachesAssistiveTechnologyAsANameChange) {
    std::vector<CaughtEvent> events;
    caught = &events;
    QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(&catchEvent);
    // As when a screen reader runs; without one Qt posts nothing. Only the platform layer can
    // switch that on.
    QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    ASSERT_NE(platform, nullptr);
    // The active flag belongs to the whole process, so its old value is kept and put back for the
    // tests that follow.
    const bool wasActive = platform->isActive();
    platform->setActive(true);

    Log log;
    QObject bar;
    // No announcer is set on this banner, so the default one runs. The host has no window to pick
    // but does return a bar object, which should become the parent of the announcing object.
    UpdateBanner banner([&](UpdateBanner&) {
        auto host = std::make_unique<FakeHost>(log);
        host->barObject = &bar;
        return host;
    });
    banner.present(offer(), {});
    // Unplaced (no window): the announcement goes out all the same.
    UpdateBanner unplaced;
    unplaced.attachesToWindows = false;
    unplaced.present(offer(), {});

    // Global state is restored before the checks, because a failing ASSERT leaves the test at once
    // and would skip any cleanup after it.
    platform->setActive(wasActive);
    QAccessible::installUpdateHandler(previous);
    caught = nullptr;
    const QString text =
        QStringLiteral("Morvane 2.1 is available. The update bar is at the top of the window.");
    // One event per banner. This must stop the test on failure, since the lines below index into
    // the vector.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, QAccessible::NameChanged);
    EXPECT_EQ(events[0].name, text);
    EXPECT_EQ(events[0].parent, &bar);
    EXPECT_EQ(events[1].type, QAccessible::NameChanged);
    EXPECT_EQ(events[1].name, text);
    // There is no bar here to act as parent, so the check asks only that the announcing object has
    // some parent.
    EXPECT_NE(events[1].parent, nullptr);
}
