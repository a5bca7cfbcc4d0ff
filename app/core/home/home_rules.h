#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <optional>

#include "app/core/store/library.h"
#include "app/core/store/saved_text.h"

// The home screen's rules that need no window: what the start-up sequence makes of the
// stored settings, where a restored backup asks to resume, and when a File is a link.
namespace marrowvane::home_rules {

// A decimal integer with an optional sign and white space around it; none otherwise.
std::optional<qint64> parseInteger(const QString& text);

// The settings the start-up sequence reads, as stored (none when never written).
struct StoredStartupSettings {
  std::optional<QString> sortMode{};
  std::optional<QString> globalTrigger{};
  std::optional<QString> editProtection{};
  std::optional<QString> currentLibraryId{};
  std::optional<QString> leftCopyAction{};
};

// What the home screen takes from them.
struct StartupValues {
  QString sortMode;
  QString globalTrigger;
  bool securityEnabled = false;
  bool editingUnlocked = true;
  qint64 currentLibraryId = 1;
  QString leftCopyAction;

  bool operator==(const StartupValues&) const = default;
};

// |libraries| in name order.
StartupValues startupValues(const StoredStartupSettings& stored, const QList<Library>& libraries);

// The settings a restored backup may leave to resume a Library and folder selection.
struct StoredResumeLocation {
  std::optional<QString> libraryId{};
  std::optional<QString> folder1{};
  std::optional<QString> folder2{};
};

struct ResumeLocation {
  qint64 libraryId = 1;
  QString folder1;  // empty when the stored one was not accepted
  QString folder2;

  bool operator==(const ResumeLocation&) const = default;
};

// The stored Library when it is among |libraries|, else |currentLibraryId|; a folder
// is kept when it is empty, "__unfiled__", or the trimmed folder of one of that
// Library's Files, compared in lower case.
ResumeLocation resumeLocation(const StoredResumeLocation& stored, const QList<Library>& libraries,
                              const QList<SavedText>& savedTexts, qint64 currentLibraryId);

// The web address a File consists of: its only block is a text that, trimmed, holds no
// white space and parses as an http or https address with a host. None otherwise.
std::optional<QUrl> singleLinkInFile(const SavedText& file);

}  // namespace marrowvane::home_rules
