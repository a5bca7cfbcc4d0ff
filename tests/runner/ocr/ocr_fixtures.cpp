/*
 * Helpers for the OCR tests. RenderText draws lines of text into an RGB image with Qt, FromQImage
 * turns any QImage into the packed OcrImage that the pipeline reads, and Save writes an image into
 * a temporary folder. InstalledRuntime and InstalledSetup hand out the runtime and models found in
 * the program's output folder; the runtime is built once per process. NormalizeRows, EditDistance
 * and the CountErrors pair compare recognised text with expected text as edits over the normalised
 * expected length.
 */
#include "ocr_fixtures.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <vector>

namespace marrowvane::ocr::fixture {

// The first line's baseline lies pixel_size below origin, and each further line is 2 x pixel_size
// lower: with pixel_size 20 and origin (40, 40), the baselines fall at y 60, 100, 140.
QImage RenderText(const QStringList& lines, QSize size, int pixel_size, QPoint origin, QColor ink) {
  QImage image(size, QImage::Format_RGB888);
  image.fill(Qt::white);
  QPainter painter(&image);
  QFont font("DejaVu Sans");
  font.setPixelSize(pixel_size);
  painter.setFont(font);
  painter.setPen(ink);
  const int step = pixel_size * 2;
  for (int i = 0; i < lines.size(); ++i) painter.drawText(origin + QPoint(0, pixel_size + i * step), lines[i]);
  painter.end();
  return image;
}

OcrImage FromQImage(const QImage& source) {
  const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
  OcrImage image;
  image.width = rgb.width();
  image.height = rgb.height();
  image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3);
  // QImage rows are padded to 32-bit boundaries, so each row's width x 3 bytes is copied on its
  // own into the tightly packed buffer. A 3-pixel row holds 9 bytes inside a 12-byte stride.
  for (int y = 0; y < image.height; ++y)
    std::copy_n(rgb.constScanLine(y), image.width * 3, image.pixels.data() + static_cast<size_t>(y) * image.width * 3);
  return image;
}

std::string Save(const QImage& image, const QTemporaryDir& folder, const QString& name) {
  const QString path = folder.filePath(name);
  // Quality 95 matters only for lossy formats such as JPEG. A failed save returns an empty string
  // instead of throwing.
  if (!image.save(path, nullptr, 95)) return {};
  return path.toStdString();
}

std::filesystem::path ProgramOutput() { return PROGRAM_FOLDER; }

std::filesystem::path DownloadedModels() { return OCR_DOWNLOADS; }

std::shared_ptr<const OcrEnvironment> InstalledRuntime() {
  // A function-local static creates the environment at most once per process, on the first call.
  // An environment whose ok() is false is stored as null, so later calls return null without
  // trying again.
  static const std::shared_ptr<const OcrEnvironment> runtime = [] {
    auto environment = OcrEnvironment::Create(ProgramOutput() / "libonnxruntime.so.1");
    return environment->ok() ? environment : nullptr;
  }();
  return runtime;
}

bool ModelsInstalled() {
  const auto models = ProgramOutput() / "ocr_models";
  return std::filesystem::exists(models / "PP-OCRv6_det_small.onnx") &&
         std::filesystem::exists(models / "PP-OCRv6_rec_small.onnx") &&
         std::filesystem::exists(models / "ppocrv6_dict.txt");
}

OcrSetup InstalledSetup(const std::filesystem::path& diagnostics) {
  return {InstalledRuntime(), {ProgramOutput() / "ocr_models", diagnostics}};
}

QString NormalizeRows(const QString& text) {
  QStringList rows;
  for (const QString& row : text.normalized(QString::NormalizationForm_KC).split('\n')) {
    const QString simple = row.simplified();
    if (!simple.isEmpty()) rows << simple;
  }
  return rows.join('\n');
}

QString WithoutSpaces(const QString& text) { return NormalizeRows(text).remove(' '); }

int EditDistance(const QString& a, const QString& b) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  // Two rolling rows of the Levenshtein table are kept. previous holds row i - 1, and after the
  // swap at the end of each step it holds row i, which is why the result is read from previous.
  // For "ab" against "b", the rows go {0, 1}, {1, 1}, {2, 1}, giving 1. An empty a returns m.
  std::vector<int> previous(m + 1), current(m + 1);
  for (int j = 0; j <= m; ++j) previous[j] = j;
  for (int i = 1; i <= n; ++i) {
    current[0] = i;
    for (int j = 1; j <= m; ++j)
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    std::swap(previous, current);
  }
  return previous[m];
}

CharacterErrors CountErrors(const QString& expected, const QString& actual) {
  const QString want = NormalizeRows(expected);
  // length counts the normalised expected text, so rate() is edits per expected character and can
  // exceed 1 when actual is much longer.
  return {EditDistance(want, NormalizeRows(actual)), static_cast<int>(want.size())};
}

CharacterErrors CountErrorsWithoutSpaces(const QString& expected, const QString& actual) {
  const QString want = WithoutSpaces(expected);
  return {EditDistance(want, WithoutSpaces(actual)), static_cast<int>(want.size())};
}

}  // namespace marrowvane::ocr::fixture
