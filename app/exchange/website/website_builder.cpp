/*
 * Builds one HTML page that shows a Library's Files and saves it with the audio and video files it
 * refers to. buildLibraryWebsiteHtml sorts the Files and turns each content block into JSON
 * through siteBlock. Images and PDFs are embedded as base64 data addresses, while audio and video
 * are recorded in the page's mediaFiles under relative paths. It then joins the markup, the fixed
 * style, the JSON data and the fixed script into one UTF-8 byte array. saveWebsite writes that
 * array and copies each recorded media file beside it, so it must get the mediaFiles of the same
 * build for the page's relative addresses to find their files.
 */
#include "app/exchange/website/website_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "app/core/services/service_request.h"

namespace marrowvane {

namespace {

using nlohmann::ordered_json;

// Must equal the script's UNFILED text: empty folders are stored under it and the script puts it
// first in both selects, so a real folder of that name merges with the unfiled ones.
const QString kUnfiled = QStringLiteral("Unfiled");

// toStdString gives UTF-8, which the JSON library expects for its strings.
std::string utf8(const QString& text) { return text.toStdString(); }

// Compact JSON that can stand inside a script element: every "<" (which only ever
// occurs inside a string) becomes the JSON escape \u003c.
QByteArray scriptJson(const ordered_json& value) {
  // An indent of -1 gives compact output, and ensure_ascii false keeps non-ASCII as raw UTF-8; the
  // replace handler writes invalid UTF-8 as U+FFFD instead of throwing.
  const std::string text = value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  QByteArray out;
  // Each "<" grows by five bytes, so the 64 spare bytes only cover a few before the array
  // reallocates.
  out.reserve(qsizetype(text.size()) + 64);
  for (const char c : text) {
    if (c == '<')
      out.append("\\u003c");
    else
      out.append(c);
  }
  return out;
}

// A folder of only white space counts as unfiled: "  " gives "Unfiled" and " Work " gives "Work".
QString folderOrUnfiled(const QString& folder) {
  const QString trimmed = folder.trimmed();
  return trimmed.isEmpty() ? kUnfiled : trimmed;
}

// The site block of |block|, or null when it is left out. Audio and video go into
// |media|.
ordered_json siteBlock(const SavedText& file, const QuonContentBlock& block, WebsiteMediaFiles& media) {
  // A null result is dropped by the caller, so the block simply does not appear on the page.
  const QString& type = block.type();
  if (type == QLatin1String("text")) return ordered_json{{"type", "text"}, {"text", utf8(block.text())}};
  if (type == QLatin1String("image")) {
    // A missing or unreadable image is left out without an error, unlike audio and video below.
    if (block.imagePath().isEmpty() || !QFileInfo(block.imagePath()).isFile()) return nullptr;
    QFile image(block.imagePath());
    if (!image.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray bytes = image.readAll();
    // The MIME type comes from the path's ending: "photo.JPG" gives "data:image/jpeg;base64,...",
    // which passes the script's check for "data:image/".
    std::string data = "data:" + utf8(websiteMimeType(block.imagePath())) + ";base64,";
    data += bytes.toBase64().toStdString();
    return ordered_json{{"type", "image"}, {"data", std::move(data)}};
  }
  if (type == QLatin1String("pdf")) {
    if (block.pdfPath().isEmpty() || !QFileInfo(block.pdfPath()).isFile()) return nullptr;
    QFile pdf(block.pdfPath());
    if (!pdf.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray bytes = pdf.readAll();
    // An empty or all-space title is shown as "PDF document".
    const QString title = block.pdfTitle().trimmed();
    std::string data = "data:application/pdf;base64," + bytes.toBase64().toStdString();
    return ordered_json{{"type", "pdf"},
                        {"title", utf8(title.isEmpty() ? QStringLiteral("PDF document") : title)},
                        {"data", std::move(data)}};
  }
  if (type == QLatin1String("audio") || type == QLatin1String("video")) {
    const QString& path = type == QLatin1String("audio") ? block.audioPath() : block.videoPath();
    // A missing audio or video file aborts the whole build with an exception, so no page refers to
    // a file that cannot be copied.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
      throw std::runtime_error(
          QStringLiteral("Missing %1 file in \"%2\": %3").arg(type, file.name(), path).toStdString());
    }
    // The index counts all media so far plus one and is shared by audio and video. A first audio
    // "song.mp3" becomes "0001_song.mp3" and a following video becomes "0002_…mp4", so equal base
    // names never collide in a folder.
    const QString name = websiteMediaName(path, type, int(media.size()) + 1);
    // The folder part equals the block type, which the script requires: it drops a block whose src
    // does not start with type + "/".
    const QString relative = type + u'/' + name;
    media.append({{QStringLiteral("source"), path}, {QStringLiteral("relative"), relative}});
    // Spaces and non-ASCII are percent-encoded while "/" and the listed delimiters stay:
    // "audio/0001_my song.mp3" becomes "audio/0001_my%20song.mp3". The media entry keeps the plain
    // form, which saveWebsite uses as the disk path.
    const QByteArray src = QUrl::toPercentEncoding(relative, "/!$&'()*+,;=:@");
    return ordered_json{{"type", utf8(type)}, {"src", src.toStdString()}, {"title", utf8(name)}};
  }
  return nullptr;  // signed_source and anything else
}

// Layout texts are ours; what varies is escaped where it is put in.
constexpr const char kStyle[] = R"css(
*{box-sizing:border-box}
[hidden]{display:none!important}
body{margin:0;font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;color:#1f2933;background:#f4f6f9;line-height:1.45}
header{padding:18px 24px;background:#1f3a5f;color:#fff}
header h1{margin:0;font-size:1.6em;overflow-wrap:anywhere}
.layout{display:grid;grid-template-columns:280px minmax(0,1fr);min-height:calc(100vh - 150px)}
aside{padding:16px;background:#fff;border-right:1px solid #d9e2ec}
aside label{display:block;font-weight:600;margin:10px 0 4px}
aside select{width:100%;padding:6px;font:inherit}
#fileList{margin-top:16px}
.file-button{display:block;width:100%;text-align:left;padding:8px 10px;margin:0 0 6px;border:1px solid #d9e2ec;border-radius:6px;background:#fff;color:inherit;font:inherit;cursor:pointer;overflow-wrap:anywhere}
.file-button:hover{background:#e6eef8}
.file-button.active{background:#1f3a5f;border-color:#1f3a5f;color:#fff}
main{padding:16px 24px;min-width:0}
#websiteBackButton{padding:6px 14px;margin-bottom:8px;border:1px solid #9aa5b1;border-radius:6px;background:#fff;font:inherit;cursor:pointer}
#fileTitle{margin:4px 0 16px;overflow-wrap:anywhere}
.empty-message{color:#616e7c;font-style:italic}
.content-block{background:#fff;border:1px solid #d9e2ec;border-radius:8px;padding:12px 16px;margin:0 0 14px}
.text-block{white-space:pre-wrap;overflow-wrap:anywhere;word-break:break-word}
.image-block{text-align:center}
.image-block img{max-width:100%;max-height:80vh}
.media-title{font-weight:600;margin-bottom:8px;overflow-wrap:anywhere}
audio{display:block;max-width:100%}
video{display:block;width:100%}
.pdf-link{display:inline-block;padding:8px 16px;border-radius:6px;background:#1f3a5f;color:#fff;text-decoration:none;overflow-wrap:anywhere}
.pdf-link:hover{background:#2d5286}
footer{padding:16px 24px;border-top:1px solid #d9e2ec;color:#616e7c;font-size:.9em}
@media (max-width:700px){.layout{grid-template-columns:minmax(0,1fr)}aside{border-right:0;border-bottom:1px solid #d9e2ec}body.viewing-file aside{display:none}}
)css";

// Writes outside text with textContent and properties only, never as markup. Holds no
// "<", like the data before it, so nothing inside the script element can close it.
constexpr const char kScript[] = R"js(
(function () {
  "use strict";
  var UNFILED = "Unfiled";
  var CHOOSE_TITLE = "Choose a file";
  var CHOOSE_TEXT = "Choose a file from the list to view its contents.";
  var folder1Select = document.getElementById("folder1");
  var folder2Select = document.getElementById("folder2");
  var fileList = document.getElementById("fileList");
  var fileTitle = document.getElementById("fileTitle");
  var fileContent = document.getElementById("fileContent");
  var backButton = document.getElementById("websiteBackButton");

  function compareText(a, b) {
    return String(a).localeCompare(String(b), undefined, { sensitivity: "base" });
  }
  function sortedDistinct(values) {
    return Array.from(new Set(values)).sort(compareText);
  }
  function isNarrow() {
    return window.matchMedia("(max-width: 700px)").matches;
  }

  function fillSelect(select, values) {
    var entries = sortedDistinct(values).filter(function (value) { return value !== UNFILED; });
    entries.unshift(UNFILED);
    select.textContent = "";
    entries.forEach(function (value) {
      var option = document.createElement("option");
      option.value = value;
      option.textContent = value;
      select.appendChild(option);
    });
    select.value = UNFILED;
  }

  function showMessage(text) {
    fileContent.className = "empty-message";
    fileContent.textContent = text;
  }

  function buildFolder1() {
    fillSelect(folder1Select, files.map(function (file) { return file.folder1; }));
    buildFolder2();
  }

  function buildFolder2() {
    var folder1 = folder1Select.value;
    fillSelect(folder2Select, files.filter(function (file) {
      return folder1 === UNFILED || file.folder1 === folder1;
    }).map(function (file) { return file.folder2; }));
    buildFileList();
  }

  function buildFileList() {
    var folder1 = folder1Select.value;
    var folder2 = folder2Select.value;
    var shown = files.filter(function (file) {
      return (folder1 === UNFILED || file.folder1 === folder1) && (folder2 === UNFILED || file.folder2 === folder2);
    });
    shown.sort(function (a, b) { return compareText(a.name, b.name); });
    fileList.textContent = "";
    shown.forEach(function (file) {
      var button = document.createElement("button");
      button.type = "button";
      button.className = "file-button";
      button.textContent = file.name;
      button.addEventListener("click", function () { openFile(file, button); });
      fileList.appendChild(button);
    });
    backButton.hidden = true;
    document.body.classList.remove("viewing-file");
    fileTitle.textContent = CHOOSE_TITLE;
    showMessage(shown.length ? CHOOSE_TEXT : "There are no files in this folder.");
  }

  // A File that is nothing but one web address opens it.
  function directLink(file) {
    if (file.blocks.length !== 1 || file.blocks[0].type !== "text") return null;
    var text = String(file.blocks[0].text).trim();
    if (text.indexOf("https://") !== 0 && text.indexOf("http://") !== 0) return null;
    if (/[\u0000-\u0020]/.test(text)) return null;  // white space or a control character
    return text;
  }

  function contentBlock(kind) {
    var box = document.createElement("div");
    box.className = "content-block " + kind;
    return box;
  }

  function startsWith(value, prefix) {
    return typeof value === "string" && value.indexOf(prefix) === 0;
  }

  function renderBlock(file, block) {
    var box;
    if (block.type === "text") {
      box = contentBlock("text-block");
      box.textContent = block.text;
    } else if (block.type === "image") {
      if (!startsWith(block.data, "data:image/")) return null;
      box = contentBlock("image-block");
      var image = document.createElement("img");
      image.alt = file.name;
      image.src = block.data;
      box.appendChild(image);
    } else if (block.type === "audio" || block.type === "video") {
      if (!startsWith(block.src, block.type + "/")) return null;
      box = contentBlock(block.type + "-block");
      var caption = document.createElement("div");
      caption.className = "media-title";
      caption.textContent = block.title || (block.type === "audio" ? "Audio" : "Video");
      var player = document.createElement(block.type);
      player.controls = true;
      player.preload = "metadata";
      player.src = block.src;
      box.appendChild(caption);
      box.appendChild(player);
    } else if (block.type === "pdf") {
      if (!startsWith(block.data, "data:application/pdf;base64,")) return null;
      box = contentBlock("pdf-block");
      var link = document.createElement("a");
      link.className = "pdf-link";
      link.href = block.data;
      link.target = "_blank";
      link.rel = "noopener noreferrer";
      link.textContent = block.title || "Open PDF";
      link.addEventListener("click", function (event) { openPdf(event, block.data); });
      box.appendChild(link);
    } else {
      return null;
    }
    return box;
  }

  // Browsers refuse to open a data address in a new tab: the PDF opens as a blob.
  function openPdf(event, data) {
    if (typeof Blob === "undefined" || !window.URL || !URL.createObjectURL) return;
    try {
      var bytes = atob(data.slice(data.indexOf(",") + 1));
      var buffer = Uint8Array.from(bytes, function (c) { return c.charCodeAt(0); });
      var address = URL.createObjectURL(new Blob([buffer], { type: "application/pdf" }));
      window.open(address, "_blank", "noopener");
      event.preventDefault();
    } catch (error) {
      // The link's own data address is left to the browser.
    }
  }

  function openFile(file, button) {
    var link = directLink(file);
    if (link) {
      window.location.href = link;
      return;
    }
    backButton.hidden = false;
    document.body.classList.add("viewing-file");
    if (isNarrow()) window.scrollTo(0, 0);
    Array.prototype.forEach.call(fileList.children, function (other) {
      other.classList.toggle("active", other === button);
    });
    fileTitle.textContent = file.name;
    fileContent.textContent = "";
    fileContent.className = "";
    if (!file.blocks.length) {
      showMessage("This file has no website content.");
      return;
    }
    file.blocks.forEach(function (block) {
      var box = renderBlock(file, block);
      if (box) fileContent.appendChild(box);
    });
  }

  backButton.addEventListener("click", function () {
    Array.prototype.forEach.call(fileList.children, function (button) { button.classList.remove("active"); });
    backButton.hidden = true;
    document.body.classList.remove("viewing-file");
    fileTitle.textContent = CHOOSE_TITLE;
    showMessage(CHOOSE_TEXT);
    window.scrollTo({ top: 0, behavior: "smooth" });
  });
  folder1Select.addEventListener("change", buildFolder2);
  folder2Select.addEventListener("change", buildFileList);
  buildFolder1();
})();
)js";

// Only the file name reaches the message, not the full path.
void throwCannotWrite(const QString& path, const QString& error) {
  throw std::runtime_error(
      QStringLiteral("Cannot write \"%1\": %2").arg(QFileInfo(path).fileName(), error).toStdString());
}

// Copies |source| over |target| through a save file, a piece at a time: a media file
// may be several GiB.
void copyReplacing(const QString& source, const QString& target) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    throw std::runtime_error(
        QStringLiteral("Cannot read \"%1\": %2").arg(QFileInfo(source).fileName(), in.errorString()).toStdString());
  }
  // QSaveFile writes to a temporary file and replaces the target only on commit. If an exception
  // leaves this function first, the temporary file is discarded and an existing target stays as it
  // was.
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly)) throwCannotWrite(target, out.errorString());
  QByteArray piece;
  while (!in.atEnd()) {
    // Reads at most 1 MiB (1 << 20 bytes) at a time, so memory stays flat however large the file.
    piece = in.read(1 << 20);
    // An empty piece with an error is a failed read; an empty piece without one just ends the loop
    // through atEnd.
    if (piece.isEmpty() && in.error() != QFileDevice::NoError) {
      throw std::runtime_error(
          QStringLiteral("Cannot read \"%1\": %2").arg(QFileInfo(source).fileName(), in.errorString()).toStdString());
    }
    // A short write is treated as a failure.
    if (out.write(piece) != piece.size()) throwCannotWrite(target, out.errorString());
  }
  if (!out.commit()) throwCannotWrite(target, out.errorString());
}

}  // namespace

// When the base is invalid or has no host, an empty link comes back and the footer gets no link;
// otherwise the link's text is the bare host name.
WebsiteHomeLink WebsiteHomeLink::fromWebHost(const QString& webHost) {
  const QUrl base = serviceBaseFromHost(webHost);
  if (!base.isValid() || base.host().isEmpty()) return {};
  return WebsiteHomeLink{base, base.host()};
}

// Escaping the single quote as well lets the result go into element text or into an attribute
// quoted either way. For example, "Tom & Jerry's" becomes "Tom &amp; Jerry&#39;s".
QString websiteEscapeHtml(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      case '\'': out += QLatin1String("&#39;"); break;
      default: out += c;
    }
  }
  return out;
}

// Characters that Windows forbids in file names become "_", and Unicode white-space runs become
// one space. For example, " My: Library/2 " gives "My_ Library_2", and a name that is empty after
// trimming gives "QUON-Library".
QString websiteSafeName(const QString& text) {
  QString name = text.trimmed();
  for (QChar& c : name) {
    switch (c.unicode()) {
      case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*': c = u'_'; break;
      default: break;
    }
  }
  static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
  name.replace(whiteSpace, QStringLiteral(" "));
  return name.isEmpty() ? QStringLiteral("QUON-Library") : name;
}

QString websiteMediaName(const QString& path, const QString& blockType, int index) {
  // Either separator ends the folder part. With neither, lastIndexOf gives -1, so the whole path
  // is the base name.
  const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  QString base = websiteSafeName(path.mid(slash + 1));
  const QString ending = blockType == QLatin1String("audio") ? QStringLiteral(".mp3") : QStringLiteral(".mp4");
  // The ending is matched case-insensitively so "Song.MP3" does not become "Song.MP3.mp3"; a
  // different ending stays in the base.
  if (base.toLower().endsWith(ending)) base.chop(ending.size());
  // The index is zero-padded to four digits (12 gives "0012") and grows wider past 9999. The
  // two-argument arg fills %2 and %3 in one pass, so a "%3" inside the base name is not replaced.
  return QStringLiteral("%1_%2%3").arg(index, 4, 10, QChar(u'0')).arg(base, ending);
}

// Only the ending counts; anything unlisted, including no ending at all, is reported as PNG.
QString websiteMimeType(const QString& path) {
  const QString lower = path.toLower();
  if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg"))) return QStringLiteral("image/jpeg");
  if (lower.endsWith(QLatin1String(".gif"))) return QStringLiteral("image/gif");
  if (lower.endsWith(QLatin1String(".webp"))) return QStringLiteral("image/webp");
  if (lower.endsWith(QLatin1String(".bmp"))) return QStringLiteral("image/bmp");
  return QStringLiteral("image/png");
}

// "My Library" gives "My Library-Website.html".
QString websiteFileName(const QString& libraryName) { return websiteSafeName(libraryName) + QStringLiteral("-Website.html"); }

WebsitePage buildLibraryWebsiteHtml(const Library& library, QList<SavedText> files, const WebsiteHomeLink& homeLink) {
  // Sorts case-insensitively by the raw folder, then folder2, then name; the stable sort keeps the
  // given order for ties. This order sets the order of the JSON data and therefore the media
  // numbering. Empty folders sort first here although the page shows them as "Unfiled".
  std::stable_sort(files.begin(), files.end(), [](const SavedText& a, const SavedText& b) {
    const QString a1 = a.folder().toLower(), b1 = b.folder().toLower();
    if (a1 != b1) return a1 < b1;
    const QString a2 = a.folder2().toLower(), b2 = b.folder2().toLower();
    if (a2 != b2) return a2 < b2;
    return a.name().toLower() < b.name().toLower();
  });

  WebsitePage page;
  ordered_json data = ordered_json::array();
  for (const SavedText& file : files) {
    ordered_json blocks = ordered_json::array();
    // An exception from siteBlock leaves this function, so a single missing media file means no
    // page at all.
    for (const QuonContentBlock& block : file.effectiveBlocks()) {
      ordered_json site = siteBlock(file, block, page.mediaFiles);
      if (!site.is_null()) blocks.push_back(std::move(site));
    }
    // The keys "folder1", "folder2", "name" and "blocks" are the ones the script reads.
    data.push_back(ordered_json{{"name", utf8(file.name())},
                                {"folder1", utf8(folderOrUnfiled(file.folder()))},
                                {"folder2", utf8(folderOrUnfiled(file.folder2()))},
                                {"blocks", std::move(blocks)}});
  }

  // Escaped once and reused in the title, the heading and the footer.
  const QByteArray name = websiteEscapeHtml(library.name()).toUtf8();
  QByteArray html;
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  html += "<title>" + name + "</title>\n";
  html += "<meta name=\"quon-library-id\" content=\"" + websiteEscapeHtml(library.quonLibraryId()).toUtf8() + "\">\n";
  // The style is a fixed constant with nothing from outside, so it is inserted as it is.
  html += QByteArray("<style>") + kStyle + "</style>\n</head>\n<body>\n";
  html += "<header><h1>" + name + "</h1></header>\n";
  html += "<div class=\"layout\">\n<aside id=\"sidebar\">\n";
  // These element ids are the ones the script fetches with getElementById. Renaming one here
  // without changing the script leaves the script working on null.
  html += "<label for=\"folder1\">Folder 1</label>\n<select id=\"folder1\"></select>\n";
  html += "<label for=\"folder2\">Folder 2</label>\n<select id=\"folder2\"></select>\n";
  html += "<div id=\"fileList\"></div>\n</aside>\n<main>\n";
  html += "<button id=\"websiteBackButton\" type=\"button\" hidden>&larr; Back</button>\n";
  // These starting texts equal the script's CHOOSE_TITLE and CHOOSE_TEXT, so the page looks the
  // same before and after the script runs.
  html += "<h2 id=\"fileTitle\">Choose a file</h2>\n";
  html += "<div id=\"fileContent\" class=\"empty-message\">Choose a file from the list to view its contents.</div>\n";
  html += "</main>\n</div>\n";
  html += "<footer>This website was created from the QUON &ldquo;" + name + "&rdquo; library.";
  if (!homeLink.address.isEmpty()) {
    // The fully encoded form percent-encodes non-ASCII, and the HTML escaping then protects the
    // quoted href.
    const QString address = homeLink.address.toString(QUrl::FullyEncoded);
    const QString text = homeLink.text.isEmpty() ? address : homeLink.text;
    html += " <a href=\"" + websiteEscapeHtml(address).toUtf8() + "\">" + websiteEscapeHtml(text).toUtf8() + "</a>";
  }
  html += "</footer>\n<script>\n";
  // Both constants come before the script in the same element, because the script reads files as
  // soon as it runs.
  html += "const libraryName = " + scriptJson(utf8(library.name())) + ";\n";
  html += "const files = " + scriptJson(data) + ";\n";
  html += kScript;
  html += "</script>\n</body>\n</html>\n";
  page.html = std::move(html);
  return page;
}

// Writes the page first; media copies follow only after the page has been committed.
void saveWebsite(const QString& htmlPath, const QByteArray& html, const WebsiteMediaFiles& mediaFiles,
                 const std::function<void(int done)>& copied) {
  {
    // The inner scope closes the save file before any media is copied.
    QSaveFile page(htmlPath);
    if (!page.open(QIODevice::WriteOnly)) throwCannotWrite(htmlPath, page.errorString());
    // Commit runs only after a complete write; a short write or a failed commit throws and leaves
    // any earlier page in place.
    if (page.write(html) != html.size() || !page.commit()) throwCannotWrite(htmlPath, page.errorString());
  }
  // Media go beside the page, so the page's relative addresses resolve against its own folder.
  const QDir siteFolder = QFileInfo(htmlPath).absoluteDir();
  int done = 0;
  for (const QMap<QString, QString>& media : mediaFiles) {
    const QString relative = media.value(QStringLiteral("relative"));
    // "video/0002_clip.mp4" splits into folder "video" and name "0002_clip.mp4"; a path without
    // "/" goes straight into the site folder.
    const qsizetype slash = relative.lastIndexOf(u'/');
    const QString folderPart = slash < 0 ? QString() : relative.left(slash);
    const QString namePart = relative.mid(slash + 1);
    const QString folder = folderPart.isEmpty() ? siteFolder.absolutePath() : siteFolder.absoluteFilePath(folderPart);
    // mkpath also succeeds when the folder already exists, so later files of the same type reuse
    // it.
    if (!QDir().mkpath(folder)) {
      throw std::runtime_error(QStringLiteral("Cannot create the folder \"%1\".").arg(folderPart).toStdString());
    }
    copyReplacing(media.value(QStringLiteral("source")), QDir(folder).absoluteFilePath(namePart));
    // Counts from 1 after each finished copy: three media files report 1, 2 and 3, and an empty
    // list reports nothing.
    if (copied) copied(++done);
  }
}

}  // namespace marrowvane
