#pragma once

#include "model/ModelTypes.h"

#include <QString>
#include <QWidget>

namespace tamsel {

class AppModel;
namespace previewview {
class DocumentView;
}

// The rendered content of the previewed file: a framed picture and its size, a read-only
// document, a drawing's pages, monospaced text, a spreadsheet grid, the file's sounds or
// its audio, or a line saying why there is nothing to show.
class ContentBox : public QWidget {
    Q_OBJECT
  public:
    ContentBox(AppModel& model, QWidget* parent = nullptr);
    // Shows `content` for the file named `file`. A document following a document keeps its
    // view (and the reader's selection when the text is the same); anything else is rebuilt.
    void setContent(const PreviewContent& content, const QString& file);
    previewview::DocumentView* documentView() const { return document_; }

  private:
    void clear();

    AppModel& model_;
    previewview::DocumentView* document_ = nullptr;
    QWidget* documentCaption_ = nullptr;
};

} // namespace tamsel
