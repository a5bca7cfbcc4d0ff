/*
 * Turns the editor's state into a save job and carries that job into the database and the media
 * store. The editor_save helpers need no disk: they normalise folders, decide whether a new File
 * is untouched, snapshot the state into an EditorSaveJob, and derive the content, the first image
 * and the pending byte total from blocks. storeEditedFile walks the blocks in order and copies
 * each pending image or media file off the GUI thread, reporting progress as it goes. It then
 * builds the SavedText, inserts or updates it, and checks a new row by reading it back. On failure
 * it undoes its own copies; on success it deletes removed files that pathsNamedByStoredFiles finds
 * no stored File naming.
 */
#include "app/file/editor/editor_save.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>
#include <SQLiteCpp/SQLiteCpp.h>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "app/core/store/plovex_database.h"
#include "app/file/media/media_store.h"
#include "app/file/editor/text_editor_state.h"

namespace marrowvane {

namespace editor_save {

QString storedFolder(const QString& typed) {
  const QString trimmed = typed.trimmed();
  // The whole trimmed text is compared, so "  Unfiled " and "UNFILED" become "", while " Work "
  // becomes "Work".
  return trimmed.compare(QLatin1String("unfiled"), Qt::CaseInsensitive) == 0 ? QString() : trimmed;
}

bool isUntouchedNewFile(const TextEditorState& state) {
  // An existing File never counts as untouched, even when it has been emptied.
  if (!state.isNewFile()) return false;
  if (!state.name.trimmed().isEmpty() || !storedFolder(state.folder).isEmpty() || !storedFolder(state.folder2).isEmpty())
    return false;
  for (const EditableContentBlock& block : state.blocks)
    if (block.hasContent()) return false;
  return true;
}

// Values are copied so that the job outlives the state. store, media and progress stay at their
// defaults, and the caller must set store before storeEditedFile dereferences it.
EditorSaveJob jobFor(const TextEditorState& state) {
  EditorSaveJob job;
  job.existingItem = state.inputs().existingItem;
  job.libraryId = state.inputs().libraryId;
  job.name = state.name.trimmed();
  job.folder = storedFolder(state.folder);
  job.folder2 = storedFolder(state.folder2);
  job.fileType = state.fileType;
  job.blocks = state.blocks;
  job.removedImagePaths = state.removedImagePaths.paths();
  job.removedPdfPaths = state.removedPdfPaths.paths();
  job.removedAudioPaths = state.removedAudioPaths.paths();
  job.removedVideoPaths = state.removedVideoPaths.paths();
  job.signedCopyPaths = state.signedCopyPaths.paths();
  return job;
}

// Example: "milk\n\n[x] eggs\nbread" becomes "[ ] milk\n\n[x] eggs\n[ ] bread". Prefixed lines are
// skipped, so applying this twice gives the same text.
QString asChecklist(const QString& text) {
  QStringList lines = text.split(u'\n');
  for (QString& line : lines) {
    if (line.trimmed().isEmpty()) continue;
    if (line.startsWith(QLatin1String("[ ] ")) || line.startsWith(QLatin1String("[x] ")) ||
        line.startsWith(QLatin1String("[X] ")))
      continue;
    line.prepend(QLatin1String("[ ] "));
  }
  return lines.join(u'\n');
}

// Empty text blocks still take part: blocks "a" and "" give "a\n\n".
QString contentOf(const QList<QuonContentBlock>& blocks) {
  QStringList texts;
  for (const QuonContentBlock& block : blocks)
    if (block.type() == QLatin1String("text")) texts.append(block.text());
  return texts.join(QLatin1String("\n\n"));
}

QString firstImagePath(const QList<QuonContentBlock>& blocks) {
  // Non-image blocks, and image blocks with an empty path, are passed over.
  for (const QuonContentBlock& block : blocks)
    if (block.type() == QLatin1String("image") && !block.imagePath().isEmpty()) return block.imagePath();
  return {};
}

// Images count their bytes in memory. Other non-text blocks count the size on disk of their
// pending source file, read now; a file that cannot be sized adds nothing.
qint64 pendingBytes(const QList<EditableContentBlock>& blocks) {
  qint64 total = 0;
  for (const EditableContentBlock& block : blocks) {
    if (block.isImage()) {
      if (block.pendingImageBytes) total += block.pendingImageBytes->size();
    } else if (!block.isText()) {
      // Any type other than pdf or audio is read as video.
      const QString source = block.type == QLatin1String("pdf")     ? block.pendingPdfSourcePath
                             : block.type == QLatin1String("audio") ? block.pendingAudioSourcePath
                                                                     : block.pendingVideoSourcePath;
      if (!source.isEmpty()) total += std::max<qint64>(QFileInfo(source).size(), 0);
    }
  }
  return total;
}

}  // namespace editor_save

namespace {

QString errorText(std::exception_ptr error) {
  try {
    // The exception is rethrown only to reach its type. A non-std exception, or an empty what(),
    // becomes "Unknown error".
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? QStringLiteral("Unknown error") : text;
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

// Carries either the path or the error text back from the pool thread as plain values.
struct WorkResult {
  QString path;
  QString error;
  bool failed = false;
};

// Runs one blocking store operation on a pool thread and hands back its path, or
// throws its failure's text.
QCoro::Task<QString> offGuiThread(std::function<QString()> work) {
  // Every exception is caught on the pool thread and turned into a WorkResult, so none crosses the
  // future. The failure is rethrown as EditorSaveError once the await resumes.
  auto run = [work = std::move(work)]() -> WorkResult {
    try {
      return {work(), {}, false};
    } catch (...) {
      return {{}, errorText(std::current_exception()), true};
    }
  };
  const WorkResult result = co_await QtConcurrent::run(run);
  if (result.failed) throw EditorSaveError(result.error.toStdString());
  co_return result.path;
}

// Progress from a pool thread, handed to the GUI thread.
MediaStore::Progress progressFrom(const std::function<void(qint64, qint64)>& report, qint64 base, qint64 total) {
  // With no report callback the copy gets an empty Progress.
  if (!report) return {};
  // done counts this copy only, and base adds the bytes of earlier items. For example, base 4000,
  // total 10000 and 500 done report 4500 of 10000. The call is queued to the application object so
  // that report runs on the GUI thread.
  return [report, base, total](qint64 done) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [report, base, total, done] { report(base + done, total); }, Qt::QueuedConnection);
  };
}

void deleteAll(const QStringList& paths) {
  for (const QString& path : paths) MediaStore::deleteIfPresent(path);
}

QCoro::Task<> deleteOffGuiThread(QStringList paths) {
  // An empty list returns without starting a pool task.
  if (paths.isEmpty()) co_return;
  auto run = [paths] { deleteAll(paths); };
  co_await QtConcurrent::run(run);
}

// --- which stored Files name a path ---

class NamedPathSearch {
 public:
  // wanted_ holds the exact paths sought; names_ holds the base names that can be searched for in
  // raw JSON text.
  explicit NamedPathSearch(const QStringList& paths) : wanted_(paths.begin(), paths.end()) {
    for (const QString& path : paths) {
      const QString name = MediaStore::baseName(path);
      // A name JSON writes as it is can be looked for in the raw text first.
      bool plain = !name.isEmpty();
      // A quote, backslash or control character would appear escaped in JSON, so one such name
      // turns the raw-text prefilter off for every row.
      for (QChar c : name)
        if (c == u'"' || c == u'\\' || c.unicode() < 0x20) plain = false;
      if (plain) names_.push_back(name.toStdString());
      else prefilter_ = false;
    }
  }

  // The row loop stops as soon as every wanted path has been found.
  bool done() const { return found_.size() == wanted_.size(); }
  QSet<QString> found() const { return found_; }

  // The image_path column is checked for every row. The JSON is parsed without exceptions, so
  // malformed text gives a discarded value that walk ignores because it is not an array.
  void row(const std::string& imagePath, const std::string& blocksJson) {
    note(QString::fromStdString(imagePath));
    if (!mayName(blocksJson)) return;
    const auto blocks = nlohmann::ordered_json::parse(blocksJson, nullptr, false);
    walk(blocks, 0);
  }

 private:
  bool mayName(const std::string& json) const {
    if (!prefilter_) return true;
    // Escaped characters could hide a name: such a row is read whole.
    if (json.find("\\u") != std::string::npos) return true;
    for (const std::string& name : names_)
      if (json.find(name) != std::string::npos) return true;
    return false;
  }

  void walk(const nlohmann::ordered_json& blocks, int depth) {
    // Depths 0 to 8 are read, so nested signed_source blocks are followed nine levels deep at
    // most.
    if (!blocks.is_array() || depth > 8) return;
    for (const auto& element : blocks) {
      if (!element.is_object()) continue;
      const QuonContentBlock block = QuonContentBlock::fromMap(element);
      note(block.imagePath());
      note(block.pdfPath());
      note(block.audioPath());
      note(block.videoPath());
      // A signed File keeps the blocks it had before signing, with their paths.
      if (block.type() == QLatin1String("signed_source"))
        walk(nlohmann::ordered_json::parse(block.text().toStdString(), nullptr, false), depth + 1);
    }
  }

  void note(const QString& path) {
    // Only exact matches with a wanted path are recorded; empty paths from blocks that lack that
    // kind of path are ignored.
    if (!path.isEmpty() && wanted_.contains(path)) found_.insert(path);
  }

  QSet<QString> wanted_;
  QSet<QString> found_;
  std::vector<std::string> names_;
  bool prefilter_ = true;
};

}  // namespace

QCoro::Task<QSet<QString>> pathsNamedByStoredFiles(PlovexDatabase& store, QStringList paths) {
  // An empty list returns an empty set without touching the store. Otherwise every saved_texts row
  // is read on the store's worker until all paths are found.
  if (paths.isEmpty()) co_return QSet<QString>();
  auto job = [paths](SQLite::Database& db) {
    NamedPathSearch search(paths);
    SQLite::Statement rows(db, "SELECT image_path, blocks_json FROM saved_texts");
    while (!search.done() && rows.executeStep()) search.row(rows.getColumn(0).getString(), rows.getColumn(1).getString());
    return search.found();
  };
  co_return co_await store.run(job);
}

namespace {

struct BuiltFile {
  SavedText file;
  QStringList stored;  // the files this save stored
};

// The path field read matches the block's type; any type other than image, pdf or audio reads the
// video path.
QStringList pathsOfKind(const QList<QuonContentBlock>& blocks, const char* type) {
  QStringList paths;
  for (const QuonContentBlock& block : blocks) {
    if (block.type() != QLatin1String(type)) continue;
    const QString& path = block.type() == QLatin1String("image") ? block.imagePath()
                          : block.type() == QLatin1String("pdf") ? block.pdfPath()
                          : block.type() == QLatin1String("audio") ? block.audioPath()
                                                                   : block.videoPath();
    if (!path.isEmpty()) paths.append(path);
  }
  return paths;
}

}  // namespace

QCoro::Task<SavedText> storeEditedFile(EditorSaveJob job) {
  // The media pointer is shared so that the pool lambdas keep the store alive if the page closes
  // mid-save.
  PlovexDatabase& store = *job.store;
  const std::shared_ptr<const MediaStore> media = job.media;
  // The total is fixed before any copy, so every progress report shares one denominator.
  const qint64 total = editor_save::pendingBytes(job.blocks);
  // stored lists every file this save created; only these are deleted on failure.
  QStringList stored;
  // insertedId is set only between the insert and a passed check, which tells the failure path
  // whether a new row must go.
  std::optional<qint64> insertedId;
  std::exception_ptr failure;
  SavedText saved;

  try {
    // Pending items go into the store one at a time, in block order.
    qint64 done = 0;
    QList<QuonContentBlock> blocks;
    for (const EditableContentBlock& block : job.blocks) {
      if (block.isText()) {
        blocks.append(QuonContentBlock::textBlock(block.text));
        continue;
      }
      if (block.isImage()) {
        // An image without pending bytes keeps its existing path.
        QString path = block.imagePath;
        if (block.pendingImageBytes) {
          const QByteArray bytes = *block.pendingImageBytes;
          auto write = [media, bytes] { return media->storeImage(bytes); };
          path = co_await offGuiThread(write);
          // The path is recorded right after the store succeeds, so a later failure also removes
          // this copy.
          stored.append(path);
          done += bytes.size();
          // An image reports once, after it is stored whole; media copies report during the copy
          // through progressFrom.
          if (job.progress) job.progress(done, total);
        }
        // An image with neither bytes nor a path is dropped from the File.
        if (!path.isEmpty()) blocks.append(QuonContentBlock::imageBlock(path));
        continue;
      }
      const bool pdf = block.type == QLatin1String("pdf"), audio = block.type == QLatin1String("audio");
      // Any other non-text, non-image block is stored as a video.
      const MediaKind kind = pdf ? MediaKind::Pdf : audio ? MediaKind::Audio : MediaKind::Video;
      const QString source = pdf ? block.pendingPdfSourcePath : audio ? block.pendingAudioSourcePath : block.pendingVideoSourcePath;
      QString path = pdf ? block.pdfPath : audio ? block.audioPath : block.videoPath;
      if (!source.isEmpty()) {
        const MediaStore::Progress progress = progressFrom(job.progress, done, total);
        auto copy = [media, kind, source, progress] { return media->storeCopy(kind, source, progress); };
        path = co_await offGuiThread(copy);
        stored.append(path);
        // done advances by the copy's size on disk, while pendingBytes counted the source's size.
        done += std::max<qint64>(QFileInfo(path).size(), 0);
      }
      // A media block with neither a source nor a path is dropped.
      if (path.isEmpty()) continue;
      blocks.append(pdf     ? QuonContentBlock::pdfBlock(path, block.pdfTitle, block.pdfDisplay)
                    : audio ? QuonContentBlock::audioBlock(path)
                            : QuonContentBlock::videoBlock(path));
    }
    // A File always keeps at least one block; an empty one gets a single empty text block, so its
    // content is "".
    if (blocks.isEmpty()) blocks.append(QuonContentBlock::textBlock({}));
    // The checklist prefixes are applied before content is derived, so the content and the blocks
    // agree.
    if (job.fileType == QLatin1String("list")) {
      for (QuonContentBlock& block : blocks)
        if (block.type() == QLatin1String("text")) block = QuonContentBlock::textBlock(editor_save::asChecklist(block.text()));
    }

    // An existing File keeps its id, quonFileId, library and lock state; a new one gets no id and
    // the job's libraryId.
    const std::optional<SavedText>& existing = job.existingItem;
    SavedText file(SavedText::Fields{
        .id = existing ? existing->id() : std::optional<qint64>(),
        .quonFileId = existing ? existing->quonFileId() : QString(),
        .libraryId = existing ? existing->libraryId() : job.libraryId,
        .name = job.name,
        .content = editor_save::contentOf(blocks),
        .folder = job.folder,
        .folder2 = job.folder2,
        .imagePath = editor_save::firstImagePath(blocks),
        .blocks = blocks,
        .createdAt = 0,
        .updatedAt = 0,
        .isLocked = existing ? existing->isLocked() : false,
        .fileType = job.fileType,
    });

    if (!existing) {
      saved = co_await store.addSavedText(file);
      // The id is recorded right after the insert, so a failed check or read can delete the row.
      insertedId = saved.id();
      // The row as SQLite holds it must be the File as written.
      const qint64 id = *saved.id();
      auto readBack = [id](SQLite::Database& db) -> std::optional<std::pair<std::string, std::string>> {
        SQLite::Statement row(db, "SELECT content, blocks_json FROM saved_texts WHERE id = ? LIMIT 1");
        row.bind(1, int64_t(id));
        if (!row.executeStep()) return std::nullopt;
        return std::pair(row.getColumn(0).getString(), row.getColumn(1).getString());
      };
      // Both columns are compared with what was written; a missing row or any difference throws
      // kCheckFailed.
      const auto row = co_await store.run(readBack);
      if (!row || QString::fromStdString(row->first) != file.content() ||
          QString::fromStdString(row->second) != file.blocksJson())
        throw EditorSaveError(editor_save::kCheckFailed);
      // Once the check passes, the row is kept even if a later step fails.
      insertedId.reset();
    } else {
      co_await store.updateSavedText(file);
      // For an update, the returned File is the one built here, not one read back from the store.
      saved = file;
    }
  } catch (...) {
    // The failure is handled outside the handler because co_await cannot appear inside a catch
    // block.
    failure = std::current_exception();
  }

  if (failure) {
    // A row that failed its check goes first, so that nothing refers to the copies
    // and saving again does not make a second row. When it cannot go, its copies stay.
    bool rowGone = true;
    if (insertedId) {
      try {
        co_await store.deleteSavedText(*insertedId);
      } catch (...) {
        rowGone = false;
      }
    }
    if (rowGone) co_await deleteOffGuiThread(stored);
    // Whatever the original type, the failure is rethrown as EditorSaveError carrying its text.
    throw EditorSaveError(errorText(failure).toStdString());
  }

  // The removed and replaced blocks' files that the saved File no longer uses, unless
  // another stored File still names them. Only deletions are ever skipped.
  // A PDF signed twice during the visit leaves its first copy unnamed.
  const std::pair<const QStringList*, const char*> kinds[] = {{&job.removedImagePaths, "image"},
                                                              {&job.removedPdfPaths, "pdf"},
                                                              {&job.signedCopyPaths, "pdf"},
                                                              {&job.removedAudioPaths, "audio"},
                                                              {&job.removedVideoPaths, "video"}};
  // Each path is listed once, even when it appears in several sets.
  QStringList unused;
  for (const auto& [removed, type] : kinds) {
    // A removed path that the saved File still names under the same kind is kept, for example an
    // image removed and then added again.
    const QStringList kept = pathsOfKind(saved.blocks(), type);
    for (const QString& path : *removed)
      if (!kept.contains(path) && !unused.contains(path)) unused.append(path);
  }
  if (!unused.isEmpty()) {
    try {
      // The just-saved File is now a stored row too, so this search also covers it.
      const QSet<QString> named = co_await pathsNamedByStoredFiles(store, unused);
      QStringList deletable;
      for (const QString& path : unused)
        if (!named.contains(path)) deletable.append(path);
      co_await deleteOffGuiThread(deletable);
    } catch (...) {
      // The File is stored; an unreadable store only keeps files that may be in use.
    }
  }
  co_return saved;
}

}  // namespace marrowvane
