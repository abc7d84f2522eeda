/*
 * Supplies do-nothing versions of the desktop services, so that the model can call each one
 * without checking whether a window exists. The choosers drop the callback they are handed, which
 * looks to the model like a cancelled panel; only the samples folder gives a real answer.
 */
#include "model/Services.h"

#include <QCoreApplication>

namespace tamsel {

namespace {

class SilentFolderChooser final : public FolderChooser {
  public:
    void chooseFolder(const FolderRequest&, std::function<void(const std::filesystem::path&)>) override {}
};

class SilentSaveChooser final : public SaveChooser {
  public:
    void chooseSaveFile(const SaveRequest&, std::function<void(const std::filesystem::path&)>) override {}
};

class NoRevealer final : public Revealer {
  public:
    void reveal(const std::filesystem::path&) override {}
};

// Linux hands a program every file its user may read; there is nothing to start.
class OpenAccess final : public ScopedAccess {
  public:
    // False tells the caller that nothing was started, so no stop is owed.
    bool start(const std::filesystem::path&) override { return false; }
    void stop(const std::filesystem::path&) override {}
};

class Silence final : public SoundStopper {
  public:
    void stop() override {}
};

class InstalledSamples final : public SamplesFolder {
  public:
    std::optional<std::filesystem::path> folder() const override {
        // The program's folder is known only once the application object exists.
        if (!QCoreApplication::instance()) return std::nullopt;
        std::filesystem::path program = QCoreApplication::applicationDirPath().toStdString();
        // A program in /opt/x/bin gives /opt/x/share/morvane/Samples; whether that folder exists
        // is not checked.
        return program.parent_path() / "share" / "morvane" / "Samples";
    }
};

} // namespace

Services Services::standard() {
    return Services{std::make_shared<SilentFolderChooser>(), std::make_shared<SilentSaveChooser>(),
                    std::make_shared<NoRevealer>(),         std::make_shared<OpenAccess>(),
                    std::make_shared<Silence>(),            std::make_shared<InstalledSamples>()};
}

} // namespace tamsel
