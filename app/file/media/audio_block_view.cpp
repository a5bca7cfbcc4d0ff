/*
 * Lays out an audio block's card: a play/pause button that a spinner replaces while loading, the
 * file's display name, and either a status line or the position, slider and duration. Every player
 * signal, and each action's end, calls rebuild. rebuild recomputes the whole view from the file's
 * presence on disk, the loading flag, the last error and the player's state. Button clicks and
 * user slider moves start coroutines that load the file through the player client on first use.
 * After each await, these coroutines check through a QPointer that the view still exists before
 * they touch it.
 */
#include "app/file/media/audio_block_view.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/widgets/app_theme.h"
#include "app/core/widgets/progress_spinner.h"
#include "app/core/store/start_action.h"
#include "app/core/widgets/wrapping_label.h"
#include "app/file/media/audio_player_client.h"

namespace marrowvane {

namespace {

// Side, in pixels, of the square play/pause button and of the stack that swaps it with the
// spinner.
constexpr int kButtonSize = 40;

// Gives startAction a failure description that holds only the action's name; no other field is
// set.
ActionFailure quietFailure(const char* name) {
  ActionFailure failure;
  failure.name = name;
  return failure;
}

}  // namespace

QString AudioBlockView::_formatDuration(TimeSpan span) { return media_block::formatAudioDuration(span); }
QString AudioBlockView::_displayName(const QString& path) { return media_block::displayName(path); }

AudioBlockView::AudioBlockView(const QuonContentBlock& block, BinaryMessenger* messenger, QWidget* parent)
    : QFrame(parent), path_(block.audioPath()), _player(new AudioPlayerClient(messenger, this)) {
  const ColorScheme& colors = appColors();
  setObjectName(QStringLiteral("audioBlock"));
  setStyleSheet(QStringLiteral("QFrame#audioBlock { background: %1; border: 1px solid %2; border-radius: 12px; }")
                    .arg(colors.surfaceContainerLow.name(), colors.outlineVariant.name()));

  // The stack's page 0 is this button and page 1 the spinner box; rebuild picks the page from the
  // loading flag.
  button_ = new QToolButton(this);
  button_->setObjectName(QStringLiteral("playPause"));
  button_->setIconSize(QSize(28, 28));
  button_->setFixedSize(kButtonSize, kButtonSize);
  button_->setAutoRaise(true);
  spinner_ = new ProgressSpinner(this, 22);
  spinner_->setObjectName(QStringLiteral("loading"));
  auto* spinnerBox = new QWidget(this);
  auto* spinnerLayout = new QHBoxLayout(spinnerBox);
  spinnerLayout->setContentsMargins(0, 0, 0, 0);
  spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
  buttonStack_ = new QStackedWidget(this);
  buttonStack_->setFixedSize(kButtonSize, kButtonSize);
  buttonStack_->addWidget(button_);
  buttonStack_->addWidget(spinnerBox);

  name_ = new WrappingLabel(this);
  name_->setObjectName(QStringLiteral("displayName"));
  name_->setMaximumLineCount(2);
  name_->setText(_displayName(path_));
  name_->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: %1;").arg(colors.onSurface.name()));

  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  top->addWidget(buttonStack_, 0, Qt::AlignVCenter);
  top->addWidget(name_, 1, Qt::AlignVCenter);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  status_->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(colors.onSurfaceVariant.name()));

  timeRow_ = new QWidget(this);
  auto* times = new QHBoxLayout(timeRow_);
  times->setContentsMargins(0, 0, 0, 0);
  times->setSpacing(8);
  position_ = new QLabel(timeRow_);
  position_->setObjectName(QStringLiteral("position"));
  position_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The fixed width fits a three-digit minute count, so the slider does not shift as the position
  // text grows.
  position_->setFixedWidth(position_->fontMetrics().horizontalAdvance(QStringLiteral("000:00")) + 4);
  slider_ = new QSlider(Qt::Horizontal, timeRow_);
  slider_->setObjectName(QStringLiteral("slider"));
  duration_ = new QLabel(timeRow_);
  duration_->setObjectName(QStringLiteral("duration"));
  for (QLabel* label : {position_, duration_})
    label->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(colors.onSurfaceVariant.name()));
  times->addWidget(position_);
  times->addWidget(slider_, 1);
  times->addWidget(duration_);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(6);
  column->addLayout(top);
  column->addWidget(status_);
  column->addWidget(timeRow_);

  // Failures show in the view itself; what escapes goes to the debug output.
  connect(button_, &QToolButton::clicked, this, [this] { startAction(_togglePlayback(), quietFailure("audio play/pause")); });
  // Only the user's moves seek; the view's own updates are made with signals blocked.
  connect(slider_, &QSlider::valueChanged, this, [this](int milliseconds) {
    // Slider values are milliseconds: a drag to 30000 seeks to 30 s, and a negative value seeks to
    // zero.
    startAction(_seek(media_block::sliderPosition(milliseconds)), quietFailure("audio seek"));
  });
  // All three player signals lead to a full rebuild; positionChanged also fires on each tick of
  // the client's timer while playing.
  connect(_player, &AudioPlayerClient::playerStateChanged, this, &AudioBlockView::rebuild);
  connect(_player, &AudioPlayerClient::durationChanged, this, &AudioBlockView::rebuild);
  connect(_player, &AudioPlayerClient::positionChanged, this, &AudioBlockView::rebuild);
  // The first build runs before any file is loaded, showing either the unavailable text or zeroed
  // times with a disabled slider.
  rebuild();
}

// The player goes with the view (it is a child); disposing it releases the native one.
AudioBlockView::~AudioBlockView() { _player->dispose(); }

bool AudioBlockView::shownPlaying() const {
  const AudioPlayerClient::PlayerState state = _player->playerState();
  using State = AudioPlayerClient::ProcessingState;
  // At the end of the file the library reports playing with Completed, so this returns false and
  // the button shows Play.
  return state.playing && state.processingState != State::Completed && state.processingState != State::Idle;
}

void AudioBlockView::rebuild() {
  // Tested at every build: the file may come and go.
  const bool available = !path_.isEmpty() && QFileInfo(path_).isFile();
  const bool playing = shownPlaying();

  buttonStack_->setCurrentIndex(_loading ? 1 : 0);
  button_->setEnabled(available && !_loading);
  button_->setIcon(QIcon::fromTheme(playing ? QStringLiteral("media-playback-pause")
                                            : QStringLiteral("media-playback-start")));
  button_->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
  button_->setAccessibleName(button_->toolTip());

  // The unavailable text takes precedence over a stored error; with neither, the status keeps its
  // old text but is hidden.
  if (!available) {
    status_->setText(QStringLiteral("Audio file is unavailable"));
  } else if (_error) {
    status_->setText(*_error);
  }
  const bool showTimes = available && !_error;
  status_->setVisible(!showTimes);
  timeRow_->setVisible(showTimes);
  if (!showTimes) return;

  // An unknown duration shows as 0:00 and leaves the slider disabled with a maximum of 1.
  const TimeSpan duration = _player->duration().value_or(TimeSpan::zero());
  // The position is capped at a known duration, so a clock-extrapolated position past the end
  // shows as the duration.
  const TimeSpan position = media_block::shownAudioPosition(_player->position(), _player->duration());
  position_->setText(_formatDuration(position));
  duration_->setText(_formatDuration(duration));
  media_block::showSliderSpan(slider_, media_block::sliderSpan(position, duration));
}

QCoro::Task<> AudioBlockView::_ensureLoaded() {
  // Loads only when the client has no source yet; a failed load leaves the source empty, so the
  // next play or seek tries again.
  if (!_player->source()) co_await _player->setFilePath(path_);
}

QCoro::Task<> AudioBlockView::_togglePlayback() {
  // A click while a load is out does nothing; rebuild also disables the button then.
  if (_loading) co_return;
  QPointer<AudioBlockView> self(this);
  // Pausing shows no spinner, and a failed pause is not caught here, so it leaves the view's error
  // unset.
  if (shownPlaying()) {
    co_await _player->pause();
    if (self) rebuild();
    co_return;
  }
  // The loading flag and the cleared error are drawn before the first await, so the spinner shows
  // while the file loads.
  _loading = true;
  _error.reset();
  rebuild();
  try {
    co_await _ensureLoaded();
    if (!self) co_return;
    // A completed file rewinds to zero before play, so Play after the end starts over.
    if (_player->playerState().processingState == AudioPlayerClient::ProcessingState::Completed) {
      co_await _player->seek(TimeSpan::zero());
      if (!self) co_return;
    }
    // play is not awaited, so loading ends as soon as the request is sent.
    _player->play();
  } catch (...) {
    // When the view was destroyed during an await, the coroutine returns without touching members.
    if (!self) co_return;
    _error = QStringLiteral("Could not play this audio file.");
  }
  // Reached both after success and after a caught failure, so the spinner gives way to the button
  // in either case.
  _loading = false;
  rebuild();
}

// Unlike play, a seek shows no spinner and does not clear an earlier error; only a failure
// rebuilds here.
QCoro::Task<> AudioBlockView::_seek(TimeSpan position) {
  QPointer<AudioBlockView> self(this);
  try {
    co_await _ensureLoaded();
    if (!self) co_return;
    co_await _player->seek(position);
  } catch (...) {
    if (!self) co_return;
    // The error replaces the times with this text until the next play clears it.
    _error = QStringLiteral("Could not seek in this audio file.");
    rebuild();
  }
}

}  // namespace marrowvane
