#pragma once

#include <QSignalBlocker>
#include <QString>
#include <chrono>
#include <optional>

namespace marrowvane {

// Time spans of the audio and video blocks, as the audio channels carry them.
using TimeSpan = std::chrono::microseconds;

// The rules of the audio and video blocks that need no window.
namespace media_block {

// Audio: whole minutes (not capped at 60), ":", seconds on two digits. 75 s: "1:15".
QString formatAudioDuration(TimeSpan span);
// Video: "mm:ss" below an hour, else "hh:mm:ss" (hours on at least two digits).
// 65 s: "01:05"; 3725 s: "01:02:05".
QString formatVideoDuration(TimeSpan span);

// The name an audio block shows for its stored path: the part after the last "\" or
// "/", without a leading stored-file prefix ("quon_", digits, "_"); "Audio" when
// nothing is left.
QString displayName(const QString& path);

// A time slider in whole milliseconds. Before the duration is known (or when it is
// zero) the slider is disabled, at zero, with a maximum of 1.
struct SliderSpan {
  int maximum = 1;
  int value = 0;
  bool enabled = false;
};
SliderSpan sliderSpan(TimeSpan position, TimeSpan duration);
// Shows |span| on a block's time slider (a QSlider; a template, so the rules need no
// Widgets): enabled or not at once, the range and value only while the user's hand is
// not dragging it, and without the slider reporting them as moves.
template <typename Slider>
void showSliderSpan(Slider* slider, SliderSpan span) {
  slider->setEnabled(span.enabled);
  if (slider->isSliderDown()) return;  // the user's hand wins while it drags
  const QSignalBlocker quiet(slider);
  slider->setRange(0, span.maximum);
  slider->setValue(span.value);
}
// A slider value back as a time span.
TimeSpan sliderPosition(int milliseconds);

// The position an audio block shows: none counts as zero, and a position beyond a
// known duration shows as the duration.
TimeSpan shownAudioPosition(std::optional<TimeSpan> position, std::optional<TimeSpan> duration);

// The target of "Back 10 seconds" / "Forward 10 seconds": never below zero, and never
// past a known duration.
TimeSpan relativeSeekTarget(TimeSpan position, TimeSpan duration, int seconds);

// The local path the video player may open for a block's |path|: the file's canonical
// path when it is a regular file inside |videoFolder| (the media store's "quon_videos",
// sub-folders included), else an empty text. Links are resolved first, so a link in
// the store that points elsewhere is refused. Touches the disk (one lookup per path).
QString storedVideoFile(const QString& path, const QString& videoFolder);
// The media store's video folder of the user: "quon_videos" in the Documents folder.
QString defaultVideoFolder();

// The address of a local file as the audio channels carry it: a "file:" URL, every
// character that is not allowed in it percent-encoded ("#", "%", blanks included).
QString fileAddress(const QString& path);

}  // namespace media_block
}  // namespace marrowvane
