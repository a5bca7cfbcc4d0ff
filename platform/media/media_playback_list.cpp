/*
 * Implements a playback list and the view of its items over one shared ListState. Each call takes
 * the layer-wide mutex, checks its arguments, logs the call on a recording engine, then changes
 * the state. When a player is attached, it is told of each addition, removal and move so it can
 * react; without one, MoveTo only sets the current item. The items live both as an ordered vector
 * and as a set of raw pointers used for duplicate checks, and every change updates both.
 */
#include "platform/media/media_playback_list.h"

#include "platform/media/playback_state.h"

namespace marrowvane::platform::media {

using detail::LayerMutex;

namespace {

// Gives "null" for a cleared item, so the log shows StartingItem(null).
std::string NameOf(const detail::ItemPtr& item) { return item ? item->name : std::string("null"); }

// Prefixes the call with the list's name, so the log reads as name.call.
void Record(const detail::ListState& list, const std::string& call) {
  if (list.engine->Records()) list.engine->Record(list.name + "." + call);
}

}  // namespace

// The engine is fixed at construction; Created lets a test engine learn of the new list.
MediaPlaybackList::MediaPlaybackList() : state_(std::make_shared<detail::ListState>()) {
  state_->engine = CurrentMediaEngine();
  state_->name = state_->engine->NextName("list");
  if (state_->engine->Records()) state_->engine->Record(state_->name + " = MediaPlaybackList()");
  state_->engine->Created(*this);
}

// The view shares the list's state, so changes made through it change the list.
MediaPlaybackItemList MediaPlaybackList::Items() const { return MediaPlaybackItemList(state_); }

// Every access takes the same layer-wide mutex as the player's calls, so list and player state are
// read and changed together.
uint32_t MediaPlaybackItemList::Size() const {
  std::lock_guard lock(LayerMutex());
  return static_cast<uint32_t>(state_->items.size());
}

MediaPlaybackItem MediaPlaybackItemList::GetAt(uint32_t index) const {
  std::lock_guard lock(LayerMutex());
  // Valid indices are 0 to size - 1; with 3 items GetAt(3) throws.
  if (index >= state_->items.size()) throw PlatformError(MediaErrorCode::IndexOutOfRange);
  return MediaPlaybackItem(state_->items[index]);
}

// Logging happens only after every check passes, so refused calls leave no trace in the log.
void MediaPlaybackItemList::Append(const MediaPlaybackItem& item) {
  std::lock_guard lock(LayerMutex());
  if (!item) throw PlatformError(MediaErrorCode::InvalidArgument);
  // Membership is by state address, so a copy of an item already in the list is refused too.
  if (state_->members.count(item.State().get()))
    throw PlatformError(MediaErrorCode::InvalidArgument, "The item is already in the list.");
  Record(*state_, "Items.Append(" + item.State()->name + ")");
  state_->items.push_back(item.State());
  state_->members.insert(item.State().get());
  // The player is told only after both the vector and the set hold the item.
  if (state_->player) state_->player->ItemsAdded();
}

void MediaPlaybackItemList::InsertAt(uint32_t index, const MediaPlaybackItem& item) {
  std::lock_guard lock(LayerMutex());
  if (!item) throw PlatformError(MediaErrorCode::InvalidArgument);
  // Unlike GetAt, index == size is allowed and appends: with 3 items InsertAt(3) adds at the end
  // and InsertAt(4) throws.
  if (index > state_->items.size()) throw PlatformError(MediaErrorCode::IndexOutOfRange);
  if (state_->members.count(item.State().get()))
    throw PlatformError(MediaErrorCode::InvalidArgument, "The item is already in the list.");
  Record(*state_, "Items.InsertAt(" + std::to_string(index) + ", " + item.State()->name + ")");
  state_->items.insert(state_->items.begin() + index, item.State());
  state_->members.insert(item.State().get());
  if (state_->player) state_->player->ItemsAdded();
}

namespace {

// Removes one item and reports it to an attached player.
void RemoveItemAt(detail::ListState& list, size_t index) {
  // Held by value, so the removed item stays alive until the player has been told.
  const detail::ItemPtr removed = list.items[index];
  // Only taking out the playing item needs the order it played in; copying the order for
  // every removal would make emptying a long list quadratic.
  const bool playing = list.player && removed == list.current;
  const auto orderBefore = playing ? list.PlayOrder() : std::vector<detail::ItemPtr>{};
  list.items.erase(list.items.begin() + static_cast<ptrdiff_t>(index));
  list.members.erase(removed.get());
  // Every removal is reported, not only the playing one; for an item that is not current the order
  // passed is empty.
  if (list.player) list.player->ItemRemoved(removed, orderBefore);
}

}  // namespace

void MediaPlaybackItemList::RemoveAt(uint32_t index) {
  std::lock_guard lock(LayerMutex());
  if (index >= state_->items.size()) throw PlatformError(MediaErrorCode::IndexOutOfRange);
  Record(*state_, "Items.RemoveAt(" + std::to_string(index) + ")");
  // Checking the index first keeps RemoveItemAt from erasing out of range.
  RemoveItemAt(*state_, index);
}

void MediaPlaybackItemList::RemoveAtEnd() {
  std::lock_guard lock(LayerMutex());
  if (state_->items.empty()) throw PlatformError(MediaErrorCode::IndexOutOfRange);
  Record(*state_, "Items.RemoveAtEnd()");
  // Safe from underflow because an empty list was refused above.
  RemoveItemAt(*state_, state_->items.size() - 1);
}

// Logged even when the list is already empty. Unlike RemoveItemAt, the play order is copied
// whenever a player is attached, and the player is told once, only if there was a current item;
// the other items leave without a report.
void MediaPlaybackItemList::Clear() {
  std::lock_guard lock(LayerMutex());
  Record(*state_, "Items.Clear()");
  const detail::ItemPtr current = state_->current;
  const auto orderBefore = state_->player ? state_->PlayOrder() : std::vector<detail::ItemPtr>{};
  state_->items.clear();
  state_->members.clear();
  if (state_->player && current) state_->player->ItemRemoved(current, orderBefore);
}

MediaPlaybackItem MediaPlaybackList::CurrentItem() const {
  std::lock_guard lock(LayerMutex());
  return MediaPlaybackItem(state_->current);
}

uint32_t MediaPlaybackList::CurrentItemIndex() const {
  std::lock_guard lock(LayerMutex());
  const auto index = state_->IndexOf(state_->current);
  // When IndexOf finds no position, such as with no current item, the caller gets
  // kNoCurrentItemIndex.
  return index ? static_cast<uint32_t>(*index) : kNoCurrentItemIndex;
}

MediaPlaybackItem MediaPlaybackList::MoveTo(uint32_t index) {
  std::lock_guard lock(LayerMutex());
  if (index >= state_->items.size()) throw PlatformError(MediaErrorCode::IndexOutOfRange);
  Record(*state_, "MoveTo(" + std::to_string(index) + ")");
  const detail::ItemPtr item = state_->items[index];
  // With a player, the player decides how the current item changes; without one, it is set
  // directly and nothing is raised here. The item is returned either way.
  if (state_->player)
    state_->player->MoveTo(item);
  else
    state_->current = item;
  return MediaPlaybackItem(item);
}

MediaPlaybackItem MediaPlaybackList::StartingItem() const {
  std::lock_guard lock(LayerMutex());
  return MediaPlaybackItem(state_->starting);
}

void MediaPlaybackList::StartingItem(const MediaPlaybackItem& item) {
  std::lock_guard lock(LayerMutex());
  // The item is not checked for being in the list, and a null item is accepted.
  Record(*state_, "StartingItem(" + NameOf(item.State()) + ")");
  state_->starting = item.State();
}

bool MediaPlaybackList::AutoRepeatEnabled() const {
  std::lock_guard lock(LayerMutex());
  return state_->autoRepeat;
}

void MediaPlaybackList::AutoRepeatEnabled(bool value) {
  std::lock_guard lock(LayerMutex());
  Record(*state_, std::string("AutoRepeatEnabled(") + (value ? "true" : "false") + ")");
  state_->autoRepeat = value;
}

bool MediaPlaybackList::ShuffleEnabled() const {
  std::lock_guard lock(LayerMutex());
  return state_->shuffle;
}

void MediaPlaybackList::ShuffleEnabled(bool value) {
  std::lock_guard lock(LayerMutex());
  Record(*state_, std::string("ShuffleEnabled(") + (value ? "true" : "false") + ")");
  state_->shuffle = value;
}

// Null entries are dropped; membership and duplicates are not checked. The names are joined with
// ", " for the log only on a recording engine, which spares the loop otherwise.
void MediaPlaybackList::SetShuffledItems(const std::vector<MediaPlaybackItem>& items) {
  std::lock_guard lock(LayerMutex());
  std::vector<detail::ItemPtr> shuffled;
  shuffled.reserve(items.size());
  for (const auto& item : items)
    if (item) shuffled.push_back(item.State());
  if (state_->engine->Records()) {
    std::string names;
    for (const auto& item : shuffled) names += (names.empty() ? "" : ", ") + item->name;
    Record(*state_, "SetShuffledItems([" + names + "])");
  }
  state_->shuffled = std::move(shuffled);
}

std::vector<MediaPlaybackItem> MediaPlaybackList::ShuffledItems() const {
  std::lock_guard lock(LayerMutex());
  std::vector<MediaPlaybackItem> items;
  for (const auto& item : state_->shuffled) items.emplace_back(item);
  return items;
}

std::optional<uint32_t> MediaPlaybackList::MaxPlayedItemsToKeepOpen() const {
  std::lock_guard lock(LayerMutex());
  return state_->maxPlayedItemsToKeepOpen;
}

void MediaPlaybackList::MaxPlayedItemsToKeepOpen(std::optional<uint32_t> value) {
  std::lock_guard lock(LayerMutex());
  Record(*state_, "MaxPlayedItemsToKeepOpen(" + (value ? std::to_string(*value) : std::string("null")) + ")");
  // One item is open at a time here, so every value is met.
  state_->maxPlayedItemsToKeepOpen = value;
}

EventToken MediaPlaybackList::CurrentItemChanged(CurrentItemChangedHandler handler) const {
  std::lock_guard lock(LayerMutex());
  return state_->currentItemChanged.Add(std::move(handler));
}

// Removes the handler that Add returned this token for.
void MediaPlaybackList::CurrentItemChanged(EventToken token) const {
  std::lock_guard lock(LayerMutex());
  state_->currentItemChanged.Remove(token);
}

EventToken MediaPlaybackList::ItemFailed(ItemFailedHandler handler) const {
  std::lock_guard lock(LayerMutex());
  return state_->itemFailed.Add(std::move(handler));
}

void MediaPlaybackList::ItemFailed(EventToken token) const {
  std::lock_guard lock(LayerMutex());
  state_->itemFailed.Remove(token);
}

}  // namespace marrowvane::platform::media
