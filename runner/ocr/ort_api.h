#pragma once

// Our own declaration of the part of the ONNX Runtime C interface (API version 30)
// that the OCR engine calls. The library ships without headers; it is loaded with
// dlopen so that a missing runtime is reported instead of stopping the program.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Opaque handles of the runtime.
struct OrtEnv;
struct OrtStatus;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtAllocator;
struct OrtTensorTypeAndShapeInfo;

namespace marrowvane::ocr {

inline constexpr uint32_t kOrtApiVersion = 30;

// The function table that GetApi(30) hands out, reduced to the slots we call. The
// table only grows at its end between versions, so the indexes are fixed.
struct OrtApiTable {
  const char* (*GetErrorMessage)(const OrtStatus*);                                    // 2
  OrtStatus* (*CreateEnv)(int level, const char* logid, OrtEnv** out);                  // 3
  OrtStatus* (*CreateSession)(const OrtEnv*, const char* model_path, const OrtSessionOptions*,
                              OrtSession** out);                                        // 7
  OrtStatus* (*Run)(OrtSession*, const OrtRunOptions*, const char* const* input_names,
                    const OrtValue* const* inputs, size_t input_len, const char* const* output_names,
                    size_t output_len, OrtValue** outputs);                             // 9
  OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** out);                          // 10
  OrtStatus* (*SetOptimizedModelFilePath)(OrtSessionOptions*, const char* path);        // 11
  OrtStatus* (*SetSessionGraphOptimizationLevel)(OrtSessionOptions*, int level);        // 23
  OrtStatus* (*SessionGetInputName)(const OrtSession*, size_t index, OrtAllocator*, char** out);   // 36
  OrtStatus* (*SessionGetOutputName)(const OrtSession*, size_t index, OrtAllocator*, char** out);  // 37
  OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo*, void* data, size_t data_bytes,
                                               const int64_t* shape, size_t shape_len, int elem_type,
                                               OrtValue** out);                         // 49
  OrtStatus* (*GetTensorMutableData)(OrtValue*, void** out);                            // 51
  OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo*, size_t* out);      // 61
  OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo*, int64_t* dims, size_t dims_len);  // 62
  OrtStatus* (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo*, size_t* out);        // 64
  OrtStatus* (*GetTensorTypeAndShape)(const OrtValue*, OrtTensorTypeAndShapeInfo** out);          // 65
  OrtStatus* (*CreateCpuMemoryInfo)(int allocator_type, int mem_type, OrtMemoryInfo** out);       // 69
  OrtStatus* (*AllocatorFree)(OrtAllocator*, void* p);                                  // 76
  OrtStatus* (*GetAllocatorWithDefaultOptions)(OrtAllocator** out);                     // 78
  void (*ReleaseEnv)(OrtEnv*);                                                          // 92
  void (*ReleaseStatus)(OrtStatus*);                                                    // 93
  void (*ReleaseMemoryInfo)(OrtMemoryInfo*);                                            // 94
  void (*ReleaseSession)(OrtSession*);                                                  // 95
  void (*ReleaseValue)(OrtValue*);                                                      // 96
  void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo*);                    // 99
  void (*ReleaseSessionOptions)(OrtSessionOptions*);                                    // 100
};

// Enum values of the C interface that we pass.
inline constexpr int kOrtLoggingLevelWarning = 2;
inline constexpr int kOrtLoggingLevelError = 3;
inline constexpr int kOrtGraphOptimizationAll = 99;
inline constexpr int kOrtElementTypeFloat = 1;
inline constexpr int kOrtArenaAllocator = 1;
inline constexpr int kOrtMemTypeDefault = 0;

// A runtime call that reported a failure; carries the runtime's own message.
class OnnxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws OnnxError when |status| is a failure, releasing it first.
void Check(const OrtApiTable& api, OrtStatus* status);

// The runtime library and the one inference environment of the process. A failed set-up
// keeps its reason, which every recognition then reports.
class OcrEnvironment {
 public:
  // Loads |library|, takes API version 30 and creates the environment (logging level
  // warning unless given, log identifier "QUON-OCR"). Never throws.
  static std::shared_ptr<OcrEnvironment> Create(const std::filesystem::path& library,
                                                int logging_level = kOrtLoggingLevelWarning);
  ~OcrEnvironment();
  OcrEnvironment(const OcrEnvironment&) = delete;
  OcrEnvironment& operator=(const OcrEnvironment&) = delete;

  bool ok() const { return env_ != nullptr; }
  const std::string& error() const { return error_; }
  const std::string& version() const { return version_; }
  const OrtApiTable& api() const { return api_; }
  OrtEnv* env() const { return env_; }

 private:
  OcrEnvironment() = default;
  OrtApiTable api_{};
  OrtEnv* env_ = nullptr;
  std::string version_;
  std::string error_;
};

// Owning handles that release through the table.
template <typename T, void (*OrtApiTable::*Release)(T*)>
class OrtHandle {
 public:
  explicit OrtHandle(const OrtApiTable& api, T* handle = nullptr) : api_(&api), handle_(handle) {}
  OrtHandle(OrtHandle&& other) noexcept : api_(other.api_), handle_(other.handle_) { other.handle_ = nullptr; }
  OrtHandle& operator=(OrtHandle&& other) noexcept {
    if (this != &other) {
      reset();
      api_ = other.api_;
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  OrtHandle(const OrtHandle&) = delete;
  OrtHandle& operator=(const OrtHandle&) = delete;
  ~OrtHandle() { reset(); }

  T* get() const { return handle_; }
  T** out() {
    reset();
    return &handle_;
  }
  void reset() {
    if (handle_) (api_->*Release)(handle_);
    handle_ = nullptr;
  }

 private:
  const OrtApiTable* api_;
  T* handle_;
};

using SessionHandle = OrtHandle<OrtSession, &OrtApiTable::ReleaseSession>;
using SessionOptionsHandle = OrtHandle<OrtSessionOptions, &OrtApiTable::ReleaseSessionOptions>;
using ValueHandle = OrtHandle<OrtValue, &OrtApiTable::ReleaseValue>;
using MemoryInfoHandle = OrtHandle<OrtMemoryInfo, &OrtApiTable::ReleaseMemoryInfo>;
using TypeAndShapeHandle = OrtHandle<OrtTensorTypeAndShapeInfo, &OrtApiTable::ReleaseTensorTypeAndShapeInfo>;

// An inference session of one request, with the environment that made it.
struct ModelSession {
  std::shared_ptr<const OcrEnvironment> environment;
  SessionHandle session;
  mutable double runSeconds = 0.0;  // time spent inside Run, for the benchmark
};

// The first output of one model run, read as floats.
struct ModelOutput {
  std::vector<int64_t> dims;
  const float* data = nullptr;
  size_t count = 0;  // number of elements behind |data|
  ValueHandle value;
};

// Runs |session| on one float tensor over |input| (not copied; it must outlive the
// call) and returns its first output. Failures throw OnnxError.
ModelOutput RunModel(const ModelSession& session, std::vector<float>& input, const std::vector<int64_t>& shape);

}  // namespace marrowvane::ocr
