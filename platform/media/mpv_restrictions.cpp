/*
 * Applies a fixed table of libmpv option names and values to one handle, one mpv_set_option_string
 * call per pair, in table order.
 */
#include "platform/media/mpv_restrictions.h"

#include <mpv/client.h>

namespace marrowvane::platform::media {

bool ApplyPlaybackRestrictions(mpv_handle* mpv) {
  static const char* const kRestrictions[][2] = {
      {"config", "no"},
      {"load-scripts", "no"},
      {"ytdl", "no"},
      {"osc", "no"},
      {"load-stats-overlay", "no"},
      {"load-osd-console", "no"},
      {"load-auto-profiles", "no"},
      {"input-default-bindings", "no"},
      {"input-vo-keyboard", "no"},
      {"input-media-keys", "no"},
      {"terminal", "no"},
      {"resume-playback", "no"},
      {"save-position-on-quit", "no"},
      {"autoload-files", "no"},
      {"access-references", "no"},
      {"load-unsafe-playlists", "no"},
      {"sid", "no"},
      {"audio-display", "no"},
  };
  // Stops at the first pair libmpv rejects with a negative status, so later pairs stay unset and
  // the caller learns only that one failed.
  for (const auto& [name, value] : kRestrictions)
    if (mpv_set_option_string(mpv, name, value) < 0) return false;
  return true;
}

}  // namespace marrowvane::platform::media
