/*
 * Holds the rules for turning a File into a signed one and back into an editable copy, and the
 * names of the files they make. signedFileOf keeps the File's blocks as JSON in a second block.
 * editableCopyOf reads that JSON back and rebuilds the File. It copies each existing image and PDF
 * into the media store under a fresh name, so the copy shares no files with the signed File. It
 * then joins the content from the text blocks.
 */
#include "app/file/signing/file_signing_rules.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace marrowvane {
namespace file_signing {

namespace {

// Takes the text blocks only, in order, separated by a blank line: "A" and "B" give "A\n\nB".
QString joinedTexts(const QList<QuonContentBlock>& blocks) {
  QStringList texts;
  for (const QuonContentBlock& block : blocks)
    if (block.type() == QLatin1String("text")) texts.append(block.text());
  return texts.join(QStringLiteral("\n\n"));
}

}  // namespace

QString signingBaseName(qint64 micros) { return QStringLiteral("quon_signing_%1.pdf").arg(micros); }

SavedText signedFileOf(const SavedText& file, const QString& signedPdf, qint64 updatedAtMillis) {
  const QString record = file.blocksJson();
  return file.with([&](SavedText::Fields& f) {
    f.fileType = QStringLiteral("signed");
    f.isLocked = true;
    f.imagePath.clear();
    f.blocks = {QuonContentBlock::pdfBlock(signedPdf, file.name(), QStringLiteral("inline")),
                QuonContentBlock::signedSourceBlock(record)};
    f.updatedAt = updatedAtMillis;
  });
}

QString _editableCopyName(const QString& name) {
  static const QLatin1String kSigned(" - signed");
  QString base = name.trimmed();
  // Example: "Lease - Signed " trims to "Lease - Signed". Lowered, it ends in " - signed", so it
  // becomes "Lease - Revised".
  if (base.toLower().endsWith(kSigned)) base = base.left(base.size() - kSigned.size()).trimmed();
  return base + QStringLiteral(" - Revised");
}

QString copyFileName(qint64 micros, int random, const QString& extension) {
  return QStringLiteral("quon_copy_%1_%2").arg(micros).arg(random) + extension;
}

QString imageExtension(const QString& path) {
  const QString name = MediaStore::baseName(path);
  const qsizetype dot = name.lastIndexOf(u'.');
  // "photo.JPG" keeps ".JPG"; a base name without a dot gets ".png".
  return dot < 0 ? QStringLiteral(".png") : name.mid(dot);
}

QuonContentBlock _copyBlockForEditableCopy(const MediaStore& media, const QuonContentBlock& block,
                                           const std::function<int()>& random) {
  // A block whose file is gone is kept as it is, path and all.
  if (block.type() == QLatin1String("image") && !block.imagePath().isEmpty() &&
      QFileInfo(block.imagePath()).isFile()) {
    const QString name = copyFileName(media.clock().nowMicros(), random(), imageExtension(block.imagePath()));
    return QuonContentBlock::imageBlock(media.copyFile(MediaKind::Image, block.imagePath(), name));
  }
  if (block.type() == QLatin1String("pdf") && !block.pdfPath().isEmpty() && QFileInfo(block.pdfPath()).isFile()) {
    const QString name = copyFileName(media.clock().nowMicros(), random(), QStringLiteral(".pdf"));
    return QuonContentBlock::pdfBlock(media.copyFile(MediaKind::Pdf, block.pdfPath(), name), block.pdfTitle(),
                                      block.pdfDisplay());
  }
  return block;
}

SavedText editableCopyOf(const SavedText& file, const MediaStore& media, const std::function<int()>& random) {
  QList<QuonContentBlock> blocks;
  const QList<QuonContentBlock> shown = file.effectiveBlocks();
  // Only the first signed_source block counts.
  const auto source = std::find_if(shown.begin(), shown.end(), [](const QuonContentBlock& block) {
    return block.type() == QLatin1String("signed_source");
  });
  if (source != shown.end() && !source->text().isEmpty()) {
    const QByteArray utf8 = source->text().toUtf8();
    const nlohmann::ordered_json record = parseBoundedJson(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (record.is_discarded()) throw std::runtime_error("The record of the signed File is not valid JSON.");
    // A record that parses but is not an array gives no blocks, without an error. Elements that
    // are not objects are skipped.
    if (record.is_array())
      for (const nlohmann::ordered_json& element : record)
        if (element.is_object())
          blocks.append(_copyBlockForEditableCopy(media, QuonContentBlock::fromMap(element), random));
  } else if (!file.content().trimmed().isEmpty()) {
    // A signed File without a record falls back to its content as one text block.
    blocks.append(QuonContentBlock::textBlock(file.content()));
  }
  // Starts from fresh Fields: no id, type or lock is carried over, only the library, the folders
  // and the new name.
  SavedText::Fields copy;
  copy.libraryId = file.libraryId();
  copy.folder = file.folder();
  copy.folder2 = file.folder2();
  copy.name = _editableCopyName(file.name());
  copy.content = joinedTexts(blocks);
  copy.blocks = std::move(blocks);
  return SavedText(std::move(copy));
}

int copyRandom() { return int(QRandomGenerator::global()->bounded(999999)); }

}  // namespace file_signing
}  // namespace marrowvane
