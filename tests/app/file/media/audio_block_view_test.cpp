// The audio block as the File viewer shows it, against a fake of the audio library and,
// once, against the real one on libmpv.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>

#include "app/core/widgets/wrapping_label.h"
#include "app/file/media/audio_block_view.h"
#include "tests/app/app_theme_environment.h"
#include "audio/windows/soundline_windows_plus_plugin_c_api.h"
#include "engine/plugin_registrar.h"
#include "tests/app/file/fake_soundline_server.h"
#include "media_fixture.h"
#include "platform/media/libmpv_engine.h"
#include "test_support.h"

namespace marrowvane::test {
namespace {

using namespace std::chrono_literals;

// Only the folder under the private home is created; the file itself is not.
QString storedAudio(const QString& name) {
  const QString folder = QDir(PrivateHome()).filePath(QStringLiteral("Documents/quon_audio"));
  QDir().mkpath(folder);
  return folder + QLatin1Char('/') + name;
}

// With MARROWVANE_SCREENSHOT_DIR set, the view is saved there as |name|.
void saveShot(QWidget& view, const char* name) {
  // Without the environment variable nothing is written, so the tests run the same either way.
  if (const char* folder = std::getenv("MARROWVANE_SCREENSHOT_DIR"))
    view.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(QLatin1String(name)));
}

QString makeFile(const QString& name) {
  const QString path = storedAudio(name);
  QFile file(path);
  // A failed open is reported as a test failure, but the path is still returned.
  if (!file.open(QIODevice::WriteOnly)) ADD_FAILURE() << "cannot write " << path.toStdString();
  // A few bytes are enough because the fake server never opens the file; only its existence
  // matters to the view.
  file.write("RIFF");
  return path;
}

// The view's parts, as a user sees them.
struct Shown {
  // The view has to give its widgets the object names playPause, displayName, status, position,
  // duration and slider for these lookups to find them.
  explicit Shown(AudioBlockView& view)
      : button(view.findChild<QToolButton*>(QStringLiteral("playPause"))),
        stack(qobject_cast<QStackedWidget*>(button->parentWidget())),
        name(view.findChild<WrappingLabel*>(QStringLiteral("displayName"))),
        status(view.findChild<QLabel*>(QStringLiteral("status"))),
        position(view.findChild<QLabel*>(QStringLiteral("position"))),
        duration(view.findChild<QLabel*>(QStringLiteral("duration"))),
        slider(view.findChild<QSlider*>(QStringLiteral("slider"))) {}

  // The stack's second page is the one the tests expect while a load is in flight.
  bool spinning() const { return stack && stack->currentIndex() == 1; }
  // isVisibleTo the window counts the label as hidden when it or a parent is hidden, and a hidden
  // status reads as empty.
  std::string statusText() const { return status->isVisibleTo(status->window()) ? status->text().toStdString() : ""; }
  // Gives for example "0:03 0:05", or empty when the position label is hidden.
  std::string times() const {
    return position->isVisibleTo(position->window())
               ? (position->text() + " " + duration->text()).toStdString()
               : "";
  }

  QToolButton* button;
  QStackedWidget* stack;
  WrappingLabel* name;
  QLabel* status;
  QLabel* position;
  QLabel* duration;
  QSlider* slider;
};

TEST(AudioBlockView, PlaysPausesSeeksAndDisposesOverTheChannels) {
  FakeSoundlineServer server;
  // The held load lets the loading state be checked before answerLoad.
  server.holdLoad = true;
  const QString path = makeFile(QStringLiteral("quon_1712345678901234_My #1 100% mix.wav"));
  auto view = std::make_unique<AudioBlockView>(QuonContentBlock::audioBlock(path), &server.app());
  view->show();
  Shown shown(*view);
  // The shown name leaves out the stored prefix up to its second underscore and keeps "#", "%" and
  // blanks.
  EXPECT_EQ(shown.name->text(), QStringLiteral("My #1 100% mix.wav"));
  EXPECT_EQ(shown.button->toolTip(), QStringLiteral("Play"));
  EXPECT_TRUE(shown.button->isEnabled());
  // Before the duration is known: off, at zero, a maximum of 1 ms.
  EXPECT_EQ(shown.times(), "0:00 0:00");
  EXPECT_FALSE(shown.slider->isEnabled());
  EXPECT_EQ(shown.slider->maximum(), 1);
  EXPECT_EQ(shown.slider->value(), 0);
  // After 20 ms of event processing the server still has no calls, not even "init".
  RunFor(20ms);
  EXPECT_TRUE(server.calls().empty()) << "nothing is loaded before the first play";

  shown.button->click();
  // One click sends init, both listens and the load, which then waits.
  ASSERT_TRUE(RunUntil([&] { return server.count("load") == 1; }));
  EXPECT_TRUE(view->isLoading());
  EXPECT_TRUE(shown.spinning());
  EXPECT_FALSE(shown.button->isEnabled());
  // The control sequence at the end has a single play, which shows this click sent nothing.
  shown.button->click();  // ignored while loading
  server.answerLoad();
  ASSERT_TRUE(RunUntil([&] { return shown.button->toolTip() == QStringLiteral("Pause"); }));
  EXPECT_FALSE(shown.spinning());
  EXPECT_TRUE(shown.button->isEnabled());
  // times() is "0:00 0:05" here; substr(5) keeps the duration from the fake's 5 000 000 µs
  // loadDuration.
  EXPECT_EQ(shown.times().substr(5), "0:05");
  EXPECT_TRUE(shown.slider->isEnabled());
  // The slider counts milliseconds, so 5 000 000 µs gives a maximum of 5000.
  EXPECT_EQ(shown.slider->maximum(), 5000);
  // The URI is read from audioSource.children[0].uri of the last load call.
  const std::string uri = TextAt(At(*At(server.last("load")->arguments, "audioSource"), "children")
                                     ->Get<EncodableList>()->front(),
                                 "uri");
  // Converting back must give the stored path unchanged, so "#", "%" and blanks were encoded in
  // the URI.
  EXPECT_EQ(QUrl(QString::fromStdString(uri)).toLocalFile(), path);

  shown.button->click();
  ASSERT_TRUE(RunUntil([&] { return server.count("pause") == 1; }));
  ASSERT_TRUE(RunUntil([&] { return shown.button->toolTip() == QStringLiteral("Play"); }));

  shown.slider->setValue(3210);  // as a user's drag ends there
  ASSERT_TRUE(RunUntil([&] { return server.count("seek") == 1; }));
  // A slider value of 3210 ms is sent as 3 210 000 µs.
  EXPECT_EQ(*At(server.last("seek")->arguments, "position"), EncodableValue(int64_t{3'210'000}));
  ASSERT_TRUE(RunUntil([&] { return shown.times() == "0:03 0:05"; }));

  // The reported position past the end shows as the duration.
  server.position = 9'000'000;
  // 9 000 000 µs lies past the 5 000 000 µs duration; the view shows 0:05 and the slider stops at
  // 5000.
  server.broadcast();
  ASSERT_TRUE(RunUntil([&] { return shown.times() == "0:05 0:05"; }));
  EXPECT_EQ(shown.slider->value(), 5000);
  // Going back to 3 210 000 µs leaves the view at 0:03 for the screenshot.
  server.position = 3'210'000;
  server.broadcast();
  ASSERT_TRUE(RunUntil([&] { return shown.times() == "0:03 0:05"; }));
  // A width of 420 with the height the view asks for keeps the screenshot's size fixed.
  view->resize(420, view->sizeHint().height());
  saveShot(*view, "audio_block.png");

  const std::string id = server.playerId;
  // Destroying the view is what sends disposePlayer.
  view.reset();
  ASSERT_TRUE(RunUntil([&] { return server.count("disposePlayer") == 1; }));
  EXPECT_EQ(TextAt(server.last("disposePlayer")->arguments, "id"), id);

  std::vector<std::string> controls;
  // Listen and cancel steps are dropped, so only the control calls remain, in arrival order.
  for (const std::string& step : server.sequence())
    if (step.find("listen") == std::string::npos && step.find("cancel") == std::string::npos) controls.push_back(step);
  EXPECT_EQ(controls, (std::vector<std::string>{"init", "player load", "player play", "player pause", "player seek",
                                                "disposePlayer"}));
}

TEST(AudioBlockView, AMissingFileShowsItAndCannotPlay) {
  FakeSoundlineServer server;
  // A path that was never written and an empty path both count as missing.
  for (const QString& path : {storedAudio(QStringLiteral("quon_1_gone.mp3")), QString()}) {
    AudioBlockView view(QuonContentBlock::audioBlock(path), &server.app());
    view.show();
    Shown shown(view);
    EXPECT_EQ(shown.statusText(), "Audio file is unavailable");
    EXPECT_EQ(shown.times(), "");
    EXPECT_FALSE(shown.button->isEnabled());
    // With no path, the name falls back to "Audio".
    EXPECT_EQ(shown.name->text(), path.isEmpty() ? QStringLiteral("Audio") : QStringLiteral("gone.mp3"));
    view.resize(420, view.sizeHint().height());
    if (!path.isEmpty()) saveShot(view, "audio_block_missing.png");
  }
  RunFor(20ms);
  // Neither view sent anything over the channels.
  EXPECT_TRUE(server.calls().empty());
}

TEST(AudioBlockView, FailuresShowInPlaceOfTheTimesUntilTheNextPlay) {
  FakeSoundlineServer server;
  // Every load fails with code "1" until loadError is reset.
  server.loadError = "Unsupported";
  AudioBlockView view(QuonContentBlock::audioBlock(makeFile(QStringLiteral("quon_2_bad.mp3"))), &server.app());
  view.show();
  Shown shown(view);
  shown.button->click();
  ASSERT_TRUE(RunUntil([&] { return view.error().has_value(); }));
  EXPECT_EQ(shown.statusText(), "Could not play this audio file.");
  EXPECT_EQ(shown.times(), "");
  // The button stays enabled so the user can try again.
  EXPECT_TRUE(shown.button->isEnabled());
  EXPECT_FALSE(shown.spinning());

  server.loadError.reset();
  shown.button->click();  // clears the failure and loads again
  ASSERT_TRUE(RunUntil([&] { return shown.button->toolTip() == QStringLiteral("Pause"); }));
  EXPECT_EQ(shown.statusText(), "");
  // The new load set the position to 0, and the fake's default duration gives 0:05.
  EXPECT_EQ(shown.times(), "0:00 0:05");

  server.seekError = "seek refused";
  // 1000 on the slider asks for a seek to 1 s, which the fake refuses without changing its state.
  shown.slider->setValue(1000);
  ASSERT_TRUE(RunUntil([&] { return view.error().has_value(); }));
  EXPECT_EQ(shown.statusText(), "Could not seek in this audio file.");
  view.resize(420, view.sizeHint().height());
  saveShot(view, "audio_block_failed.png");
}

TEST(AudioBlockView, PlayAtTheEndStartsAgainFromTheBeginning) {
  FakeSoundlineServer server;
  AudioBlockView view(QuonContentBlock::audioBlock(makeFile(QStringLiteral("quon_3_short.mp3"))), &server.app());
  view.show();
  Shown shown(view);
  shown.button->click();
  // Waits for both the call and the state it set, so complete() acts on a playing player.
  ASSERT_TRUE(RunUntil([&] { return server.count("play") == 1 && server.playing; }));
  server.complete();  // the library keeps "playing" true here
  // State 4 turns the button back to Play although playing is still true.
  ASSERT_TRUE(RunUntil([&] { return shown.button->toolTip() == QStringLiteral("Play"); }));
  // complete() moved the position to the 5 s duration.
  EXPECT_EQ(shown.times(), "0:05 0:05");

  shown.button->click();
  ASSERT_TRUE(RunUntil([&] { return server.count("play") == 2; }));
  const std::vector<std::string> sequence = server.sequence();
  // The first play is still in the history, and a seek and a new play follow it: the view rewinds
  // before playing again.
  const std::vector<std::string> last3(sequence.end() - 3, sequence.end());
  EXPECT_EQ(last3, (std::vector<std::string>{"player play", "player seek", "player play"}));
  // The rewind goes to 0 µs.
  EXPECT_EQ(*At(server.last("seek")->arguments, "position"), EncodableValue(int64_t{0}));
  // Starting again reuses the loaded file without a second load.
  EXPECT_EQ(server.count("load"), 1u);
  ASSERT_TRUE(RunUntil([&] { return shown.button->toolTip() == QStringLiteral("Pause"); }));
}

TEST(AudioBlockView, WithoutAProgramSidePlayingFails) {
  // With a null messenger there is no channel to the library, so the first play ends in an error.
  AudioBlockView view(QuonContentBlock::audioBlock(makeFile(QStringLiteral("quon_4_alone.mp3"))), nullptr);
  view.show();
  Shown shown(view);
  shown.button->click();
  ASSERT_TRUE(RunUntil([&] { return view.error().has_value(); }));
  EXPECT_EQ(shown.statusText(), "Could not play this audio file.");
}

// The real audio library on libmpv: a stored name with "#", "%" and blanks plays to its
// end, and play then starts it again.
TEST(AudioBlockView, PlaysAStoredFileThroughTheAudioLibrary) {
  namespace media = marrowvane::platform::media;
  // The real engine is set up for this scope, and the registrar adds the audio plugin to the
  // link's host side, so the view's client talks to the real library over the same kind of link
  // the fake uses.
  media::ScopedMediaEngine engine(std::make_shared<media::LibmpvEngine>(media::LibmpvEngine::Options{"null"}));
  MessengerLink link;
  auto registrar = std::make_unique<PluginRegistrar>("SoundlineWindowsPlusPlugin", &link.host(), nullptr);
  SoundlineWindowsPlusPluginRegisterWithRegistrar(registrar->ref());

  const QString path = storedAudio(QStringLiteral("quon_1712345678901234_Tune #2 50% off.wav"));
  // A one-second sine wave, so the duration shows as 0:01.
  WriteSineWave(path, 1.0);
  {
    // The view lives in its own scope, so it is destroyed and disposes its player before the
    // registrar goes.
    AudioBlockView view(QuonContentBlock::audioBlock(path), &link.app());
    view.show();
    Shown shown(view);
    shown.button->click();
    ASSERT_TRUE(RunUntil([&] { return shown.button->toolTip() == QStringLiteral("Pause"); }));
    EXPECT_EQ(shown.duration->text(), QStringLiteral("0:01"));
    EXPECT_TRUE(shown.slider->isEnabled());
    // The tolerance lets the reported duration differ from 1000 ms by up to 2.
    EXPECT_NEAR(shown.slider->maximum(), 1000, 2);
    // The end: the button offers play again, and play starts from the beginning.
    ASSERT_TRUE(RunUntil([&] { return shown.button->toolTip() == QStringLiteral("Play"); }));
    EXPECT_FALSE(view.error()) << view.error()->toStdString();
    // At the end the slider sits at its maximum.
    EXPECT_EQ(shown.slider->value(), shown.slider->maximum());
    shown.button->click();
    ASSERT_TRUE(RunUntil([&] { return shown.button->toolTip() == QStringLiteral("Pause"); }));
    EXPECT_LT(shown.slider->value(), 500);  // the seek to the start came first
    // The second run also plays to its end without an error.
    ASSERT_TRUE(RunUntil([&] { return shown.button->toolTip() == QStringLiteral("Play"); }));
    EXPECT_FALSE(view.error());
  }
  registrar.reset();  // the engine's shutdown: what is left is disposed
}

}  // namespace
}  // namespace marrowvane::test
