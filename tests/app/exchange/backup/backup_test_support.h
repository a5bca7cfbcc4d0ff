#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

#include "app/core/store/plovex_database.h"
#include "app/exchange/backup/quon_backup.h"
#include "tests/app/exchange/exchange_test_support.h"
#include "tests/app/core/await.h"

namespace marrowvane::test {

// The media path of |block| whatever its kind; empty for text.
inline QString MediaPathOf(const QuonContentBlock& block) {
  for (const QString* path : {&block.imagePath(), &block.pdfPath(), &block.audioPath(), &block.videoPath()})
    if (!path->isEmpty()) return *path;
  return {};
}

// Bytes that differ at every position and from one file to the next.
inline QByteArray Noise(qsizetype size, int seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 131 + seed * 7 + i / 251) & 0xff);
  return bytes;
}

// One installation in a Documents folder: its store, its media and what a backup of it
// holds, read straight from the tables.
class Installation {
 public:
  explicit Installation(QString documents)
      : documents_(std::move(documents)),
        store_(std::make_unique<PlovexDatabase>(StoreAt(documents_ + QStringLiteral("/quon.db")))) {
    QDir().mkpath(documents_);
    Await(store_->database());
  }

  const QString& documents() const { return documents_; }
  PlovexDatabase& store() { return *store_; }

  QString media(const char* folder, const char* name, const QByteArray& bytes) {
    const QString path = documents_ + u'/' + QLatin1String(folder) + u'/' + QString::fromUtf8(name);
    WriteAll(path, bytes);
    return path;
  }
  Library library(const char* name) { return Await(store_->addLibrary(QString::fromUtf8(name))); }
  SavedText file(qint64 libraryId, const char* name, QList<QuonContentBlock> blocks,
                 const std::function<void(SavedText::Fields&)>& change = {}) {
    SavedText::Fields f;
    f.libraryId = libraryId;
    f.name = QString::fromUtf8(name);
    f.blocks = std::move(blocks);
    QStringList texts;
    for (const QuonContentBlock& block : f.blocks)
      if (block.type() == u"text") texts.append(block.text());
    f.content = texts.join(QStringLiteral("\n\n"));
    if (change) change(f);
    return Await(store_->addSavedText(SavedText(f)));
  }
  void setting(const QString& key, const QString& value) { Await(store_->setSetting(key, value)); }
  // A statement of the test's own, for rows the store would never write.
  void exec(const std::string& sql) {
    auto job = [sql](SQLite::Database& db) { db.exec(sql); };
    Await(store_->run(std::move(job)));
  }

  BackupSnapshot snapshot() {
    auto job = [](SQLite::Database& db) { return readBackupSnapshot(db); };
    return Await(store_->run(std::move(job)));
  }
  QList<Library> libraries() { return Await(store_->getLibraries()); }
  QList<SavedText> files() { return Await(store_->getSavedTexts()); }
  // Every settings row, sorted by key.
  QList<BackupSetting> settings() {
    QList<BackupSetting> rows = snapshot().settings;
    std::sort(rows.begin(), rows.end());
    return rows;
  }

 private:
  QString documents_;
  std::unique_ptr<PlovexDatabase> store_;
};

// A varied installation: Libraries with a gap in their ids and names that sort only
// without regard to case; Files with every kind of block, a missing media file, a File
// whose only block is missing, a File stored before blocks existed, a signed File, a
// checklist, odd names; settings of every sort, Security Protection and resume keys.
inline void FillSample(Installation& at) {
  const Library work = at.library("Work");
  const Library gone = at.library("Gone");
  const Library archive = at.library("archive");
  Await(at.store().deleteLibrary(gone.id()));

  at.file(1, "Text only", {QuonContentBlock::textBlock("Just words")});
  at.file(work.id(), "Media",
          {QuonContentBlock::textBlock("Before"),
           QuonContentBlock::imageBlock(at.media("quon_images", "quon_1_2.png", "\x89PNG image bytes")),
           QuonContentBlock::pdfBlock(at.media("quon_pdfs", "quon_3_report.pdf", "%PDF-1.4 body"), "", "inline"),
           QuonContentBlock::audioBlock(at.media("quon_audio", "quon_4_voice.m4a", Noise(4097, 1))),
           QuonContentBlock::videoBlock(at.media("quon_videos", "quon_5_clip.mp4", Noise(300001, 2))),
           QuonContentBlock::imageBlock(at.documents() + "/quon_images/quon_6_deleted.png"),
           QuonContentBlock::textBlock("After")},
          [](SavedText::Fields& f) {
            f.folder = "Work";
            f.folder2 = "2024";
            f.isLocked = true;
          });
  at.file(work.id(), "Only missing", {QuonContentBlock::videoBlock(at.documents() + "/quon_videos/gone.mp4")});
  at.file(work.id(), "Signed",
          {QuonContentBlock::pdfBlock(at.media("quon_pdfs", "quon_7_Signed_signed.pdf", "%PDF signed"), "Signed"),
           QuonContentBlock::signedSourceBlock("[{\"type\":\"text\"}]")},
          [](SavedText::Fields& f) {
            f.fileType = "signed";
            f.isLocked = true;
          });
  at.file(archive.id(), "Checklist", {QuonContentBlock::textBlock("[ ] milk\n[x] eggs")},
          [](SavedText::Fields& f) { f.fileType = "list"; });
  at.file(archive.id(), "\xc3\xbcnicode <b>name</b> \"quoted\"", {QuonContentBlock::textBlock("\xe2\x9c\x93 line\nnext")},
          [](SavedText::Fields& f) { f.folder = "Caf\xc3\xa9"; });
  // Stored before blocks existed: its image and content are its blocks.
  const QString legacyImage = at.media("quon_images", "legacy.jpg", "legacy jpeg");
  auto legacy = [path = legacyImage.toStdString()](SQLite::Database& db) {
    SQLite::Statement insert(db,
                             "INSERT INTO saved_texts (quon_file_id, library_id, name, content, image_path, blocks_json, "
                             "created_at, updated_at) VALUES ('quon_legacy_1', 1, 'Legacy', 'Old words', ?, '', 5, 7)");
    insert.bind(1, path);
    insert.exec();
  };
  Await(at.store().run(std::move(legacy)));

  const std::pair<const char*, const char*> settings[] = {
      {"edit_protection", "true"},
      {"security_question", "First pet?"},
      {"security_answer_salt", "c2FsdA=="},
      {"security_answer_hash", "0123456789abcdef"},
      {"security_attempts_used", "1"},
      {"security_lockout_until", ""},
      {"email", "ada@example.org"},
      {"user_name", "Ada"},
      {"quon_user_number", "123456"},
      {"quon_publish_secret", "c2VjcmV0LXNlY3JldC1zZWNyZXQtc2VjcmV0LXNlY3I="},
      {"current_library_id", "2"},
      {"resume_folder_pending", "true"},
      {"resume_library_id", "2"},
      {"resume_folder1", "Work"},
      {"resume_folder2", "2024"},
      {"review_count_v1_quon_1", "3"},
      {"bundled_documentation_seeded_v1", "true"},
      {"global_trigger", "\"; \xe2\x86\x92\n"},
  };
  for (const auto& [key, value] : settings) at.setting(QString::fromUtf8(key), QString::fromUtf8(value));
}

}  // namespace marrowvane::test
