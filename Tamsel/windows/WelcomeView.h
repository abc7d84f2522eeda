#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

class QPushButton;

namespace tamsel {

class AppModel;

// Takes one old document dropped on it (or asks for one). Drops go to the same place as
// the window's, so a folder dropped here is a music player, never a disk image.
class DropDocumentZone : public QFrame {
    Q_OBJECT
  public:
    using DropHandler = std::function<bool(const std::vector<std::filesystem::path>&)>;
    DropDocumentZone(AppModel& model, DropHandler drop, QWidget* parent = nullptr);
    bool isTargeted() const { return targeted_; }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void setTargeted(bool targeted);
    AppModel& model_;
    DropHandler drop_;
    bool targeted_ = false;
};

// One line of the format grid: a label and its detail, read by assistive tools as one item.
class FormatRow : public QWidget {
    Q_OBJECT
  public:
    FormatRow(QString label, QString detail, int labelWidth, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QRect detailRect(int width) const;
    QString label_;
    QString detail_;
    int labelWidth_;
};

// What the window shows while no volume or music player is: what Morvane does, three ways
// to start, the drop zone and the formats it knows.
class WelcomeView : public QWidget {
    Q_OBJECT
  public:
    WelcomeView(AppModel& model, DropDocumentZone::DropHandler drop, QWidget* parent = nullptr);

  signals:
    // "Rescue an iPod’s Music…": the window asks for the player's folder.
    void musicRequested();

  private:
    void refresh();
    AppModel& model_;
    QPushButton* samples_;
    QPushButton* music_;
};

// The welcome panel's texts.
namespace welcometext {
inline const QString heading = QStringLiteral("Open an Old Mac Disk");
inline const QString sentence = QStringLiteral(
    "Browse floppy, hard disk and CD images that your computer can\u2019t read anymore, and turn the "
    "old documents and pictures inside into files that open today.");
inline const QString hint = QStringLiteral(
    "No old disk handy? The sample floppy has MacPaint, PICT, MacWrite and SimpleText files to try.");
} // namespace welcometext

} // namespace tamsel
