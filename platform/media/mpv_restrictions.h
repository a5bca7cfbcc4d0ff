#pragma once

struct mpv_handle;

namespace marrowvane::platform::media {

// Sets on a libmpv instance, before mpv_initialize, everything off that the user did
// not ask for: configuration, scripts, the download helper, on-screen controls, key
// bindings, the terminal, watch-later state, external files beside the media,
// references inside local files and unsafe playlists. Every libmpv player of the
// program starts with these. False when libmpv refused one.
bool ApplyPlaybackRestrictions(mpv_handle* mpv);

}  // namespace marrowvane::platform::media
