/*
 * Handles the database side of the QUON backup. readBackupSnapshot reads settings, Libraries and
 * Files in one transaction. writeQuonBackup streams them as JSON into a sink, and saveQuonBackup
 * wraps that in a QSaveFile with a CountingSink for progress. replaceWithBackup swaps all three
 * tables for restored rows in one transaction. The JSON is assembled piece by piece as text;
 * nlohmann only quotes strings and dumps the small settings object. CountingSink sits between the
 * writer and the file, forwarding every byte and turning the running count into progress reports.
 */
#include "app/exchange/backup/quon_backup.h"

#include "app/core/store/plovex_database.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace marrowvane {

namespace {

using Json = nlohmann::ordered_json;

// toStdString yields UTF-8 bytes.
std::string utf8(const QString& text) { return text.toStdString(); }

// The column's value as SavedText reads it; text and blob bytes point into the row.
SavedText::ColumnValue columnValueOf(const SQLite::Column& column) {
  using Kind = SavedText::ColumnValue::Kind;
  // Each SQLite storage class maps to its kind; NULL and any other type give a default
  // ColumnValue.
  switch (column.getType()) {
    case SQLITE_INTEGER: return {Kind::Integer, qint64(column.getInt64())};
    case SQLITE_FLOAT: return {Kind::Real, 0, column.getDouble()};
    // The view points into the current row, so it is read in the same step, before the next
    // executeStep.
    case SQLITE_TEXT: return {Kind::Text, 0, 0, QByteArrayView(column.getText(), column.getBytes())};
    case SQLITE_BLOB:
      return {Kind::Blob, 0, 0, QByteArrayView(static_cast<const char*>(column.getBlob()), column.getBytes())};
    default: return {};
  }
}

QStringList columnNames(SQLite::Statement& statement) {
  QStringList names;
  for (int i = 0; i < statement.getColumnCount(); ++i) names.append(QString::fromUtf8(statement.getColumnName(i)));
  return names;
}

void put(const TransferSink& sink, const std::string& text) { sink(text.data(), qsizetype(text.size())); }

// A JSON string literal; text that is not valid UTF-16 is written with replacements.
std::string quoted(const QString& text) { return Json(utf8(text)).dump(-1, ' ', false, Json::error_handler_t::replace); }

// The sink that counts what passes and reports it about every megabyte.
class CountingSink {
 public:
  CountingSink(TransferSink inner, qint64 total, BackupWriteProgress progress)
      : inner_(std::move(inner)), total_(std::max<qint64>(total, 1)), progress_(std::move(progress)) {}

  void operator()(const char* data, qsizetype size) {
    inner_(data, size);
    written_ += size;
    // nextReport_ starts at 0, so the first write reports; after that, one report per 1 << 20 =
    // 1,048,576 bytes written.
    if (progress_ && written_ >= nextReport_) {
      nextReport_ = written_ + kReportEvery;
      // The total is only an estimate, so a written count that passes it is reported as the total.
      progress_(std::min(written_, total_), total_);
    }
  }
  void finish() {
    // A final full report makes the bar end complete even when the estimate was high.
    if (progress_) progress_(total_, total_);
  }

 private:
  static constexpr qint64 kReportEvery = 1 << 20;
  TransferSink inner_;
  qint64 total_;
  BackupWriteProgress progress_;
  qint64 written_ = 0;
  qint64 nextReport_ = 0;
};

}  // namespace

BackupSnapshot readBackupSnapshot(SQLite::Database& db, const QuonIdSource& ids) {
  // Deferred: a read transaction, unless a File needs its permanent id written.
  SQLite::Transaction transaction(db);
  BackupSnapshot snapshot;

  SQLite::Statement settings(db, "SELECT setting_key, setting_value FROM app_settings");
  while (settings.executeStep()) {
    const QString key = PlovexDatabase::columnText(settings.getColumn(0));
    // Rows with an empty key are left out of the snapshot.
    if (key.isEmpty()) continue;
    snapshot.settings.append({key, PlovexDatabase::columnText(settings.getColumn(1))});  // NULL reads as ""
  }

  snapshot.libraries = PlovexDatabase::readLibraries(db);

  SQLite::Statement files(db, "SELECT * FROM saved_texts ORDER BY name COLLATE NOCASE");
  // Each expected SavedText column is found by name in SELECT *, so column order does not matter;
  // a missing column gives -1 and then an empty value.
  std::array<int, SavedText::kColumnCount> positions;
  const QStringList fileColumns = columnNames(files);
  for (size_t column = 0; column < positions.size(); ++column)
    positions[column] = int(fileColumns.indexOf(QLatin1String(SavedText::columnNames()[column])));
  SavedText::RepeatedTexts repeated;
  SavedText::ColumnValues values;
  while (files.executeStep()) {
    for (size_t column = 0; column < positions.size(); ++column)
      values[column] = positions[column] < 0 ? SavedText::ColumnValue() : columnValueOf(files.getColumn(positions[column]));
    snapshot.files.append(SavedText::fromColumns(values, &repeated));
  }

  std::optional<SQLite::Statement> assign;
  for (SavedText& file : snapshot.files) {
    // Files that already have a quon id, or have no row id, are left unchanged.
    if (!file.quonFileId().isEmpty() || !file.id()) continue;
    const QString id = generateQuonFileId(ids);
    // The statement is prepared only on first need, so a snapshot with no missing ids writes
    // nothing.
    if (!assign) assign.emplace(db, "UPDATE saved_texts SET quon_file_id = ? WHERE id = ?");
    assign->reset();
    assign->bind(1, utf8(id));
    assign->bind(2, int64_t(*file.id()));
    assign->exec();
    // The snapshot's copy gets the new id too, so the backup carries what the database now holds.
    file = file.with([&](SavedText::Fields& f) { f.quonFileId = id; });
  }
  // Commit stores the assigned ids; an exception before it leaves the transaction uncommitted, and
  // SQLiteCpp rolls it back on destruction.
  transaction.commit();
  return snapshot;
}

void writeQuonBackup(const TransferSink& sink, const BackupSnapshot& snapshot, const QString& createdUtc,
                     const std::function<void()>& afterLibrary) {
  // An empty createdUtc means now, as ISO UTC with milliseconds.
  const QString created =
      createdUtc.isEmpty() ? QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) : createdUtc;
  Json settings = Json::object();
  // ordered_json keeps the snapshot's order; a repeated key overwrites the earlier value.
  for (const BackupSetting& setting : snapshot.settings) settings[utf8(setting.first)] = utf8(setting.second);

  put(sink, "{\"format\":");
  put(sink, quoted(QString::fromLatin1(quon_backup::kFormat)));
  put(sink, ",\"version\":1,\"createdUtc\":");
  put(sink, quoted(created));
  put(sink, ",\"settings\":");
  put(sink, settings.dump(-1, ' ', false, Json::error_handler_t::replace));
  put(sink, ",\"libraries\":[");

  // Each Library's Files in the snapshot's order, found without a pass per Library.
  QHash<qint64, QList<qsizetype>> filesOf;
  // File indexes are grouped by libraryId; a File whose libraryId matches no Library is never
  // written.
  for (qsizetype i = 0; i < snapshot.files.size(); ++i) filesOf[snapshot.files[i].libraryId()].append(i);

  for (qsizetype l = 0; l < snapshot.libraries.size(); ++l) {
    const Library& library = snapshot.libraries[l];
    // A comma comes before every Library but the first.
    put(sink, l == 0 ? "{\"id\":" : ",{\"id\":");
    put(sink, std::to_string(library.id()));
    put(sink, ",\"name\":");
    put(sink, quoted(library.name()));
    put(sink, ",\"quon_library_id\":");
    put(sink, quoted(library.quonLibraryId()));
    put(sink, ",\"items\":[");
    // A Library with no Files gets an empty list and writes "items":[].
    const QList<qsizetype> indexes = filesOf.value(library.id());
    for (qsizetype i = 0; i < indexes.size(); ++i) {
      put(sink, i == 0 ? "{" : ",{");
      writeTransferItem(sink, snapshot.files[indexes[i]]);
      put(sink, "}");
    }
    put(sink, "]}");
    if (afterLibrary) afterLibrary();
  }
  put(sink, "]}");
}

qint64 estimateBackupSize(const BackupSnapshot& snapshot) {
  qint64 size = estimateTransferSize(snapshot.files);
  // 3 bytes per UTF-16 unit covers UTF-8 growth, and 6 covers the quotes, colon and comma: a
  // 5-character key with a 10-character value adds 6 + 45 = 51.
  for (const BackupSetting& setting : snapshot.settings) size += 6 + 3 * (setting.first.size() + setting.second.size());
  for (const Library& library : snapshot.libraries)
    size += 64 + 3 * (library.name().size() + library.quonLibraryId().size());
  return size;
}

void saveQuonBackup(const QString& path, const BackupSnapshot& snapshot, const BackupWriteProgress& progress) {
  const QString name = QFileInfo(path).fileName();
  // Error messages name only the file, not its folder.
  auto fail = [&name](const QString& reason) {
    throw std::runtime_error(QStringLiteral("Cannot write \"%1\": %2").arg(name, reason).toStdString());
  };
  // A save file: the earlier file at |path| stays until the new one is complete.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
  // It holds the Security Protection hash and the identity values: its owner's only,
  // also when it replaces a file others could read.
  if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) fail(file.errorString());
  CountingSink counting(deviceSink(file), estimateBackupSize(snapshot), progress);
  const TransferSink sink = [&counting](const char* data, qsizetype size) { counting(data, size); };
  // Flushing after each Library reports a write error there, not only at commit.
  auto flush = [&] {
    if (!file.flush()) fail(file.errorString());
  };
  writeQuonBackup(sink, snapshot, {}, flush);
  // Commit puts the new file in place; any throw before it leaves the earlier file at path as it
  // was.
  if (!file.commit()) fail(file.errorString());
  // The final full report comes only after a successful commit.
  counting.finish();
}

void replaceWithBackup(SQLite::Database& db, const RestoreRows& rows) {
  SQLite::Transaction transaction(db);
  // The deletes are inside the transaction, so a failing insert later rolls them back as well.
  db.exec("DELETE FROM saved_texts");
  db.exec("DELETE FROM libraries");
  db.exec("DELETE FROM app_settings");

  SQLite::Statement library(db, "INSERT INTO libraries (id, name, quon_library_id) VALUES (?, ?, ?)");
  for (const Library& row : rows.libraries) {
    library.reset();
    // Library ids are kept as the backup gives them, so the Files' libraryId values still match.
    library.bind(1, int64_t(row.id()));
    library.bind(2, utf8(row.name()));
    library.bind(3, utf8(row.quonLibraryId()));
    library.exec();
  }
  // One prepared insert is reused for every File.
  PlovexDatabase::SavedTextInsert file(db);
  for (const SavedText& row : rows.files) file.insert(row);
  SQLite::Statement setting(db, "INSERT INTO app_settings (setting_key, setting_value) VALUES (?, ?)");
  for (const BackupSetting& row : rows.settings) {
    setting.reset();
    setting.bind(1, utf8(row.first));
    setting.bind(2, utf8(row.second));
    setting.exec();
  }
  transaction.commit();
}

}  // namespace marrowvane
