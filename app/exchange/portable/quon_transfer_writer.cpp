/*
 * Writes QUON_TRANSFER documents as compact JSON text handed piece by piece to a TransferSink, so
 * the same bytes can reach a QByteArray, a QIODevice or a save file. writeTransferDocument puts
 * the header members and then one object per File through writeTransferItem. Each media block is
 * streamed from disk by putBase64 in chunks of readChunkSize. Before any text is written,
 * prepareTransfer settles permanent File ids and the Library id through the store and opens every
 * media file once in the background. buildTransferBytes then writes into memory, and
 * saveTransferDocument writes into a file. readChunkSize is shared by every writer and changes
 * only through setTransferReadChunkSize.
 */
#include "app/exchange/portable/quon_transfer_writer.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <algorithm>
#include "app/core/store/background.h"
#include <atomic>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "app/core/store/app_closing.h"
#include "app/core/store/plovex_database.h"

namespace marrowvane {

namespace {

using Json = nlohmann::ordered_json;

// Atomic because writers on different worker threads read it. 3 MiB is a multiple of three, so no
// chunk's Base64 carries padding before the last one.
std::atomic<qint64> readChunkSize{3 * 1024 * 1024};

// Every fixed piece of text passes through here. The sink may throw, which abandons the write
// wherever it stands.
void put(const TransferSink& sink, std::string_view text) { sink(text.data(), qsizetype(text.size())); }

// A JSON string literal of |text|.
std::string quoted(const QString& text) {
  return Json(text.toStdString()).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// "key": as the compact writer puts it, the comma before it included when not first.
void key(const TransferSink& sink, const char* name, bool first = false) {
  // |name| is written without escaping, so only fixed key literals may come here.
  std::string text = first ? "\"" : ",\"";
  text += name;
  text += "\":";
  put(sink, text);
}

void member(const TransferSink& sink, const char* name, const QString& value, bool first = false) {
  key(sink, name, first);
  put(sink, quoted(value));
}

// The part of a stored path after its last separator; stored paths may come from
// Windows installations.
QString storedName(const QString& path) {
  // lastIndexOf gives -1 when a separator is absent, so a bare "x.png" keeps all of itself through
  // mid(0). A path like "C:\\media\\x.png" gives "x.png".
  const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return path.mid(cut + 1);
}

// The file as Base64, read and encoded one chunk at a time. The chunk is a multiple of
// three bytes, so the pieces join into exactly the encoding of the whole file.
void putBase64(const TransferSink& sink, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(QStringLiteral("Cannot read \"%1\": %2").arg(storedName(path), file.errorString()).toStdString());
  // Loaded once, so a change made during the read cannot misalign this file's chunks.
  const qint64 chunk = readChunkSize.load();
  QByteArray buffer(qsizetype(chunk), Qt::Uninitialized);
  QByteArray encoded;
  for (;;) {
    app_closing::throwIfStopping();
    qint64 filled = 0;
    // A single read may return fewer bytes than asked, so the chunk is filled completely first. A
    // short chunk in the middle would put padding inside the string. With a 3-byte chunk, a 7-byte
    // file goes out as 3, 3 and 1 bytes, and only the last 4 characters carry padding.
    while (filled < chunk) {
      const qint64 read = file.read(buffer.data() + filled, chunk - filled);
      if (read < 0)
        throw std::runtime_error(QStringLiteral("Cannot read \"%1\": %2").arg(storedName(path), file.errorString()).toStdString());
      if (read == 0) break;
      filled += read;
    }
    // An empty file writes nothing, so its "data" is "". A file ending exactly on a chunk boundary
    // also stops here, on the next pass.
    if (filled == 0) break;
    // fromRawData wraps the buffer without copying it. Only the encoded text is a new allocation.
    encoded = QByteArray::fromRawData(buffer.constData(), qsizetype(filled)).toBase64();
    sink(encoded.constData(), encoded.size());
    // A short fill means the end of the file was reached.
    if (filled < chunk) break;
  }
}

}  // namespace

// |target| is captured by reference and must outlive the sink.
TransferSink byteArraySink(QByteArray& target) {
  return [&target](const char* data, qsizetype size) { target.append(data, size); };
}

// |device| is captured by reference. A partial write counts as a failure.
TransferSink deviceSink(QIODevice& device) {
  return [&device](const char* data, qsizetype size) {
    if (device.write(data, size) != size)
      throw std::runtime_error(QStringLiteral("Cannot write the file: %1").arg(device.errorString()).toStdString());
  };
}

// Rounded down to a multiple of three, and never below 3. For example, 10 becomes 9, while 2, 0
// and negative sizes become 3.
void setTransferReadChunkSize(qint64 bytes) { readChunkSize.store(std::max<qint64>(3, bytes - bytes % 3)); }

// Writes the members of one item without its enclosing braces, which writeTransferDocument adds.
// "quon_file_id" comes first and so has no leading comma.
void writeTransferItem(const TransferSink& sink, const SavedText& file) {
  app_closing::throwIfStopping();
  member(sink, "quon_file_id", file.quonFileId(), true);
  member(sink, "name", file.name());
  member(sink, "folder", file.folder());
  member(sink, "folder2", file.folder2());
  key(sink, "isLocked");
  put(sink, file.isLocked() ? "true" : "false");
  member(sink, "fileType", file.fileType());
  key(sink, "createdAt");
  // Timestamps go out as bare JSON integers.
  put(sink, std::to_string(file.createdAt()));
  key(sink, "updatedAt");
  put(sink, std::to_string(file.updatedAt()));
  key(sink, "blocks");
  put(sink, "[");
  bool first = true;
  // |first| tracks the comma separately from the loop index, because skipped blocks would
  // otherwise leave a leading ",{".
  for (const QuonContentBlock& block : file.effectiveBlocks()) {
    const QString& type = block.type();
    if (type == u"text") {
      put(sink, first ? "{" : ",{");
      member(sink, "type", type, true);
      member(sink, "text", block.text());
      put(sink, "}");
      first = false;
      continue;
    }
    const QString* path = nullptr;
    if (type == u"image") path = &block.imagePath();
    else if (type == u"pdf") path = &block.pdfPath();
    else if (type == u"audio") path = &block.audioPath();
    else if (type == u"video") path = &block.videoPath();
    // Any other kind, "signed_source" included, does not travel; neither does a block
    // whose file is gone.
    if (!path || path->isEmpty() || !QFileInfo::exists(*path)) continue;
    put(sink, first ? "{" : ",{");
    member(sink, "type", type, true);
    member(sink, "name", storedName(*path));
    // Only pdf blocks carry "title" and "display".
    if (type == u"pdf") {
      member(sink, "title", block.pdfTitle());
      member(sink, "display", block.pdfDisplay());
    }
    key(sink, "data");
    // The quotes around "data" are written by hand. Base64 characters need no JSON escaping, so
    // putBase64's raw output goes between them.
    put(sink, "\"");
    putBase64(sink, *path);
    put(sink, "\"}");
    first = false;
  }
  put(sink, "]");
}

// |betweenItems| receives the number of items written so far, 1 after the first.
void writeTransferDocument(const TransferSink& sink, const TransferHeader& header, const QList<SavedText>& files,
                           const std::function<void(int)>& betweenItems) {
  // An empty createdUtc becomes the current UTC time in ISO form with milliseconds.
  const QString createdUtc = header.createdUtc.isEmpty()
                                 ? QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)
                                 : header.createdUtc;
  put(sink, "{");
  member(sink, "format", QStringLiteral("QUON_TRANSFER"), true);
  key(sink, "version");
  put(sink, "1");
  member(sink, "createdUtc", createdUtc);
  member(sink, "libraryName", header.libraryName);
  // "quonLibraryId" comes before "transferType" and is written only for "library".
  if (header.transferType == u"library") member(sink, "quonLibraryId", header.quonLibraryId);
  member(sink, "transferType", header.transferType);
  member(sink, "label", header.label);
  member(sink, "sourceFolder1", header.sourceFolder1);
  member(sink, "sourceFolder2", header.sourceFolder2);
  key(sink, "items");
  put(sink, "[");
  for (qsizetype i = 0; i < files.size(); ++i) {
    put(sink, i == 0 ? "{" : ",{");
    writeTransferItem(sink, files[i]);
    put(sink, "}");
    if (betweenItems) betweenItems(int(i + 1));
  }
  put(sink, "]}");
}

// A rough upper guess: 512 bytes for the header, 256 per item, and up to 3 UTF-8 bytes per text
// character. Media count 4 Base64 characters per started 3 bytes, so a 10-byte file counts 16. A
// missing file counts size 0.
qint64 estimateTransferSize(const QList<SavedText>& files) {
  qint64 size = 512;
  for (const SavedText& file : files) {
    size += 256 + 3 * (file.name().size() + file.folder().size() + file.folder2().size());
    for (const QuonContentBlock& block : file.effectiveBlocks()) {
      size += 64 + 3 * (block.text().size() + block.pdfTitle().size());
      for (const QString* path : {&block.imagePath(), &block.pdfPath(), &block.audioPath(), &block.videoPath()})
        if (!path->isEmpty()) size += (QFileInfo(*path).size() + 2) / 3 * 4 + path->size();
    }
  }
  return size;
}

QCoro::Task<SavedText> withPermanentQuonFileId(PlovexDatabase& store, SavedText file) {
  // A File that already has an id, or has no row id, comes back unchanged without touching the
  // store.
  if (!file.quonFileId().isEmpty() || !file.id()) co_return file;
  const QString quonFileId = co_await store.ensureQuonFileId(*file.id());
  co_return file.with([&](SavedText::Fields& f) { f.quonFileId = quonFileId; });
}

namespace {

// Every media file of |files| the writer would read, opened once: one that exists but
// cannot be read fails as the writer would.
void requireMediaReadable(const QList<SavedText>& files) {
  // Uses the same choice of path by block type and the same skips as writeTransferItem, so it
  // opens exactly the files the writer will read.
  for (const SavedText& file : files)
    for (const QuonContentBlock& block : file.effectiveBlocks()) {
      const QString& type = block.type();
      const QString* path = type == u"image" ? &block.imagePath()
                            : type == u"pdf"   ? &block.pdfPath()
                            : type == u"audio" ? &block.audioPath()
                            : type == u"video" ? &block.videoPath()
                                               : nullptr;
      if (!path || path->isEmpty() || !QFileInfo::exists(*path)) continue;
      QFile media(*path);
      if (!media.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot read \"%1\": %2").arg(storedName(*path), media.errorString()).toStdString());
    }
}

}  // namespace

QCoro::Task<PreparedTransfer> prepareTransfer(PlovexDatabase& store, QList<SavedText> files, TransferHeader header,
                                              QList<Library> libraries) {
  // Ids are settled one File at a time, each awaiting the store before the next.
  for (SavedText& file : files) file = co_await withPermanentQuonFileId(store, file);
  if (header.transferType == u"library") {
    // Cleared first, so an id passed in the header never survives. If no name matches exactly, the
    // id stays empty; among duplicate names, the first Library listed wins.
    header.quonLibraryId.clear();
    for (const Library& library : libraries)
      if (library.name() == header.libraryName) {
        header.quonLibraryId = library.quonLibraryId();
        break;
      }
  }
  // The worker gets its own copy of the list.
  auto check = [files] { requireMediaReadable(files); };
  co_await runInBackground(std::move(check));
  co_return PreparedTransfer{std::move(header), std::move(files)};
}

QCoro::Task<QByteArray> buildTransferBytes(PlovexDatabase& store, QList<SavedText> files, TransferHeader header,
                                           QList<Library> libraries) {
  PreparedTransfer prepared = co_await prepareTransfer(store, std::move(files), std::move(header), std::move(libraries));
  // The lambda takes ownership of the prepared Files, so they live as long as the background
  // write.
  auto write = [prepared = std::move(prepared)] {
    QByteArray bytes;
    // Reserving the estimate keeps the appends from reallocating repeatedly.
    bytes.reserve(qsizetype(estimateTransferSize(prepared.files)));
    writeTransferDocument(byteArraySink(bytes), prepared.header, prepared.files);
    return bytes;
  };
  co_return co_await runInBackground(std::move(write));
}

void saveTransferDocument(const QString& path, const PreparedTransfer& prepared, const TransferWriteProgress& progress) {
  const QString name = QFileInfo(path).fileName();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw std::runtime_error(QStringLiteral("Cannot write \"%1\": %2").arg(name, file.errorString()).toStdString());
  // |total| is only the estimate, so reports clamp |written| to it. The final call reports
  // total/total even when fewer bytes were written.
  const qint64 total = estimateTransferSize(prepared.files);
  qint64 written = 0;
  const TransferSink sink = [&](const char* data, qsizetype size) {
    if (file.write(data, size) != size)
      throw std::runtime_error(QStringLiteral("Cannot write \"%1\": %2").arg(name, file.errorString()).toStdString());
    written += size;
    if (progress) progress(std::min(written, total), total);
  };
  writeTransferDocument(sink, prepared.header, prepared.files);
  // Nothing replaces |path| until commit. If an earlier write threw, the uncommitted save file is
  // discarded and |path| is left as it was.
  if (!file.commit())
    throw std::runtime_error(QStringLiteral("Cannot write \"%1\": %2").arg(name, file.errorString()).toStdString());
  if (progress) progress(total, total);
}

}  // namespace marrowvane
