// The bar's user driver between a fake updater and the real banner, with a fake host and a
// standard driver that records what reaches it.
#include "FakeUpdater.h"
#include "FeedUpdater.h"
#include "RecordingUserDriver.h"
#include "UpdateBanner.h"
#include "UpdateBannerController.h"
#include "UpdateBannerUserDriver.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>

#include <cmath>

#include <gtest/gtest.h>

using namespace tamsel;
using tamsel::testing::FakeUpdater;
using RecordingDriver = tamsel::testing::RecordingUserDriver;

namespace {

using Log = std::vector<std::string>;

// Stands in for the window side of the bar. It keeps the window it was attached to, offers
// whatever window the test put in picked, and records each frame it is asked to centre on.
class Host : public UpdateBannerHost {
public:
    void detach() override { held = nullptr; }
    void observe() override {}
    void attach(QWindow* window) override { held = window; }
    void stop() override { held = nullptr; }
    QWindow* window() const override { return held; }
    QWindow* pickWindow() const override { return picked; }
    void centerUpdaterWindows(const QRect& frame) override { centred.push_back(frame); }

    QWindow* held = nullptr;
    // Null plays the case where no window can carry the bar.
    QWindow* picked = nullptr;
    std::vector<QRect> centred;
};

// Leaves the critical and information-only flags at their defaults, so a scheduled check takes
// this item to the bar. Its notes come out as "• Faster".
UpdateItem ordinaryItem() {
    UpdateItem item;
    item.displayVersionString = item.versionString = QStringLiteral("2.1");
    item.itemDescription = QStringLiteral("<ul><li>Faster</li></ul>");
    item.releaseNotesURL = QUrl(QStringLiteral("https://pellow4213.example/notes/2.1"));
    return item;
}

// Wires the parts as the program does: the updater calls the driver, which uses the banner and the
// standard driver. The banner owns the host and the driver owns the recorder, so the fixture keeps
// only raw pointers to them. Members are destroyed from the last to the first, so the fake goes
// before the driver it calls, the driver before the banner, and the window last.
class BannerDriver : public ::testing::Test {
protected:
    BannerDriver()
        : banner([this](UpdateBanner&) {
              auto made = std::make_unique<Host>();
              // The pointer is kept before ownership passes to the banner.
              host = made.get();
              return made;
          }) {
        auto made = std::make_unique<RecordingDriver>();
        standard = made.get();
        driver = std::make_unique<UpdateBannerUserDriver>(banner, std::move(made));
        fake = std::make_unique<FakeUpdater>(*driver);
        // Asking for the host makes sure the factory has run, since host is used two lines below.
        banner.host();
        window.setGeometry(100, 100, 800, 600);
        host->picked = &window;
    }
    ~BannerDriver() override {
        // Replies still with the standard driver are answered while the fake that records them
        // exists.
        standard->answerAll();
        fake.reset();
    }

    std::optional<QString> badge() const { return banner.dockTile()->badgeLabel(); }
    std::vector<std::string> answers() const {
        std::vector<std::string> values;
        // Each answer reads as the callback's name and the value given, for example "updateFound
        // install".
        for (const auto& answer : fake->answers) values.push_back(answer.callback + " " + answer.value);
        return values;
    }

    QWindow window;
    Host* host = nullptr;
    UpdateBanner banner;
    RecordingDriver* standard = nullptr;
    std::unique_ptr<UpdateBannerUserDriver> driver;
    std::unique_ptr<FakeUpdater> fake;
};

TEST_F(BannerDriver, ScheduledOrdinaryUpdateGoesToTheBarAndBadges) {
    fake->updateFound(ordinaryItem(), UpdateState{false, UpdateStage::notDownloaded});
    // An assertion that ends the test, because the lines after it read through the optional.
    ASSERT_TRUE(banner.offer().has_value());
    EXPECT_EQ(banner.offer()->version, QStringLiteral("2.1"));
    EXPECT_EQ(banner.offer()->notes, QStringLiteral("• Faster"));
    EXPECT_EQ(badge(), QStringLiteral("1"));
    EXPECT_TRUE(standard->calls.empty());
    EXPECT_TRUE(driver->holdsReply());
    // The updater is kept waiting: showing the offer answers nothing until the user chooses.
    EXPECT_TRUE(fake->answers.empty());
    // Answers the held reply before the fixture is taken apart.
    banner.finish(UpdateBannerChoice::later);
}

// The first five flags are the inputs of the route, the last two what must follow: whether the bar
// carries the offer and whether the dock shows a badge.
struct RouteCase {
    const char* name;
    bool userInitiated, critical, informationOnly, enabled, window;
    bool toBar;
    bool badged;
};

TEST_F(BannerDriver, RoutesEachKindOfUpdate) {
    // Every row ends at the standard driver, each for a different reason; the offer that does
    // reach the bar has its own test above. The two user checks get no badge, the scheduled ones
    // do.
    const RouteCase cases[] = {
        {"user check", true, false, false, true, true, false, false},
        {"critical", false, true, false, true, true, false, true},
        {"information only", false, false, true, true, true, false, true},
        {"bar disabled", false, false, false, false, true, false, true},
        {"no eligible window", false, false, false, true, false, false, true},
        {"user check, no window", true, false, false, true, false, false, false},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        standard->calls.clear();
        banner.isEnabled = c.enabled;
        host->picked = c.window ? &window : nullptr;
        UpdateItem item = ordinaryItem();
        item.isCritical = c.critical;
        item.isInformationOnly = c.informationOnly;
        fake->updateFound(item, UpdateState{c.userInitiated, UpdateStage::notDownloaded});
        EXPECT_EQ(banner.offer().has_value(), c.toBar);
        EXPECT_EQ(standard->calls, c.toBar ? Log{} : Log{"found"});
        EXPECT_EQ(badge(), c.badged ? std::optional<QString>(QStringLiteral("1")) : std::nullopt);
        // Badge and flag are cleared by hand because they outlast a row: the badge from "no
        // eligible window" would otherwise make the user check after it fail.
        banner.dockTile()->setBadgeLabel(std::nullopt);
        banner.badgeIsOurs = false;
        // The standard driver holds this row's reply, so it is answered before the next row
        // begins.
        standard->answerAll();
    }
}

TEST_F(BannerDriver, WithoutWindowPlacementEveryScheduledUpdateMayUseTheBar) {
    // With attaching switched off the route does not ask for a window, so the null one set below
    // does not matter.
    banner.attachesToWindows = false;
    host->picked = nullptr;
    fake->updateFound(ordinaryItem(), UpdateState{});
    EXPECT_TRUE(banner.offer().has_value());
    EXPECT_TRUE(standard->calls.empty());
    banner.finish(UpdateBannerChoice::skip);
}

// Lists what one choice on the bar must cause: the answers the updater gets at once, whether the
// window's frame is kept, and the calls that reach the standard driver.
struct ResolveCase {
    UpdateBannerChoice choice;
    Log answers;
    bool frameKept;
    Log standardCalls;
};

TEST_F(BannerDriver, ResolvesEachChoiceOfTheBar) {
    // Install comes first, so the rows after it also show that a frame kept from an earlier answer
    // is dropped. The full window row expects no answer yet, because the reply has only changed
    // hands.
    const ResolveCase cases[] = {
        {UpdateBannerChoice::install, {"updateFound install"}, true, {}},
        {UpdateBannerChoice::later, {"updateFound dismiss"}, false, {}},
        {UpdateBannerChoice::skip, {"updateFound skip"}, false, {}},
        {UpdateBannerChoice::showFullWindow, {}, false, {"found", "focus"}},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.choice));
        // The recorders gather over the whole test, so each row empties them first.
        fake->answers.clear();
        standard->calls.clear();
        standard->found.clear();
        // A stage other than the default, so the check further down can tell that the state
        // travelled with the item.
        fake->updateFound(ordinaryItem(), UpdateState{false, UpdateStage::downloaded});
        banner.finish(c.choice);
        EXPECT_FALSE(banner.offer().has_value());
        EXPECT_FALSE(driver->holdsReply());
        EXPECT_EQ(answers(), c.answers);
        EXPECT_EQ(driver->installFrame(), c.frameKept ? std::optional<QRect>(window.frameGeometry()) : std::nullopt);
        EXPECT_EQ(standard->calls, c.standardCalls);
        if (!c.standardCalls.empty()) {
            // The size is checked first because the next lines read the first element.
            ASSERT_EQ(standard->found.size(), 1u);
            EXPECT_EQ(standard->found[0].first, ordinaryItem());
            EXPECT_EQ(standard->found[0].second.stage, UpdateStage::downloaded);
            // The standard window now holds the reply and answers it.
            standard->answerAll();
            // The recorder answers an offer with dismiss, which shows that the reply handed over
            // still reaches the updater.
            EXPECT_EQ(answers(), Log{"updateFound dismiss"});
        }
        // A second answer from the bar finds nothing held and is ignored.
        driver->resolve(UpdateBannerChoice::install);
        // One answer for each choice, whether it came from the bar or from the standard window.
        EXPECT_EQ(fake->answers.size(), 1u);
    }
}

TEST_F(BannerDriver, CentresTheUpdaterWindowsOnlyAfterAnInstallAnswer) {
    // Numbers of the callbacks after which the updater's windows are centred: 10 is the start of
    // the download, 13 the start of extraction and 15 the ready step.
    const int centring[] = {10, 13, 15};
    // Without an install answer the windows stay where they are.
    for (int n = 1; n <= 17; ++n) {
        // The first three are the found, focus and dismiss callbacks, which change the held offer
        // or the frame; the rest only pass through.
        if (n == 1 || n == 2 || n == 3) continue;
        fake->fire(n);
    }
    EXPECT_TRUE(host->centred.empty());

    fake->updateFound(ordinaryItem(), UpdateState{});
    banner.finish(UpdateBannerChoice::install);
    // The frame must be set before the loop, or none of the callbacks would centre anything.
    ASSERT_EQ(driver->installFrame(), window.frameGeometry());
    for (int n = 4; n <= 17; ++n) {
        // Counts for each callback, so one that centres by mistake is named in the failure and not
        // hidden in a total.
        const size_t before = host->centred.size();
        fake->fire(n);
        const bool centres = std::find(std::begin(centring), std::end(centring), n) != std::end(centring);
        EXPECT_EQ(host->centred.size(), before + (centres ? 1 : 0)) << "callback " << n;
        if (centres) {
            EXPECT_EQ(host->centred.back(), window.frameGeometry());
        }
    }
    // The updater ending the session forgets the frame.
    fake->dismissInstallation();
    EXPECT_FALSE(driver->installFrame().has_value());
    fake->fire(10);
    // Still the three from the loop, one each for 10, 13 and 15; the download started after the
    // dismissal adds none.
    EXPECT_EQ(host->centred.size(), 3u);
}

TEST_F(BannerDriver, FocusWhileHeldHandsTheUpdateToTheStandardWindow) {
    fake->updateFound(ordinaryItem(), UpdateState{});
    ASSERT_EQ(badge(), QStringLiteral("1"));
    fake->updateInFocus();
    EXPECT_FALSE(banner.offer().has_value());
    EXPECT_EQ(badge(), std::nullopt);
    // The order matters: the standard driver must have the update before it is asked to bring it
    // forward.
    EXPECT_EQ(standard->calls, (Log{"found", "focus"}));
    // The reply is now with the standard driver and not yet used, so the updater has heard
    // nothing.
    EXPECT_TRUE(fake->answers.empty());
    // Without a held reply the focus goes straight to the standard driver.
    fake->updateInFocus();
    EXPECT_EQ(standard->calls, (Log{"found", "focus", "focus"}));
}

TEST_F(BannerDriver, DismissalWhileHeldClearsTheBarWithoutCallingItsHandler) {
    fake->updateFound(ordinaryItem(), UpdateState{});
    int handlerCalls = 0;
    // The real handler is moved out and wrapped, so that a call would be counted and would still
    // reach the driver.
    UpdateBanner::Handler original = std::move(banner.handler);
    banner.handler = [&](UpdateBannerChoice choice) {
        ++handlerCalls;
        original(choice);
    };
    fake->dismissInstallation();
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_FALSE(banner.offer().has_value());
    // The banner drops its handler with the offer, so a late click has nothing to call.
    EXPECT_FALSE(banner.handler);
    EXPECT_EQ(badge(), std::nullopt);
    EXPECT_FALSE(driver->holdsReply());
    EXPECT_EQ(standard->calls, Log{"dismiss"});
    // The updater ended the session itself and expects no answer to its offer.
    EXPECT_TRUE(fake->answers.empty());
}

TEST_F(BannerDriver, ASecondOfferAnswersTheFirstWithDismiss) {
    fake->updateFound(ordinaryItem(), UpdateState{});
    UpdateItem newer = ordinaryItem();
    newer.displayVersionString = newer.versionString = QStringLiteral("2.2");
    fake->updateFound(newer, UpdateState{});
    // The first reply is answered as soon as the second offer arrives, before the user has done
    // anything.
    EXPECT_EQ(answers(), Log{"updateFound dismiss"});
    ASSERT_TRUE(banner.offer().has_value());
    EXPECT_EQ(banner.offer()->version, QStringLiteral("2.2"));
    banner.finish(UpdateBannerChoice::skip);
    // The choice made on the bar goes to the newer offer alone, and the first one is not answered
    // again.
    EXPECT_EQ(answers(), (Log{"updateFound dismiss", "updateFound skip"}));
}

TEST_F(BannerDriver, PassesEveryOtherCallbackOnWithItsReplies) {
    // The recorder answers inside each callback, so replies that were lost or swapped on the way
    // would show in the answers.
    standard->answerAtOnce = true;
    for (int n = 4; n <= 17; ++n) fake->fire(n);
    EXPECT_EQ(standard->calls,
              (Log{"permission", "userCheck", "notes <p>notes</p>", "notesFailed failed", "notFound failed",
                   "error failed", "download", "expected 1000", "data 500", "extracting", "extraction 50",
                   "ready", "installing running", "installed relaunched"}));
    // Eight answers for fourteen calls: the notes, their failure, the expected length, the data,
    // the start of extraction and its progress carry no reply.
    EXPECT_EQ(answers(), (Log{"permissionRequest automatic", "userInitiatedCheck cancel", "updateNotFound ack",
                              "updaterError ack", "downloadInitiated cancel", "readyToInstall install",
                              "installing retry", "installed ack"}));
}

// An absent address leaves the item's field unset, which differs from an address that is set and
// refused.
struct OfferCase {
    const char* name;
    std::optional<QString> notesURL;
    std::optional<QString> fullNotesURL;
    std::optional<QString> expected;
};

TEST(UpdateBannerUserDriverOffer, KeepsOnlyHttpsNotesAddresses) {
    // The refused addresses fail in different ways: another scheme, no scheme at all for the bare
    // path, or https with an empty host. The last row shows that a refusal moves on to the next
    // address and does not end the search.
    const OfferCase cases[] = {
        {"notes address", "https://a.example/n", "https://a.example/full", "https://a.example/n"},
        {"full notes address when no other", std::nullopt, "https://a.example/full", "https://a.example/full"},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
        {"file", "file:///home/user/.bashrc", std::nullopt, std::nullopt},
        {"http", "http://a.example/n", std::nullopt, std::nullopt},
        {"desktop entry", "/usr/share/applications/x.desktop", std::nullopt, std::nullopt},
        {"https without host", "https:///n", std::nullopt, std::nullopt},
        {"other scheme", "ftp://a.example/n", std::nullopt, std::nullopt},
        {"unsafe one falls back to the full address", "file:///etc/passwd", "https://a.example/full",
         "https://a.example/full"},
    };
    for (const OfferCase& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateItem item;
        if (c.notesURL) item.releaseNotesURL = QUrl(*c.notesURL);
        if (c.fullNotesURL) item.fullReleaseNotesURL = QUrl(*c.fullNotesURL);
        const UpdateBanner::Offer offer = UpdateBannerUserDriver::makeOffer(item, {});
        EXPECT_EQ(offer.notesURL, c.expected ? std::optional<QUrl>(QUrl(*c.expected)) : std::nullopt);
    }
}

TEST(UpdateBannerUserDriverOffer, FillsTheOfferFromTheItemAndState) {
    UpdateItem item;
    // The two version strings differ, so the test can tell that the offer shows the display
    // version.
    item.displayVersionString = QStringLiteral("2.1 (beta)");
    item.versionString = QStringLiteral("2.1");
    item.itemDescription = QStringLiteral("  Plain <b>notes</b>  ");
    item.itemDescriptionFormat = QStringLiteral("plain-text");
    // 0, 1 and 2 are the real stages. 7 and -1 stand for values the enumeration does not have, and
    // they must come out as not downloaded.
    const std::pair<int, UpdateBannerStage> stages[] = {{0, UpdateBannerStage::notDownloaded},
                                                        {1, UpdateBannerStage::downloaded},
                                                        {2, UpdateBannerStage::installing},
                                                        {7, UpdateBannerStage::notDownloaded},
                                                        {-1, UpdateBannerStage::notDownloaded}};
    for (const auto& [raw, stage] : stages) {
        const UpdateBanner::Offer offer =
            UpdateBannerUserDriver::makeOffer(item, UpdateState{false, static_cast<UpdateStage>(raw)});
        EXPECT_EQ(offer.stage, stage) << raw;
        // The name and the current version come from the application and not from the item.
        EXPECT_EQ(offer.appName, QStringLiteral("Morvane"));
        EXPECT_EQ(offer.version, QStringLiteral("2.1 (beta)"));
        EXPECT_EQ(offer.currentVersion, QStringLiteral("2.0"));
        EXPECT_EQ(offer.notes, QStringLiteral("Plain <b>notes</b>"));
    }
}

TEST(UpdateBannerControllerTest, StartsTheUpdaterAndLogsOneLineWhenItFails) {
    // Qt's message handler is a plain function pointer, so the lambda below cannot capture. A
    // static list can be used without a capture, but it must be emptied for a repeated run.
    static QStringList warnings;
    warnings.clear();
    UpdateBanner banner;
    FakeUpdater* fake = nullptr;
    auto factory = [&fake](UserDriver& driver) {
        auto made = std::make_unique<FakeUpdater>(driver);
        // Makes start report a failure, whose text must then appear in the logged line.
        made->startError = UpdateError{UpdateError::Code::invalidFeedAddress, QStringLiteral("no https")};
        fake = made.get();
        return made;
    };
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&,
                                                                const QString& text) {
        if (type == QtWarningMsg) warnings << text;
    });
    // The updater is built and started inside the constructor, so the message handler is needed
    // for this line alone and the earlier one is put back right after it.
    UpdateBannerController controller(true, banner, factory, std::make_unique<RecordingDriver>());
    qInstallMessageHandler(previous);
    ASSERT_NE(fake, nullptr);
    EXPECT_EQ(fake->starts, 1);
    EXPECT_EQ(warnings, QStringList{QStringLiteral("UpdateBannerController: the updater failed to start: no https")});
    // The updater still gets checks after a failed start.
    controller.checkForUpdates();
    EXPECT_EQ(fake->checks, 1);

    // With false the updater is still built, but it is not started. The factory points fake at the
    // new updater, so the count below belongs to this controller.
    UpdateBannerController idle(false, banner, [&fake](UserDriver& driver) {
        auto made = std::make_unique<FakeUpdater>(driver);
        fake = made.get();
        return made;
    }, std::make_unique<RecordingDriver>());
    EXPECT_EQ(fake->starts, 0);
}

TEST(UpdateBannerUserDriverThreads, ACallbackOffTheGuiThreadStopsTheProgram) {
    // This style runs the test program afresh for the child process instead of only forking it,
    // which suits a test that uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    UpdateBanner banner;
    UpdateBannerUserDriver driver(banner, std::make_unique<RecordingDriver>());
    // The block runs in the child, where the other thread's call must stop the whole process and
    // leave this text on standard error.
    EXPECT_DEATH(
        {
            std::thread other([&] { driver.showUpdateInFocus(); });
            other.join();
        },
        "must run on the GUI thread");
}

}  // namespace

namespace {

TEST(UpdateBannerHostCentring, CentresVisibleUpdaterWindowsOnly) {
    // Half the difference is added to the corner: 100 + 400 - 210 = 290 and 100 + 300 - 150.5 =
    // 249.5, rounded to 250. The next two lines fix how negative halves round, away from zero:
    // -100.5 gives -101 and -1.5 gives -2.
    EXPECT_EQ(UpdateBannerHost::centeredOrigin(QRectF(100, 100, 800, 600), QSizeF(420, 301)), QPoint(290, 250));
    EXPECT_EQ(UpdateBannerHost::centeredOrigin(QRectF(-100, -100, 1, 1), QSizeF(2, 2)), QPoint(-101, -101));
    EXPECT_EQ(UpdateBannerHost::centeredOrigin(QRectF(0, 0, 0, 0), QSizeF(3, 5)), QPoint(-2, -3));

    // One window is marked and visible, one marked but hidden, and one visible but unmarked. Only
    // the first may move.
    QWindow updater, hidden, own;
    for (QWindow* window : {&updater, &hidden, &own}) window->setGeometry(10, 20, 420, 301);
    updater.setProperty("updaterWindow", true);
    hidden.setProperty("updaterWindow", true);
    updater.show();
    own.show();
    // Read after the windows are shown, so the later comparison sees only what the centring did.
    const QPoint hiddenAt = hidden.framePosition(), ownAt = own.framePosition();
    // The frame (title bar and borders included) is what gets centred.
    const QSize frame = updater.frameGeometry().size();
    NoUpdateBannerHost host;
    host.centerUpdaterWindows(QRect(100, 100, 800, 600));
    // 500 and 400 are the middle of the given frame: 100 + 800 / 2 and 100 + 600 / 2.
    EXPECT_EQ(updater.framePosition(), QPoint(static_cast<int>(std::round(500 - frame.width() * 0.5)),
                                              static_cast<int>(std::round(400 - frame.height() * 0.5))));
    EXPECT_EQ(updater.frameGeometry().size(), frame);
    EXPECT_EQ(hidden.framePosition(), hiddenAt);
    EXPECT_EQ(own.framePosition(), ownAt);
}

}  // namespace

namespace {

// A transport that answers every request at once with one feed.
class OneFeed : public UpdateTransport {
public:
    explicit OneFeed(QByteArray body) : body_(std::move(body)) {}
    void send(const UpdateRequest&, std::function<void(UpdateResponse)> done) override {
        UpdateResponse response;
        response.answered = true;
        response.status = 200;
        response.body = body_;
        // The answer is given before send returns, so a whole check is over when the call ends and
        // the test needs no event loop.
        done(response);
    }

private:
    QByteArray body_;
};

TEST_F(BannerDriver, AScheduledFeedCheckOffersOnTheBarAndInstallOpensTheDownloadPage) {
    fake.reset();  // the feed updater takes the fake's place
    // Declared before the options and the updater, so the folder outlives the settings file they
    // keep in it.
    QTemporaryDir folder;
    std::vector<QUrl> opened;
    FeedUpdater::Options options;
    options.feed = QStringLiteral("https://pellow4213.example/morvane/update.json");
    options.currentVersion = QStringLiteral("2.0");
    options.transport = std::make_shared<OneFeed>(
        R"({"version": "2.1", "downloadURL": "https://pellow4213.example/get", "notes": "<p>Faster &amp; smaller</p>",
            "notesURL": "file:///etc/passwd"})");
    // Records the address instead of opening a browser.
    options.openUrl = [&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
    };
    // A settings file of its own keeps the user's settings out of the test and starts with no
    // earlier check on record, so a check is due.
    options.settings = std::make_shared<QSettings>(folder.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    FeedUpdater updater(*driver, options);
    // start returns an error or nothing, so false means that it worked.
    ASSERT_FALSE(updater.start());
    ASSERT_TRUE(updater.checkIfDue());
    ASSERT_TRUE(banner.offer().has_value());
    EXPECT_EQ(banner.offer()->notes, QStringLiteral("Faster & smaller"));
    // The feed names a local file as its notes address, which must not reach the bar.
    EXPECT_FALSE(banner.offer()->notesURL);
    EXPECT_EQ(badge(), QStringLiteral("1"));
    banner.finish(UpdateBannerChoice::install);
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://pellow4213.example/get"))});
    // Choosing Install opens the page and ends the session from inside the reply. The standard
    // driver therefore sees the dismissal alone, with no download or install step.
    EXPECT_EQ(standard->calls, Log{"dismiss"});
    EXPECT_FALSE(banner.offer().has_value());
    EXPECT_EQ(badge(), std::nullopt);
}

}  // namespace
