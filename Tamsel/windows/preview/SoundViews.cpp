/*
 * Shows a file's sounds as rows with play and save buttons, and an AIFF file as a single play
 * button with a line of explanation. Clicks go to the shared SoundPlayer under a key made from the
 * file and sound; its playingChanged signal brings each view back to refresh(), which compares
 * that key with its own. No view stores whether it is playing, so a stop from elsewhere also
 * resets the buttons. Saving and error reports go to the model.
 */
#include "windows/preview/SoundViews.h"

#include "media/WAV.h"
#include "model/AppModel.h"
#include "windows/Kit.h"
#include "windows/preview/PreviewWidgets.h"
#include "windows/preview/SoundPlayer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tamsel {

namespace {

// Plain text format keeps markup in a sound's summary or problem from being interpreted. The label
// has no parent yet; the layout it is added to supplies one.
QLabel* caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

QString text(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// --- SoundList ------------------------------------------------------------------------------

SoundList::SoundList(AppModel& model, std::vector<NamedSound> sounds, QString file, QWidget* parent)
    : QWidget(parent), model_(model), sounds_(std::move(sounds)), file_(std::move(file)) {
    setObjectName(previewview::names::sounds);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    int decoded = 0;
    for (std::size_t i = 0; i < sounds_.size(); ++i) {
        const NamedSound& sound = sounds_[i];
        const QString name = text(sound.name);
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        // Both stay null for a sound that could not be decoded, and are still pushed below, so
        // that play_, save_ and sounds_ share one index.
        QToolButton* play = nullptr;
        QToolButton* save = nullptr;
        if (sound.sound) {
            ++decoded;
            play = new QToolButton;
            play->setAutoRaise(true);
            play->setIconSize(QSize(22, 22));
            // Captures the index and not a reference to the sound; sounds_ must keep its order and
            // size while the buttons exist.
            connect(play, &QToolButton::clicked, this, [this, i] { this->play(int(i)); });
            line->addWidget(play);
        } else {
            auto* silent = new QLabel;
            silent->setPixmap(kit::icon(QStringLiteral("speaker.slash"),
                                        palette().color(QPalette::PlaceholderText))
                                  .pixmap(QSize(22, 22)));
            silent->setAccessibleName(QString());
            line->addWidget(silent);
        }
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* title = new QLabel(name);
        title->setTextFormat(Qt::PlainText);
        texts->addWidget(title);
        QString detail;
        // With neither a sound nor a problem the detail stays empty.
        if (sound.sound) detail = text(sound.sound->summary());
        else if (sound.problem) detail = text(*sound.problem);
        texts->addWidget(caption(detail));
        line->addLayout(texts, 1);
        line->addSpacing(6);
        if (sound.sound) {
            save = new QToolButton;
            save->setAutoRaise(true);
            save->setIcon(kit::icon(QStringLiteral("square.and.arrow.down")));
            save->setIconSize(QSize(18, 18));
            save->setToolTip(QStringLiteral("Save as WAV\u2026"));
            save->setAccessibleName(QStringLiteral("Save ") + name + QStringLiteral(" as WAV"));
            connect(save, &QToolButton::clicked, this, [this, i] { model_.saveSoundAsWAV(sounds_[i]); });
            line->addWidget(save);
        }
        play_.push_back(play);
        save_.push_back(save);
        layout->addWidget(row);
    }
    // Counts decoded sounds, not rows: three rows with one playable sound get no button, and
    // saveAll_ is left unset here.
    if (decoded >= 2) {
        saveAll_ = new QPushButton(QStringLiteral("Save All as WAV\u2026"));
        saveAll_->setObjectName(previewview::names::saveAll);
        connect(saveAll_, &QPushButton::clicked, this, [this] { model_.saveSoundsAsWAV(sounds_); });
        layout->addWidget(saveAll_, 0, Qt::AlignLeft);
    }
    connect(&SoundPlayer::shared(), &SoundPlayer::playingChanged, this, &SoundList::refresh);
    // The play buttons have no icon, name or tooltip until this first call, which also picks up a
    // sound already playing.
    refresh();
}

// Null both for a row out of range and for a row whose sound was not decoded.
QToolButton* SoundList::playButton(int row) const {
    return row >= 0 && std::size_t(row) < play_.size() ? play_[std::size_t(row)] : nullptr;
}
QToolButton* SoundList::saveButton(int row) const {
    return row >= 0 && std::size_t(row) < save_.size() ? save_[std::size_t(row)] : nullptr;
}

void SoundList::refresh() {
    const std::optional<QString>& playing = SoundPlayer::shared().playing();
    for (std::size_t i = 0; i < sounds_.size(); ++i) {
        QToolButton* button = play_[i];
        if (!button) continue;
        // When nothing plays the optional is empty and equals no key. Rows with the same id share
        // a key and change together.
        const bool on = playing == soundKey(file_, sounds_[i].id);
        button->setIcon(kit::icon(on ? QStringLiteral("stop.circle.fill") : QStringLiteral("play.circle.fill"),
                                  palette().color(QPalette::Highlight)));
        button->setAccessibleName((on ? QStringLiteral("Stop ") : QStringLiteral("Play ")) + text(sounds_[i].name));
        button->setToolTip(on ? QStringLiteral("Stop") : QStringLiteral("Play"));
        button->setProperty("playing", on);
    }
}

// Needs a valid row, as it does not check the range. The sound is encoded to WAV in memory on
// every press, including the press that stops it.
void SoundList::play(int row) {
    const NamedSound& sound = sounds_[std::size_t(row)];
    if (!sound.sound) return;
    bool played = false;
    try {
        played = SoundPlayer::shared().play(soundKey(file_, sound.id), WAV::encode(*sound.sound));
    } catch (...) {
        // A sound the WAV header cannot describe plays as little as one the output refuses.
        SoundPlayer::shared().stop();
    }
    // True also covers a press that stopped the sound, so neither case reports a problem. The
    // buttons are updated by the player's signal.
    if (played) return;
    Problem problem;
    problem.title = QStringLiteral("\u201C") + text(sound.name) + QStringLiteral("\u201D Can\u2019t Be Played");
    problem.message = QStringLiteral("This computer couldn\u2019t play this sound.");
    model_.appendProblem(std::move(problem));
}

void SoundList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 6% tint of the text colour follows light and dark palettes alike.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.06);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, fill);
}

// --- AudioRow -------------------------------------------------------------------------------

AudioRow::AudioRow(Bytes data, QString file, QWidget* parent)
    : QWidget(parent), data_(std::move(data)), file_(std::move(file)), button_(new QPushButton), text_(caption({})) {
    setObjectName(previewview::names::audioRow);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(button_);
    line->addWidget(text_, 1);
    connect(button_, &QPushButton::clicked, this, [this] {
        // The whole file is passed on as it is, which is why the row keeps its bytes. A successful
        // press clears an earlier failure.
        failed_ = !SoundPlayer::shared().play(aiffKey(file_), data_);
        // Needed besides the signal: a failed start with nothing playing before emits none, and on
        // success the signal arrives inside play(), before failed_ is updated.
        refresh();
    });
    connect(&SoundPlayer::shared(), &SoundPlayer::playingChanged, this, &AudioRow::refresh);
    refresh();
}

QString AudioRow::explanation() const { return text_->text(); }

void AudioRow::refresh() {
    const bool on = SoundPlayer::shared().playing() == aiffKey(file_);
    button_->setText(on ? QStringLiteral("Stop") : QStringLiteral("Play"));
    button_->setIcon(kit::icon(on ? QStringLiteral("stop.circle.fill") : QStringLiteral("play.circle.fill")));
    // The failure text stays until a later press succeeds; a stop from elsewhere does not clear
    // it.
    text_->setText(failed_ ? QStringLiteral("Morvane can\u2019t play this AIFF file (it may be compressed with MACE). "
                                            "Convert keeps it as it is.")
                           : QStringLiteral("AIFF sound \u00B7 converts as it is"));
}

} // namespace tamsel
