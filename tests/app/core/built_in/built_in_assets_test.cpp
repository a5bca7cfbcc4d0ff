// The three built-in Library files as the build made them: the portable format's rules,
// the installers' rules, and our own rules for what they hold.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/core/built_in/built_in_library_rules.h"
#include "app/exchange/portable/quon_transfer.h"

using namespace marrowvane;
using Json = nlohmann::ordered_json;

namespace {

const QRegularExpression kFileId("^quon_[0-9]+_[0-9a-f]{16}$");
const QRegularExpression kLibraryId("^quonlib_[0-9]+_[0-9a-f]{16}$");
const QRegularExpression kUtc("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]+Z$");

std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

using Keys = std::vector<std::string>;
const Keys kTopKeys{"format",       "version", "createdUtc",    "libraryName",   "quonLibraryId",
                    "transferType", "label",   "sourceFolder1", "sourceFolder2", "items"};
const Keys kItemKeys{"quon_file_id", "name", "folder", "folder2", "isLocked", "fileType", "createdAt", "updatedAt", "blocks"};

QString text(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

struct Asset {
  const char* file;
  const BuiltInLibrary& library;
  const char* name;
  const char* label;  // of the test
};

const Asset kDocumentation{"Documentation.quon", BuiltInLibrary::documentation(), "Documentation", "Documentation"};
const Asset kSampleLibrary{"A_Sample_Library.quon", BuiltInLibrary::sampleLibrary(), "A Sample Library", "SampleLibrary"};
const Asset kCookbook{"500_plus_Recipes.quon", BuiltInLibrary::cookbook(), "500+ Recipes", "Cookbook"};

std::string AssetLabel(const ::testing::TestParamInfo<Asset>& info) { return info.param.label; }

class BuiltInAssetTest : public ::testing::TestWithParam<Asset> {
 public:
  void SetUp() override {
    QFile file(QStringLiteral(QUON_ASSETS_DIR "/") + QLatin1String(GetParam().file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the build makes " << GetParam().file;
    bytes_ = file.readAll();
    root_ = Json::parse(bytes_.toStdString());
  }

  // Every item as the installer makes it, into a Documents folder of the test's own.
  BuiltInLibraryContents install() {
    EXPECT_TRUE(documents_.isValid());
    BuiltInLibraryReading reading;
    reading.documentsFolder = documents_.path();
    return readBuiltInLibrary(GetParam().library, QuonSource::bytes(bytes_), reading);
  }

  QByteArray bytes_;
  Json root_;
  QTemporaryDir documents_;
};

TEST_P(BuiltInAssetTest, IsACompactPortableLibraryInTheFormatsKeyOrder) {
  // UTF-8, compact, keys in order: the parsed document written out again gives the file.
  QStringDecoder utf8(QStringDecoder::Utf8);
  (void)QString(utf8(bytes_));
  EXPECT_FALSE(utf8.hasError());
  EXPECT_EQ(root_.dump(), bytes_.toStdString());

  ASSERT_TRUE(root_.is_object());
  EXPECT_EQ(keysOf(root_), kTopKeys);
  EXPECT_EQ(root_["format"], "QUON_TRANSFER");
  EXPECT_EQ(root_["version"], 1);
  EXPECT_TRUE(kUtc.match(text(root_["createdUtc"])).hasMatch());
  EXPECT_EQ(root_["libraryName"], GetParam().name);
  EXPECT_EQ(root_["label"], GetParam().name);
  EXPECT_TRUE(kLibraryId.match(text(root_["quonLibraryId"])).hasMatch());
  EXPECT_EQ(root_["transferType"], "library");
  EXPECT_EQ(root_["sourceFolder1"], "");
  EXPECT_EQ(root_["sourceFolder2"], "");
  ASSERT_TRUE(root_["items"].is_array());
  ASSERT_FALSE(root_["items"].empty());

  QSet<QString> ids, names;
  for (const Json& item : root_["items"]) {
    ASSERT_TRUE(item.is_object());
    EXPECT_EQ(keysOf(item), kItemKeys);
    const QString id = text(item["quon_file_id"]);
    EXPECT_TRUE(kFileId.match(id).hasMatch()) << id.toStdString();
    EXPECT_FALSE(ids.contains(id)) << "two items share " << id.toStdString();
    ids.insert(id);
    const QString name = text(item["name"]);
    EXPECT_FALSE(name.trimmed().isEmpty());
    const QString where = text(item["folder"]).toLower() + u'\n' + text(item["folder2"]).toLower() + u'\n' + name.toLower();
    EXPECT_FALSE(names.contains(where)) << "two Files named " << name.toStdString() << " in one folder";
    names.insert(where);
    EXPECT_TRUE(item["isLocked"].is_boolean());
    EXPECT_TRUE(item["fileType"] == "normal" || item["fileType"] == "list");
    EXPECT_TRUE(item["createdAt"].is_number_integer());
    EXPECT_TRUE(item["updatedAt"].is_number_integer());
    ASSERT_TRUE(item["blocks"].is_array());
    EXPECT_FALSE(item["blocks"].empty()) << name.toStdString();

    for (const Json& block : item["blocks"]) {
      const std::string type = block.value("type", "");
      if (type == "text") {
        EXPECT_EQ(keysOf(block), Keys({"type", "text"}));
        EXPECT_FALSE(text(block["text"]).trimmed().isEmpty()) << name.toStdString();
      } else if (type == "image") {
        EXPECT_EQ(keysOf(block), Keys({"type", "name", "data"}));
        const QByteArray data = decodeTransferBase64(block["data"].get<std::string>());
        EXPECT_FALSE(QImage::fromData(data).isNull()) << "a picture in " << name.toStdString();
      } else if (type == "pdf") {
        EXPECT_EQ(keysOf(block), Keys({"type", "name", "title", "display", "data"}));
        EXPECT_TRUE(block["display"] == "open" || block["display"] == "inline");
        EXPECT_FALSE(text(block["title"]).isEmpty());
        EXPECT_TRUE(decodeTransferBase64(block["data"].get<std::string>()).startsWith("%PDF-"));
      } else {
        ADD_FAILURE() << "a block of kind \"" << type << "\" in " << name.toStdString();
      }
    }
  }
}

TEST_P(BuiltInAssetTest, InstallsEveryItemByItsInstallersRules) {
  const BuiltInLibraryContents contents = install();
  EXPECT_EQ(contents.name, GetParam().name);
  EXPECT_EQ(contents.files.size(), qsizetype(root_["items"].size()));
  for (const SavedText& file : contents.files) {
    EXPECT_FALSE(file.content().trimmed().isEmpty() && file.imagePath().isEmpty() && file.blocks().size() < 2)
        << file.name().toStdString() << " shows nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(Assets, BuiltInAssetTest,
                         ::testing::Values(kDocumentation, kSampleLibrary, kCookbook), AssetLabel);

using CookbookAssetTest = BuiltInAssetTest;

TEST_P(CookbookAssetTest, HoldsAtLeast500DifferentTextOnlyRecipes) {
  const BuiltInLibraryContents contents = install();  // throws on any block that is not text
  EXPECT_GE(contents.files.size(), 500);
  QSet<QString> titles;
  for (const SavedText& recipe : contents.files) {
    const std::string name = recipe.name().toStdString();
    EXPECT_FALSE(titles.contains(recipe.name().toLower())) << "two recipes named " << name;
    titles.insert(recipe.name().toLower());
    EXPECT_FALSE(recipe.folder().isEmpty()) << name;
    EXPECT_FALSE(recipe.folder2().isEmpty()) << name;
    ASSERT_EQ(recipe.blocks().size(), 1) << name;
    const QString& body = recipe.content();
    for (const char* part : {"Servings: ", "Time: ", "\nIngredients:\n- ", "\nSteps:\n1. "})
      EXPECT_TRUE(body.contains(QLatin1String(part))) << name << " lacks " << part;
    EXPECT_TRUE(recipe.imagePath().isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(Assets, CookbookAssetTest,
                         ::testing::Values(kCookbook), AssetLabel);

using SampleAssetTest = BuiltInAssetTest;

TEST_P(SampleAssetTest, ShowsAFileOfEveryKind) {
  const BuiltInLibraryContents contents = install();
  bool checklist = false, locked = false, image = false, inlinePdf = false, openPdf = false, link = false;
  bool folder2 = false, unfiled = false;
  for (const SavedText& file : contents.files) {
    checklist |= file.fileType() == u"list";
    locked |= file.isLocked();
    link |= file.content().contains(QRegularExpression(QStringLiteral("https?://")));
    folder2 |= !file.folder2().isEmpty();
    unfiled |= file.folder().isEmpty();
    for (const QuonContentBlock& block : file.blocks()) {
      image |= block.type() == u"image";
      inlinePdf |= block.type() == u"pdf" && block.pdfDisplay() == u"inline";
      openPdf |= block.type() == u"pdf" && block.pdfDisplay() == u"open";
    }
  }
  EXPECT_TRUE(checklist);
  EXPECT_TRUE(locked);
  EXPECT_TRUE(image);
  EXPECT_TRUE(inlinePdf);
  EXPECT_TRUE(openPdf);
  EXPECT_TRUE(link);
  EXPECT_TRUE(folder2);
  EXPECT_TRUE(unfiled);
}

INSTANTIATE_TEST_SUITE_P(Assets, SampleAssetTest,
                         ::testing::Values(kSampleLibrary), AssetLabel);

using DocumentationAssetTest = BuiltInAssetTest;

TEST_P(DocumentationAssetTest, ExplainsWithScreenshots) {
  const BuiltInLibraryContents contents = install();
  int screenshots = 0;
  for (const SavedText& file : contents.files)
    for (const QuonContentBlock& block : file.blocks()) screenshots += block.type() == u"image";
  EXPECT_GE(screenshots, 5);
}

INSTANTIATE_TEST_SUITE_P(Assets, DocumentationAssetTest,
                         ::testing::Values(kDocumentation), AssetLabel);

}  // namespace
