#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QtGlobal>
#include <functional>

#include "app/core/store/library.h"
#include "app/core/store/saved_text.h"

namespace marrowvane {

// The audio and video files of a website, in page order: each map holds "source" (the
// file in the media store) and "relative" (its path in the site, "audio/0001_song.mp3").
// The home screen keeps the last page's list as its state's mediaFiles.
using WebsiteMediaFiles = QList<QMap<QString, QString>>;

// The footer's link to the maker's home page; no link when the address is empty.
struct WebsiteHomeLink {
  QUrl address;
  QString text;

  // The maker's web host as the build gives it (a host name or a base with its scheme),
  // shown by its host name.
  static WebsiteHomeLink fromWebHost(const QString& webHost);
};

struct WebsitePage {
  QByteArray html;  // the page, UTF-8
  WebsiteMediaFiles mediaFiles;
};

// One self-contained page for |library| and its Files (_buildLibraryWebsiteHtml):
// images and PDFs embedded as data addresses, audio and video referred to by their
// relative paths. Every outside text reaches the page escaped in the markup or inside
// the JSON data with "<" written as \u003c, and the page's script writes it with
// textContent only, so no name or text can add markup or end the script.
//
// Reads the image and PDF files (a missing or unreadable one is left out); throws
// std::runtime_error with "Missing audio file in ..." when an audio or video file is
// missing. Any thread.
WebsitePage buildLibraryWebsiteHtml(const Library& library, QList<SavedText> files, const WebsiteHomeLink& homeLink = {});

// "&", "<", ">", '"' and "'" as character references: safe as element text and inside
// a quoted attribute (_websiteEscapeHtml).
QString websiteEscapeHtml(const QString& text);
// The site file name of an audio or video file: the index as 4 digits, "_", the
// file's safe base name and ".mp3" or ".mp4" (_websiteMediaName).
QString websiteMediaName(const QString& path, const QString& blockType, int index);
// The image MIME type by the path's ending; "image/png" when unknown (_websiteMimeType).
QString websiteMimeType(const QString& path);
// |text| usable as a file name; "QUON-Library" when nothing is left (_websiteSafeName).
QString websiteSafeName(const QString& text);
// The proposed name of a saved site: the safe Library name and "-Website.html".
QString websiteFileName(const QString& libraryName);

// Writes |html| to |htmlPath| through a save file (a failure leaves an earlier file as
// it was), then copies each media file into the "audio" and "video" folders beside it,
// replacing a file of that name. |copied| (optional) hears after each media file how
// many are done. Throws std::runtime_error with the text to show; files already
// written stay. Any thread; reads and writes the disk.
void saveWebsite(const QString& htmlPath, const QByteArray& html, const WebsiteMediaFiles& mediaFiles,
                 const std::function<void(int done)>& copied = {});

}  // namespace marrowvane
