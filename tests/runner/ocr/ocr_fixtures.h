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
// One environment for the whole test binary (the runtime allows one per process); null
// when the runtime is not installed.
std::shared_ptr<const OcrEnvironment> InstalledRuntime();
bool ModelsInstalled();
// The installed runtime and models, diagnostics into |diagnostics|.
OcrSetup InstalledSetup(const std::filesystem::path& diagnostics);

// Share of |expected|'s characters read right: 1 - edit distance / length.
double CharacterAccuracy(const QString& expected, const QString& actual);

}  // namespace marrowvane::ocr::fixture
