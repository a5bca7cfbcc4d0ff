#pragma once

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

#include "app/core/store/app_settings.h"
#include "app/core/store/plovex_database.h"
#include "await.h"
#include "fake_home_context.h"

namespace marrowvane::test {

// A feature's world without the home screen: a store of its own and a fake context.
class FeatureFixture : public ::testing::Test {
 public:
  void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
  void TearDown() override {
    home_.reset();
    store_.reset();
  }

  PlovexDatabase& store() {
    if (!store_) {
      PlovexDatabase::Options options;
      options.path = folder_.filePath("quon.db");
      options.nowMillis = [this] { return ++nowMillis_; };
      store_ = std::make_unique<PlovexDatabase>(std::move(options));
    }
    return *store_;
  }
  FakeHomeContext& home() {
    if (!home_) home_ = std::make_unique<FakeHomeContext>(store());
    return *home_;
  }
  // Reads every File into the context's state, as the screen has them.
  void load() { Await(home().loadSavedTexts()); }

  void set(QLatin1String key, const QString& value) { Await(store().setSetting(QString(key), value)); }
  std::optional<QString> setting(QLatin1String key) { return Await(store().getSetting(QString(key))); }
  SavedText add(SavedText::Fields fields) { return Await(store().addSavedText(SavedText(std::move(fields)))); }
  SavedText add(const QString& name, qint64 library = 1) {
    return add(SavedText::Fields{.libraryId = library, .name = name, .content = name + " text"});
  }
  // The stored File with |id|; none when it is gone.
  std::optional<SavedText> stored(qint64 id) {
    for (const SavedText& file : Await(store().getSavedTexts()))
      if (file.id() == id) return file;
    return std::nullopt;
  }
  QStringList messages() const {
    QStringList all;
    for (const QString& message : home_->messages) all.append(message);
    return all;
  }

  QTemporaryDir folder_;
  qint64 nowMillis_ = 1'000;
  std::unique_ptr<PlovexDatabase> store_;
  std::unique_ptr<FakeHomeContext> home_;
};

}  // namespace marrowvane::test
