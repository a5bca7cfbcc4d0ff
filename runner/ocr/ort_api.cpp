/*
 * Binds the ONNX Runtime shared library at run time. dlopen loads it, OrtGetApiBase gives the
 * versioned function table, and FillTable copies the needed entries by position into OrtApiTable.
 * OcrEnvironment::Create records each load or set-up failure in error_ instead of throwing, while
 * later calls pass their status through Check, which turns a non-null OrtStatus into an OnnxError.
 * RunModel feeds one float tensor to a session's first input and returns its first output, adding
 * the run time to the session's runSeconds.
 */
#include "ort_api.h"

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>

namespace marrowvane::ocr {

namespace {

// The library's one entry point hands out these two functions.
struct OrtApiBase {
  const void* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};

using AnyFunction = void (*)();

template <typename F>
bool Take(const AnyFunction* slots, size_t index, F& into) {
  // Function pointers of different types convert through reinterpret_cast, and a null slot returns
  // false.
  into = reinterpret_cast<F>(slots[index]);
  return into != nullptr;
}

bool FillTable(const void* table, OrtApiTable& api) {
  const auto* slots = static_cast<const AnyFunction*>(table);
  // The && chain stops at the first missing entry, so any absent function fails the whole table.
  return Take(slots, 2, api.GetErrorMessage) && Take(slots, 3, api.CreateEnv) &&
         Take(slots, 7, api.CreateSession) && Take(slots, 9, api.Run) &&
         Take(slots, 10, api.CreateSessionOptions) &&
         Take(slots, 11, api.SetOptimizedModelFilePath) && Take(slots, 23, api.SetSessionGraphOptimizationLevel) &&
         Take(slots, 36, api.SessionGetInputName) && Take(slots, 37, api.SessionGetOutputName) &&
         Take(slots, 49, api.CreateTensorWithDataAsOrtValue) && Take(slots, 51, api.GetTensorMutableData) &&
         Take(slots, 61, api.GetDimensionsCount) && Take(slots, 62, api.GetDimensions) &&
         Take(slots, 64, api.GetTensorShapeElementCount) && Take(slots, 65, api.GetTensorTypeAndShape) &&
         Take(slots, 69, api.CreateCpuMemoryInfo) && Take(slots, 76, api.AllocatorFree) &&
         Take(slots, 78, api.GetAllocatorWithDefaultOptions) && Take(slots, 92, api.ReleaseEnv) &&
         Take(slots, 93, api.ReleaseStatus) && Take(slots, 94, api.ReleaseMemoryInfo) &&
         Take(slots, 95, api.ReleaseSession) && Take(slots, 96, api.ReleaseValue) &&
         Take(slots, 99, api.ReleaseTensorTypeAndShapeInfo) && Take(slots, 100, api.ReleaseSessionOptions);
}

// A name the runtime allocated (input and output names), freed through its allocator.
class AllocatedName {
 public:
  AllocatedName(const OrtApiTable& api, OrtAllocator* allocator) : api_(api), allocator_(allocator) {}
  ~AllocatedName() {
    if (name_) api_.AllocatorFree(allocator_, name_);
  }
  // Not copyable, so each allocated name is freed exactly once.
  AllocatedName(const AllocatedName&) = delete;
  AllocatedName& operator=(const AllocatedName&) = delete;
  char** out() { return &name_; }
  const char* get() const { return name_; }

 private:
  // Held by reference, so the table must outlive the name.
  const OrtApiTable& api_;
  OrtAllocator* allocator_;
  char* name_ = nullptr;
};

}  // namespace

void Check(const OrtApiTable& api, OrtStatus* status) {
  // A null status means the call succeeded.
  if (!status) return;
  const char* text = api.GetErrorMessage(status);
  // The message is copied before the status is released, because the text belongs to the status.
  std::string message = text ? text : "ONNX Runtime call failed.";
  api.ReleaseStatus(status);
  throw OnnxError(message);
}

std::shared_ptr<OcrEnvironment> OcrEnvironment::Create(const std::filesystem::path& library, int logging_level) {
  std::shared_ptr<OcrEnvironment> environment(new OcrEnvironment());
  // The runtime reports usage to an outside host unless this is set before its
  // environment exists; OCR makes no network connection.
  setenv("ORT_DISABLE_TELEMETRY", "1", 1);

  // The library is never unloaded: its threads and atexit handlers outlive any owner.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    // dlerror gives the loader's reason, and the library path is used only when it has none.
    environment->error_ = std::string("The OCR runtime could not be loaded: ") + (why ? why : library.string());
    return environment;
  }
  auto get_base = reinterpret_cast<const OrtApiBase* (*)()>(dlsym(handle, "OrtGetApiBase"));
  const OrtApiBase* base = get_base ? get_base() : nullptr;
  // A library without the symbol, or with a base lacking either function, leaves error_ set and no
  // env.
  if (!base || !base->GetApi || !base->GetVersionString) {
    environment->error_ = "The OCR runtime " + library.string() + " has no OrtGetApiBase.";
    return environment;
  }
  const char* version = base->GetVersionString();
  // A null version string is kept as empty so the messages below can still be built.
  environment->version_ = version ? version : "";
  const void* table = base->GetApi(kOrtApiVersion);
  if (!table) {
    environment->error_ = "The OCR runtime (version " + environment->version_ + ") offers no API version " +
                          std::to_string(kOrtApiVersion) + ".";
    return environment;
  }
  if (!FillTable(table, environment->api_)) {
    environment->error_ = "The OCR runtime's API version 30 is incomplete.";
    return environment;
  }
  OrtEnv* env = nullptr;
  try {
    // CreateEnv failures come back as OnnxError from Check and are stored in error_, so Create
    // does not throw for them.
    Check(environment->api_, environment->api_.CreateEnv(logging_level, "QUON-OCR", &env));
  } catch (const OnnxError& e) {
    environment->error_ = std::string("The OCR runtime environment could not be created: ") + e.what();
    return environment;
  }
  // env_ is set only after CreateEnv succeeded, so the destructor releases only an environment
  // that exists.
  environment->env_ = env;
  return environment;
}

OcrEnvironment::~OcrEnvironment() {
  if (env_) api_.ReleaseEnv(env_);
}

ModelOutput RunModel(const ModelSession& session, std::vector<float>& input, const std::vector<int64_t>& shape) {
  const OrtApiTable& api = session.environment->api();
  OrtAllocator* allocator = nullptr;
  Check(api, api.GetAllocatorWithDefaultOptions(&allocator));
  AllocatedName input_name(api, allocator);
  AllocatedName output_name(api, allocator);
  // Only the first input and output names are looked up, and this happens on every call.
  Check(api, api.SessionGetInputName(session.session.get(), 0, allocator, input_name.out()));
  Check(api, api.SessionGetOutputName(session.session.get(), 0, allocator, output_name.out()));

  MemoryInfoHandle memory(api);
  Check(api, api.CreateCpuMemoryInfo(kOrtArenaAllocator, kOrtMemTypeDefault, memory.out()));
  ValueHandle tensor(api);
  // The tensor wraps |input|'s buffer without copying it and takes a mutable pointer to it, hence
  // the non-const reference. |input| must stay alive and unchanged until Run returns.
  Check(api, api.CreateTensorWithDataAsOrtValue(memory.get(), input.data(), input.size() * sizeof(float),
                                                shape.data(), shape.size(), kOrtElementTypeFloat, tensor.out()));

  ModelOutput output{{}, nullptr, 0, ValueHandle(api)};
  const char* input_names[] = {input_name.get()};
  const char* output_names[] = {output_name.get()};
  const OrtValue* inputs[] = {tensor.get()};
  OrtValue* produced = nullptr;
  const auto started = std::chrono::steady_clock::now();
  OrtStatus* status = api.Run(session.session.get(), nullptr, input_names, inputs, 1, output_names, 1, &produced);
  // The time is added before the status is checked, so failed runs count too.
  session.runSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The produced value is owned by its handle before Check can throw, so it is handled on failure
  // as well.
  output.value = ValueHandle(api, produced);
  Check(api, status);

  TypeAndShapeHandle info(api);
  Check(api, api.GetTensorTypeAndShape(output.value.get(), info.out()));
  size_t rank = 0;
  Check(api, api.GetDimensionsCount(info.get(), &rank));
  output.dims.resize(rank);
  Check(api, api.GetDimensions(info.get(), output.dims.data(), rank));
  Check(api, api.GetTensorShapeElementCount(info.get(), &output.count));
  void* data = nullptr;
  Check(api, api.GetTensorMutableData(output.value.get(), &data));
  // data points into the tensor held by output.value, so it is valid only while the returned
  // ModelOutput lives.
  output.data = static_cast<const float*>(data);
  // A null data pointer reports zero elements, so readers loop over nothing.
  if (!output.data) output.count = 0;
  return output;
}

}  // namespace marrowvane::ocr
