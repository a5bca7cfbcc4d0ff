// A first start of the home screen in an empty Documents folder, with the assets the
// build made.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "app/core/built_in/built_in_libraries.h"
#include "tests/app/core/home_fixture.h"

using namespace marrowvane;
using namespace marrowvane::test;
namespace settings = marrowvane::app_settings;

namespace {

class BuiltInFirstStartTest : public HomeFixture {
 public:
  void SetUp() override {
    HomeFixture::SetUp();
    changeFeatures_ = [this](HomeFeatures& features) {
      BuiltInLibraries::Options options;
      options.bundleFolder = QFileInfo(QStringLiteral(QUON_ASSETS_DIR)).absolutePath();
      options.documentsFolder = documents();
      features.builtInLibraries = std::make_unique<BuiltInLibraries>(std::move(options));
    };
  }
  QString documents() const { return folder_.filePath("Documents"); }
};

TEST_F(BuiltInFirstStartTest, InstallsTheThreeLibrariesOnceBesideMyLibrary) {
  start();

  QStringList names;
  for (const Library& library : page().state().libraries) names.append(library.name());
  EXPECT_EQ(names, QStringList({"500+ Recipes", "A Sample Library", "Documentation", "My Library"}));
  // The Library on show was chosen before the installations.
  EXPECT_EQ(page().state().currentLibraryId, 1);
  for (QLatin1String guard : {settings::kBundledDocumentationSeeded, settings::kBundledSampleLibrarySeeded,
                              settings::kBundled500RecipesSeeded})
    EXPECT_EQ(setting(guard), QString("true")) << guard.data();
  EXPECT_GE(page().state().savedTexts.size(), 500);

  // The Documentation's screenshots lie in its own sub-folder of the images.
  const QStringList docs = QDir(documents() + "/quon_images")
                               .entryList({"bundled_docs_*"}, QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(docs.size(), 1);
  EXPECT_TRUE(QRegularExpression("^bundled_docs_[0-9]{16}$").match(docs[0]).hasMatch()) << docs[0].toStdString();
  EXPECT_FALSE(QDir(documents() + "/quon_images/" + docs[0]).entryList(QDir::Files).isEmpty());

  // The user deletes one; the next start does not bring it back.
  for (const Library& library : page().state().libraries)
    if (library.name() == "A Sample Library") Await(store().deleteLibrary(library.id()));
  start();
  names.clear();
  for (const Library& library : page().state().libraries) names.append(library.name());
  EXPECT_EQ(names, QStringList({"500+ Recipes", "Documentation", "My Library"}));
}

}  // namespace
