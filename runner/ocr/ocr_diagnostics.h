#pragma once

#include <filesystem>
#include <string>

#include "ocr_image.h"

namespace marrowvane::ocr {

// The diagnostic files of a request, in the program's folder. Nothing reads them, so
// no failure here ever fails a request: an installed program's folder is usually
// read-only. Overlapping requests take turns for each write, and one request's
// clean-up of "ocr_lines" never trips over files another request removed first.
class OcrDiagnostics {
 public:
  // An empty folder writes nothing.
  explicit OcrDiagnostics(std::filesystem::path folder) : folder_(std::move(folder)) {}

  void WriteText(const std::string& name, const std::string& content) const;
  void WritePng(const std::string& name, const OcrImage& image) const;

  // Makes "ocr_lines" and deletes the ".png" files in it.
  void PrepareLinesFolder() const;
  // "ocr_lines/ocr_line_%03d.png".
  void WriteLineImage(int number, const OcrImage& image) const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace marrowvane::ocr
