#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "app/core/store/saved_text.h"

// The File actions' rules that need no window: what a merge makes, which media files a
// delete removes, and the texts of their questions.
namespace marrowvane::file_action_rules {

// The Files |target| can be merged with: the others of its Library that are neither
// signed nor locked, by name in lower case.
QList<SavedText> mergeCandidates(const QList<SavedText>& savedTexts, const SavedText& target);
// |target| with |source|'s blocks after its own, the content of every text block
// joined with a blank line, and the first image's path; every other field as it was.
SavedText mergedFile(const SavedText& target, const SavedText& source);
// "Merge "S" into "T"?", a blank line, and what the merge does.
QString mergeConfirmationText(const QString& sourceName, const QString& targetName);
// ""S" was merged into "T"."
QString mergedMessage(const QString& sourceName, const QString& targetName);
// "Delete "N"? This cannot be undone."
QString deleteConfirmationText(const QString& name);

// The files a delete removes: each distinct non-empty image path of the File's image
// blocks, then each distinct PDF path of its PDF blocks. Audio and video files stay,
// and so do files named only inside a signed File's source block.
QStringList mediaFilesToDelete(const SavedText& file);
// The media folders under |documentsFolder| whose files a delete may remove.
QStringList deletableMediaFolders(const QString& documentsFolder);
// Deletes each of |paths| that exists and lies inside one of |allowedFolders| (after
// resolving links and ".."); a path anywhere else, as an imported or edited row may
// name, is left alone. A file that cannot be tested or deleted is skipped. Blocking:
// run it off the GUI thread. Returns the paths deleted.
QStringList deleteMediaFiles(const QStringList& paths, const QStringList& allowedFolders);

}  // namespace marrowvane::file_action_rules
