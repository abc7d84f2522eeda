#pragma once

#include <QMainWindow>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <vector>

class QAction;
class QDialog;
#include <QFileDialog>
class QLineEdit;
class QSplitter;
class QStackedWidget;

namespace tamsel {

class AlertPresenter;
class AppMenus;
class AppModel;
class LooseDocumentView;
class BottomBar;
class BrowserView;
class JobCloseGuard;
class SidebarView;
struct OpenedImage;
namespace kit {
class EmptyState;
}

// The one window: the sidebar of open images, the detail (music, single document, browser
// or welcome), the preview inspector, the toolbar and search, the open panel, drops,
// alerts and the bottom bar. It keeps no state of its own; everything follows the model.
class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    using DropHandler = std::function<bool(const std::vector<std::filesystem::path>&)>;
    // `drop` receives what is dropped on the window or the drop zone; by default the
    // model's handleDrop.
    explicit MainWindow(AppModel& model, DropHandler drop = {}, QWidget* parent = nullptr);

    // Derived texts, as the title bar shows them.
    QString title() const;
    QString subtitle() const;
    static QString subtitle(const OpenedImage& image);

    AlertPresenter* alerts() const { return alerts_; }
    BottomBar* bottomBar() const { return bar_; }
    QFileDialog* openPanel() const { return openPanel_; }

    // The File, View and Help menus, the job's close guard and the help sheets
    // (MainWindowMenus.cpp).
    AppMenus* menus() const { return menus_; }
    JobCloseGuard* closeGuard() const { return closeGuard_; }
    QDialog* helpSheet() const { return helpSheet_; }
    QDialog* acknowledgementsSheet() const { return acknowledgementsSheet_; }
    // The job sheets, open while the model's flags say so.
    QDialog* extractSheet() const { return extractSheet_; }
    QDialog* convertSheet() const { return convertSheet_; }
    QDialog* archiveSheet() const { return archiveSheet_; }
    // Puts "Check for Updates…" in the Help menu right after About Morvane.
    void addUpdateCheck(QAction* action);

  signals:
    // The toolbar's Convert and Extract; the jobs they start live in the model.
    void convertRequested();
    void extractRequested();
    // "Rescue an iPod’s Music…" and other ways to ask for a music player.
    void musicRequested();

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void refreshDetail();
    void refreshTitle();
    void refreshToolbar();
    void refreshInspector();
    void showOpenPanel();
    void installMenus();
    void refreshSheets();

    AppModel& model_;
    DropHandler drop_;
    QSplitter* splitter_;
    SidebarView* sidebar_;
    QStackedWidget* detail_;
    QStackedWidget* inspector_;
    QWidget* music_;
    LooseDocumentView* document_;
    BrowserView* browser_;
    QWidget* welcome_;
    QWidget* preview_;
    QWidget* musicDetail_;
    QAction* open_;
    QAction* convert_;
    QAction* extract_;
    QAction* previewToggle_;
    QLineEdit* search_;
    AlertPresenter* alerts_;
    BottomBar* bar_;
    QPointer<QFileDialog> openPanel_;
    AppMenus* menus_ = nullptr;
    JobCloseGuard* closeGuard_ = nullptr;
    QPointer<QDialog> helpSheet_;
    QPointer<QDialog> acknowledgementsSheet_;
    QPointer<QDialog> extractSheet_;
    QPointer<QDialog> convertSheet_;
    QPointer<QDialog> archiveSheet_;
};

} // namespace tamsel
