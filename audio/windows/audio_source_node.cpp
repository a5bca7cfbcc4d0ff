/*
 * Turns the app's audio-source map into a tree of AudioSourceNode values, checks it against the
 * item and depth limits, and derives flat playlists from it. ParseAudioSource validates each node
 * as it recurses. FlattenLeaves gives the leaves' maps in play order, and AppendShuffledIndices
 * gives item indices in the order of the nested shuffle orders. MutatePlaylistTree edits one
 * concatenating node in place, rechecks the whole tree afterwards and undoes the edit on any
 * failure. CopyShuffleOrders carries shuffle orders over between two trees of identical shape.
 */
#include "audio_source_node.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "argument_error.h"

namespace slwin {

using marrowvane::EncodableList;
using marrowvane::EncodableMap;
using marrowvane::EncodableValue;

namespace {

// Clipping is a leaf too but is not one of these, so a clipping whose child is another clipping is
// refused.
bool IsUriType(const std::string& type) { return type == "progressive" || type == "hls" || type == "dash"; }

[[noreturn]] void TooLarge() { throw ArgumentError("Audio source is too large"); }

const EncodableMap& RequireChildMap(const EncodableValue& value) {
  const auto* map = value.Get<EncodableMap>();
  if (!map) throw ArgumentError("Source child must be a map");
  return *map;
}

void ParseUriSource(const EncodableMap& map) {
  if (RequireString(map, "uri").empty()) throw ArgumentError("Source URI is empty");
  const EncodableValue* headers = FindArgument(map, "headers");
  if (!headers || headers->IsNull()) return;
  const auto* header_map = headers->Get<EncodableMap>();
  if (!header_map) throw ArgumentError("headers must be a map");
  // Only an empty headers map passes; absent or null headers have already returned above.
  if (!header_map->empty()) throw ArgumentError("Direct HTTP headers are unsupported; use soundline's proxy");
}

void ParseClipping(const EncodableMap& map, int64_t depth) {
  // The child is validated in full and then dropped: it lives on inside |source|.
  const AudioSourceNode child = ParseAudioSource(RequireMap(map, "child"), depth + 1);
  // The child is parsed at depth + 1 first, so its own errors surface before this type check.
  if (!IsUriType(child.type)) throw ArgumentError("Clipping requires a URI source");
  const int64_t start = OptionalInt(map, "start", 0);
  const int64_t end = OptionalInt(map, "end", -1);
  // An end of -1 means no end. For example, start 5 is refused with end 5 or 3 and accepted with
  // end 6.
  if (start < 0 || (end != -1 && end <= start)) throw ArgumentError("Invalid clipping range");
}

// Appends |times| - 1 more repetitions of the last |length| entries of |out|; |shift|
// makes the copy of an entry for repetition i.
template <typename T, typename Shift>
void RepeatTail(std::vector<T>& out, size_t length, int64_t times, Shift shift) {
  // Callers pass a length no larger than out.size() and times of at least 1; with times 1 the loop
  // adds nothing.
  const size_t first = out.size() - length;
  out.reserve(out.size() + length * static_cast<size_t>(times - 1));
  // For example, length 2 and times 3 turn [a,b] into [a,b,a1,b1,a2,b2], where each copy is the
  // shifted first block.
  for (int64_t i = 1; i < times; ++i)
    for (size_t j = first; j < first + length; ++j) out.push_back(shift(out[j], i));
}

// Takes the child at |from| out and puts it back so that it ends up at |to|.
void MoveChild(std::vector<AudioSourceNode>& children, int64_t from, int64_t to) {
  const auto at = children.begin();
  // A forward move rotates the child left across [from, to], and a backward move rotates it right
  // across [to, from]. For example, [a,b,c,d] with from 1 and to 3 gives [a,c,d,b]. When from
  // equals to, nothing moves.
  if (from < to)
    std::rotate(at + from, at + from + 1, at + to + 1);
  else
    std::rotate(at + to, at + from, at + from + 1);
}

bool SameShape(const AudioSourceNode& target, const AudioSourceNode& source) {
  // Only ids, types and child counts are compared, recursively; count and shuffleOrder may differ.
  if (target.id != source.id || target.type != source.type || target.children.size() != source.children.size())
    return false;
  for (size_t i = 0; i < target.children.size(); ++i)
    if (!SameShape(target.children[i], source.children[i])) return false;
  return true;
}

void CopyOrders(AudioSourceNode& target, const AudioSourceNode& source) {
  target.shuffleOrder = source.shuffleOrder;
  // Runs only after SameShape has passed, so source.children[i] is always in range.
  for (size_t i = 0; i < target.children.size(); ++i) CopyOrders(target.children[i], source.children[i]);
}

}  // namespace

AudioSourceNode::AudioSourceNode(AudioSourceNode&& other) noexcept
    : source(std::move(other.source)),
      id(std::move(other.id)),
      type(std::move(other.type)),
      children(std::move(other.children)),
      shuffleOrder(std::move(other.shuffleOrder)),
      count(other.count) {
  // Clearing leaves the moved-from node looking like a default one, including a count of 1.
  other.source.clear();
  other.id.clear();
  other.type.clear();
  other.children.clear();
  other.shuffleOrder.clear();
  other.count = 1;
}

AudioSourceNode& AudioSourceNode::operator=(AudioSourceNode&& other) noexcept {
  if (this == &other) return *this;
  // |other| may sit inside our own subtree, so take it over before letting go of ours.
  AudioSourceNode taken(std::move(other));
  // The old contents end up in |taken| and are destroyed when it leaves scope, after |other| has
  // already been emptied.
  source.swap(taken.source);
  id.swap(taken.id);
  type.swap(taken.type);
  children.swap(taken.children);
  shuffleOrder.swap(taken.shuffleOrder);
  count = taken.count;
  return *this;
}

AudioSourceNode ParseAudioSource(const EncodableMap& map, int64_t depth) {
  // A node at depth 65 is refused before any of its fields are read.
  if (depth > kMaxAudioSourceDepth) throw ArgumentError("Audio source nesting is too deep");
  AudioSourceNode node;
  // The whole map is kept so that FlattenLeaves can emit each leaf unchanged, including a
  // clipping's nested URI source.
  node.source = map;
  node.id = RequireString(map, "id");
  node.type = RequireString(map, "type");
  if (node.type == "concatenating") {
    for (const EncodableValue& child : RequireList(map, "children"))
      node.children.push_back(ParseAudioSource(RequireChildMap(child), depth + 1));
    // The length must equal the number of children parsed, so an empty children list needs an
    // empty shuffleOrder.
    node.shuffleOrder =
        ValidateShuffleOrder(RequireList(map, "shuffleOrder"), static_cast<int64_t>(node.children.size()));
  } else if (node.type == "looping") {
    node.count = RequireInt(map, "count");
    // A count of 0 is accepted and yields no items; the product with the child's leaf count is
    // bounded later by CountLeaves.
    if (node.count < 0 || node.count > kMaxAudioSourceItems) throw ArgumentError("Invalid looping count");
    node.children.push_back(ParseAudioSource(RequireMap(map, "child"), depth + 1));
  } else if (node.type == "clipping") {
    // A clipping node gets no children here and stays a leaf; ParseClipping only validates its
    // child.
    ParseClipping(map, depth);
  } else if (IsUriType(node.type)) {
    ParseUriSource(map);
  } else {
    throw ArgumentError("Unsupported audio source type: " + node.type);
  }
  return node;
}

std::vector<int64_t> ValidateShuffleOrder(const EncodableList& list, int64_t n) {
  // With n 3, [2,0,1] passes, while [0,0,1] and [0,3,1] are refused.
  if (static_cast<int64_t>(list.size()) != n) throw ArgumentError("shuffleOrder has incorrect length");
  std::vector<int64_t> order;
  order.reserve(list.size());
  std::vector<bool> seen(list.size(), false);
  for (const EncodableValue& element : list) {
    const auto index = element.AsInteger();
    if (!index) throw ArgumentError("Expected an integer");
    // The range check comes before seen[*index], so that index is always valid.
    if (*index < 0 || *index >= n || seen[*index]) throw ArgumentError("shuffleOrder must be a permutation");
    seen[*index] = true;
    order.push_back(*index);
  }
  return order;
}

int64_t CountLeaves(const AudioSourceNode& node) {
  if (node.type == "looping") {
    const int64_t child = CountLeaves(node.children.at(0));
    // Dividing instead of multiplying avoids overflow. For a child of 400 leaves, counts up to 250
    // (exactly 100000 items) pass and 251 throws.
    if (child != 0 && kMaxAudioSourceItems / child < node.count) TooLarge();
    return child * node.count;
  }
  if (node.type == "concatenating") {
    int64_t sum = 0;
    for (const AudioSourceNode& child : node.children) {
      sum += CountLeaves(child);
      // Checked after each child, so the running sum stops at the first child that pushes it past
      // the limit.
      if (sum > kMaxAudioSourceItems) TooLarge();
    }
    return sum;
  }
  // URI and clipping leaves each count as one item.
  return 1;
}

// A repetition is flattened once and then copied, and one over no items is skipped, so
// the work follows the size of the tree and of the result, never the repeat counts alone.
void FlattenLeaves(const AudioSourceNode& node, std::vector<EncodableMap>& out) {
  if (node.type == "concatenating") {
    for (const AudioSourceNode& child : node.children) FlattenLeaves(child, out);
  } else if (node.type == "looping") {
    if (node.count == 0) return;
    const size_t before = out.size();
    FlattenLeaves(node.children.at(0), out);
    // This is the child's flattened size; it is 0 for an empty concatenation, which skips the
    // copying below.
    const size_t length = out.size() - before;
    if (length == 0) return;
    RepeatTail(out, length, node.count, [](const EncodableMap& map, int64_t) { return map; });
  } else {
    out.push_back(node.source);
  }
}

void AppendShuffledIndices(const AudioSourceNode& node, std::vector<int64_t>& out, int64_t base) {
  if (node.type == "looping") {
    const AudioSourceNode& child = node.children.at(0);
    // The guard is repeated here, so this function keeps the limit even on a tree that was never
    // passed to CountLeaves.
    const int64_t length = CountLeaves(child);
    if (length != 0 && kMaxAudioSourceItems / length < node.count) TooLarge();
    if (length == 0 || node.count == 0) return;
    // Repetitions keep their natural order; each is the first one shifted.
    AppendShuffledIndices(child, out, base);
    // For example, a child of 2 leaves at base 10 that appends [11,10], looped 3 times, gives
    // [11,10,13,12,15,14].
    RepeatTail(out, static_cast<size_t>(length), node.count,
               [length](int64_t index, int64_t repetition) { return index + repetition * length; });
  } else if (node.type == "concatenating") {
    std::vector<int64_t> first;
    first.reserve(node.children.size());
    int64_t sum = 0;
    for (const AudioSourceNode& child : node.children) {
      // first[k] is child k's starting index in natural order, so a shuffled child keeps its own
      // index range.
      first.push_back(base + sum);
      sum += CountLeaves(child);
      if (sum > kMaxAudioSourceItems) TooLarge();
    }
    // With children of 1 and 2 leaves at base 0, child 1 unshuffled, and shuffleOrder [1,0], this
    // appends [1,2,0].
    for (int64_t k : node.shuffleOrder) AppendShuffledIndices(node.children.at(k), out, first.at(k));
  } else {
    out.push_back(base);
  }
}

const AudioSourceNode* FindNodeById(const AudioSourceNode& node, const std::string& id) {
  // A node is matched before its children, so with duplicate ids the first in pre-order wins.
  if (node.id == id) return &node;
  for (const AudioSourceNode& child : node.children)
    if (const AudioSourceNode* found = FindNodeById(child, id)) return found;
  return nullptr;
}

AudioSourceNode* FindNodeById(AudioSourceNode& node, const std::string& id) {
  // The result points into |node|, which the caller holds as non-const.
  return const_cast<AudioSourceNode*>(FindNodeById(static_cast<const AudioSourceNode&>(node), id));
}

int64_t CheckPlaylistIndex(const AudioSourceNode& node, int64_t index, bool allowEnd) {
  const auto n = static_cast<int64_t>(node.children.size());
  // With 3 children, indices 0 to 2 pass, 3 passes only when allowEnd is set, and negatives or 4
  // throw.
  if (index < 0 || index > n || (index == n && !allowEnd)) throw ArgumentError("Playlist index is out of bounds");
  return index;
}

void MutatePlaylistTree(AudioSourceNode& root, const std::string& method, const EncodableMap& args) {
  if (method != "concatenatingInsertAll" && method != "concatenatingRemoveRange" && method != "concatenatingMove")
    throw ArgumentError("Unknown playlist mutation");
  AudioSourceNode* target = FindNodeById(root, RequireString(args, "id"));
  // A matching node of any other type is refused as if it did not exist.
  if (!target || target->type != "concatenating") throw ArgumentError("Unknown concatenating source id");
  auto& children = target->children;

  // The whole tree is checked only after the change, so a failure puts it back as it was.
  std::function<void()> undo;
  if (method == "concatenatingInsertAll") {
    // The index is checked and every child is parsed before anything is inserted, so a failure
    // here needs no undo.
    const int64_t index = CheckPlaylistIndex(*target, RequireInt(args, "index"), true);
    std::vector<AudioSourceNode> added;
    for (const EncodableValue& child : RequireList(args, "children"))
      added.push_back(ParseAudioSource(RequireChildMap(child), 0));
    const auto length = static_cast<int64_t>(added.size());
    children.insert(children.begin() + index, std::make_move_iterator(added.begin()),
                    std::make_move_iterator(added.end()));
    undo = [&children, index, length] { children.erase(children.begin() + index, children.begin() + index + length); };
  } else if (method == "concatenatingRemoveRange") {
    const int64_t start = CheckPlaylistIndex(*target, RequireInt(args, "startIndex"), true);
    const int64_t end = CheckPlaylistIndex(*target, RequireInt(args, "endIndex"), true);
    // An end equal to start is an empty range: nothing is removed, but the shuffle order is still
    // revalidated.
    if (end < start) throw ArgumentError("Invalid playlist range");
    // The removed nodes are held in shared storage because std::function needs a copyable callable
    // to keep them for reinsertion.
    auto removed = std::make_shared<std::vector<AudioSourceNode>>(
        std::make_move_iterator(children.begin() + start), std::make_move_iterator(children.begin() + end));
    children.erase(children.begin() + start, children.begin() + end);
    undo = [&children, start, removed] {
      children.insert(children.begin() + start, std::make_move_iterator(removed->begin()),
                      std::make_move_iterator(removed->end()));
    };
  } else {
    // Both indices must name existing children.
    const int64_t current = CheckPlaylistIndex(*target, RequireInt(args, "currentIndex"), false);
    const int64_t next = CheckPlaylistIndex(*target, RequireInt(args, "newIndex"), false);
    MoveChild(children, current, next);
    // Moving the child back from next to current inverts the rotation.
    undo = [&children, current, next] { MoveChild(children, next, current); };
  }

  try {
    // The order must fit the child count after the edit; for example, inserting 2 children into 3
    // needs a permutation of 5.
    auto order = ValidateShuffleOrder(RequireList(args, "shuffleOrder"), static_cast<int64_t>(children.size()));
    // These run over the whole root because the edit can push the item count or the depth past a
    // limit anywhere above |target|.
    CountLeaves(root);
    ValidateDepth(root, 0);
    // The new order is stored only after every check has passed, so undo never has to restore it.
    target->shuffleOrder = std::move(order);
  } catch (...) {
    undo();
    throw;
  }
}

void ValidateDepth(const AudioSourceNode& node, int64_t depth) {
  // A clipping at the deepest level is refused because its URI child, kept inside |source|, would
  // sit one level below it.
  if (depth > kMaxAudioSourceDepth || (node.type == "clipping" && depth == kMaxAudioSourceDepth))
    throw ArgumentError("Audio source nesting is too deep");
  for (const AudioSourceNode& child : node.children) ValidateDepth(child, depth + 1);
}

// The shapes are compared in full before anything is copied, so a mismatch changes nothing.
void CopyShuffleOrders(AudioSourceNode& target, const AudioSourceNode& source) {
  if (!SameShape(target, source)) throw ArgumentError("Shuffle source does not match loaded tree");
  CopyOrders(target, source);
}

}  // namespace slwin
