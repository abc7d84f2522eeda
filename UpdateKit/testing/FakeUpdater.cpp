/*
 * Fires user-driver callbacks at a driver under test and holds it to the reply contract. A
 * callback that carries a reply first gets a Pending entry from track(), and the closure given to
 * the driver shares that entry. When the driver calls the closure, record() counts the answer and
 * adds it to `answers`; the destructor then looks for entries still owed one. The closures capture
 * a raw `this`, so a driver must not call one after the fake is gone.
 */
#include "FakeUpdater.h"

#include <gtest/gtest.h>

namespace tamsel::testing {
namespace {

// The text becomes the `value` of a recorded Answer, so tests compare against these exact words. A
// number outside the enumerators falls out of the switch and is recorded as "?".
const char* name(UpdateChoice choice) {
    switch (choice) {
    case UpdateChoice::skip: return "skip";
    case UpdateChoice::install: return "install";
    case UpdateChoice::dismiss: return "dismiss";
    }
    return "?";
}

}  // namespace

FakeUpdater::~FakeUpdater() {
    // Cancellations and retries are tracked with mustAnswer false, so leaving those uncalled is no
    // failure.
    for (const auto& pending : pending_)
        if (pending->mustAnswer && pending->answers == 0)
            ADD_FAILURE() << "the reply of " << pending->callback << " was never answered";
}

std::optional<UpdateError> FakeUpdater::start() {
    ++starts;
    return startError;
}

std::shared_ptr<FakeUpdater::Pending> FakeUpdater::track(const std::string& callback, bool mustAnswer,
                                                         bool endsWithSession) {
    auto pending = std::make_shared<Pending>();
    pending->callback = callback;
    pending->mustAnswer = mustAnswer;
    pending->endsWithSession = endsWithSession;
    // The list and the closure share one entry: the closure's count shows up here, and the entry
    // lasts even if the driver drops its reply.
    pending_.push_back(pending);
    return pending;
}

void FakeUpdater::record(const std::shared_ptr<Pending>& pending, const std::string& value) {
    // The count rises before the comparison, so a second call makes it 2 and fails. This covers
    // optional replies too, and the extra answer is still recorded below.
    if (++pending->answers > 1)
        ADD_FAILURE() << "the reply of " << pending->callback << " was answered twice (now " << value << ")";
    answers.push_back({pending->callback, value});
}

void FakeUpdater::updateFound(const UpdateItem& item, const UpdateState& state) {
    auto pending = track("updateFound", true, true);
    driver_.showUpdateFound(item, state, [this, pending](UpdateChoice choice) { record(pending, name(choice)); });
}

void FakeUpdater::dismissInstallation() {
    // Waived before the driver is told. Only update-found and ready-to-install entries are
    // released; a permission reply or an acknowledgement is still owed after a dismissal.
    for (const auto& pending : pending_)
        if (pending->endsWithSession) pending->mustAnswer = false;
    driver_.dismissUpdateInstallation();
}

void FakeUpdater::permissionRequest() {
    auto pending = track("permissionRequest", true, false);
    driver_.showUpdatePermissionRequest({}, [this, pending](UpdatePermissionResponse response) {
        record(pending, response.automaticUpdateChecks ? "automatic" : "manual");
    });
}

void FakeUpdater::userInitiatedCheck() {
    auto pending = track("userInitiatedCheck", false, false);
    driver_.showUserInitiatedUpdateCheck([this, pending] { record(pending, "cancel"); });
}

void FakeUpdater::updateNotFound(const UpdateError& error) {
    auto pending = track("updateNotFound", true, false);
    driver_.showUpdateNotFound(error, [this, pending] { record(pending, "ack"); });
}

void FakeUpdater::updaterError(const UpdateError& error) {
    auto pending = track("updaterError", true, false);
    driver_.showUpdaterError(error, [this, pending] { record(pending, "ack"); });
}

void FakeUpdater::downloadInitiated() {
    auto pending = track("downloadInitiated", false, false);
    driver_.showDownloadInitiated([this, pending] { record(pending, "cancel"); });
}

void FakeUpdater::readyToInstall() {
    auto pending = track("readyToInstall", true, true);
    driver_.showReadyToInstallAndRelaunch([this, pending](UpdateChoice choice) { record(pending, name(choice)); });
}

void FakeUpdater::installing(bool applicationTerminated) {
    auto pending = track("installing", false, false);
    driver_.showInstallingUpdate(applicationTerminated, [this, pending] { record(pending, "retry"); });
}

void FakeUpdater::installed(bool relaunched) {
    auto pending = track("installed", true, false);
    driver_.showUpdateInstalledAndRelaunched(relaunched, [this, pending] { record(pending, "ack"); });
}

void FakeUpdater::fire(int n) {
    UpdateItem item;
    item.displayVersionString = item.versionString = QStringLiteral("2.1");
    const UpdateError error{UpdateError::Code::network, QStringLiteral("failed")};
    switch (n) {
    case 1: updateFound(item, {}); break;
    case 2: updateInFocus(); break;
    case 3: dismissInstallation(); break;
    case 4: permissionRequest(); break;
    case 5: userInitiatedCheck(); break;
    case 6: releaseNotes("<p>notes</p>"); break;
    case 7: releaseNotesFailed(error); break;
    case 8: updateNotFound(error); break;
    case 9: updaterError(error); break;
    case 10: downloadInitiated(); break;
    case 11: expectedContentLength(1000); break;
    case 12: receivedData(500); break;
    case 13: extractionStarted(); break;
    case 14: extractionProgress(0.5); break;
    case 15: readyToInstall(); break;
    case 16: installing(false); break;
    case 17: installed(true); break;
    // ADD_FAILURE does not stop the test: a number outside 1 to 17 is reported, and no callback
    // fires.
    default: ADD_FAILURE() << "no callback " << n;
    }
}

}  // namespace tamsel::testing
