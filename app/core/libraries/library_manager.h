#pragma once

#include "app/core/home/home_features.h"

namespace marrowvane {

class LibraryManagerQuestions;

// "Manage Libraries" on the home screen: the Library manager page over the screen, then
// the Libraries and the current one read back, the folder filters cleared and every
// File read again. The page asks the screen's Security Protection gate before it locks,
// unlocks, renames or deletes a Library.
class LibraryManager : public LibraryManagerFeature {
 public:
  // Null |questions|: the real dialogs.
  explicit LibraryManager(LibraryManagerQuestions* questions = nullptr);

  // _manageLibraries.
  QCoro::Task<> manageLibraries() override;

 private:
  LibraryManagerQuestions* questions_;
};

}  // namespace marrowvane
