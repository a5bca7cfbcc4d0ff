#pragma once

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QString>
#include <optional>

#include "app/core/store/quon_content_block.h"
#include "app/file/media/media_block_rules.h"

class QLabel;
class QSlider;
class QStackedWidget;
class QToolButton;

namespace marrowvane {

class AudioPlayerClient;
class BinaryMessenger;
class ProgressSpinner;
class WrappingLabel;

// The File viewer's audio block: a play/pause button and the file's name, then the
// times with a slider, "Audio file is unavailable" when the file is missing, or the
// last failure. It plays through the program's audio library over the audio
// channels (AudioPlayerClient); the file is loaded on the first play or seek, not
// when the view appears, and the view's player is disposed with the view.
//
// |block| is an audio block (its audioPath is played); |messenger| is the app's side
// of the channels (HomeContext::messenger()); without one, play shows the failure.
// GUI thread only.
//
//   auto* audio = new AudioBlockView(block, home->messenger(), card);
//   layout->addWidget(audio);
//
// Children tests and the viewer may look up by object name: "playPause" (the
// button), "loading" (its spinner), "displayName", "status" (unavailable or failure
// text), "position", "slider", "duration".
class AudioBlockView : public QFrame {
  Q_OBJECT
 public:
  AudioBlockView(const QuonContentBlock& block, BinaryMessenger* messenger, QWidget* parent = nullptr);
  ~AudioBlockView() override;

  const QString& path() const { return path_; }
  // The failure text on show, if any.
  const std::optional<QString>& error() const { return _error; }
  bool isLoading() const { return _loading; }

  static QString _formatDuration(TimeSpan span);
  static QString _displayName(const QString& path);

 private:
  QCoro::Task<> _ensureLoaded();
  QCoro::Task<> _togglePlayback();
  QCoro::Task<> _seek(TimeSpan position);
  void rebuild();
  // Playing as the button shows it: the library stays "playing" at the end of the
  // file, so a completed file shows (and acts as) stopped.
  bool shownPlaying() const;

  QString path_;
  AudioPlayerClient* _player;
  bool _loading = false;
  std::optional<QString> _error;

  QToolButton* button_;
  ProgressSpinner* spinner_;
  QStackedWidget* buttonStack_;
  WrappingLabel* name_;
  QLabel* status_;
  QWidget* timeRow_;
  QLabel* position_;
  QSlider* slider_;
  QLabel* duration_;
};

}  // namespace marrowvane
