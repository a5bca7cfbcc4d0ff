/*
 * Tests the installers of the three built-in Libraries against small JSON documents that each test
 * writes into a temporary bundle folder. Each installer reads its asset and creates a Library with
 * its files. It copies image and PDF bytes into sub-folders of quon_images and quon_pdfs named
 * after the injected clock, and sets a settings guard. A failure leaves no Library, no media and
 * no guard, and adds one message to the home screen each time it is tried. The store and
 * installers are coroutine tasks, so every call goes through Await, which runs the event loop
 * until the task ends.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QMetaObject>
#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <string>

#include "app/core/built_in/built_in_libraries.h"
#include "tests/app/core/feature_fixture.h"
#include "tests/app/core/store_fixture.h"

using namespace marrowvane;
using namespace marrowvane::test;
namespace settings = marrowvane::app_settings;
using Json = nlohmann::ordered_json;

namespace {

// A fixed reading of nowMicros, so the media folder names are known in advance: QString::number
// gives bundled_docs_1765000000123456.
constexpr qint64 kClock = 1'765'000'000'123'456;

// Stands in for picture and PDF bytes: the installer copies them, never decodes them.
const QByteArray kPng("\x89PNG\r\n\x1a\nnot really a picture", 28);
// Begins with the "%PDF-" marker and is never parsed.
const QByteArray kPdf("%PDF-1.4\n%%EOF\n");

// Qt's standard Base64 alphabet with padding.
std::string base64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

Json textBlock(const char* text) { return {{"type", "text"}, {"text", text}}; }

// A minimal transfer document in the format's key order. name fills both libraryName and label,
// and the fixed quonLibraryId is one the Documentation test expects to be kept.
Json library(Json items, const char* name = "Documentation") {
  return {{"format", "QUON_TRANSFER"}, {"version", 1},           {"createdUtc", "2026-12-16T00:00:00.000Z"},
          {"libraryName", name},       {"quonLibraryId", "quonlib_1_00000000000000aa"},
          {"transferType", "library"}, {"label", name},          {"sourceFolder1", ""},
          {"sourceFolder2", ""},       {"items", std::move(items)}};
}

// Every item carries the same quon_file_id: the cookbook keeps it and the other installers replace
// it. The small createdAt and updatedAt let a test see that insertion time wins over them.
Json item(const char* name, Json blocks) {
  return {{"quon_file_id", "quon_1_00000000000000bb"},
          {"name", name},
          {"folder", "Basics"},
          {"folder2", "First Steps"},
          {"isLocked", false},
          {"fileType", "normal"},
          {"createdAt", 5},
          {"updatedAt", 7},
          {"blocks", std::move(blocks)}};
}

class BuiltInLibrariesTest : public FeatureFixture {
 public:
  // The bundle folder is "bundle", so assets live under bundle/assets. nowMicros reads clock_ on
  // every call, so a test can move the clock between two installs.
  void SetUp() override {
    FeatureFixture::SetUp();
    BuiltInLibraries::Options options;
    options.bundleFolder = folder_.filePath("bundle");
    options.documentsFolder = documents();
    options.nowMicros = [this] { return clock_; };
    feature_ = std::make_unique<BuiltInLibraries>(std::move(options));
    // Attaches the feature to the fixture's home, whose messages list the tests read for failure
    // notices.
    feature_->attach(&home());
    // The store makes "My Library" on its first open, as a first start does.
    libraries();
  }
  void TearDown() override {
    // Destroys the feature before FeatureFixture::TearDown runs, the reverse of the order SetUp
    // built them in.
    feature_.reset();
    FeatureFixture::TearDown();
  }

  QString documents() const { return folder_.filePath("documents"); }
  // Truncate makes a second putAsset for the same name replace the file rather than append to it.
  void putAsset(const char* name, const QByteArray& bytes) {
    QDir().mkpath(folder_.filePath("bundle/assets"));
    QFile file(folder_.filePath("bundle/assets/") + QLatin1String(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  // The compact dump of the document, written as the asset file.
  void putAsset(const char* name, const Json& document) { putAsset(name, QByteArray::fromStdString(document.dump())); }

  // Each returns the installer's bool: true only when a Library was installed by this call.
  bool documentation() { return Await(feature_->installDocumentationIfNeeded()); }
  bool sample() { return Await(feature_->installSampleLibraryIfNeeded()); }
  bool cookbook() { return Await(feature_->installCookbookIfNeeded()); }

  QList<Library> libraries() { return Await(store().getLibraries()); }
  QStringList libraryNames() {
    QStringList names;
    for (const Library& library : libraries()) names.append(library.name());
    return names;
  }
  // The first Library whose name matches exactly, case included; nullopt when there is none.
  std::optional<Library> libraryNamed(const QString& name) {
    for (const Library& library : libraries())
      if (library.name() == name) return library;
    return std::nullopt;
  }
  // Filters every saved text in the store by Library id, since the store is only asked for all of
  // them.
  QList<SavedText> filesOf(qint64 libraryId) {
    QList<SavedText> files;
    for (const SavedText& file : Await(store().getSavedTexts()))
      if (file.libraryId() == libraryId) files.append(file);
    return files;
  }
  // Every file and folder under the Documents folder's media folders.
  QStringList mediaOnDisk() {
    QStringList found;
    // Walks recursively and lists directories as well as files, so an empty media folder shows up
    // too. The paths are made relative and sorted, so comparisons do not depend on walk order.
    QDirIterator it(documents(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) found.append(QDir(documents()).relativeFilePath(it.next()));
    found.sort();
    return found;
  }

  qint64 clock_ = kClock;
  std::unique_ptr<BuiltInLibraries> feature_;
};

// One document holding every kind of block, plus a non-object item and an item that has no block
// left once its video is skipped.
TEST_F(BuiltInLibrariesTest, DocumentationInstallsTextImagesAndPdfsAndSkipsAudioAndVideo) {
  Json first = item("Getting Started", Json::array({
                                           textBlock("Hello"),
                                           {{"type", "image"}, {"name", "home.PNG"}, {"data", base64(kPng)}},
                                           {{"type", "pdf"}, {"name", "guide.pdf"}, {"title", "Guide"},
                                            {"display", "inline"}, {"data", base64(kPdf)}},
                                           {{"type", "audio"}, {"name", "a.mp3"}, {"data", base64("abc")}},
                                           textBlock("World"),
                                       }));
  // Both flags are copied onto the installed File.
  first["isLocked"] = true;
  first["fileType"] = "list";
  // With its name erased and its only block a video, this item ends with no block at all.
  Json second = item("ignored", Json::array({{{"type", "video"}, {"name", "v.mp4"}, {"data", base64("xyz")}}}));
  second.erase("name");
  // The item 42 is dropped because it is not an object. The padded Library name is trimmed, so
  // libraryNamed("Documentation") finds it.
  putAsset("Documentation.quon", library(Json::array({first, 42, second}), "  Documentation  "));

  EXPECT_TRUE(documentation());

  EXPECT_EQ(setting(settings::kBundledDocumentationSeeded), QString("true"));
  EXPECT_TRUE(home().messages.empty());
  const std::optional<Library> installed = libraryNamed("Documentation");
  ASSERT_TRUE(installed);
  // The Library keeps the document's quonLibraryId, unlike the Files' ids.
  EXPECT_EQ(installed->quonLibraryId(), "quonlib_1_00000000000000aa");
  const QList<SavedText> files = filesOf(installed->id());
  ASSERT_EQ(files.size(), 2);
  // The store gives no order, so the two Files are told apart by name.
  const SavedText& file = files[1].name() == "Getting Started" ? files[1] : files[0];
  const SavedText& empty = files[1].name() == "Getting Started" ? files[0] : files[1];

  // Media names are item index then block index in the document: the image is block 1 of item 0,
  // giving image_0_1. The extension keeps its case, so "home.PNG" yields ".PNG".
  const QString images = documents() + "/quon_images/bundled_docs_" + QString::number(kClock);
  const QString pdfs = documents() + "/quon_pdfs/bundled_docs_" + QString::number(kClock);
  // Skipping the audio block does not renumber the others: the PDF stays document_0_2.
  ASSERT_EQ(file.blocks().size(), 4);  // the audio block is left out
  EXPECT_EQ(file.blocks()[0].text(), "Hello");
  EXPECT_EQ(file.blocks()[1].imagePath(), images + "/image_0_1.PNG");
  EXPECT_EQ(file.blocks()[2].pdfPath(), pdfs + "/document_0_2.pdf");
  EXPECT_EQ(file.blocks()[2].pdfTitle(), "Guide");
  EXPECT_EQ(file.blocks()[2].pdfDisplay(), "inline");
  EXPECT_EQ(file.blocks()[3].text(), "World");
  // Content joins only the text blocks, with one blank line between them.
  EXPECT_EQ(file.content(), "Hello\n\nWorld");
  // The File's imagePath is the path of its image block.
  EXPECT_EQ(file.imagePath(), images + "/image_0_1.PNG");
  EXPECT_EQ(file.folder(), "Basics");
  EXPECT_EQ(file.folder2(), "First Steps");
  EXPECT_TRUE(file.isLocked());
  EXPECT_EQ(file.fileType(), "list");
  // Always a new id, and the moment of insertion rather than the document's times.
  EXPECT_NE(file.quonFileId(), "quon_1_00000000000000bb");
  EXPECT_TRUE(kFileIdShape.match(file.quonFileId()).hasMatch()) << file.quonFileId().toStdString();
  EXPECT_GT(file.createdAt(), 7);

  // A File left with no block gets one empty text block and the Library's name.
  EXPECT_EQ(empty.name(), "Documentation");
  ASSERT_EQ(empty.blocks().size(), 1);
  EXPECT_EQ(empty.blocks()[0].type(), "text");
  EXPECT_EQ(empty.blocks()[0].text(), "");

  // The media as sent, and only the image and PDF sub-folders of this clock reading.
  QFile image(file.imagePath());
  ASSERT_TRUE(image.open(QIODevice::ReadOnly));
  EXPECT_EQ(image.readAll(), kPng);
  // Exactly two media sub-folders with one file each; nothing is written for the audio or video
  // data.
  EXPECT_EQ(mediaOnDisk(), QStringList({"quon_images", "quon_images/bundled_docs_" + QString::number(kClock),
                                        "quon_images/bundled_docs_" + QString::number(kClock) + "/image_0_1.PNG",
                                        "quon_pdfs", "quon_pdfs/bundled_docs_" + QString::number(kClock),
                                        "quon_pdfs/bundled_docs_" + QString::number(kClock) + "/document_0_2.pdf"}));

  // Done once: the next start leaves it alone, also after the asset went.
  QFile::remove(folder_.filePath("bundle/assets/Documentation.quon"));
  // The guard now holds "true", so the installer returns false without reading the asset and shows
  // no message.
  EXPECT_FALSE(documentation());
  EXPECT_TRUE(home().messages.empty());
}

TEST_F(BuiltInLibrariesTest, SampleLibraryTakesItsDefaultNameAndItsOwnSubFolders) {
  Json document = library(Json::array({item("Picture", Json::array({{{"type", "image"}, {"data", base64(kPng)}}}))}));
  // A name of only spaces falls back to "A Sample Library".
  document["libraryName"] = "   ";
  putAsset("A_Sample_Library.quon", document);

  EXPECT_TRUE(sample());

  EXPECT_EQ(setting(settings::kBundledSampleLibrarySeeded), QString("true"));
  const std::optional<Library> installed = libraryNamed("A Sample Library");
  ASSERT_TRUE(installed);
  const QList<SavedText> files = filesOf(installed->id());
  ASSERT_EQ(files.size(), 1);
  // No "name" in the block: the extension of "image.jpg".
  EXPECT_EQ(files[0].imagePath(),
            documents() + "/quon_images/bundled_sample_" + QString::number(kClock) + "/image_0_0.jpg");
  // The PDF sub-folder is created even though the document has no PDF.
  EXPECT_TRUE(QFileInfo(documents() + "/quon_pdfs/bundled_sample_" + QString::number(kClock)).isDir());
}

// Takes the screen away while the install transaction commits: the notice of its
// going is queued on the GUI thread before the store's answer is.
int closeScreenAtCommit(void* test);

// The store committed the Library, so its media stay, even though the screen went
// while the transaction ran.
TEST_F(BuiltInLibrariesTest, AScreenGoneDuringTheInstallKeepsTheMediaOfTheCommittedRows) {
  // The commit hook goes onto the store's own connection via store().run, so it fires on the
  // install's commit, on the thread that commits.
  putAsset("A_Sample_Library.quon",
           library(Json::array({item("Picture", Json::array({{{"type", "image"}, {"data", base64(kPng)}}}))}),
                   "A Sample Library"));
  Await(store().run([this](SQLite::Database& db) { sqlite3_commit_hook(db.getHandle(), closeScreenAtCommit, this); }));
  // Its result is not checked: the test is about what stays on disk and in the store after the
  // screen has gone.
  Await(feature_->installSampleLibraryIfNeeded());
  // Removes the hook so later store calls in this test commit without touching home_.
  Await(store().run([](SQLite::Database& db) { sqlite3_commit_hook(db.getHandle(), nullptr, nullptr); }));
  // Confirms the queued reset ran before the installer's continuation, so the screen really was
  // gone when the install ended.
  ASSERT_FALSE(home_) << "the screen was to go during the install";

  EXPECT_EQ(setting(settings::kBundledSampleLibrarySeeded), QString("true"));
  const std::optional<Library> installed = libraryNamed("A Sample Library");
  ASSERT_TRUE(installed);
  const QList<SavedText> files = filesOf(installed->id());
  ASSERT_EQ(files.size(), 1);
  QFile image(files[0].imagePath());
  ASSERT_TRUE(image.open(QIODevice::ReadOnly)) << files[0].imagePath().toStdString();
  EXPECT_EQ(image.readAll(), kPng);
}

// Runs inside SQLite on the committing thread. It only posts the reset to qApp's thread and never
// touches home_ directly.
int closeScreenAtCommit(void* test) {
  auto* fixture = static_cast<BuiltInLibrariesTest*>(test);
  QMetaObject::invokeMethod(qApp, [fixture] { fixture->home_.reset(); }, Qt::QueuedConnection);
  // SQLite turns a non-zero return from a commit hook into a rollback.
  return 0;  // the commit goes on
}

TEST_F(BuiltInLibrariesTest, CookbookKeepsItsRecipeIdsAndItsFixedNameAndWritesNoMedia) {
  // An item whose name is erased and whose id is empty.
  Json unnamed = item("x", Json::array({textBlock("Mix."), textBlock("Bake.")}));
  unnamed.erase("name");
  unnamed["quon_file_id"] = "";
  // The string item is skipped. "Someone's Recipes" is ignored, because the cookbook always takes
  // the name "500+ Recipes".
  Json document = library(Json::array({item("Tomato Soup", Json::array({textBlock("Simmer.")})), unnamed, "skipped"}),
                          "Someone's Recipes");
  putAsset("500_plus_Recipes.quon", document);

  EXPECT_TRUE(cookbook());

  EXPECT_EQ(setting(settings::kBundled500RecipesSeeded), QString("true"));
  const std::optional<Library> installed = libraryNamed("500+ Recipes");
  ASSERT_TRUE(installed);
  EXPECT_FALSE(libraryNamed("Someone's Recipes"));
  QList<SavedText> files = filesOf(installed->id());
  ASSERT_EQ(files.size(), 2);
  // Sorts names descending, so "Tomato Soup" comes before "Recipe".
  std::sort(files.begin(), files.end(), [](const SavedText& a, const SavedText& b) { return a.name() > b.name(); });
  EXPECT_EQ(files[0].name(), "Tomato Soup");
  // The cookbook keeps the document's id, while the empty id at index 1 is replaced by a new one
  // of the usual shape.
  EXPECT_EQ(files[0].quonFileId(), "quon_1_00000000000000bb");
  // A missing name becomes "Recipe", not the Library's name as in the Documentation.
  EXPECT_EQ(files[1].name(), "Recipe");
  EXPECT_TRUE(kFileIdShape.match(files[1].quonFileId()).hasMatch());
  EXPECT_EQ(files[1].content(), "Mix.\n\nBake.");
  EXPECT_TRUE(files[1].imagePath().isEmpty());
  // Not even empty media folders are made, unlike the Sample Library.
  EXPECT_TRUE(mediaOnDisk().isEmpty());
}

TEST_F(BuiltInLibrariesTest, CookbookWhoseItemsHoldNoObjectIsAnEmptyLibrary) {
  // No item is an object. The cookbook still succeeds with an empty Library, while the
  // Documentation fails on the same input (see DocumentationNoObjects).
  putAsset("500_plus_Recipes.quon", library(Json::array({1, "two", nullptr})));
  EXPECT_TRUE(cookbook());
  const std::optional<Library> installed = libraryNamed("500+ Recipes");
  ASSERT_TRUE(installed);
  EXPECT_TRUE(filesOf(installed->id()).isEmpty());
}

// One parameter per broken asset. what becomes the test's name suffix, so it must be a valid
// identifier.
struct BrokenAsset {
  const char* what;
  int installer;              // 0 documentation, 1 sample, 2 cookbook
  std::optional<QByteArray> asset;  // none: missing from the bundle
  // The "..." form is for messages whose end comes from the file system or the JSON parser and so
  // is not fixed.
  QString message;            // the whole message, or its beginning when it ends in "..."
};

QByteArray bytes(const Json& document) { return QByteArray::fromStdString(document.dump()); }

// A null type removes transferType altogether; any other value replaces it.
Json withType(Json document, Json type) {
  if (type.is_null()) document.erase("transferType");
  else document["transferType"] = std::move(type);
  return document;
}

// A valid picture. Placed before a bad PDF, it shows that an install failing later leaves no
// earlier media behind.
const Json kPicture = {{"type", "image"}, {"name", "p.png"}, {"data", base64(kPng)}};

class BrokenAssetTest : public BuiltInLibrariesTest, public ::testing::WithParamInterface<BrokenAsset> {};

// Runs the installer on the broken asset at two successive starts and checks that nothing is left
// behind either time.
TEST_P(BrokenAssetTest, LeavesNoLibraryNoMediaAndNoGuardAndSaysWhyAtEveryStart) {
  const BrokenAsset& broken = GetParam();
  const char* assets[] = {"Documentation.quon", "A_Sample_Library.quon", "500_plus_Recipes.quon"};
  const QLatin1String guards[] = {settings::kBundledDocumentationSeeded, settings::kBundledSampleLibrarySeeded,
                                  settings::kBundled500RecipesSeeded};
  // With asset empty, nothing is written, so the installer finds no file.
  if (broken.asset) putAsset(assets[broken.installer], *broken.asset);
  const auto install = [&] {
    return broken.installer == 0 ? documentation() : broken.installer == 1 ? sample() : cookbook();
  };

  // Two starts: because the guard stays unset, the second start retries and fails again, adding
  // exactly one more message.
  for (int start = 1; start <= 2; ++start) {
    EXPECT_FALSE(install());
    EXPECT_EQ(libraryNames(), QStringList({"My Library"}));
    EXPECT_TRUE(Await(store().getSavedTexts()).isEmpty());
    EXPECT_EQ(setting(guards[broken.installer]), std::nullopt);
    EXPECT_EQ(mediaOnDisk(), QStringList()) << mediaOnDisk().join(", ").toStdString();
    ASSERT_EQ(home().messages.size(), size_t(start));
    const QString& shown = home().messages.back();
    // Compares only the part before the three dots, e.g. "500+ Recipes could not be installed: "
    // for CookbookMissing.
    if (broken.message.endsWith("..."))
      EXPECT_TRUE(shown.startsWith(broken.message.chopped(3))) << shown.toStdString();
    else
      EXPECT_EQ(shown, broken.message);
  }
}

const Json kDocumentationItems = Json::array({item("A", Json::array({textBlock("a")}))});
// The picture decodes fine, but the PDF's data does not; the expected state shows the picture is
// not left on disk.
const Json kBadBase64 = Json::array({item("A", Json::array({kPicture, {{"type", "pdf"}, {"data", "not*base64"}}}))});

// The same kind of fault gives a different message per installer: items that are not an array read
// "contains no files" for the Documentation but "is not a QUON library" for the cookbook.
INSTANTIATE_TEST_SUITE_P(
    Installers, BrokenAssetTest,
    ::testing::Values(
        BrokenAsset{"DocumentationMissing", 0, std::nullopt,
                    "Documentation could not be installed: The file \"assets/Documentation.quon\" could not be read: ..."},
        BrokenAsset{"DocumentationNotJson", 0, QByteArray("{\"format\": \"QUON_TRANSFER\", \"items\": ["),
                    "Documentation could not be installed: The file is not valid JSON..."},
        BrokenAsset{"DocumentationInvalidBase64", 0, bytes(library(kBadBase64)),
                    "Documentation could not be installed: A media block holds invalid Base64 data."},
        BrokenAsset{"DocumentationNotALibrary", 0, bytes(withType(library(kDocumentationItems), "file")),
                    "Documentation could not be installed: Bundled Documentation is not a valid QUON library."},
        BrokenAsset{"DocumentationWithoutTransferType", 0, bytes(withType(library(kDocumentationItems), nullptr)),
                    "Documentation could not be installed: Bundled Documentation is not a valid QUON library."},
        BrokenAsset{"DocumentationRootArray", 0, QByteArray("[]"),
                    "Documentation could not be installed: Bundled Documentation is not a valid QUON library."},
        BrokenAsset{"DocumentationItemsNotArray", 0, bytes(library(Json::object())),
                    "Documentation could not be installed: Bundled Documentation contains no files."},
        BrokenAsset{"DocumentationNoItems", 0, bytes(library(Json::array())),
                    "Documentation could not be installed: Bundled Documentation contains no files."},
        BrokenAsset{"DocumentationNoObjects", 0, bytes(library(Json::array({1, 2}))),
                    "Documentation could not be installed: Bundled Documentation could not be imported."},
        BrokenAsset{"SampleWrongFormat", 1, bytes(Json{{"format", "quon_transfer"}, {"items", kDocumentationItems}}),
                    "A Sample Library could not be installed: Bundled A Sample Library is not a valid QUON library."},
        BrokenAsset{"SampleInvalidBase64", 1, bytes(library(kBadBase64)),
                    "A Sample Library could not be installed: A media block holds invalid Base64 data."},
        BrokenAsset{"CookbookWithAnImage", 2,
                    bytes(library(Json::array({item("Soup", Json::array({textBlock("a")})),
                                               item("Cake", Json::array({textBlock("b"), kPicture}))}))),
                    "500+ Recipes could not be installed: Unexpected non-text cookbook block."},
        BrokenAsset{"CookbookItemsNotArray", 2, bytes(library("recipes")),
                    "500+ Recipes could not be installed: Bundled cookbook is not a QUON library."},
        BrokenAsset{"CookbookNoItems", 2, bytes(library(Json::array())),
                    "500+ Recipes could not be installed: Bundled cookbook has no recipes."},
        BrokenAsset{"CookbookMissing", 2, std::nullopt, "500+ Recipes could not be installed: ..."}),
    [](const ::testing::TestParamInfo<BrokenAsset>& info) { return std::string(info.param.what); });

// Names are compared trimmed and without case, so " Documentation " and "500+ RECIPES" both block
// an install. The guard is set anyway, with no message.
TEST_F(BuiltInLibrariesTest, UserLibraryOfThatNameStopsTheInstallationAndSetsTheGuard) {
  Await(store().addLibrary(" Documentation "));
  Await(store().addLibrary("500+ RECIPES"));
  // The assets are never read: missing, they would fail.

  EXPECT_FALSE(documentation());
  EXPECT_FALSE(cookbook());

  EXPECT_EQ(setting(settings::kBundledDocumentationSeeded), QString("true"));
  EXPECT_EQ(setting(settings::kBundled500RecipesSeeded), QString("true"));
  // My Library plus the two user Libraries; nothing was added.
  EXPECT_EQ(libraries().size(), 3);
  EXPECT_TRUE(home().messages.empty());
  // Renamed later, the Library still does not come back.
  EXPECT_FALSE(documentation());
}

// A guard already "true" ends the install before the missing asset is looked for.
TEST_F(BuiltInLibrariesTest, GuardDoneSkipsEvenAMissingAsset) {
  set(settings::kBundledSampleLibrarySeeded, "true");
  EXPECT_FALSE(sample());
  EXPECT_TRUE(home().messages.empty());
  EXPECT_EQ(libraryNames(), QStringList({"My Library"}));
}

// "my notes" clashes with "My Notes" regardless of case. Unlike a user Library named like the
// built-in one, this clash sets no guard, so every start retries until the name is free.
TEST_F(BuiltInLibrariesTest, LibraryNameTakenByAnotherLibraryFailsAtEveryStartUntilRenamed) {
  const Library other = Await(store().addLibrary("my notes"));
  putAsset("Documentation.quon",
           library(Json::array({item("A", Json::array({kPicture}))}), "My Notes"));

  for (int start = 1; start <= 2; ++start) {
    EXPECT_FALSE(documentation());
    ASSERT_EQ(home().messages.size(), size_t(start));
    EXPECT_TRUE(home().messages.back().startsWith("Documentation could not be installed: "));
    EXPECT_EQ(libraries().size(), 2);
    EXPECT_EQ(setting(settings::kBundledDocumentationSeeded), std::nullopt);
    EXPECT_EQ(mediaOnDisk(), QStringList());
  }

  Await(store().renameLibrary(other.id(), "Old Notes"));
  ++clock_;
  EXPECT_TRUE(documentation());
  EXPECT_TRUE(libraryNamed("My Notes"));
}

TEST_F(BuiltInLibrariesTest, TwoInstallationsNeverShareMediaFolders) {
  putAsset("Documentation.quon", library(Json::array({item("A", Json::array({kPicture}))})));
  EXPECT_TRUE(documentation());
  // The user deletes it, and a restore brings back settings without the guard.
  Await(store().deleteLibrary(libraryNamed("Documentation")->id()));
  // Setting the guard to an empty string does not count as done, so the next call installs again.
  Await(store().setSetting(QString(settings::kBundledDocumentationSeeded), ""));
  // Five seconds in microseconds, so the second install gets a folder of its own name.
  clock_ += 5'000'000;
  EXPECT_TRUE(documentation());

  const QStringList folders = QDir(documents() + "/quon_images").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  // The first install's folder stays after its Library is deleted, and the second does not reuse
  // it.
  EXPECT_EQ(folders, QStringList({"bundled_docs_" + QString::number(kClock),
                                  "bundled_docs_" + QString::number(kClock + 5'000'000)}));
}

}  // namespace
