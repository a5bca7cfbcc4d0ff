#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace marrowvane::platform {

// Files on the desktop clipboard, in place of the Windows file drop list. File managers
// exchange copied files as a "text/uri-list" of "file:" URIs; GNOME's and its kin read
// the form "x-special/gnome-copied-files" ("copy", then one URI a line) as well.
//
// Platform (GUI) thread only, with a QGuiApplication. Reading may wait for the
// application that owns the clipboard to hand its content over.

// One entry per URI of the clipboard's "text/uri-list", in order: the local path of a
// "file:" URI on this machine, an empty text for any other URI. Empty when the
// clipboard holds no file list.
QStringList ReadClipboardFileList();

// Replaces every format on the clipboard with the one file at |absolutePath| (both
// forms above). False when the clipboard could not be taken over.
bool WriteClipboardFile(const QString& absolutePath);

// The entries of a "text/uri-list" body, as ReadClipboardFileList gives them: lines
// end in CR LF (a bare LF is taken too), "#" starts a comment line.
QStringList ParseUriList(const QByteArray& body);

// The two forms of one file, as WriteClipboardFile offers them.
QByteArray UriListOf(const QString& absolutePath);
QByteArray GnomeCopiedFilesOf(const QString& absolutePath);

inline constexpr char kUriListFormat[] = "text/uri-list";
inline constexpr char kGnomeCopiedFilesFormat[] = "x-special/gnome-copied-files";

}  // namespace marrowvane::platform
