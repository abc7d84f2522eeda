/*
 * Gives each property one setter that hands its member, the new value, a change signal and an
 * optional hook to assign, so storing, comparing and announcing stay in one place. The Same
 * argument picks the comparison: by value for plain data, by identity for task handles, and never
 * for data whose writes are not compared at all. Seven properties pass a hook, a lambda that
 * forwards the previous value to a member function; the others pass nullptr. A new property needs
 * its setter here and its name in propertyNames.
 */
#include "model/AppModel.h"

// The properties' setters: each applies the write rule of its kind and runs its hook.

namespace tamsel {

const std::array<std::string_view, 44>& AppModel::propertyNames() {
    // The names stand in the same order as the setters below, one for each. The array size is
    // fixed by hand: a 45th name would not compile until 44 is raised here and in the declaration,
    // while a size larger than the list would leave empty names at the end. The views point at
    // string literals and the array is static, so the returned reference stays valid.
    static const std::array<std::string_view, 44> names = {"images", "volumeSelection", "selection", "sortOrder", "searchText", "rows", "showInspector", "preview", "previewSounds", "showImporter", "openingImages", "problems", "showHelp", "showAcknowledgements", "showExtract", "forkFormat", "keepFolders", "showConvert", "convertItems", "scanningForConvert", "scanProgress", "convertTruncated", "showArchive", "archiveSource", "archiveImages", "archiveScanning", "archiveOptions", "archiveProgress", "archiveReport", "archiveTask", "job", "jobSummary", "jobTask", "previewTask", "musicPlayer", "musicScopedURL", "showingMusic", "musicSelection", "musicSort", "musicRows", "musicIncludeProtected", "musicReport", "showMusicReport", "musicScanTask"};
    return names;
}

void AppModel::setImages(std::vector<OpenedImage> value) {
    // OpenedImage declares no ==, so lists of images are not compared. Taking the list by value
    // lets a caller move it in; even a copied list shares its disk images and indexes, which are
    // held by shared pointers.
    assign<Same::never>(images_, std::move(value), &AppModel::imagesChanged, nullptr);
}

void AppModel::setVolumeSelection(std::optional<VolumeRef> value) {
    // VolumeRef compares both the image id and the volume index, so volume 0 and volume 1 of one
    // image count as different choices, as does an empty choice against either.
    assign<Same::byValue>(volumeSelection_, std::move(value), &AppModel::volumeSelectionChanged, [this](const std::optional<VolumeRef>& old) { volumeSelectionHook(old); });
}

void AppModel::setSelection(std::set<std::string> value) {
    // Sets compare by content: the same ids inserted in another order are equal.
    assign<Same::byValue>(selection_, std::move(value), &AppModel::selectionChanged, [this](const std::set<std::string>& old) { selectionHook(old); });
}

void AppModel::setSortOrder(std::vector<NodeComparator> value) {
    // The order of the comparators counts, as does each direction: name then size differs from
    // size then name, and name forward differs from name reverse.
    assign<Same::byValue>(sortOrder_, std::move(value), &AppModel::sortOrderChanged, [this](const std::vector<NodeComparator>& old) { sortOrderHook(old); });
}

void AppModel::setSearchText(QString value) {
    // QString's == is case-sensitive, so going from "read" to "Read" is a change here even where a
    // search would treat the two alike.
    assign<Same::byValue>(searchText_, std::move(value), &AppModel::searchTextChanged, [this](const QString& old) { searchTextHook(old); });
}

void AppModel::setRows(Rows value) {
    assign<Same::byValue>(rows_, std::move(value), &AppModel::rowsChanged, nullptr);
}

void AppModel::setShowInspector(bool value) {
    assign<Same::byValue>(showInspector_, std::move(value), &AppModel::showInspectorChanged, nullptr);
}

void AppModel::setPreview(PreviewState value) {
    // A preview is announced on each write, even when a Loading state follows another for the same
    // node. Its variants hold images and shared text documents and declare no ==.
    assign<Same::never>(preview_, std::move(value), &AppModel::previewChanged, nullptr);
}

void AppModel::setPreviewSounds(std::vector<NamedSound> value) {
    assign<Same::byValue>(previewSounds_, std::move(value), &AppModel::previewSoundsChanged, nullptr);
}

void AppModel::setShowImporter(bool value) {
    assign<Same::byValue>(showImporter_, std::move(value), &AppModel::showImporterChanged, nullptr);
}

void AppModel::setOpeningImages(std::vector<OpeningImage> value) {
    // OpeningImage has an id and a name but no ==, so a write that leaves the list as it was is
    // not recognized as such.
    assign<Same::never>(openingImages_, std::move(value), &AppModel::openingImagesChanged, nullptr);
}

void AppModel::setProblems(std::vector<Problem> value) {
    // Each Problem is given a fresh id when made, so two alerts with the same text are still
    // separate entries.
    assign<Same::never>(problems_, std::move(value), &AppModel::problemsChanged, nullptr);
}

void AppModel::setShowHelp(bool value) {
    assign<Same::byValue>(showHelp_, std::move(value), &AppModel::showHelpChanged, nullptr);
}

void AppModel::setShowAcknowledgements(bool value) {
    assign<Same::byValue>(showAcknowledgements_, std::move(value), &AppModel::showAcknowledgementsChanged, nullptr);
}

void AppModel::setShowExtract(bool value) {
    assign<Same::byValue>(showExtract_, std::move(value), &AppModel::showExtractChanged, nullptr);
}

void AppModel::setForkFormat(ForkFormat value) {
    assign<Same::byValue>(forkFormat_, std::move(value), &AppModel::forkFormatChanged, nullptr);
}

void AppModel::setKeepFolders(bool value) {
    assign<Same::byValue>(keepFolders_, std::move(value), &AppModel::keepFoldersChanged, nullptr);
}

void AppModel::setShowConvert(bool value) {
    assign<Same::byValue>(showConvert_, std::move(value), &AppModel::showConvertChanged, nullptr);
}

void AppModel::setConvertItems(std::vector<ConvertItem> value) {
    // Replaces the whole list: a changed status or format in one item reaches this property only
    // as a new list, and it is not compared with the old one.
    assign<Same::never>(convertItems_, std::move(value), &AppModel::convertItemsChanged, nullptr);
}

void AppModel::setScanningForConvert(bool value) {
    assign<Same::byValue>(scanningForConvert_, std::move(value), &AppModel::scanningForConvertChanged, nullptr);
}

void AppModel::setScanProgress(ScanProgress value) {
    // ScanProgress is two counters without ==, so writing 3 of 10 twice is not filtered out.
    assign<Same::never>(scanProgress_, std::move(value), &AppModel::scanProgressChanged, nullptr);
}

void AppModel::setConvertTruncated(bool value) {
    assign<Same::byValue>(convertTruncated_, std::move(value), &AppModel::convertTruncatedChanged, nullptr);
}

void AppModel::setShowArchive(bool value) {
    assign<Same::byValue>(showArchive_, std::move(value), &AppModel::showArchiveChanged, nullptr);
}

void AppModel::setArchiveSource(std::optional<std::filesystem::path> value) {
    // Paths compare by their parts, without asking the file system: "a/b" and "a/./b" are
    // different values even though they lead to the same place.
    assign<Same::byValue>(archiveSource_, std::move(value), &AppModel::archiveSourceChanged, nullptr);
}

void AppModel::setArchiveImages(std::vector<std::filesystem::path> value) {
    // A vector comparison, so the same paths in another order are a change, unlike the selection
    // sets.
    assign<Same::byValue>(archiveImages_, std::move(value), &AppModel::archiveImagesChanged, nullptr);
}

void AppModel::setArchiveScanning(bool value) {
    assign<Same::byValue>(archiveScanning_, std::move(value), &AppModel::archiveScanningChanged, nullptr);
}

void AppModel::setArchiveOptions(ArchiveOptions value) {
    assign<Same::byValue>(archiveOptions_, std::move(value), &AppModel::archiveOptionsChanged, nullptr);
}

void AppModel::setArchiveProgress(std::optional<ArchiveProgress> value) {
    assign<Same::byValue>(archiveProgress_, std::move(value), &AppModel::archiveProgressChanged, nullptr);
}

void AppModel::setArchiveReport(std::optional<ArchiveReport> value) {
    assign<Same::never>(archiveReport_, std::move(value), &AppModel::archiveReportChanged, nullptr);
}

void AppModel::setArchiveTask(TaskHandle value) {
    // A handle stands for a running task, so what counts is whether it is the same task, not what
    // the task holds. The job, preview and music scan handles below follow the same rule.
    assign<Same::byIdentity>(archiveTask_, std::move(value), &AppModel::archiveTaskChanged, nullptr);
}

void AppModel::setJob(std::optional<Job> value) {
    assign<Same::never>(job_, std::move(value), &AppModel::jobChanged, nullptr);
}

void AppModel::setJobSummary(std::optional<QString> value) {
    // No summary and an empty summary are different values: an empty optional does not equal one
    // that holds an empty string.
    assign<Same::byValue>(jobSummary_, std::move(value), &AppModel::jobSummaryChanged, nullptr);
}

void AppModel::setJobTask(TaskHandle value) {
    assign<Same::byIdentity>(jobTask_, std::move(value), &AppModel::jobTaskChanged, nullptr);
}

void AppModel::setPreviewTask(TaskHandle value) {
    assign<Same::byIdentity>(previewTask_, std::move(value), &AppModel::previewTaskChanged, nullptr);
}

void AppModel::setMusicPlayer(std::optional<MusicPlayer> value) {
    // The one property here that is never compared and also has a hook, so the hook cannot count
    // on the new player differing from the old one.
    assign<Same::never>(musicPlayer_, std::move(value), &AppModel::musicPlayerChanged, [this](const std::optional<MusicPlayer>& old) { musicPlayerHook(old); });
}

void AppModel::setMusicScopedURL(std::optional<std::filesystem::path> value) {
    assign<Same::byValue>(musicScopedURL_, std::move(value), &AppModel::musicScopedURLChanged, nullptr);
}

void AppModel::setShowingMusic(bool value) {
    // The only flag here with a hook; the other bool properties just store and announce.
    assign<Same::byValue>(showingMusic_, std::move(value), &AppModel::showingMusicChanged, [this](const bool& old) { showingMusicHook(old); });
}

void AppModel::setMusicSelection(std::set<std::int64_t> value) {
    assign<Same::byValue>(musicSelection_, std::move(value), &AppModel::musicSelectionChanged, nullptr);
}

void AppModel::setMusicSort(std::vector<TrackComparator> value) {
    // Same rule as setSortOrder, with the music list's own comparator type and hook.
    assign<Same::byValue>(musicSort_, std::move(value), &AppModel::musicSortChanged, [this](const std::vector<TrackComparator>& old) { musicSortHook(old); });
}

void AppModel::setMusicRows(std::vector<MusicTrack> value) {
    assign<Same::byValue>(musicRows_, std::move(value), &AppModel::musicRowsChanged, nullptr);
}

void AppModel::setMusicIncludeProtected(bool value) {
    assign<Same::byValue>(musicIncludeProtected_, std::move(value), &AppModel::musicIncludeProtectedChanged, nullptr);
}

void AppModel::setMusicReport(std::optional<MusicExport::Report> value) {
    assign<Same::never>(musicReport_, std::move(value), &AppModel::musicReportChanged, nullptr);
}

void AppModel::setShowMusicReport(bool value) {
    assign<Same::byValue>(showMusicReport_, std::move(value), &AppModel::showMusicReportChanged, nullptr);
}

void AppModel::setMusicScanTask(TaskHandle value) {
    assign<Same::byIdentity>(musicScanTask_, std::move(value), &AppModel::musicScanTaskChanged, nullptr);
}

} // namespace tamsel
