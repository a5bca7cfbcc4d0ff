// The real program, closed the way a window manager closes it while it is still
// working: it ends with code 0, and the database and the media store hold either what
// they held before or the complete File.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>
#include <SQLiteCpp/SQLiteCpp.h>
#include <memory>

#include "app/app_features.h"
#include "app/core/store/app_settings.h"
#include "app/core/home/marrowvane_app.h"
#include "app/core/store/plovex_database.h"
#include "app/file/editor/text_editor_page.h"
#include "test_support.h"
#include "tests/app/core/await.h"

// Last: X11's macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "x11_windows.h"

using namespace marrowvane;
using namespace std::chrono_literals;
using marrowvane::test::RunFor;
using marrowvane::test::RunUntil;

namespace {

// Where a person clicks, in the window's own pixels: the same widgets, laid out at the
// window's size on this display, off the screen.
struct Places {
  QPoint newText;    // home screen
  QPoint nameField;  // editor: "Item name"
  QPoint addVideo;   // editor toolbar
  QPoint addFile;    // editor app bar: "Add"
  QPoint backdrop;   // editor body, away from the overlay's box
};

QPoint centreIn(QWidget* root, const char* name) {
  auto* widget = root->findChild<QWidget*>(QLatin1String(name));
  if (!widget) return {};
  return widget->mapTo(root, widget->rect().center());
}

Places placesOnScreen() {
  Places places;
  MarrowvaneApp::prepareApplication(*qApp);
  AppFeatureOptions options;
  PlovexHomePage::Services services = appHomeServices(options);
  services.startOnFirstShow = false;
  MarrowvaneApp app(std::move(services));
  app.setAttribute(Qt::WA_DontShowOnScreen);
  app.resize(1280, 720);
  app.show();
  places.newText = centreIn(&app, "newText");

  TextEditorPage editor(TextEditorState::Inputs{}, TextEditorPage::Services{});
  editor.setAttribute(Qt::WA_DontShowOnScreen);
  editor.resize(1280, 720);
  editor.show();
  places.nameField = centreIn(&editor, "nameField");
  places.addVideo = centreIn(&editor, "addVideo");
  places.addFile = centreIn(&editor, "saveAction");
  places.backdrop = QPoint(10, 300);  // the body's left margin, above the message bar
  return places;
}

// Keys and the mouse through XTEST, as a person's hands reach the X server.
class Hands {
 public:
  explicit Hands(Display* display) : display_(display) {}

  void click(QPoint onScreen) {
    XTestFakeMotionEvent(display_, -1, onScreen.x(), onScreen.y(), CurrentTime);
    XFlush(display_);
    RunFor(80ms);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XFlush(display_);
    RunFor(60ms);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
  }

  // Lower-case letters, digits, '.' and Return only: no key here needs a modifier.
  void type(const std::string& text) {
    for (char c : text) {
      const KeySym keysym = c == '.' ? XK_period : c == '\n' ? XK_Return : KeySym(c);
      const KeyCode code = XKeysymToKeycode(display_, keysym);
      XTestFakeKeyEvent(display_, code, True, CurrentTime);
      XFlush(display_);
      RunFor(25ms);
      XTestFakeKeyEvent(display_, code, False, CurrentTime);
      XFlush(display_);
      RunFor(25ms);
    }
  }

 private:
  Display* display_;
};

bool IsMapped(Display* display, Window window) {
  XWindowAttributes attributes{};
  return window && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

QPoint OriginOnScreen(Display* display, Window window) {
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  return {x, y};
}

// Brightness (0 to 255) of one pixel of |window|; -1 when it cannot be read.
int Brightness(Display* display, Window window, QPoint at) {
  XImage* image = XGetImage(display, window, at.x(), at.y(), 1, 1, AllPlanes, ZPixmap);
  if (!image) return -1;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  const int red = int((pixel >> 16) & 0xff), green = int((pixel >> 8) & 0xff), blue = int(pixel & 0xff);
  return (red * 30 + green * 59 + blue * 11) / 100;
}

// The window's pixels, to see that a click changed the screen.
QImage Shot(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return {};
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return {};
  QImage shot(attributes.width, attributes.height, QImage::Format_RGB32);
  for (int y = 0; y < attributes.height; ++y)
    for (int x = 0; x < attributes.width; ++x) shot.setPixel(x, y, QRgb(XGetPixel(image, x, y) | 0xff000000u));
  XDestroyImage(image);
  return shot;
}

double ChangedShare(const QImage& before, const QImage& after) {
  if (before.size() != after.size() || before.isNull()) return 1.0;
  qint64 changed = 0;
  for (int y = 0; y < before.height(); y += 2)
    for (int x = 0; x < before.width(); x += 2) changed += before.pixel(x, y) != after.pixel(x, y);
  return double(changed) / double((before.width() / 2) * (before.height() / 2));
}

struct StoredFile {
  QString name;
  QString blocksJson;
};

std::vector<StoredFile> StoredFiles(const QString& databasePath) {
  std::vector<StoredFile> files;
  SQLite::Database db(databasePath.toStdString(), SQLite::OPEN_READONLY);
  SQLite::Statement rows(db, "SELECT name, blocks_json FROM saved_texts ORDER BY id");
  while (rows.executeStep())
    files.push_back({QString::fromStdString(rows.getColumn(0).getString()),
                     QString::fromStdString(rows.getColumn(1).getString())});
  return files;
}

class ProgramClose : public ::testing::Test {
 protected:
  void SetUp() override {
    x11_ = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11_) GTEST_SKIP() << "needs X11 (the test command runs this binary under Xvfb)";
    ASSERT_TRUE(home_.isValid());
    documents_ = home_.filePath("Documents");
    ASSERT_TRUE(QDir().mkpath(documents_));
    // A user who has started the program before: no welcome, no built-in Libraries.
    {
      PlovexDatabase::Options options;
      options.path = documents_ + "/quon.db";
      PlovexDatabase store(std::move(options));
      for (const auto& [key, value] :
           {std::pair{app_settings::kUserName, QStringLiteral("Ada")},
            std::pair{app_settings::kEmail, QStringLiteral("ada@example.com")},
            std::pair{app_settings::kBundledDocumentationSeeded, QStringLiteral("true")},
            std::pair{app_settings::kBundledSampleLibrarySeeded, QStringLiteral("true")},
            std::pair{app_settings::kBundled500RecipesSeeded, QStringLiteral("true")}})
        test::Await(store.setSetting(QString(key), value));
    }
    filesBefore_ = StoredFiles(documents_ + "/quon.db").size();
  }

  void TearDown() override {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished();
    }
  }

  // A video the editor takes by its extension; sparse, so it is made at once.
  QString makeVideo(const QString& name, qint64 bytes) {
    const QString path = home_.filePath(name);
    QFile video(path);
    EXPECT_TRUE(video.open(QIODevice::WriteOnly));
    video.write("\0\0\0\x18" "ftypmp42", 12);
    EXPECT_TRUE(video.resize(bytes));
    return path;
  }

  Window startProgram() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home_.path());
    environment.remove("XDG_DOCUMENTS_DIR");
    program_.setProcessEnvironment(environment);
    program_.start(QString(PROGRAM_FOLDER) + "/Marrowvane", {});
    EXPECT_TRUE(program_.waitForStarted());
    Display* display = x11_->display();
    Window window = 0;
    EXPECT_TRUE(RunUntil([&] {
      window = test::FindWindowNamed(display, DefaultRootWindow(display), "Marrowvane");
      return IsMapped(display, window);
    }, 20s));
    return window;
  }

  QNativeInterface::QX11Application* x11_ = nullptr;
  QTemporaryDir home_;
  QString documents_;
  size_t filesBefore_ = 0;
  QProcess program_;
};

TEST_F(ProgramClose, DuringTheSaveOfALargeVideoEndsWithCodeZeroAndLeavesNoHalfMadeFile) {
  const Places places = placesOnScreen();
  ASSERT_FALSE(places.newText.isNull());
  ASSERT_FALSE(places.nameField.isNull());
  ASSERT_FALSE(places.addVideo.isNull());
  ASSERT_FALSE(places.addFile.isNull());
  constexpr qint64 kVideoBytes = qint64(1) << 30;
  const QString video = makeVideo("holiday.mp4", kVideoBytes);

  Display* display = x11_->display();
  const Window window = startProgram();
  ASSERT_NE(window, Window(0));
  Hands hands(display);
  // A window manager gives the window the keyboard when it comes up.
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XFlush(display);
  RunFor(800ms);
  const QPoint origin = OriginOnScreen(display, window);

  // New Text: the editor replaces the home screen; a click into the name, the name.
  QImage before = Shot(display, window);
  hands.click(origin + places.newText);
  ASSERT_TRUE(RunUntil([&] { return ChangedShare(before, Shot(display, window)) > 0.05; }))
      << "New Text opened no editor";
  RunFor(300ms);
  hands.click(origin + places.nameField);
  RunFor(100ms);
  hands.type("holiday");

  // Add Video, through the real file dialog, which opens in the home folder.
  hands.click(origin + places.addVideo);
  Window dialog = 0;
  ASSERT_TRUE(RunUntil([&] {
    dialog = test::FindWindowNamed(display, DefaultRootWindow(display), "Add Video");
    return IsMapped(display, dialog);
  })) << "no file dialog";
  RunFor(300ms);
  hands.type("holiday.mp4\n");
  ASSERT_TRUE(RunUntil([&] { return !IsMapped(display, dialog); })) << "the dialog took no file";
  RunFor(300ms);

  // Add, then close as soon as the save's overlay dims the page: the copy is running.
  const int light = Brightness(display, window, places.backdrop);
  ASSERT_GT(light, 128);
  hands.click(origin + places.addFile);
  QElapsedTimer sinceAdd;
  sinceAdd.start();
  ASSERT_TRUE(RunUntil([&] { return Brightness(display, window, places.backdrop) < light * 3 / 5; }, 5s))
      << "the save showed no working overlay (no name, or no video?)";
  ASSERT_LT(sinceAdd.elapsed(), 500);
  test::SendWindowManagerClose(display, window);

  ASSERT_TRUE(program_.waitForFinished(30000)) << "the program did not end after the close";
  EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit) << "crashed: " << program_.readAllStandardError().toStdString();
  EXPECT_EQ(program_.exitCode(), 0) << program_.readAllStandardError().toStdString();

  // Either nothing was stored, or the whole File with its whole copy.
  const std::vector<StoredFile> files = StoredFiles(documents_ + "/quon.db");
  const QStringList copies = QDir(documents_ + "/quon_videos").entryList(QDir::Files | QDir::Hidden);
  RecordProperty("outcome", files.size() == filesBefore_ ? "nothing stored" : "the File stored complete");
  if (files.size() == filesBefore_) {
    EXPECT_TRUE(copies.isEmpty()) << "a copy without its File: " << copies.join(' ').toStdString();
  } else {
    ASSERT_EQ(files.size(), filesBefore_ + 1);
    EXPECT_EQ(files.back().name, "holiday");
    ASSERT_EQ(copies.size(), 1) << copies.join(' ').toStdString();
    const QString copy = documents_ + "/quon_videos/" + copies.first();
    EXPECT_TRUE(files.back().blocksJson.contains(copy)) << files.back().blocksJson.toStdString();
    EXPECT_EQ(QFileInfo(copy).size(), kVideoBytes);
  }
  EXPECT_TRUE(QFileInfo(video).isFile()) << "the chosen video stays where it was";
}

}  // namespace
