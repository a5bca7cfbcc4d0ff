#pragma once

#include <QString>
#include <optional>

#include "app/core/home/plovex_home_page.h"
#include "app/exchange/transfer/transfer_service_client.h"
#include "app/file/media/video_block_view.h"

namespace marrowvane {

class BinaryMessenger;

// What differs between the program and a test that drives the real program's home
// screen: where the built-in Library files lie and where the maker's services are.
struct AppFeatureOptions {
  BinaryMessenger* messenger = nullptr;  // the app's side of the channels
  QString bundleFolder;                  // holds "assets/"; empty: no built-in Libraries
  std::optional<QString> webHost;        // none: the build's value
  std::optional<TransferServiceConfig> transferService;  // none: the build's
  // How the viewer's video blocks play: the engine's textures; tests choose libmpv's
  // silent audio output.
  VideoBlockOptions video;
};

// The home screen's services with every feature the program has: the one place that
// knows them all. The caller adds what belongs to its host (frames, pages).
PlovexHomePage::Services appHomeServices(const AppFeatureOptions& options);

}  // namespace marrowvane
