#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/encodable_value.h"

namespace slwin {

// Most playlist items one tree may describe, and the deepest level a node may sit on.
inline constexpr int64_t kMaxAudioSourceItems = 100000;
inline constexpr int64_t kMaxAudioSourceDepth = 64;

// One node of an audio-source tree as the app sends it. Every leaf ("progressive",
// "hls", "dash", "clipping") is one playlist item; "looping" repeats its one child and
// "concatenating" plays its children in order. A clipping node keeps its URI source
// only inside |source|. Copies are deep; a node moved from is empty again.
struct AudioSourceNode {
  marrowvane::EncodableMap source;  // the whole map it was parsed from
  std::string id;
  std::string type;
  std::vector<AudioSourceNode> children;
  std::vector<int64_t> shuffleOrder;  // "concatenating": a permutation of its children
  int64_t count = 1;                  // "looping": the repeat count

  AudioSourceNode() = default;
  AudioSourceNode(const AudioSourceNode&) = default;
  AudioSourceNode& operator=(const AudioSourceNode&) = default;
  AudioSourceNode(AudioSourceNode&& other) noexcept;
  AudioSourceNode& operator=(AudioSourceNode&& other) noexcept;
};

// Parses and validates the tree under |map|, which sits at |depth| (the root at 0).
AudioSourceNode ParseAudioSource(const marrowvane::EncodableMap& map, int64_t depth);
// Checks that |list| is a permutation of 0 .. n - 1 and returns it.
std::vector<int64_t> ValidateShuffleOrder(const marrowvane::EncodableList& list, int64_t n);
// The number of playlist items; refuses more than kMaxAudioSourceItems.
int64_t CountLeaves(const AudioSourceNode& node);
// Appends the leaves' maps in play order. The tree must have passed CountLeaves.
void FlattenLeaves(const AudioSourceNode& node, std::vector<marrowvane::EncodableMap>& out);
// Appends the item indices, counted from |base|, in the order the nested shuffle orders give.
void AppendShuffledIndices(const AudioSourceNode& node, std::vector<int64_t>& out, int64_t base);
// The first node in pre-order whose id is |id|; null when there is none.
AudioSourceNode* FindNodeById(AudioSourceNode& node, const std::string& id);
const AudioSourceNode* FindNodeById(const AudioSourceNode& node, const std::string& id);
// Whether |index| names a child of |node| (or the end, when |allowEnd|); returns it.
int64_t CheckPlaylistIndex(const AudioSourceNode& node, int64_t index, bool allowEnd);
// Applies "concatenatingInsertAll", "concatenatingRemoveRange" or "concatenatingMove"
// in place; a change that fails a check leaves the tree as it was.
void MutatePlaylistTree(AudioSourceNode& root, const std::string& method, const marrowvane::EncodableMap& args);
// Refuses nodes deeper than kMaxAudioSourceDepth, counting a clipping's URI child.
void ValidateDepth(const AudioSourceNode& node, int64_t depth);
// Takes over the shuffle orders of |source|, a tree of the same shape (ids, types and
// numbers of children); a mismatch anywhere changes nothing.
void CopyShuffleOrders(AudioSourceNode& target, const AudioSourceNode& source);

}  // namespace slwin
