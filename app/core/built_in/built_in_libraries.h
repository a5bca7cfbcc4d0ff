#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

#include "app/core/built_in/built_in_library_rules.h"
#include "app/core/home/home_features.h"

namespace marrowvane {

// Installs the three built-in Libraries ("Documentation", "A Sample Library",
// "500+ Recipes") from the asset bundle the first time the home screen starts without
// them. Each installer returns true when it installed its Library in this call; once
// its guard setting is "true" (after an installation, or when a Library of that name
// was found) it never installs again, so a built-in Library the user deleted stays
// deleted. A failure leaves nothing behind (no Library, no Files, none of the media it
// wrote, no guard), goes to the debug output and the message line, and is tried again
// at the next start.
//
// The asset is read, decoded and turned into Files off the GUI thread; the store gets
// the Library, its Files and the guard in one transaction.
class BuiltInLibraries : public BuiltInLibrariesFeature {
 public:
  struct Options {
    QString bundleFolder;               // holds "assets/Documentation.quon" and the others
    QString documentsFolder;            // empty: the user's Documents folder
    std::function<qint64()> nowMicros;  // the clock of the media sub-folders; empty: wall clock
  };

  explicit BuiltInLibraries(Options options);

  // _installBundledDocumentationIfNeeded and its twins.
  QCoro::Task<bool> installDocumentationIfNeeded() override;
  QCoro::Task<bool> installSampleLibraryIfNeeded() override;
  QCoro::Task<bool> installCookbookIfNeeded() override;

 private:
  QCoro::Task<bool> install(const BuiltInLibrary& library);

  Options options_;
};

}  // namespace marrowvane
