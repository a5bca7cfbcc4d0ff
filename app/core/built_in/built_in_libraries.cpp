#include "app/core/built_in/built_in_libraries.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <SQLiteCpp/SQLiteCpp.h>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "app/core/store/plovex_database.h"
#include "app/core/store/start_action.h"
#include "app/core/store/background.h"
#include "app/exchange/portable/import_media_folders.h"

namespace marrowvane {

namespace {

QByteArray readAsset(const QString& bundleFolder, const QString& assetPath) {
  QFile file(QDir(bundleFolder).filePath(assetPath));
  if (!file.open(QIODevice::ReadOnly))
    throw BuiltInLibraryError(
        QStringLiteral("The file \"%1\" could not be read: %2").arg(assetPath, file.errorString()).toStdString());
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw BuiltInLibraryError(
        QStringLiteral("The file \"%1\" could not be read: %2").arg(assetPath, file.errorString()).toStdString());
  return bytes;
}

}  // namespace

BuiltInLibraries::BuiltInLibraries(Options options) : options_(std::move(options)) {}

QCoro::Task<bool> BuiltInLibraries::installDocumentationIfNeeded() { return install(BuiltInLibrary::documentation()); }

QCoro::Task<bool> BuiltInLibraries::installSampleLibraryIfNeeded() { return install(BuiltInLibrary::sampleLibrary()); }

QCoro::Task<bool> BuiltInLibraries::installCookbookIfNeeded() { return install(BuiltInLibrary::cookbook()); }

QCoro::Task<bool> BuiltInLibraries::install(const BuiltInLibrary& library) {
  QPointer<HomeContext> home(this->home());
  if (!home) co_return false;
  // This object goes with the screen: nothing of it is touched after a wait.
  PlovexDatabase& store = home->store();
  const Options options = options_;

  // 1. and 2. Done before, or the user has a Library of that name.
  const std::optional<QString> guard = co_await store.getSetting(library.guardKey);
  if (!home) co_return false;
  if (guard && *guard == u"true") co_return false;
  const QList<Library> libraries = co_await store.getLibraries();
  if (!home) co_return false;
  for (const Library& existing : libraries) {
    if (!library.counts(existing)) continue;
    co_await store.setSetting(library.guardKey, QStringLiteral("true"));
    co_return false;
  }

  std::optional<QString> failure;
  try {
    // The asset, its checks and its Files with their media, off the GUI thread.
    BuiltInLibraryReading reading{options.documentsFolder, options.nowMicros};
    auto read = [&library, bundle = options.bundleFolder, reading] {
      return std::make_shared<BuiltInLibraryContents>(
          readBuiltInLibrary(library, QuonSource::bytes(readAsset(bundle, library.assetPath)), reading));
    };
    const std::shared_ptr<BuiltInLibraryContents> contents = co_await runInBackground(std::move(read));

    // Whether the rows that name the media exist is the store's answer alone: once the
    // transaction committed they stay, also when the screen went meanwhile.
    std::exception_ptr refused;
    bool inserted = false;
    if (home) {
      try {
        auto insert = [&library, contents, now = QDateTime::currentMSecsSinceEpoch()](SQLite::Database& db) {
          return insertBuiltInLibrary(db, library, *contents, now);
        };
        co_await store.run(std::move(insert));
        inserted = true;
      } catch (...) {
        refused = std::current_exception();
      }
    }
    if (!inserted) {
      // Nothing refers to the media: they go too.
      auto remove = [media = contents->media] {
        if (media) media->removeWritten();
      };
      co_await runInBackground(std::move(remove));
      if (refused) std::rethrow_exception(refused);
      co_return false;
    }
    if (!home) co_return true;
  } catch (...) {
    failure = currentErrorText();
  }
  if (!failure) co_return true;
  qDebug().noquote() << library.debugPrefix + *failure;
  if (home) home->showMessage(library.messagePrefix + *failure);
  co_return false;
}

}  // namespace marrowvane
