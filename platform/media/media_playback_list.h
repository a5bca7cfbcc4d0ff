#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/media/media_playback_item.h"
#include "platform/media/media_types.h"

namespace marrowvane::platform::media {

namespace detail {
struct ListState;
}

class MediaPlaybackList;

class CurrentMediaPlaybackItemChangedEventArgs {
 public:
  CurrentMediaPlaybackItemChangedEventArgs(MediaPlaybackItem oldItem, MediaPlaybackItem newItem,
                                           MediaPlaybackItemChangedReason reason)
      : old_(std::move(oldItem)), new_(std::move(newItem)), reason_(reason) {}
  MediaPlaybackItem OldItem() const { return old_; }
  MediaPlaybackItem NewItem() const { return new_; }
  MediaPlaybackItemChangedReason Reason() const { return reason_; }

 private:
  MediaPlaybackItem old_;
  MediaPlaybackItem new_;
  MediaPlaybackItemChangedReason reason_;
};

class MediaPlaybackItemError {
 public:
  MediaPlaybackItemError(MediaPlaybackItemErrorCode code, int32_t extendedError)
      : code_(code), extended_(extendedError) {}
  MediaPlaybackItemErrorCode ErrorCode() const { return code_; }
  // A MediaErrorCode value; PlatformError::MessageFor gives its text.
  int32_t ExtendedError() const { return extended_; }

 private:
  MediaPlaybackItemErrorCode code_;
  int32_t extended_;
};

class MediaPlaybackItemFailedEventArgs {
 public:
  MediaPlaybackItemFailedEventArgs(MediaPlaybackItem item, MediaPlaybackItemError error)
      : item_(std::move(item)), error_(error) {}
  MediaPlaybackItem Item() const { return item_; }
  MediaPlaybackItemError Error() const { return error_; }

 private:
  MediaPlaybackItem item_;
  MediaPlaybackItemError error_;
};

// The items of a list, as a vector that changes the list itself.
class MediaPlaybackItemList {
 public:
  uint32_t Size() const;
  MediaPlaybackItem GetAt(uint32_t index) const;
  // An item may be in a list once; adding it twice raises PlatformError (InvalidArgument).
  void Append(const MediaPlaybackItem& item);
  void InsertAt(uint32_t index, const MediaPlaybackItem& item);
  void RemoveAt(uint32_t index);
  void RemoveAtEnd();
  void Clear();

 private:
  friend class MediaPlaybackList;
  explicit MediaPlaybackItemList(std::shared_ptr<detail::ListState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::ListState> state_;
};

// An ordered list of items that a player plays one after the other: in list order, or in the
// shuffled order while shuffling is on, wrapping round when auto-repeat is on.
class MediaPlaybackList {
 public:
  using CurrentItemChangedHandler =
      std::function<void(const MediaPlaybackList& sender, const CurrentMediaPlaybackItemChangedEventArgs& args)>;
  using ItemFailedHandler =
      std::function<void(const MediaPlaybackList& sender, const MediaPlaybackItemFailedEventArgs& args)>;

  MediaPlaybackList();
  MediaPlaybackList(std::nullptr_t) {}

  MediaPlaybackItemList Items() const;

  MediaPlaybackItem CurrentItem() const;
  // kNoCurrentItemIndex when there is no current item.
  uint32_t CurrentItemIndex() const;
  // Makes the item at |index| of Items current; raises PlatformError (IndexOutOfRange).
  MediaPlaybackItem MoveTo(uint32_t index);

  // The item a player starts with when the list becomes its source.
  MediaPlaybackItem StartingItem() const;
  void StartingItem(const MediaPlaybackItem& item);

  bool AutoRepeatEnabled() const;
  void AutoRepeatEnabled(bool value);
  bool ShuffleEnabled() const;
  void ShuffleEnabled(bool value);
  // The order used while shuffling; items of the list missing from it play after it in list order.
  void SetShuffledItems(const std::vector<MediaPlaybackItem>& items);
  std::vector<MediaPlaybackItem> ShuffledItems() const;

  std::optional<uint32_t> MaxPlayedItemsToKeepOpen() const;
  void MaxPlayedItemsToKeepOpen(std::optional<uint32_t> value);

  // Handlers run on the media service's threads, never on the calling thread.
  EventToken CurrentItemChanged(CurrentItemChangedHandler handler) const;
  void CurrentItemChanged(EventToken token) const;
  EventToken ItemFailed(ItemFailedHandler handler) const;
  void ItemFailed(EventToken token) const;

  explicit operator bool() const { return state_ != nullptr; }
  friend bool operator==(const MediaPlaybackList& a, const MediaPlaybackList& b) { return a.state_ == b.state_; }

  const std::shared_ptr<detail::ListState>& State() const { return state_; }
  explicit MediaPlaybackList(std::shared_ptr<detail::ListState> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<detail::ListState> state_;
};

}  // namespace marrowvane::platform::media
