#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform_thread_dispatcher.h"

namespace slwin {

// Queues one fresh broadcast of |player|'s whole state after one of its sends was lost.
// At most one is queued or running per player: a send that fails during the recovery
// itself queues nothing more, and the flag clears once the recovery ran, whether or not
// it got through, so a later failure starts the cycle again.
//
// Player: shared through std::enable_shared_from_this, with `std::atomic<bool>
// recoveryPending` and `void BroadcastPlaybackEvent(const std::string& errorMessage)`.
template <typename Player>
void PostRecoveryBroadcast(Player& player, const std::weak_ptr<PlatformThreadDispatcher>& dispatcher) {
  if (player.recoveryPending.exchange(true)) return;
  const auto strong = dispatcher.lock();
  if (!strong) {
    player.recoveryPending.store(false);
    return;
  }
  const bool queued = strong->Post([weak = player.weak_from_this()] {
    const auto target = weak.lock();
    if (!target) return;
    struct ClearFlag {
      std::atomic<bool>& flag;
      ~ClearFlag() { flag.store(false); }
    } clear{target->recoveryPending};
    try {
      target->BroadcastPlaybackEvent({});
    } catch (...) {
      // A recovery is a second chance only: the player's next broadcast reports anew.
    }
  });
  if (!queued) player.recoveryPending.store(false);
}

}  // namespace slwin
