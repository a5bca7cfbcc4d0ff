/*
 * Writes a request's diagnostic files into one folder. Every method does nothing when that folder
 * is empty, and every file write holds one process-wide mutex. Failed writes and filesystem errors
 * are dropped rather than reported.
 */
#include "ocr_diagnostics.h"

#include <cstdio>
#include <mutex>
#include <system_error>

namespace marrowvane::ocr {

namespace {

// One writer at a time across all requests of the process.
std::mutex& DiagnosticsLock() {
  // A function-local static is built on first use, and the language runs that initialisation once
  // even with concurrent callers.
  static std::mutex lock;
  return lock;
}

bool WriteWholeFile(const std::filesystem::path& path, const std::string& content) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  // fclose runs even after a short write. The result is true only when every byte was written and
  // the close succeeded.
  return std::fclose(file) == 0 && written;
}

}  // namespace

void OcrDiagnostics::WriteText(const std::string& name, const std::string& content) const {
  if (folder_.empty()) return;
  std::lock_guard guard(DiagnosticsLock());
  WriteWholeFile(folder_ / name, content);
}

void OcrDiagnostics::WritePng(const std::string& name, const OcrImage& image) const {
  if (folder_.empty()) return;
  // Encoded outside the lock: only the writing takes turns.
  const std::string png = EncodePng(image);
  if (png.empty()) return;
  std::lock_guard guard(DiagnosticsLock());
  WriteWholeFile(folder_ / name, png);
}

void OcrDiagnostics::PrepareLinesFolder() const {
  if (folder_.empty()) return;
  std::lock_guard guard(DiagnosticsLock());
  const std::filesystem::path lines = folder_ / "ocr_lines";
  std::error_code error;
  std::filesystem::create_directories(lines, error);
  if (error) return;
  std::filesystem::directory_iterator it(lines, error);
  // Iteration stops at the first directory error, leaving any remaining files in place.
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    if (it->is_regular_file(ignored) && it->path().extension() == ".png") {
      // A file already gone counts as deleted.
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

void OcrDiagnostics::WriteLineImage(int number, const OcrImage& image) const {
  if (folder_.empty()) return;
  char name[32];
  // Number 7 gives ocr_line_007.png; larger numbers simply take more digits.
  std::snprintf(name, sizeof(name), "ocr_line_%03d.png", number);
  WritePng((std::filesystem::path("ocr_lines") / name).string(), image);
}

}  // namespace marrowvane::ocr
