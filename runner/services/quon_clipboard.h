#pragma once

#include <memory>
#include <string>

#include "engine/method_channel.h"
#include "runner/native_services.h"

namespace marrowvane {

// Serves "com.marrowvane/clipboard": a file the user copied in a file manager, and
// putting one file on the clipboard for pasting elsewhere. One file at a time; paths
// cross the channel as UTF-8 text.
//
//   "getClipboardContent"  -> {"type": "file", "path": p} when the clipboard's file
//                             list holds exactly one local file, else {"type": "empty"}
//   "copyFileToClipboard" {"path": p} -> null; every earlier format is dropped
//
// Every call is answered on the platform thread before the handler returns. The
// handler keeps no state of its own.
class QuonClipboardService : public NativeService {
 public:
  static constexpr const char* kChannel = "com.marrowvane/clipboard";

  explicit QuonClipboardService(BinaryMessenger* messenger);

  // Installs the call handler; apart from the constructor so that a service it replaces
  // can drop its handler first.
  void Listen();

  static void OnMethodCall(const MethodCall& call, MethodResult& result);

 private:
  MethodChannel channel;
};

// What "getClipboardContent" answers for the clipboard as it is now.
EncodableMap ReadClipboardContent();

}  // namespace marrowvane
