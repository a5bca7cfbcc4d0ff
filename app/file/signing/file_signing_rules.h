#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <functional>

#include "app/core/store/saved_text.h"
#include "app/file/media/media_store.h"

namespace marrowvane {

// What signing a whole File and making an editable copy of a signed File do to the
// File, without widgets. The builders that copy media block on the disk: call them off
// the GUI thread.
namespace file_signing {

// "quon_signing_", the clock in microseconds, ".pdf": the base document that exists
// only while a File is being signed, in "quon_pdfs".
QString signingBaseName(qint64 micros);

// The File |file| once signed with the copy at |signedPdf|: a locked "signed" File of
// two blocks, the signed PDF shown inline and a "signed_source" record of the blocks
// it was made from (their JSON as blocksJson()); content, ids, name and folders kept.
SavedText signedFileOf(const SavedText& file, const QString& signedPdf, qint64 updatedAtMillis);

// The name, trimmed, less a final " - signed" in any letter case (trimmed again),
// followed by " - Revised".
QString _editableCopyName(const QString& name);

// "quon_copy_", microseconds, "_", |random| (0..999998), then |extension|.
QString copyFileName(qint64 micros, int random, const QString& extension);

// The extension a copied picture keeps: the file name's text from its last "." on,
// or ".png" when the name has none (a "." in a folder name does not count).
QString imageExtension(const QString& path);

// An image or PDF block whose file exists, with its file copied into the store under
// copyFileName (|random| gives the number); any other block as it is. Blocking; throws
// MediaStoreError.
QuonContentBlock _copyBlockForEditableCopy(const MediaStore& media, const QuonContentBlock& block,
                                           const std::function<int()>& random);

// The unsigned, unlocked File made of signed File |file|'s record (or its content when
// it has none), with copies of its pictures and PDFs. Blocking; throws
// std::runtime_error for a record that is not JSON, MediaStoreError for a failed copy.
SavedText editableCopyOf(const SavedText& file, const MediaStore& media, const std::function<int()>& random);

// A random number from 0 to 999998 from an ordinary source.
int copyRandom();

}  // namespace file_signing

}  // namespace marrowvane
