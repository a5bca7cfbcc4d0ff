/*
 * Describes the three built-in Libraries and turns one bundled document into store rows; each
 * BuiltInLibrary is built once as a function-local static, and only its texts and flags differ.
 * readBuiltInLibrary first summarizes the whole document and runs check, so a refused asset writes
 * nothing. It then reads the Files in a second pass while ImportMediaFolders writes their images
 * and PDFs, and removes them again if that pass throws. insertBuiltInLibrary writes the Library,
 * its Files and the guard setting in one transaction, so here the guard is stored only together
 * with the Library.
 */
#include "app/core/built_in/built_in_library_rules.h"

#include <chrono>
#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "app/core/store/app_settings.h"
#include "app/core/store/plovex_database.h"
#include "app/core/store/quon_ids.h"
#include "app/exchange/portable/import_media_folders.h"
#include "app/exchange/portable/quon_transfer.h"

namespace marrowvane {

namespace {

using Json = nlohmann::ordered_json;

BuiltInLibrary makeDocumentation() {
  BuiltInLibrary library;
  library.guardKey = app_settings::kBundledDocumentationSeeded;
  library.existingName = QStringLiteral("documentation");
  library.assetPath = QStringLiteral("assets/Documentation.quon");
  library.defaultName = QStringLiteral("Documentation");
  library.mediaPrefix = QStringLiteral("bundled_docs_");
  library.fileNameDefault = QStringLiteral("Documentation");
  library.notValid = QStringLiteral("Bundled Documentation is not a valid QUON library.");
  library.noFiles = QStringLiteral("Bundled Documentation contains no files.");
  library.notImported = QStringLiteral("Bundled Documentation could not be imported.");
  library.debugPrefix = QStringLiteral("Could not install bundled Documentation: ");
  library.messagePrefix = QStringLiteral("Documentation could not be installed: ");
  return library;
}

BuiltInLibrary makeSampleLibrary() {
  BuiltInLibrary library;
  library.guardKey = app_settings::kBundledSampleLibrarySeeded;
  library.existingName = QStringLiteral("a sample library");
  library.assetPath = QStringLiteral("assets/A_Sample_Library.quon");
  library.defaultName = QStringLiteral("A Sample Library");
  library.mediaPrefix = QStringLiteral("bundled_sample_");
  library.fileNameDefault = QStringLiteral("A Sample Library");
  library.notValid = QStringLiteral("Bundled A Sample Library is not a valid QUON library.");
  library.noFiles = QStringLiteral("Bundled A Sample Library contains no files.");
  library.notImported = QStringLiteral("Bundled A Sample Library could not be imported.");
  library.debugPrefix = QStringLiteral("Could not install bundled A Sample Library: ");
  library.messagePrefix = QStringLiteral("A Sample Library could not be installed: ");
  return library;
}

BuiltInLibrary makeCookbook() {
  BuiltInLibrary library;
  library.guardKey = app_settings::kBundled500RecipesSeeded;
  library.existingName = QStringLiteral("500+ recipes");
  library.assetPath = QStringLiteral("assets/500_plus_Recipes.quon");
  library.defaultName = QStringLiteral("500+ Recipes");
  // With fixedName the document's libraryName is ignored; with textOnly no media prefix is set,
  // and any non-text block refuses the document.
  library.fixedName = true;
  library.textOnly = true;
  library.fileNameDefault = QStringLiteral("Recipe");
  // There is no notImported text, so check does not refuse a cookbook whose items hold no objects.
  library.notValid = QStringLiteral("Bundled cookbook is not a QUON library.");
  library.noFiles = QStringLiteral("Bundled cookbook has no recipes.");
  library.debugPrefix = QStringLiteral("Bundled cookbook installation failed: ");
  library.messagePrefix = QStringLiteral("500+ Recipes could not be installed: ");
  return library;
}

// Microseconds since the system clock's epoch, used when the reading gives no nowMicros.
qint64 wallClockMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Every installer text leaves through this as a BuiltInLibraryError, whose what() the feature
// shows after its message prefix.
[[noreturn]] void fail(const QString& text) { throw BuiltInLibraryError(text.toStdString()); }

// What the installer takes of a document: text blocks, and images and PDFs unless it
// takes text only; a new id for every File but the cookbook's.
TransferItemRules rulesOf(const BuiltInLibrary& library) {
  TransferItemRules rules;
  rules.nameDefault = library.fileNameDefault;
  rules.takeAudio = rules.takeVideo = false;
  if (library.textOnly) rules.takeImages = rules.takePdfs = false;
  else rules.keepQuonFileId = false;
  return rules;
}

// "format", "transferType" (empty by default: a document must say it is a Library),
// "items", and the cookbook's text-only rule, with each installer's texts.
void check(const BuiltInLibrary& library, const QuonDocumentSummary& summary) {
  // The checks run in order and the first failure wins. For example, a document with the right
  // format but transferType "portable" fails with notValid before items is looked at.
  if (!summary.rootObject || transferText(summary.top, "format") != QLatin1String(quon_transfer::kFormat) ||
      transferText(summary.top, "transferType") != u"library")
    fail(library.notValid);
  // A missing items array reads as notValid for the cookbook but as noFiles for the other two.
  if (!summary.itemsArray) fail(library.textOnly ? library.notValid : library.noFiles);
  if (summary.itemEntries == 0) fail(library.noFiles);
  if (library.textOnly && summary.otherBlocks) throw BuiltInLibraryError("Unexpected non-text cookbook block.");
  // Bad media data fails with the reader's own format error rather than an installer text.
  if (summary.invalidMedia) throw TransferFormatError(quon_transfer::kInvalidBase64);
  if (summary.itemObjects == 0 && !library.notImported.isEmpty()) fail(library.notImported);
}

}  // namespace

// Built on the first call and kept for the program's life, so the returned reference stays valid.
const BuiltInLibrary& BuiltInLibrary::documentation() {
  static const BuiltInLibrary library = makeDocumentation();
  return library;
}

const BuiltInLibrary& BuiltInLibrary::sampleLibrary() {
  static const BuiltInLibrary library = makeSampleLibrary();
  return library;
}

const BuiltInLibrary& BuiltInLibrary::cookbook() {
  static const BuiltInLibrary library = makeCookbook();
  return library;
}

// For example, a Library named "  Documentation " trims and lower-cases to "documentation" and so
// counts as the built-in one.
bool BuiltInLibrary::counts(const Library& library) const { return library.name().trimmed().toLower() == existingName; }

BuiltInLibraryContents readBuiltInLibrary(const BuiltInLibrary& library, const QuonSource& asset,
                                          const BuiltInLibraryReading& reading) {
  const TransferItemRules rules = rulesOf(library);
  // The first pass: the whole document and the installer's checks, before anything is
  // written.
  const QuonDocumentSummary summary = summarizeQuonDocument(QuonFormat::Transfer, asset, rules);
  check(library, summary);

  BuiltInLibraryContents contents;
  const QString name = transferText(summary.top, "libraryName").trimmed();
  // The condition groups as (fixedName || name empty). The cookbook is therefore always "500+
  // Recipes", while the others take a non-blank libraryName, trimmed, so " Guide " becomes
  // "Guide".
  contents.name = library.fixedName || name.isEmpty() ? library.defaultName : name;
  contents.quonLibraryId = transferText(summary.top, "quonLibraryId");

  ImportMediaFolders::Options media;
  media.documentsFolder = reading.documentsFolder;
  // All media kinds start off, so the cookbook writes nothing to disk.
  media.kinds = {false, false, false, false};
  if (!library.textOnly) {
    media.prefix = library.mediaPrefix;
    media.kinds[size_t(MediaKind::Image)] = media.kinds[size_t(MediaKind::Pdf)] = true;
    // One reading of the clock names both sub-folders of one installation.
    const qint64 now = reading.nowMicros ? reading.nowMicros() : wallClockMicros();
    media.nowMicros = [now] { return now; };
  }
  auto folders = std::make_shared<ImportMediaFolders>(std::move(media));
  try {
    contents.files =
        readQuonDocument(QuonFormat::Transfer, asset, summary, rules, *folders, 1, quon_transfer::kChanged).files;
  } catch (...) {
    // Media written before the failure are removed so that a failed reading leaves no files
    // behind; the error then propagates unchanged.
    folders->removeWritten();
    throw;
  }
  // For the cookbook the folders object is dropped here, and contents.media stays null.
  if (!library.textOnly) contents.media = std::move(folders);
  return contents;
}

Library insertBuiltInLibrary(SQLite::Database& db, const BuiltInLibrary& library,
                             const BuiltInLibraryContents& contents, qint64 nowMillis) {
  // If anything below throws, the transaction is never committed and SQLiteCpp rolls it back as it
  // is destroyed, leaving no Library, no Files and no guard.
  SQLite::Transaction transaction(db);
  const Library made = PlovexDatabase::insertLibrary(db, contents.name, contents.quonLibraryId);
  PlovexDatabase::SavedTextInsert addFile(db);
  for (const SavedText& file : contents.files) {
    const SavedText placed = file.with([&](SavedText::Fields& f) {
      f.libraryId = made.id();
      // A File read without an id gets a freshly generated one here, inside the transaction.
      if (f.quonFileId.isEmpty()) f.quonFileId = generateQuonFileId();
      f.createdAt = f.updatedAt = nowMillis;
    });
    addFile.insert(placed);
  }
  // The guard commits together with the Library, so a later start skips this installer only once
  // the Library really was stored.
  PlovexDatabase::upsertSetting(db, QString(library.guardKey), QStringLiteral("true"));
  transaction.commit();
  return made;
}

}  // namespace marrowvane
