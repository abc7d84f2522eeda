/*
 * Builds the main window's widgets once, in the constructor, and then keeps them in step with the
 * model. Model signals call the refresh methods, which read the model afresh and pick pages, texts
 * and enabled states from it. User actions travel the other way, into the model's setters or out
 * as window signals, and their effects come back through those refreshes. The constructor also
 * runs each refresh by hand, as no signal announces the starting state.
 */
#include "windows/MainWindow.h"

#include "model/AppModel.h"
#include "windows/AlertPresenter.h"
#include "windows/BottomBar.h"
#include "windows/Desktop.h"
#include "windows/Kit.h"
#include "windows/WelcomeView.h"
#include "windows/preview/PreviewPane.h"
#include "windows/browser/BrowserView.h"
#include "windows/browser/SidebarView.h"
#include "windows/music/MusicDetailPane.h"
#include "windows/music/MusicView.h"
#include "windows/sheets/LooseDocumentView.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace tamsel {

namespace {

// Keeps the dropped order and skips URLs that aren't local files, so a web link dragged on its own
// gives an empty vector.
std::vector<std::filesystem::path> droppedFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) files.emplace_back(url.toLocalFile().toStdString());
    }
    return files;
}

} // namespace

MainWindow::MainWindow(AppModel& model, DropHandler drop, QWidget* parent)
    : QMainWindow(parent), model_(model), drop_(std::move(drop)) {
    // Filled in before the welcome page is built below, because that page is handed the same
    // handler and would otherwise get an empty one.
    if (!drop_) drop_ = [this](const std::vector<std::filesystem::path>& urls) { return model_.handleDrop(urls); };
    setObjectName(kit::names::mainWindow);
    resize(1240, 780);
    setAcceptDrops(true);

    // --- Columns ---
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    // Where the update bar goes when an update is offered; empty and flat otherwise.
    auto* updateBannerSlot = new QWidget;
    updateBannerSlot->setObjectName(QStringLiteral("updateBannerSlot"));
    new QVBoxLayout(updateBannerSlot);
    updateBannerSlot->layout()->setContentsMargins(0, 0, 0, 0);
    updateBannerSlot->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    contentLayout->addWidget(updateBannerSlot);
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setObjectName(kit::names::splitter);
    splitter_->setChildrenCollapsible(false);
    contentLayout->addWidget(splitter_);

    sidebar_ = new SidebarView(model_);
    sidebar_->setMinimumWidth(200);
    sidebar_->setMaximumWidth(340);

    detail_ = new QStackedWidget;
    detail_->setObjectName(kit::names::detail);
    detail_->setMinimumSize(420, 360);
    music_ = new MusicView(model_);
    music_->setObjectName(kit::names::musicView);
    document_ = new LooseDocumentView(model_);
    document_->setObjectName(kit::names::documentFront);
    browser_ = new BrowserView(model_);
    auto* welcome = new WelcomeView(model_, drop_);
    welcome_ = welcome;
    // The welcome page's request is passed on as the window's own signal. The menu command emits
    // that signal too, so the single connection below serves both.
    connect(welcome, &WelcomeView::musicRequested, this, &MainWindow::musicRequested);
    connect(this, &MainWindow::musicRequested, this, [this] { model_.chooseMusicPlayer(); });
    // The casts give the braced list a single element type, without which the loop doesn't
    // compile; music_ and welcome_ are declared as QWidget* already.
    for (QWidget* page : {music_, static_cast<QWidget*>(document_), static_cast<QWidget*>(browser_), welcome_})
        detail_->addWidget(page);

    inspector_ = new QStackedWidget;
    inspector_->setObjectName(kit::names::inspector);
    inspector_->setMinimumWidth(280);
    inspector_->setMaximumWidth(620);
    preview_ = new PreviewPane(model_);
    musicDetail_ = new MusicDetailPane(model_);
    inspector_->addWidget(preview_);
    inspector_->addWidget(musicDetail_);

    splitter_->addWidget(sidebar_);
    splitter_->addWidget(detail_);
    splitter_->addWidget(inspector_);
    // Extra width goes to the middle column when the window grows; the two side columns keep
    // theirs.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setStretchFactor(2, 0);
    // An exception to the splitter-wide ban on collapsing set above, so that the inspector alone
    // can be dragged to width 0. The index refers to a widget already added, so this has to follow
    // the addWidget calls.
    splitter_->setCollapsible(2, true);
    // The three widths add up to 1240, the width the window is given above.
    splitter_->setSizes({240, 620, 380});
    setCentralWidget(content);

    // Dragging the inspector shut is the same as hiding it.
    connect(splitter_, &QSplitter::splitterMoved, this, [this] {
        // A hidden inspector also reports width 0, so the flag is tested too: moving the sidebar's
        // handle while the inspector is hidden changes nothing.
        if (splitter_->sizes().value(2) == 0 && model_.showInspector()) model_.setShowInspector(false);
    });

    // --- Toolbar ---
    auto* toolbar = addToolBar(QStringLiteral("Toolbar"));
    toolbar->setObjectName(kit::names::toolbar);
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    open_ = toolbar->addAction(kit::icon(QStringLiteral("open")), QStringLiteral("Open Image"));
    open_->setObjectName(kit::names::openAction);
    open_->setToolTip(QStringLiteral("Open a disk image or a classic file"));
    convert_ = toolbar->addAction(kit::icon(QStringLiteral("convert")), QStringLiteral("Convert"));
    convert_->setObjectName(kit::names::convertAction);
    convert_->setToolTip(QStringLiteral("Convert the selected files to PNG, PDF, Word or RTF"));
    extract_ = toolbar->addAction(kit::icon(QStringLiteral("extract")), QStringLiteral("Extract"));
    extract_->setObjectName(kit::names::extractAction);
    extract_->setToolTip(QStringLiteral("Copy the selected files to a folder, forks and all"));
    previewToggle_ = toolbar->addAction(kit::icon(QStringLiteral("sidebar")), QStringLiteral("Preview"));
    previewToggle_->setObjectName(kit::names::previewAction);
    // Sets just the flag. The panel itself opens from showImporterChanged, so the button and the
    // menu command share one path.
    connect(open_, &QAction::triggered, this, [this] { model_.setShowImporter(true); });
    connect(convert_, &QAction::triggered, this, &MainWindow::convertRequested);
    connect(extract_, &QAction::triggered, this, &MainWindow::extractRequested);
    connect(previewToggle_, &QAction::triggered, this, [this] { model_.setShowInspector(!model_.showInspector()); });

    // An empty widget that takes up the free width and so pushes the search field to the far end
    // of the toolbar.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    search_ = new QLineEdit;
    search_->setObjectName(kit::names::searchField);
    search_->setClearButtonEnabled(true);
    search_->setMaximumWidth(260);
    toolbar->addWidget(search_);
    // textEdited reports the user's typing but not setText, so text that comes from the model
    // isn't sent back to it.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setSearchText(text); });
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        search_->setFocus(Qt::ShortcutFocusReason);
        // Selecting the old search lets the next keystroke replace it.
        search_->selectAll();
    });

    // --- Overlays ---
    alerts_ = new AlertPresenter(model_, this);
    bar_ = new BottomBar(model_, content);

    // --- Following the model ---
    for (auto signal : {&AppModel::showingMusicChanged, &AppModel::musicPlayerChanged, &AppModel::imagesChanged,
                        &AppModel::volumeSelectionChanged}) {
        connect(&model_, signal, this, &MainWindow::refreshDetail);
        connect(&model_, signal, this, &MainWindow::refreshTitle);
        connect(&model_, signal, this, &MainWindow::refreshToolbar);
        connect(&model_, signal, this, &MainWindow::refreshInspector);
    }
    connect(&model_, &AppModel::jobChanged, this, &MainWindow::refreshToolbar);
    connect(&model_, &AppModel::showInspectorChanged, this, &MainWindow::refreshInspector);
    connect(&model_, &AppModel::showInspectorChanged, this, &MainWindow::refreshToolbar);
    connect(&model_, &AppModel::searchTextChanged, this, [this] {
        // setText moves the cursor to the end. Without the comparison, typing in the middle of the
        // text would throw the cursor there after each letter.
        if (search_->text() != model_.searchText()) search_->setText(model_.searchText());
    });
    connect(&model_, &AppModel::showImporterChanged, this, &MainWindow::showOpenPanel);

    refreshDetail();
    refreshTitle();
    refreshToolbar();
    refreshInspector();
    installMenus();
    // The flag may have been set before the connection above existed, in which case no signal
    // would open the panel.
    if (model_.showImporter()) showOpenPanel();
}

// Joins the image's name and its container's title with a middle dot. The title's size is passed
// along with its data, so it needn't end in a null character. image.image must be set.
QString MainWindow::subtitle(const OpenedImage& image) {
    return QString::fromStdString(image.image->name()) + QStringLiteral(" \u00B7 ") +
           QString::fromUtf8(tamsel::title(image.image->container()).data(),
                             static_cast<int>(tamsel::title(image.image->container()).size()));
}

// Tests the music player before the volume, as refreshDetail does, so the title names what the
// detail column shows. Music mode without a player falls through to the volume, and then to the
// application's name.
QString MainWindow::title() const {
    if (model_.showingMusic() && model_.musicPlayer()) return QString::fromStdString(model_.musicPlayer()->name);
    if (VolumePtr volume = model_.currentVolume()) return QString::fromStdString(volume->name());
    return QStringLiteral("Morvane");
}

QString MainWindow::subtitle() const {
    if (model_.showingMusic() && model_.musicPlayer())
        return std::holds_alternative<MusicPlayer::Player>(model_.musicPlayer()->kind) ? QStringLiteral("Music player")
                                                                       : QStringLiteral("iPod");
    if (const OpenedImage* image = model_.currentImage()) return subtitle(*image);
    return QString();
}

void MainWindow::refreshTitle() {
    const QString sub = subtitle();
    // A player called Road that is an iPod gives "Road — iPod"; with an empty subtitle the dash is
    // left out.
    setWindowTitle(sub.isEmpty() ? title() : title() + QStringLiteral(" \u2014 ") + sub);
}

// The order of the tests decides the page. Music wins over an open volume, and the single-document
// page must be tested before the browser, whose condition is also true for a detected document.
void MainWindow::refreshDetail() {
    const OpenedImage* image = model_.currentImage();
    if (model_.showingMusic() && model_.musicPlayer()) {
        detail_->setCurrentWidget(music_);
    } else if (model_.currentVolume() && image && image->detected) {
        detail_->setCurrentWidget(document_);
    } else if (model_.currentVolume()) {
        detail_->setCurrentWidget(browser_);
    } else {
        detail_->setCurrentWidget(welcome_);
    }
}

void MainWindow::refreshToolbar() {
    // Convert and Extract need a volume to work on, and stay disabled while a job runs or music is
    // showing.
    const bool canAct = model_.currentVolume() && !model_.job() && !model_.showingMusic();
    convert_->setEnabled(canAct);
    extract_->setEnabled(canAct);
    previewToggle_->setToolTip(model_.showInspector() ? QStringLiteral("Hide the preview")
                                                      : QStringLiteral("Show the preview"));
    search_->setPlaceholderText(model_.showingMusic() ? QStringLiteral("Search songs, artists, albums")
                                                      : QStringLiteral("Search this disk"));
}

void MainWindow::refreshInspector() {
    inspector_->setCurrentWidget(model_.showingMusic() ? static_cast<QWidget*>(musicDetail_)
                                                       : static_cast<QWidget*>(preview_));
    inspector_->setVisible(model_.showInspector());
    // An inspector that was dragged shut would be visible again but have no width. Sizes of 240,
    // 1000 and 0 are changed to 240, 1000 and 380, and the splitter scales them to the width it
    // has.
    if (model_.showInspector() && splitter_->sizes().value(2) == 0) {
        QList<int> sizes = splitter_->sizes();
        sizes[2] = 380;
        splitter_->setSizes(sizes);
    }
}

// Runs on each change of the flag, so it returns when the flag was cleared, and also when a panel
// is already up.
void MainWindow::showOpenPanel() {
    if (!model_.showImporter() || openPanel_) return;
    auto* panel = new QFileDialog(this);
    openPanel_ = panel;
    // The panel deletes itself when closed. openPanel_ is a QPointer and turns null at that point,
    // which lets a later request build a new panel.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setWindowTitle(QStringLiteral("Open Image"));
    panel->setNameFilters(acceptedNameFilters());
    panel->setDirectory(openPanelFolder(QSettings()));
    connect(panel, &QFileDialog::filesSelected, this, [this](const QStringList& files) {
        if (!files.isEmpty()) {
            QSettings settings;
            // The first chosen file stands for the folder, which is stored for the next panel.
            rememberOpenPanelFolder(settings, files.front());
        }
        std::vector<std::filesystem::path> urls;
        for (const QString& file : files) urls.emplace_back(file.toStdString());
        if (!urls.empty()) model_.open(urls);
    });
    // finished comes after a cancel as well as a choice. Clearing the flag both times lets the
    // next request count as a change.
    connect(panel, &QFileDialog::finished, this, [this] { model_.setShowImporter(false); });
    // open returns at once, so the results arrive through the connections above, which have to be
    // in place first.
    panel->open();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts any URLs at this stage; droppedFiles sorts out the local files once they are
    // dropped.
    if (event->mimeData() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (!event->mimeData() || !event->mimeData()->hasUrls()) return;
    // The handler's answer decides whether the drop is accepted, and the handler must cope with an
    // empty list.
    if (drop_(droppedFiles(event->mimeData()))) event->acceptProposedAction();
}

} // namespace tamsel
