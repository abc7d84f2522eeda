// The update bar's pure rules: which buttons an offer gets, the Dock badge rules, where a found
// update is shown, and release notes turned into plain text. Nothing here holds state; every
// function may run on any thread.
#pragma once

#include <QKeySequence>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace tamsel {

// The bar's buttons, in the order the bar shows them.
enum class UpdateBannerAction { whatsNew, skip, later, install };
// What a finished offer reports to its handler.
enum class UpdateBannerChoice { install, later, skip, showFullWindow };
// Where a found update is shown: the bar, or the update framework's standard windows.
enum class UpdateBannerRoute { banner, standard };
// How far an offered update has got.
enum class UpdateBannerStage { notDownloaded, downloaded, installing };

enum class UpdateBannerButtonStyle { link, standard, borderedProminent };

// What the window rules read of one window, as a snapshot.
struct UpdateWindowCandidate {
    qint64 id = 0;
    bool isVisible = false;
    bool isMiniaturized = false;
    bool isKey = false;
    bool isMain = false;
    bool canBecomeMain = false;
    bool isNormalLevel = false;
    bool isSheet = false;
    bool isPanel = false;
    bool isUpdaterWindow = false;
    bool hasTitleBar = false;  // here: the window offers a bar slot
    double width = 0;          // of the frame
    double height = 0;
    friend bool operator==(const UpdateWindowCandidate&, const UpdateWindowCandidate&) = default;
};

// Where the bar goes in a window: its own slot (the stand-in for a title-bar accessory), or
// an overlay pinned to the top of the content.
enum class UpdateBannerPlacement { titlebarAccessory, overlay };

namespace UpdateBannerLogic {

// The bar's actions for an offer, in order: What's New only with notes, Skip unless installing,
// then Later and Install.
std::vector<UpdateBannerAction> actions(UpdateBannerStage stage, bool hasNotes);

// The badge to set when the banner wants to show `ours`, or none to leave a badge that something
// else put there alone.
std::optional<QString> badgeLabel(const std::optional<QString>& current, const QString& ours);

// Whether the banner may remove the badge: only its own, still unchanged.
bool shouldClearBadge(const std::optional<QString>& current, const QString& ours,
                      bool badgeIsOurs);

UpdateBannerRoute route(bool userInitiated, bool critical, bool informationOnly, bool enabled,
                        bool hasWindow);

// Release notes (HTML unless a format other than "html" is named) as plain text: tags gone,
// list items bulleted, character references decoded, no blank lines, lines trimmed.
// Linear in the length of the description, whatever it holds.
QString releaseNotesText(const std::optional<QString>& description,
                         const std::optional<QString>& format);

// The character-reference step of releaseNotesText: thirteen named references, decimal and
// hexadecimal ones (lower-case x) of Unicode scalar values, then "&amp;" last.
QString decodeEntities(const QString& text);
// The characters decodeEntities has written on the calling thread since it started, passes
// over the text together: a count that grows with the input, never with its square, whatever
// the input holds.
std::int64_t entityCharactersWrittenOnThisThread();

// The action vocabulary. Titles and hints are looked up in `language` (see UpdateBannerTexts.h);
// help texts show the shortcut as written.
QString title(UpdateBannerAction action, UpdateBannerStage stage, QStringView language);
QKeySequence shortcut(UpdateBannerAction action);
QString help(UpdateBannerAction action);
QString accessibilityHint(UpdateBannerAction action, const QString& version,
                          const QString& appName, QStringView language);
UpdateBannerButtonStyle buttonStyle(UpdateBannerAction action);

// The window rules. A window may carry the bar when it is visible, not minimised, main or able
// to become main, at the normal level, no sheet, no panel, not the updater's, and at least
// 360 by 160 (a size that is not a number fails).
inline constexpr double minimumWidth = 360;
inline constexpr double minimumHeight = 160;
bool isEligible(const UpdateWindowCandidate& candidate);
// Of the eligible candidates (front to back): the key one, else the main one, else the first.
std::optional<qint64> pick(const std::vector<UpdateWindowCandidate>& candidates);
UpdateBannerPlacement placement(bool hasTitleBar);

}  // namespace UpdateBannerLogic
}  // namespace tamsel
