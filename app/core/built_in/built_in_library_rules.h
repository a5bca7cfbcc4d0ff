#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>

#include "app/core/store/library.h"
#include "app/core/store/saved_text.h"
#include "app/exchange/portable/quon_document_reader.h"

namespace SQLite {
class Database;
}

namespace marrowvane {

class ImportMediaFolders;

// The three Libraries that come with the app as portable documents in its asset
// bundle, and the rules by which each is installed. No widgets: the feature
// (built_in_libraries.h) runs these steps for the home screen, and the test of the
// real assets reads them with the same rules.

// A built-in document that its installer refuses; what() is the text shown after
// "Documentation could not be installed: " and its kin.
class BuiltInLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What differs between the three installers.
struct BuiltInLibrary {
  QLatin1String guardKey{};      // "true" once done
  QString existingName;          // a Library whose trimmed, lower-cased name is this counts
  QString assetPath;             // inside the asset bundle: "assets/Documentation.quon"
  QString defaultName;           // name of the Library when "libraryName" is missing or blank
  bool fixedName = false;        // the cookbook: always defaultName
  bool textOnly = false;         // the cookbook: any other block fails the installation
  QString mediaPrefix;           // sub-folders of "quon_images" and "quon_pdfs"; empty: no media
  QString fileNameDefault;       // name of a File without "name"
  QString notValid;              // the document is not a Library of this format
  QString noFiles;               // "items" empty (or, for the documentation, not an array)
  QString notImported;           // no object in "items"; empty: that is no failure
  QString debugPrefix;           // "Could not install bundled Documentation: "
  QString messagePrefix;         // "Documentation could not be installed: "

  static const BuiltInLibrary& documentation();
  static const BuiltInLibrary& sampleLibrary();
  static const BuiltInLibrary& cookbook();

  // True when |library| is this built-in Library (or stands in for it).
  bool counts(const Library& library) const;
};

// What an installation puts into the store.
struct BuiltInLibraryContents {
  QString name;
  QString quonLibraryId;  // as read; the store keeps it unless empty or taken
  QList<SavedText> files;
  std::shared_ptr<ImportMediaFolders> media;  // the media written; null for the cookbook
};

// The steps before the store: the document's checks, then each item object as a File.
// Throws BuiltInLibraryError with the installer's text, or the reader's error
// (TransferFormatError, MediaStoreError) as it is.
//
// Blocking: run it off the GUI thread.
struct BuiltInLibraryReading {
  QString documentsFolder;            // empty: the user's Documents folder
  std::function<qint64()> nowMicros;  // read once for both media sub-folders; empty: wall clock
};
// |asset| is the document (UTF-8 JSON), read by the one document reader in two passes:
// nothing is written for a document the installer refuses.
BuiltInLibraryContents readBuiltInLibrary(const BuiltInLibrary& library, const QuonSource& asset,
                                          const BuiltInLibraryReading& reading);

// The store's part, run as one job of PlovexDatabase::run: the Library, its Files
// (created and updated at |nowMillis|) and the guard setting "true", all or nothing.
// A Library name already taken (any letter case) fails with SQLite's constraint error.
Library insertBuiltInLibrary(SQLite::Database& db, const BuiltInLibrary& library,
                             const BuiltInLibraryContents& contents, qint64 nowMillis);

}  // namespace marrowvane
