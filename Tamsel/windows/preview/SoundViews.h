#pragma once

#include "bytes/Bytes.h"
#include "media/SoundResource.h"

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QToolButton;

namespace tamsel {

class AppModel;

// The classic sounds of the previewed file: a row per sound with Play/Stop, its name and
// description, and Save as WAV; "Save All as WAV…" below when two or more decoded. A
// sound that fails to play becomes a problem for the window's alert.
class SoundList : public QWidget {
    Q_OBJECT
  public:
    SoundList(AppModel& model, std::vector<NamedSound> sounds, QString file, QWidget* parent = nullptr);
    // The Play/Stop button of the sound at `row`, or null for a sound that did not decode.
    QToolButton* playButton(int row) const;
    QToolButton* saveButton(int row) const;
    QPushButton* saveAllButton() const { return saveAll_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void play(int row);
    void refresh();

    AppModel& model_;
    std::vector<NamedSound> sounds_;
    QString file_;
    std::vector<QToolButton*> play_;
    std::vector<QToolButton*> save_;
    QPushButton* saveAll_ = nullptr;
};

// An AIFF sound file, played as it is: Play/Stop and a line that explains, after a failed
// play, that this build cannot play it (MACE-compressed, most likely).
class AudioRow : public QWidget {
    Q_OBJECT
  public:
    AudioRow(Bytes data, QString file, QWidget* parent = nullptr);
    QPushButton* button() const { return button_; }
    QString explanation() const;

  private:
    void refresh();

    Bytes data_;
    QString file_;
    bool failed_ = false;
    QPushButton* button_;
    QLabel* text_;
};

} // namespace tamsel
