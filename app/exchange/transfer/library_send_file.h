#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "app/core/store/saved_text.h"
#include "app/exchange/portable/quon_transfer_writer.h"

namespace marrowvane {

// The temporary file a whole Library is written to before it is uploaded as a stream:
// "quon_send_" + the clock in microseconds + ".quon" in |folder| (the user's temporary
// folder when empty).
QString librarySendFilePath(const QString& folder, qint64 nowMicros);

// Writes the Library document of |files| (whose permanent ids are settled) to a new
// file at |path|: created exclusively (an existing file or a planted link is refused)
// and readable by the owner only, flushed after every File, closed at the end. The
// bytes equal those of the in-memory writer for the same header. |afterItem| runs
// after each File with the count written. A failure removes the file and throws with
// the text to show. Blocking: run it off the GUI thread.
void writeLibrarySendFile(const QString& path, const TransferHeader& header, const QList<SavedText>& files,
                          const std::function<void(int written)>& afterItem = {});

}  // namespace marrowvane
