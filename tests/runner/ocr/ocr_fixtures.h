#pragma once

// Fixtures of the OCR tests: images rendered with Qt, the installed runtime and models.

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "runner/ocr/ocr_image.h"
#include "runner/ocr/ocr_pipeline.h"

namespace marrowvane::ocr::fixture {

// Dark text on white, one line of |lines| below the other.
QImage RenderText(const QStringList& lines, QSize size, int pixel_size, QPoint origin = {40, 40},
                  QColor ink = Qt::black);
OcrImage FromQImage(const QImage& image);
// Saves |image| under |folder| as |name| (format from the extension); returns the path.
std::string Save(const QImage& image, const QTemporaryDir& folder, const QString& name);

// The program's output folder, where the build puts the runtime and the models.
std::filesystem::path ProgramOutput();
// The models as downloaded, before they were prepared for this machine.
std::filesystem::path DownloadedModels();
// One environment for the whole test binary (the runtime allows one per process); null
// when the runtime is not installed.
std::shared_ptr<const OcrEnvironment> InstalledRuntime();
bool ModelsInstalled();
// The installed runtime and models, diagnostics into |diagnostics|.
OcrSetup InstalledSetup(const std::filesystem::path& diagnostics);

// Text as a reader compares it: compatibility-normalised (ligatures become letters), each
// row trimmed with its runs of blanks made one space, empty rows dropped, rows joined by a
// line feed. The layout's column spacing is position, not text.
QString NormalizeRows(const QString& text);
// The same without any space: what the text reads as when spaces are not counted.
QString WithoutSpaces(const QString& text);

// Levenshtein distance over UTF-16 units.
int EditDistance(const QString& a, const QString& b);

// Character errors of |actual| against |expected| after NormalizeRows, spaces and line
// feeds counted; |length| is the normalised expected text's length.
struct CharacterErrors {
  int edits = 0;
  int length = 0;
  double rate() const { return length ? static_cast<double>(edits) / length : (edits ? 1.0 : 0.0); }
};
CharacterErrors CountErrors(const QString& expected, const QString& actual);
// The same with every space removed from both first.
CharacterErrors CountErrorsWithoutSpaces(const QString& expected, const QString& actual);

}  // namespace marrowvane::ocr::fixture
