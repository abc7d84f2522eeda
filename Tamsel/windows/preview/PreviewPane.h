#pragma once

#include "model/ModelTypes.h"
#include "windows/preview/ContentBox.h"

#include <QPointer>
#include <QWidget>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tamsel {

class AppModel;

// Convert… and Extract…, side by side when the width allows, else one above the other.
// Both are disabled while a job runs; Convert… stays disabled for a file that offers
// nothing to convert (`convertible` false: a document behind a password).
class ActionRow : public QWidget {
    Q_OBJECT
  public:
    explicit ActionRow(AppModel& model, bool convertible = true, QWidget* parent = nullptr);
    QPushButton* convertButton() const { return convert_; }
    QPushButton* extractButton() const { return extract_; }
    bool stacked() const { return stacked_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool fitsSideBySide(int width) const;
    void place();

    QPushButton* convert_;
    QPushButton* extract_;
    bool stacked_ = false;
};

// The inspector's preview of the browser's selection. It keeps nothing of its own: each
// change of the model's `preview` or `previewSounds` redraws it from the model, and a
// change of `job` only enables or disables its action rows.
class PreviewPane : public QWidget {
    Q_OBJECT
  public:
    explicit PreviewPane(AppModel& model, QWidget* parent = nullptr);
    // The content box of a `ready` preview, or null in other states.
    ContentBox* contentBox() const { return content_; }
    QSize sizeHint() const override { return {380, 300}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

  private:
    void redraw();
    void refreshActions();
    QWidget* makeReady(const previewstate::Ready& ready);
    QWidget* makeFolder(const previewstate::Folder& folder);
    QWidget* makeSeveral(int count);
    QWidget* makeLoading(const DiskNode& node);

    AppModel& model_;
    QVBoxLayout* layout_;
    QPointer<QWidget> current_;
    QPointer<ContentBox> content_;
    QPointer<QScrollArea> scroll_;
    // The node the ready column shows, so that the same file redrawn keeps its views.
    std::string readyId_;
};

} // namespace tamsel
