#pragma once

#include "OutputFormat.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tamsel {

class AppModel;
class OptionRow;

// The front page of a single classic document opened without a disk image: what it is,
// the formats it can become as option rows, and one button that converts it. It follows the
// current image's loose document; each new document starts with its first format chosen.
class LooseDocumentView : public QWidget {
    Q_OBJECT
  public:
    explicit LooseDocumentView(AppModel& model, QWidget* parent = nullptr);

    // The format Convert… would write now.
    std::optional<OutputFormat> choice() const;

    QLabel* nameLabel() const { return name_; }
    QLabel* detectedLabel() const { return detected_; }
    QLabel* sizeLine() const { return size_; }
    QLabel* note() const { return note_; }
    QLabel* problemLabel() const { return problem_; }
    const std::vector<OptionRow*>& rows() const { return rows_; }
    QPushButton* convertButton() const { return convert_; }
    QPushButton* openAnotherButton() const { return openAnother_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void refreshDocument();
    void refreshState();
    void convert();

    AppModel& model_;
    std::string shownId_;
    std::vector<OutputFormat> formats_;
    std::optional<OutputFormat> format_;
    QLabel* icon_;
    QLabel* name_;
    QLabel* detected_;
    QLabel* size_;
    QVBoxLayout* rowsBox_;
    QLabel* heading_;
    QLabel* problem_;
    std::vector<OptionRow*> rows_;
    QPushButton* convert_;
    QPushButton* openAnother_;
    QLabel* note_;
};

} // namespace tamsel
