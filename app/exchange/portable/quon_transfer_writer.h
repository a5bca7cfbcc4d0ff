#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <QtGlobal>

#include "app/core/store/library.h"
#include "app/core/store/saved_text.h"

class QIODevice;

namespace marrowvane {

class PlovexDatabase;

// The one writer of "QUON_TRANSFER" documents. The text is produced in pieces into a
// sink, so a document can go into memory (export, transfers) or straight into a file
// (the streamed Library send, the items of a backup) with the same bytes: compact
// JSON in UTF-8, keys in the format's order, media as padded Base64 without line
// breaks. Media are read in chunks and encoded into the sink as they are read, so a
// writer holds at most one chunk beside what the sink keeps.
//
// Everything here but buildTransferBytes blocks on the disk: run it off the GUI thread.

// Receives the document's text in order. Throws to stop the write.
using TransferSink = std::function<void(const char* data, qsizetype size)>;
// Appends to |target|.
TransferSink byteArraySink(QByteArray& target);
// Writes to |device|; a failed write throws with the device's error.
TransferSink deviceSink(QIODevice& device);

// What a document carries besides its items.
struct TransferHeader {
  QString libraryName;
  QString label;
  QString transferType;     // "file", "folder", "folder2" or "library"
  QString sourceFolder1, sourceFolder2;
  QString quonLibraryId;    // written only for "library"
  QString createdUtc;       // empty: now
};

// The item object of |file| (whose quonFileId is already settled): its effective
// blocks, media whose file is missing left out, "signed_source" never carried. A media
// file that exists but cannot be read throws.
void writeTransferItem(const TransferSink& sink, const SavedText& file);
// The whole document: the header's members, then every File's item in order.
// |betweenItems|, when given, runs after each item (progress, a flush).
void writeTransferDocument(const TransferSink& sink, const TransferHeader& header, const QList<SavedText>& files,
                           const std::function<void(int written)>& betweenItems = {});
// About how many bytes the document will have (for reserving memory).
qint64 estimateTransferSize(const QList<SavedText>& files);

// The File with its permanent id: a stored File that has none gets it from the store
// now (ensureQuonFileId); a File without a row id keeps the empty id.
QCoro::Task<SavedText> withPermanentQuonFileId(PlovexDatabase& store, SavedText file);

// A document ready to be written: its Files with their permanent ids, and the header
// with the Library's id.
struct PreparedTransfer {
  TransferHeader header;
  QList<SavedText> files;
};

// The steps of _buildTransferBytes before the text: ids settled through the store; for
// "library", "quonLibraryId" is that of the Library in |libraries| whose name equals
// |header.libraryName| exactly; then every media file that exists is opened once on a
// background worker, so that one that cannot be read fails here, as the build would.
QCoro::Task<PreparedTransfer> prepareTransfer(PlovexDatabase& store, QList<SavedText> files, TransferHeader header,
                                              QList<Library> libraries);

// The bytes of a whole document (_buildTransferBytes): prepared, then written on a
// background worker.
QCoro::Task<QByteArray> buildTransferBytes(PlovexDatabase& store, QList<SavedText> files, TransferHeader header,
                                           QList<Library> libraries);

// Hears how many bytes of about |total| were written; on the writer's thread.
using TransferWriteProgress = std::function<void(qint64 written, qint64 total)>;

// Writes the prepared document to |path| streamed, through a save file: the file
// appears (replacing an earlier one) only when the whole document was written and is
// on the disk; any failure throws and leaves an earlier file at |path| as it was.
// Holds one media chunk at a time whatever the size. Blocking.
void saveTransferDocument(const QString& path, const PreparedTransfer& prepared,
                          const TransferWriteProgress& progress = {});

// Base64 chunk size in bytes (a multiple of 3); tests make it small so the seams run.
void setTransferReadChunkSize(qint64 bytes);

}  // namespace marrowvane
