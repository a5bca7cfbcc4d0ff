#pragma once

// Preparing a downloaded model for this machine: the runtime's own optimiser at the level
// every request uses writes the optimised graph once, so that opening it per request has
// little left to do. The result holds optimisations for the processor it was made on.

#include <filesystem>

#include "ort_api.h"

namespace marrowvane::ocr {

// Opens |source| at graph optimisation level 99 with |target| as the optimised model file,
// then checks that |target| opens again. Writes beside |target| and renames, so a failure
// leaves an earlier |target| as it was. Failures throw: OnnxError for the runtime's,
// std::exception with the reason otherwise.
void PrepareModel(const OcrEnvironment& environment, const std::filesystem::path& source,
                  const std::filesystem::path& target);

}  // namespace marrowvane::ocr
