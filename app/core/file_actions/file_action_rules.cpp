/*
 * Pure rules behind the File actions: which Files a merge may take, what a merged File holds, the
 * question and report texts, and which media files a delete removes. mediaFilesToDelete picks the
 * paths from a File's blocks and deletableMediaFolders names the folders those paths must lie in.
 * deleteMediaFiles then removes only the paths inside one of those folders. The only state is each
 * call's arguments; only deleteMediaFiles touches the disk.
 */
#include "app/core/file_actions/file_action_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include "app/core/store/message_text.h"

namespace marrowvane::file_action_rules {

namespace {

QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// The trailing slash keeps a sibling with the same prefix out: "/d/quon_imagesX/a.png" is not
// inside "/d/quon_images", and neither is the folder itself.
bool isInside(const QString& path, const QString& folder) {
  return path.startsWith(folder + QLatin1Char('/'));
}

}  // namespace

QList<SavedText> mergeCandidates(const QList<SavedText>& savedTexts, const SavedText& target) {
  QList<SavedText> candidates;
  for (const SavedText& file : savedTexts) {
    // Files of another Library and the target itself (same id) are never offered.
    if (file.libraryId() != target.libraryId() || file.id() == target.id()) continue;
    if (file.fileType() == QLatin1String("signed") || file.isLocked()) continue;
    candidates.append(file);
  }
  // A stable sort: Files whose names differ only in case keep their order from savedTexts.
  std::stable_sort(candidates.begin(), candidates.end(), [](const SavedText& a, const SavedText& b) {
    return a.name().toLower() < b.name().toLower();
  });
  return candidates;
}

SavedText mergedFile(const SavedText& target, const SavedText& source) {
  // Target blocks come first, so the source's contents follow them in the result.
  QList<QuonContentBlock> blocks = target.effectiveBlocks();
  blocks.append(source.effectiveBlocks());
  QStringList texts;
  QString imagePath;
  for (const QuonContentBlock& block : blocks) {
    if (block.type() == QLatin1String("text")) texts.append(block.text());
    // Only the first non-empty image path is kept, looking at the target's blocks before the
    // source's. With no image block at all the result's imagePath is empty, even if the target had
    // one.
    if (imagePath.isEmpty() && block.type() == QLatin1String("image") && !block.imagePath().isEmpty())
      imagePath = block.imagePath();
  }
  return target.with([&](SavedText::Fields& fields) {
    fields.blocks = blocks;
    // Non-text blocks add nothing to content: text blocks "a" and "b" around an image give
    // "a\n\nb".
    fields.content = texts.join(QStringLiteral("\n\n"));
    fields.imagePath = imagePath;
  });
}

QString mergeConfirmationText(const QString& sourceName, const QString& targetName) {
  const QString source = quoted(sourceName), target = quoted(targetName);
  return QStringLiteral("Merge ") + source + QStringLiteral(" into ") + target + QStringLiteral("?\n\n") +
         QStringLiteral("The contents of ") + source + QStringLiteral(" will be added to the end of ") + target +
         QStringLiteral(", and ") + source + QStringLiteral(" will be removed as a separate File.");
}

QString mergedMessage(const QString& sourceName, const QString& targetName) {
  return quoted(nameInMessage(sourceName)) + QStringLiteral(" was merged into ") + quoted(nameInMessage(targetName)) +
         QLatin1Char('.');
}

QString deleteConfirmationText(const QString& name) {
  return QStringLiteral("Delete ") + quoted(name) + QStringLiteral("? This cannot be undone.");
}

QStringList mediaFilesToDelete(const SavedText& file) {
  const QList<QuonContentBlock> blocks = file.effectiveBlocks();
  QStringList paths;
  // Shared by both passes, so a path named by an image block and a PDF block is listed once, under
  // the image pass.
  QSet<QString> seen;
  // Runs one pass over all blocks for one block type, reading the path through the given member
  // accessor.
  auto collect = [&](QLatin1String type, const QString& (QuonContentBlock::*path)() const) {
    for (const QuonContentBlock& block : blocks) {
      const QString& value = (block.*path)();
      if (block.type() != type || value.isEmpty() || seen.contains(value)) continue;
      seen.insert(value);
      paths.append(value);
    }
  };
  collect(QLatin1String("image"), &QuonContentBlock::imagePath);
  collect(QLatin1String("pdf"), &QuonContentBlock::pdfPath);
  return paths;
}

QStringList deletableMediaFolders(const QString& documentsFolder) {
  const QDir documents(documentsFolder);
  return {documents.filePath(QStringLiteral("quon_images")), documents.filePath(QStringLiteral("quon_pdfs"))};
}

QStringList deleteMediaFiles(const QStringList& paths, const QStringList& allowedFolders) {
  QStringList folders;
  for (const QString& folder : allowedFolders) {
    // canonicalFilePath is empty for a folder that does not exist, so that folder is dropped; with
    // no folder left, no path is deleted.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty()) folders.append(canonical);
  }
  QStringList deleted;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    // isFile follows links, so a missing path, a folder, or a link whose target is gone is
    // skipped.
    if (!info.isFile()) continue;
    // The file itself when it is a link: its target may lie anywhere.
    const QString where = info.isSymLink() ? QFileInfo(info.absolutePath()).canonicalFilePath() + QLatin1Char('/') +
                                                 info.fileName()
                                           : info.canonicalFilePath();
    if (std::none_of(folders.begin(), folders.end(), [&](const QString& folder) { return isInside(where, folder); }))
      continue;
    // Only paths that were actually removed are returned, in the order given.
    if (QFile::remove(path)) deleted.append(path);
  }
  return deleted;
}

}  // namespace marrowvane::file_action_rules
