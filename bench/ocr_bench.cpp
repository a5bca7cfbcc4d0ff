// The whole OCR pipeline on rendered text, against the time of its two model runs alone.
// Needs the runtime and the models beside the program (scripts/bootstrap, then a build).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runner/ocr/ocr_pipeline.h"
#include "tests/runner/ocr/ocr_fixtures.h"

using namespace marrowvane::ocr;

namespace {

struct Sample {
  std::string path;
  QString text;  // what was drawn, one line per row
};

QTemporaryDir* images = nullptr;
std::filesystem::path program_output;  // build/out, beside build/bench
std::shared_ptr<const OcrEnvironment> runtime;

Sample Render(const QString& name, QSize size, int pixel_size, int step, const QStringList& lines, int background) {
  QImage image(size, QImage::Format_RGB888);
  image.fill(QColor(background, background, background));
  QPainter painter(&image);
  QFont font("DejaVu Sans");
  font.setPixelSize(pixel_size);
  painter.setFont(font);
  painter.setPen(QColor(20, 20, 20));
  for (int i = 0; i < lines.size(); ++i)
    painter.drawText(QPoint(pixel_size * 2 + (i % 3) * pixel_size, pixel_size * 2 + i * step), lines[i]);
  painter.end();
  // The app hands the service a JPEG of quality 95.
  const QString path = images->filePath(name + ".jpg");
  image.save(path, "JPEG", 95);
  return {path.toStdString(), lines.join('\n')};
}

const QStringList kScreenLines{
    "Meeting notes for the quarterly review, Tuesday 14 May",
    "Revenue grew by 12 percent compared with last year",
    "Action items: update the budget sheet and send it out",
    "Customer support tickets closed this week: 248",
    "The new release ships with faster search and sync",
    "Please review the attached contract before Friday",
    "Server maintenance window starts at 22:00 tonight",
    "Remember to back up your library before upgrading",
    "Questions about invoices go to the finance team",
    "Thank you all for a productive and focused sprint",
};

const QStringList kPhotoLines{
    "Reading text from a photo",
    "taken with a phone camera",
    "works on the device itself",
    "without any network access",
    "Marrowvane 2024 edition",
    "Page 17 of the handbook",
};

double CharacterAccuracy(QString expected, QString actual) {
  expected.remove(' ');  // the recognizer drops most spaces between words
  actual.remove(' ');
  return fixture::CharacterAccuracy(expected, actual);
}

void RunPipeline(benchmark::State& state, const Sample& sample, bool diagnostics) {
  if (!runtime || !runtime->ok()) {
    state.SkipWithError(runtime ? runtime->error().c_str() : "no runtime");
    return;
  }
  QTemporaryDir program;
  const OcrSetup setup{runtime, {program_output / "ocr_models", diagnostics ? program.path().toStdString() : ""}};
  OcrTimings sum;
  double accuracy = 0.0;
  for (auto _ : state) {
    OcrTimings timings;
    std::string text;
    try {
      text = RunOcrPipeline(sample.path, setup, &timings);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    sum.total += timings.total;
    sum.sessions += timings.sessions;
    sum.detection += timings.detection;
    sum.recognition += timings.recognition;
    accuracy = CharacterAccuracy(sample.text, QString::fromStdString(text));
  }
  const double n = static_cast<double>(state.iterations());
  const double model = (sum.detection + sum.recognition) / n * 1e3;
  const double overhead = (sum.total - sum.sessions - sum.detection - sum.recognition) / n * 1e3;
  state.counters["pipeline_ms"] = sum.total / n * 1e3;
  state.counters["model_ms"] = model;
  state.counters["det_ms"] = sum.detection / n * 1e3;
  state.counters["rec_ms"] = sum.recognition / n * 1e3;
  state.counters["sessions_ms"] = sum.sessions / n * 1e3;
  state.counters["overhead_ms"] = overhead;
  state.counters["overhead_pct"] = model > 0 ? overhead / model * 100.0 : 0.0;
  state.counters["char_accuracy_pct"] = accuracy * 100.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  QTemporaryDir folder;
  images = &folder;
  program_output = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "out";
  runtime = OcrEnvironment::Create(program_output / "libonnxruntime.so.1");

  const Sample screen = Render("screenshot", {1280, 720}, 18, 56, kScreenLines, 255);
  const Sample photo = Render("photo", {3000, 2000}, 72, 220, kPhotoLines, 235);
  for (const bool diagnostics : {true, false}) {
    const std::string suffix = diagnostics ? "/diagnostics" : "/no_diagnostics";
    benchmark::RegisterBenchmark(("OcrPipeline/screenshot_1280x720" + suffix).c_str(),
                                 [=](benchmark::State& s) { RunPipeline(s, screen, diagnostics); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
    benchmark::RegisterBenchmark(("OcrPipeline/photo_3000x2000" + suffix).c_str(),
                                 [=](benchmark::State& s) { RunPipeline(s, photo, diagnostics); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  runtime.reset();
  return 0;
}
