// quon-assets: turns the plain-text sources under assets/src/ into the built-in Library
// files, through the app's own QUON_TRANSFER writer, so they are in the very format the
// installers read. Run by the build; never installed.
//
//   quon-assets library SOURCE_FOLDER OUT.quon   a Library of Files (Documentation, Sample)
//   quon-assets recipes SOURCE_FOLDER OUT.quon   the cookbook, from one text file per course
//   quon-assets sample-media OUT_FOLDER          draws the Sample Library's pictures and PDFs
//
// The output depends on the sources only: ids come from the Library's and the File's
// names, times are one fixed moment, so a rebuild gives the same bytes. A source that
// breaks its format stops the build with the file, the line and what is wrong.
//
// A Library folder holds "library.txt" ("Library: NAME") and one ".txt" per File, taken
// in file-name order:
//   Name: Getting Started            (the only header line that is required)
//   Folder 1: Basics
//   Folder 2: First Steps
//   File Type: normal                ("normal" or "list")
//   Locked: no                       ("yes" or "no")
//   ---
//   Text of the File; blank lines are kept.
//   @image screenshots/home.png      an image block, path relative to the source folder
//   @pdf inline media/guide.pdf Title of the PDF section   ("inline" or "open")
// Text between two media lines is one text block.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringList>
#include <cstdio>
#include <stdexcept>

#include "app/core/store/saved_text.h"
#include "app/exchange/portable/quon_transfer_writer.h"

using namespace marrowvane;

namespace {

// Every built-in document says it was written at this moment (2026-12-16 00:00 UTC).
constexpr qint64 kAssetMillis = 1797379200000;
// The same moment as kAssetMillis, written as the text that goes into each header's createdUtc.
const char* const kAssetUtc = "2026-12-16T00:00:00.000Z";

// The message is the source file's name, then ":LINE" when the line is above zero, then what is
// wrong; main prints it and exits with status 1.
class SourceError : public std::runtime_error {
 public:
  SourceError(const QString& file, int line, const QString& what)
      : std::runtime_error((QFileInfo(file).fileName() + (line > 0 ? QStringLiteral(":%1").arg(line) : QString()) +
                            QStringLiteral(": ") + what)
                               .toStdString()) {}
};

// A stable id of the shape the app makes: prefix, microseconds, "_", 16 hex digits.
QString stableId(const char* prefix, const QString& seed) {
  // The hex digest keeps its first 16 characters; the middle part, kAssetMillis in microseconds,
  // is the same in every id, so only the seed tells two ids apart.
  const QByteArray digest = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256).toHex();
  return QLatin1String(prefix) + QString::number(kAssetMillis * 1000) + u'_' + QString::fromLatin1(digest.left(16));
}

QStringList readLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw SourceError(path, 0, QStringLiteral("cannot read: ") + file.errorString());
  const QByteArray bytes = file.readAll();
  QString text = QString::fromUtf8(bytes);
  // Decoding replaces bytes that are not UTF-8, so encoding the result back differs from the
  // file's bytes when it held any.
  if (text.toUtf8() != bytes) throw SourceError(path, 0, QStringLiteral("not valid UTF-8"));
  // Carriage returns are dropped so CRLF files split the same way; a final newline would leave an
  // empty last entry, which is removed.
  text.remove(u'\r');
  QStringList lines = text.split(u'\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

void writeDocument(const QString& out, const TransferHeader& header, const QList<SavedText>& files) {
  // The output's folder is made first, as the save file cannot be opened in a folder that does not
  // exist.
  QDir().mkpath(QFileInfo(out).absolutePath());
  // QSaveFile writes to a temporary file and replaces |out| only on commit, so a failed run leaves
  // any earlier output as it was.
  QSaveFile file(out);
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(("cannot write " + out).toStdString());
  writeTransferDocument(deviceSink(file), header, files);
  if (!file.commit()) throw std::runtime_error(("cannot write " + out).toStdString());
}

// The Library name serves as both name and label, and its id is derived from the name, so renaming
// a Library changes its id.
TransferHeader libraryHeader(const QString& name) {
  TransferHeader header;
  header.libraryName = name;
  header.label = name;
  header.transferType = QStringLiteral("library");
  header.quonLibraryId = stableId("quonlib_", name);
  header.createdUtc = QLatin1String(kAssetUtc);
  return header;
}

// --- a Library of Files ---

// Drops blank lines at both ends; nothing left is no block.
std::optional<QString> textBlockOf(QStringList lines) {
  while (!lines.isEmpty() && lines.first().trimmed().isEmpty()) lines.removeFirst();
  while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
  // Example: the lines "", "Hello", "" leave "Hello"; three blank lines give no block at all.
  if (lines.isEmpty()) return std::nullopt;
  return lines.join(u'\n');
}

// |names| collects the folder-and-name key of every File read so far in this Library, so a second
// File with the same key stops the build.
SavedText readFileSource(const QString& path, const QString& libraryName, QSet<QString>& names) {
  const QStringList lines = readLines(path);
  const QDir base = QFileInfo(path).dir();
  SavedText::Fields fields;
  fields.createdAt = fields.updatedAt = kAssetMillis;
  int at = 0;
  // The value may be empty, since ".*" matches nothing; any other line before "---" is an error,
  // so an unknown or misspelt header key stops the build.
  const QRegularExpression header(QStringLiteral("^(Name|Folder 1|Folder 2|File Type|Locked):(.*)$"));
  for (; at < lines.size() && lines[at] != u"---"; ++at) {
    const QRegularExpressionMatch match = header.match(lines[at]);
    if (!match.hasMatch()) throw SourceError(path, at + 1, QStringLiteral("expected a header line or ---"));
    const QString key = match.captured(1), value = match.captured(2).trimmed();
    // A key given twice keeps its last value.
    if (key == u"Name") fields.name = value;
    else if (key == u"Folder 1") fields.folder = value;
    else if (key == u"Folder 2") fields.folder2 = value;
    else if (key == u"File Type") {
      if (value != u"normal" && value != u"list") throw SourceError(path, at + 1, QStringLiteral("File Type is normal or list"));
      fields.fileType = value;
    } else {
      if (value != u"yes" && value != u"no") throw SourceError(path, at + 1, QStringLiteral("Locked is yes or no"));
      fields.isLocked = value == u"yes";
    }
  }
  // Reaching the end means the loop never met "---", whatever headers came before.
  if (at == lines.size()) throw SourceError(path, 0, QStringLiteral("no --- line before the text"));
  if (fields.name.isEmpty()) throw SourceError(path, 0, QStringLiteral("no Name"));
  // Lower-cased, so two Files that differ only in letter case clash; the "\n" separators keep "a"
  // + "bc" apart from "ab" + "c".
  const QString key = fields.folder.toLower() + u'\n' + fields.folder2.toLower() + u'\n' + fields.name.toLower();
  if (names.contains(key)) throw SourceError(path, 0, QStringLiteral("another File has this name in these folders"));
  names.insert(key);
  // The Library name is part of the seed, so the same File in two Libraries gets two ids, and
  // renaming a File or its folders changes its id.
  fields.quonFileId = stableId("quon_", libraryName + u'\n' + key);

  QStringList text;
  // Closes the running text block, if it holds anything but blank lines, before a media block or
  // at the end.
  const auto endText = [&] {
    if (const auto block = textBlockOf(text)) fields.blocks.append(QuonContentBlock::textBlock(*block));
    text.clear();
  };
  const QRegularExpression image(QStringLiteral("^@image (\\S+)$"));
  const QRegularExpression pdf(QStringLiteral("^@pdf (inline|open) (\\S+) (.+)$"));
  for (++at; at < lines.size(); ++at) {
    const QString& line = lines[at];
    const QRegularExpressionMatch isImage = image.match(line), isPdf = pdf.match(line);
    // Only lines starting with "@" are checked against the media patterns, so text may not begin
    // with "@"; "@image a b" fails because the path allows no spaces.
    if (!line.startsWith(u'@') || (!isImage.hasMatch() && !isPdf.hasMatch())) {
      if (line.startsWith(u'@')) throw SourceError(path, at + 1, QStringLiteral("expected @image PATH or @pdf inline|open PATH TITLE"));
      text.append(line);
      continue;
    }
    endText();
    // Media paths are relative to the folder of the File's source, not to the working directory.
    const QString media = base.filePath(isImage.hasMatch() ? isImage.captured(1) : isPdf.captured(2));
    if (!QFileInfo(media).isFile()) throw SourceError(path, at + 1, QStringLiteral("no such file: ") + media);
    if (isImage.hasMatch()) {
      fields.blocks.append(QuonContentBlock::imageBlock(media));
      // The first image of the File also becomes its imagePath.
      if (fields.imagePath.isEmpty()) fields.imagePath = media;
    } else {
      // The PDF's path, trimmed title and the word "inline" or "open" are passed in that order.
      fields.blocks.append(QuonContentBlock::pdfBlock(media, isPdf.captured(3).trimmed(), isPdf.captured(1)));
    }
  }
  endText();
  // A File whose text is all blank lines and that has no media has no blocks.
  if (fields.blocks.isEmpty()) throw SourceError(path, 0, QStringLiteral("the File has no content"));
  QStringList texts;
  for (const QuonContentBlock& block : fields.blocks)
    if (block.type() == u"text") texts.append(block.text());
  // content is the text blocks joined by a blank line, the same rule toggledChecklistFile keeps
  // when a tick changes a block.
  fields.content = texts.join(QStringLiteral("\n\n"));
  return SavedText(std::move(fields));
}

// The last "Library:" line wins; eight is the length of "Library:", so what follows it, trimmed,
// is the name.
void makeLibrary(const QString& folder, const QString& out) {
  const QString libraryFile = QDir(folder).filePath(QStringLiteral("library.txt"));
  QString name;
  for (const QString& line : readLines(libraryFile))
    if (line.startsWith(QLatin1String("Library:"))) name = line.mid(8).trimmed();
  if (name.isEmpty()) throw SourceError(libraryFile, 0, QStringLiteral("no \"Library: NAME\" line"));

  QList<SavedText> files;
  QSet<QString> names;
  // Sorting by name fixes the order of Files in the document, which keeps rebuilds byte for byte
  // alike.
  QStringList sources = QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
  sources.removeAll(QStringLiteral("library.txt"));
  for (const QString& source : sources) files.append(readFileSource(QDir(folder).filePath(source), name, names));
  if (files.isEmpty()) throw SourceError(libraryFile, 0, QStringLiteral("the Library has no Files"));
  writeDocument(out, libraryHeader(name), files);
  std::printf("%s: %lld Files\n", qPrintable(QFileInfo(out).fileName()), qlonglong(files.size()));
}

// --- the cookbook ---

const QMap<QString, QString>& courses() {
  // Keys are the course files' base names; each value is the Folder 1 that every recipe in that
  // file must name.
  static const QMap<QString, QString> map{
      {QStringLiteral("breakfast"), QStringLiteral("Breakfast")},
      {QStringLiteral("soups"), QStringLiteral("Soups")},
      {QStringLiteral("salads"), QStringLiteral("Salads")},
      {QStringLiteral("main_dishes"), QStringLiteral("Main Dishes")},
      {QStringLiteral("pasta_and_rice"), QStringLiteral("Pasta and Rice")},
      {QStringLiteral("vegetarian"), QStringLiteral("Vegetarian")},
      {QStringLiteral("sides"), QStringLiteral("Sides")},
      {QStringLiteral("breads"), QStringLiteral("Breads and Baking")},
      {QStringLiteral("desserts"), QStringLiteral("Desserts")},
      {QStringLiteral("snacks"), QStringLiteral("Snacks and Starters")},
      {QStringLiteral("sauces"), QStringLiteral("Sauces and Dressings")},
      {QStringLiteral("drinks"), QStringLiteral("Drinks")},
  };
  return map;
}

// One recipe from its lines (|first| is the line number of the first one).
SavedText readRecipe(const QString& path, const QStringList& lines, int first, const QString& course) {
  // |at| indexes |lines|, so |first| plus |at| is the line number in the source file.
  int at = 0;
  const auto lineNumber = [&] { return first + at; };
  // Reads the next line, which must begin with the given key and a colon, and returns the rest
  // trimmed; a missing or reordered field stops the build.
  const auto field = [&](const char* name) {
    const QString prefix = QLatin1String(name) + u':';
    if (at >= lines.size() || !lines[at].startsWith(prefix))
      throw SourceError(path, lineNumber(), QStringLiteral("expected \"%1\"").arg(prefix));
    return lines[at++].mid(prefix.size()).trimmed();
  };
  SavedText::Fields fields;
  fields.name = field("Title");
  fields.folder = field("Folder 1");
  fields.folder2 = field("Folder 2");
  const QString servings = field("Servings");
  const QString time = field("Time");
  // Folder 1 and Time are checked on their own below, so only these three are required not to be
  // empty here.
  if (fields.name.isEmpty() || fields.folder2.isEmpty() || servings.isEmpty())
    throw SourceError(path, first, QStringLiteral("Title, Folder 2 and Servings must not be empty"));
  // first + 1 is the Folder 1 line, the second of the recipe.
  if (fields.folder != course)
    throw SourceError(path, first + 1, QStringLiteral("Folder 1 of this file is \"%1\"").arg(course));
  // "45 minutes", "1 1/2 hours" and "2 hours 15 minutes" match; "about 1 hour" and "45 min" do
  // not.
  static const QRegularExpression timeShape(
      QStringLiteral("^[0-9]+( [0-9]+/[0-9]+| 1/2)? (minutes?|hours?)( [0-9]+ minutes?)?$"));
  if (!timeShape.match(time).hasMatch())
    throw SourceError(path, first + 4, QStringLiteral("Time is a number and minutes or hours"));

  // field has already moved past the header, so the error names the line before the current one.
  if (field("Ingredients") != QString()) throw SourceError(path, lineNumber() - 1, QStringLiteral("nothing after Ingredients:"));
  QStringList ingredients;
  while (at < lines.size() && lines[at].startsWith(QLatin1String("- "))) ingredients.append(lines[at++]);
  if (ingredients.isEmpty()) throw SourceError(path, lineNumber(), QStringLiteral("no ingredients"));
  if (field("Steps") != QString()) throw SourceError(path, lineNumber() - 1, QStringLiteral("nothing after Steps:"));
  QStringList steps;
  // Steps must be numbered from 1 without a gap: after "1. " and "2. " a line "4. " ends the list,
  // and the field read next then rejects it.
  while (at < lines.size() && lines[at].startsWith(QString::number(steps.size() + 1) + QStringLiteral(". ")))
    steps.append(lines[at++]);
  if (steps.size() < 3 || steps.size() > 12) throw SourceError(path, lineNumber(), QStringLiteral("3 to 12 numbered steps"));
  QString notes;
  // Notes may follow once, on one line; any further line stops the build.
  if (at < lines.size()) notes = field("Notes");
  if (at < lines.size()) throw SourceError(path, lineNumber(), QStringLiteral("unexpected line"));

  // The recipe's text is built in a fixed shape: servings, time, ingredients and steps, with blank
  // lines between the sections.
  QStringList text;
  text << QStringLiteral("Servings: ") + servings << QStringLiteral("Time: ") + time << QString()
       << QStringLiteral("Ingredients:") << ingredients << QString() << QStringLiteral("Steps:") << steps;
  if (!notes.isEmpty()) text << QString() << QStringLiteral("Notes: ") + notes;
  fields.content = text.join(u'\n');
  // The whole recipe is one text block equal to its content.
  fields.blocks = {QuonContentBlock::textBlock(fields.content)};
  fields.createdAt = fields.updatedAt = kAssetMillis;
  // The seed holds only the fixed Library name and the lower-cased title, which is why titles must
  // be unique across all course files.
  fields.quonFileId = stableId("quon_", QStringLiteral("500+ Recipes\n") + fields.name.toLower());
  return SavedText(std::move(fields));
}

void makeRecipes(const QString& folder, const QString& out) {
  QList<SavedText> files;
  // Remembers "file:line" for each title so a duplicate names the place of the first use.
  QHash<QString, QString> titles;  // lower case -> where
  const QStringList sources = QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
  for (const QString& source : sources) {
    const QString path = QDir(folder).filePath(source);
    const QString stem = QFileInfo(source).completeBaseName();
    // Only files named after a course are accepted, so a stray .txt stops the build.
    if (!courses().contains(stem)) throw SourceError(path, 0, QStringLiteral("not a course file"));
    const QStringList lines = readLines(path);
    QStringList recipe;
    int first = 1;
    // Leading blank lines are dropped and |first| is advanced for each, so errors still name the
    // right source line.
    const auto endRecipe = [&](int next) {
      while (!recipe.isEmpty() && recipe.first().trimmed().isEmpty()) {
        recipe.removeFirst();
        ++first;
      }
      while (!recipe.isEmpty() && recipe.last().trimmed().isEmpty()) recipe.removeLast();
      if (!recipe.isEmpty()) {
        SavedText file = readRecipe(path, recipe, first, courses().value(stem));
        const QString key = file.name().toLower();
        if (titles.contains(key))
          throw SourceError(path, first, QStringLiteral("the title is also used in ") + titles.value(key));
        titles.insert(key, QStringLiteral("%1:%2").arg(source).arg(first));
        files.append(std::move(file));
      }
      recipe.clear();
      first = next;
    };
    for (int i = 0; i < lines.size(); ++i) {
      // The separator at index i is line i + 1, so the next recipe starts on line i + 2; a
      // separator at index 9 makes the next |first| 11.
      if (lines[i] == u"=====") endRecipe(i + 2);
      else recipe.append(lines[i]);
    }
    // Reads the recipe after the last separator, or the whole file when it has none.
    endRecipe(0);
  }
  // Course files holding only separators and blank lines give no recipes.
  if (files.isEmpty()) throw SourceError(folder, 0, QStringLiteral("no recipes"));
  writeDocument(out, libraryHeader(QStringLiteral("500+ Recipes")), files);
  std::printf("%s: %lld recipes\n", qPrintable(QFileInfo(out).fileName()), qlonglong(files.size()));
}

// --- the Sample Library's pictures and PDFs ---

void savePng(const QImage& image, const QString& path) {
  // The format is named explicitly, so the file name's suffix does not decide it.
  if (!image.save(path, "PNG")) throw std::runtime_error(("cannot write " + path).toStdString());
}

// A hillside at sunrise: sky, sun, three hills and a path.
QImage hillside() {
  // The sky gradient runs over the top 420 rows, and everything below is painted over by the
  // hills.
  QImage image(960, 600, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 420);
  sky.setColorAt(0, QColor(0x31, 0x5C, 0x8C));
  sky.setColorAt(1, QColor(0xF6, 0xC2, 0x8B));
  p.fillRect(image.rect(), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xFF, 0xE0, 0x82));
  p.drawEllipse(QPointF(660, 330), 70, 70);
  const QColor hills[] = {QColor(0x5B, 0x8C, 0x5A), QColor(0x3F, 0x6E, 0x45), QColor(0x2C, 0x52, 0x34)};
  // The hills are painted from back to front, each one 70 pixels lower, so the nearer hill covers
  // the lower part of the one behind.
  for (int i = 0; i < 3; ++i) {
    QPainterPath hill;
    const double top = 330 + i * 70;
    hill.moveTo(0, 600);
    hill.lineTo(0, top + 40);
    hill.cubicTo(240, top - 60 + i * 20, 560, top + 90, 960, top - 10);
    hill.lineTo(960, 600);
    hill.closeSubpath();
    p.setBrush(hills[i]);
    p.drawPath(hill);
  }
  // Two curves from the bottom edge meet at a point, giving a path that narrows towards the hills.
  QPainterPath path;
  path.moveTo(430, 600);
  path.cubicTo(470, 540, 560, 520, 520, 470);
  path.cubicTo(600, 520, 540, 560, 560, 600);
  path.closeSubpath();
  p.setBrush(QColor(0xD9, 0xC3, 0x9A));
  p.drawPath(path);
  return image;
}

// A hand-drawn style diagram: three boxes joined by arrows.
QImage diagram() {
  // Boxes 230 wide start 290 apart, leaving 60-pixel gaps; each arrow runs from 10 to 50 pixels
  // past a box's right edge.
  QImage image(900, 360, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawing text needs the GUI application that main creates for this mode.
  QFont font(QStringLiteral("DejaVu Sans"), 22);
  p.setFont(font);
  const QStringList steps{QStringLiteral("Write"), QStringLiteral("Organise"), QStringLiteral("Find")};
  const QColor fills[] = {QColor(0xDC, 0xE7, 0xF5), QColor(0xE3, 0xF1, 0xDF), QColor(0xFB, 0xEB, 0xD3)};
  for (int i = 0; i < 3; ++i) {
    const QRectF box(40 + i * 290, 110, 230, 140);
    p.setPen(QPen(QColor(0x31, 0x5C, 0x8C), 4));
    p.setBrush(fills[i]);
    p.drawRoundedRect(box, 24, 24);
    p.setPen(QColor(0x20, 0x2A, 0x36));
    p.drawText(box, Qt::AlignCenter, steps[i]);
    if (i < 2) {
      p.setPen(QPen(QColor(0x31, 0x5C, 0x8C), 5));
      const double x = box.right() + 10;
      p.drawLine(QPointF(x, 180), QPointF(x + 40, 180));
      p.drawLine(QPointF(x + 40, 180), QPointF(x + 26, 166));
      p.drawLine(QPointF(x + 40, 180), QPointF(x + 26, 194));
    }
  }
  return image;
}

// The margin is a tenth of the page width; each paragraph is drawn below the bounds of the one
// before it, and the page number is centred near the bottom.
void pdfPage(QPainter& p, const QRect& page, const QString& title, const QStringList& paragraphs, int pageNumber) {
  QFont heading(QStringLiteral("DejaVu Sans"), 20, QFont::Bold);
  QFont body(QStringLiteral("DejaVu Sans"), 11);
  const int margin = page.width() / 10;
  QRect area = page.adjusted(margin, margin, -margin, -margin);
  p.setPen(QColor(0x31, 0x5C, 0x8C));
  p.setFont(heading);
  QRect used;
  p.drawText(area, Qt::TextWordWrap, title, &used);
  // |used| is the rectangle the title took, so the body starts a third of a margin below its last
  // line.
  area.setTop(used.bottom() + margin / 3);
  p.setPen(Qt::black);
  p.setFont(body);
  for (const QString& paragraph : paragraphs) {
    p.drawText(area, Qt::TextWordWrap, paragraph, &used);
    area.setTop(used.bottom() + margin / 5);
  }
  p.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  p.drawText(page.adjusted(margin, 0, -margin, -margin / 2), Qt::AlignBottom | Qt::AlignHCenter,
             QStringLiteral("Page %1").arg(pageNumber));
}

struct PdfPageText {
  QString title;
  QStringList paragraphs;
};

// A5 at 150 dots per inch; width() and height() are then in those dots, which is the space pdfPage
// lays out in.
void writePdf(const QString& path, const QString& title, const QList<PdfPageText>& pages) {
  QPdfWriter writer(path);
  writer.setTitle(title);
  writer.setCreator(QStringLiteral("Marrowvane"));
  writer.setPageSize(QPageSize(QPageSize::A5));
  writer.setResolution(150);
  QPainter p(&writer);
  for (int i = 0; i < pages.size(); ++i) {
    // The writer starts on its first page, so a new page is begun only before each later one.
    if (i > 0) writer.newPage();
    pdfPage(p, QRect(0, 0, writer.width(), writer.height()), pages[i].title, pages[i].paragraphs, i + 1);
  }
  // end() reports whether the PDF could be written out.
  if (!p.end()) throw std::runtime_error(("cannot write " + path).toStdString());
}

void makeSampleMedia(const QString& folder) {
  QDir().mkpath(folder);
  const QDir out(folder);
  savePng(hillside(), out.filePath(QStringLiteral("hillside.png")));
  savePng(diagram(), out.filePath(QStringLiteral("write_organise_find.png")));
  writePdf(out.filePath(QStringLiteral("weekly_planner.pdf")), QStringLiteral("Weekly Planner"),
           {{QStringLiteral("Weekly Planner"),
             {QStringLiteral("Monday: plan the week, answer letters, water the plants."),
              QStringLiteral("Wednesday: library visit, return two books, pick up the new guide."),
              QStringLiteral("Friday: tidy the desk, back up the notes, call home."),
              QStringLiteral("This short PDF is shown inline: its page appears right inside the File.")}}});
  writePdf(out.filePath(QStringLiteral("garden_guide.pdf")), QStringLiteral("A Small Garden Guide"),
           {{QStringLiteral("A Small Garden Guide"),
             {QStringLiteral("This PDF opens in the full PDF viewer. It has three pages, so you can try scrolling "
                             "and moving between pages."),
              QStringLiteral("Start small: one raised bed of about one by two metres is enough for salad leaves, "
                             "herbs and a few tomato plants.")}},
            {QStringLiteral("Soil and Water"),
             {QStringLiteral("Mix garden soil with compost, about two parts soil to one part compost."),
              QStringLiteral("Water in the morning, at the base of the plants, and deeply rather than often.")}},
            {QStringLiteral("Through the Year"),
             {QStringLiteral("Spring: sow peas, radishes and lettuce."),
              QStringLiteral("Summer: plant tomatoes and beans, pick herbs often."),
              QStringLiteral("Autumn: plant garlic, cover empty beds with leaves.")}}});
  std::printf("sample media written to %s\n", qPrintable(folder));
}

// Exit status 2 for a wrong command line, so it can be told apart from status 1 for bad sources.
int usage() {
  std::fprintf(stderr,
               "usage: quon-assets library SOURCE_FOLDER OUT.quon\n"
               "       quon-assets recipes SOURCE_FOLDER OUT.quon\n"
               "       quon-assets sample-media OUT_FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const QStringList args = [&] {
    QStringList list;
    // Arguments are decoded with the local 8-bit encoding, as the shell passes them.
    for (int i = 1; i < argc; ++i) list.append(QString::fromLocal8Bit(argv[i]));
    return list;
  }();
  if (args.isEmpty()) return usage();
  try {
    // Each mode needs its exact number of arguments; any other count prints the usage.
    if (args[0] == u"library" && args.size() == 3) {
      makeLibrary(args[1], args[2]);
    } else if (args[0] == u"recipes" && args.size() == 3) {
      makeRecipes(args[1], args[2]);
    } else if (args[0] == u"sample-media" && args.size() == 2) {
      // Drawing text needs the fonts of a GUI application; no window is opened.
      qputenv("QT_QPA_PLATFORM", "offscreen");
      QGuiApplication app(argc, argv);
      makeSampleMedia(args[1]);
    } else {
      return usage();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quon-assets: %s\n", error.what());
    return 1;
  }
  return 0;
}
