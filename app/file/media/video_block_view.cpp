/*
 * Builds a video card with a 16:9 picture, a time slider, position and duration labels and three
 * buttons. It is wired to a VideoPlayer, whose frames a VideoOutput turns into an engine texture.
 * Buttons and slider call the player. The player's position, duration and playing signals store
 * their values in cached fields and call rebuild, which redraws the controls from those fields.
 * The output is built from the player and a texture registrar, either the caller's or one the view
 * owns, and the destructor tears them down so that each part goes before what it uses.
 */
#include "app/file/media/video_block_view.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/widgets/app_theme.h"
#include "app/file/media/video_output.h"
#include "app/file/media/video_player.h"
#include "engine/texture_registrar.h"
#include "engine/texture_view.h"

namespace marrowvane {

// The picture: the engine's texture view kept at 16:9, asking the output for frames
// of its own size, and counting the new frames it paints.
class VideoSurface : public TextureView {
 public:
  // With no output the view gets texture id 0, and paintEvent counts nothing.
  VideoSurface(TextureRegistrar* textures, VideoOutput* output, QWidget* parent)
      : TextureView(textures, output ? output->textureId() : 0, parent), output_(output) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumSize(160, 90);
    // It paints every pixel itself (black around the picture): the rounded card
    // behind it is not drawn again for each frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  bool hasHeightForWidth() const override { return true; }
  // E.g. 640 gives 360; integer division rounds down, so 161 gives 90, matching the minimum
  // 160×90.
  int heightForWidth(int width) const override { return width * 9 / 16; }
  QSize sizeHint() const override { return {640, 360}; }

  uint64_t shown() const { return shown_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    TextureView::resizeEvent(event);
    // Frames are asked for in device pixels: a 640×360 widget at ratio 2 asks for 1280×720.
    if (output_) output_->setTargetSize(event->size() * devicePixelRatioF());
  }
  void paintEvent(QPaintEvent* event) override {
    TextureView::paintEvent(event);
    if (!output_) return;
    const uint64_t frame = output_->stats().lastHandedFrame;
    // Counts only when the handed-out frame number changes. Repaints of the same frame add
    // nothing, and neither does the time before the first frame (number 0).
    if (frame != 0 && frame != lastShown_) {
      lastShown_ = frame;
      ++shown_;
    }
  }

 private:
  VideoOutput* output_;
  uint64_t lastShown_ = 0;
  uint64_t shown_ = 0;
};

namespace {

// The tooltip also serves as the accessible name; rebuild changes both together.
QToolButton* controlButton(const char* name, const char* icon, const QString& tip, int iconSize, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setIcon(QIcon::fromTheme(QLatin1String(icon)));
  button->setIconSize(QSize(iconSize, iconSize));
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

QString VideoBlockView::_formatDuration(TimeSpan span) { return media_block::formatVideoDuration(span); }

VideoBlockView::VideoBlockView(const QuonContentBlock& block, QWidget* parent, Options options)
    : QFrame(parent), path_(block.videoPath()) {
  const ColorScheme& colors = appColors();
  setObjectName(QStringLiteral("videoBlock"));
  setStyleSheet(QStringLiteral("QFrame#videoBlock { background: %1; border: 1px solid %2; border-radius: 12px; }")
                    .arg(colors.surfaceContainerLow.name(), colors.outlineVariant.name()));

  TextureRegistrar* textures = options.textures;
  // Without a registrar from the caller, the view makes one of its own, which the destructor
  // releases last.
  if (!textures) {
    ownTextures_ = std::make_unique<TextureRegistrar>();
    textures = ownTextures_.get();
  }
  _player = new VideoPlayer({.audioOutput = options.audioOutput}, this);
  _controller = std::make_unique<VideoOutput>(*_player, *textures);

  // If the output could not start, the surface gets none and shows no frames, while the controls
  // still drive the player.
  surface_ = new VideoSurface(textures, _controller->isValid() ? _controller.get() : nullptr, this);
  surface_->setObjectName(QStringLiteral("picture"));

  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName(QStringLiteral("slider"));
  positionText_ = new QLabel(this);
  positionText_->setObjectName(QStringLiteral("position"));
  durationText_ = new QLabel(this);
  durationText_->setObjectName(QStringLiteral("duration"));
  for (QLabel* label : {positionText_, durationText_})
    label->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(colors.onSurfaceVariant.name()));
  auto* times = new QHBoxLayout;
  times->addWidget(positionText_);
  times->addStretch(1);
  times->addWidget(durationText_);

  back_ = controlButton("back10", "media-seek-backward", QStringLiteral("Back 10 seconds"), 28, this);
  playPause_ = controlButton("playPause", "media-playback-start", QStringLiteral("Play"), 44, this);
  forward_ = controlButton("forward10", "media-seek-forward", QStringLiteral("Forward 10 seconds"), 28, this);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(16);
  buttons->addStretch(1);
  buttons->addWidget(back_);
  buttons->addWidget(playPause_);
  buttons->addWidget(forward_);
  buttons->addStretch(1);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 12, 12, 8);
  column->setSpacing(4);
  column->addWidget(surface_);
  column->addWidget(slider_);
  column->addLayout(times);
  column->addLayout(buttons);

  connect(back_, &QToolButton::clicked, this, [this] { _seekRelative(-10); });
  connect(forward_, &QToolButton::clicked, this, [this] { _seekRelative(10); });
  connect(playPause_, &QToolButton::clicked, this, &VideoBlockView::togglePlayback);
  connect(slider_, &QSlider::valueChanged, this,
          [this](int milliseconds) { _player->seek(media_block::sliderPosition(milliseconds)); });
  connect(_player, &VideoPlayer::positionChanged, this, [this](TimeSpan position) {
    _position = position;
    // Each handler stores its value before rebuild, because rebuild reads only the cached fields.
    rebuild();
  });
  connect(_player, &VideoPlayer::durationChanged, this, [this](TimeSpan duration) {
    _duration = duration;
    rebuild();
  });
  connect(_player, &VideoPlayer::playingChanged, this, [this](bool playing) {
    _playing = playing;
    rebuild();
  });

  const QString folder = options.videoFolder.isEmpty() ? media_block::defaultVideoFolder() : options.videoFolder;
  const QString file = media_block::storedVideoFile(path_, folder);
  // An empty file from storedVideoFile means the path was refused. Then the player is never opened
  // and the times stay at zero.
  opened_ = !file.isEmpty() && _player->isValid();
  if (opened_) _player->open(file);
  // Runs even without an open file, so the labels, button and slider start in their empty state.
  rebuild();
}

VideoBlockView::~VideoBlockView() {
  // The picture takes frames from the output, the output from the player, and both
  // use the registrar: each goes before what it uses.
  delete surface_;
  _controller.reset();
  // The player is a child of this frame. Deleting it here removes it from the children, so it goes
  // before the registrar rather than after the destructor body.
  delete _player;
  ownTextures_.reset();
}

uint64_t VideoBlockView::framesShown() const { return surface_ ? surface_->shown() : 0; }

void VideoBlockView::togglePlayback() {
  // Decides from the last playingChanged report rather than from clicks, so the button follows the
  // player's actual state.
  if (_playing)
    _player->pause();
  else
    _player->play();
}

void VideoBlockView::_seekRelative(int seconds) {
  // Passes the cached position and duration, which come from the player's signals.
  _player->seek(media_block::relativeSeekTarget(_position, _duration, seconds));
}

void VideoBlockView::rebuild() {
  // The position changes with every frame; the button only with the playing flag.
  const QString tip = _playing ? QStringLiteral("Pause") : QStringLiteral("Play");
  // The tooltip records which state is shown, so the icon is looked up only when the playing flag
  // flips.
  if (playPause_->toolTip() != tip) {
    playPause_->setIcon(QIcon::fromTheme(_playing ? QStringLiteral("media-playback-pause")
                                                  : QStringLiteral("media-playback-start")));
    playPause_->setToolTip(tip);
    playPause_->setAccessibleName(tip);
  }
  positionText_->setText(_formatDuration(_position));
  durationText_->setText(_formatDuration(_duration));
  // Runs on every rebuild, so the slider moves with each position report.
  media_block::showSliderSpan(slider_, media_block::sliderSpan(_position, _duration));
}

}  // namespace marrowvane
