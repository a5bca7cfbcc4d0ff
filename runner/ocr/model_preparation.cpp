/*
 * Turns a downloaded model into a pre-optimised copy. A first session opened on the source makes
 * the runtime write its optimised graph to a temporary file beside the target. A second session
 * opened on that file checks that it loads, and only then is the file renamed onto the target. The
 * temporary file is removed on any failure.
 */
#include "model_preparation.h"

#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace marrowvane::ocr {

namespace {

SessionHandle OpenSession(const OcrEnvironment& environment, const std::filesystem::path& model,
                          const std::filesystem::path* optimised_copy) {
  const OrtApiTable& api = environment.api();
  SessionOptionsHandle options(api);
  Check(api, api.CreateSessionOptions(options.out()));
  Check(api, api.SetSessionGraphOptimizationLevel(options.get(), kOrtGraphOptimizationAll));
  // With this path set, creating the session also writes the optimised graph there; PrepareModel
  // drops the returned session at once.
  if (optimised_copy) Check(api, api.SetOptimizedModelFilePath(options.get(), optimised_copy->c_str()));
  SessionHandle session(api);
  Check(api, api.CreateSession(environment.env(), model.c_str(), options.get(), session.out()));
  return session;
}

}  // namespace

void PrepareModel(const OcrEnvironment& environment, const std::filesystem::path& source,
                  const std::filesystem::path& target) {
  if (!environment.ok()) throw std::runtime_error(environment.error());
  std::error_code error;
  if (!std::filesystem::is_regular_file(source, error))
    throw std::runtime_error("No model to prepare at " + source.string() + ".");
  std::filesystem::path partial = target;
  // The process id keeps two processes preparing the same target apart, e.g. det.onnx is first
  // written as det.onnx.part4242.
  partial += ".part" + std::to_string(getpid());
  try {
    OpenSession(environment, source, &partial);
    if (!std::filesystem::is_regular_file(partial, error) || std::filesystem::file_size(partial, error) == 0)
      throw std::runtime_error("The runtime wrote no optimised model for " + source.string() + ".");
    // What every request will do with it.
    OpenSession(environment, partial, nullptr);
    std::filesystem::rename(partial, target);
  } catch (...) {
    // The error_code overload keeps a failed removal from replacing the exception being rethrown.
    std::filesystem::remove(partial, error);
    throw;
  }
}

}  // namespace marrowvane::ocr
