#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>

#include "app/core/library.h"
#include "app/core/saved_text.h"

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

// The bytes of a whole document (_buildTransferBytes): ids settled through the store,
// then written on a background worker. For "library", "quonLibraryId" is that of the
// Library in |libraries| whose name equals |header.libraryName| exactly.
QCoro::Task<QByteArray> buildTransferBytes(PlovexDatabase& store, QList<SavedText> files, TransferHeader header,
                                           QList<Library> libraries);

// Base64 chunk size in bytes (a multiple of 3); tests make it small so the seams run.
void setTransferReadChunkSize(qint64 bytes);

}  // namespace marrowvane
