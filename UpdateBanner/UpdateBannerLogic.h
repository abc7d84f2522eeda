// The update bar's pure rules: which buttons an offer gets, the Dock badge rules, where a found
// update is shown, and release notes turned into plain text. Nothing here holds state; every
// function may run on any thread.
#pragma once

#include <QKeySequence>
#include <QString>
#include <QStringView>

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

// The action vocabulary. Titles and hints are looked up in `language` (see UpdateBannerTexts.h);
// help texts show the shortcut as written.
QString title(UpdateBannerAction action, UpdateBannerStage stage, QStringView language);
QKeySequence shortcut(UpdateBannerAction action);
QString help(UpdateBannerAction action);
QString accessibilityHint(UpdateBannerAction action, const QString& version,
                          const QString& appName, QStringView language);
UpdateBannerButtonStyle buttonStyle(UpdateBannerAction action);

}  // namespace UpdateBannerLogic
}  // namespace tamsel
