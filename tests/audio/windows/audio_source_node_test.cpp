/*
 * Tests the argument readers and the audio source tree: parsing maps into AudioSourceNode trees
 * with their exact error texts, the depth and size limits, flattening into leaves and shuffle
 * indices, lookup by id, index checks, in-place playlist changes and copying shuffle orders
 * between trees. Small builders make the maps the app sends. ErrorOf turns a thrown ArgumentError
 * into its text, so each case compares a single string. Describe prints a whole tree, so a refused
 * change can be checked to leave the tree exactly as it was.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/windows/argument_error.h"
#include "audio/windows/audio_source_node.h"

using marrowvane::EncodableList;
using marrowvane::EncodableMap;
using marrowvane::EncodableValue;
using namespace slwin;

namespace {

// Builders for the maps the app sends.
EncodableMap Uri(const std::string& id, const std::string& type = "progressive") {
  return {{"id", id}, {"type", type}, {"uri", "file:///music/" + id + ".wav"}};
}

// Builds the identity order 0..n-1 as int32 entries, which is the valid shuffleOrder for n
// children; Range(0) is an empty list.
EncodableList Range(int n) {
  EncodableList order;
  for (int i = 0; i < n; ++i) order.push_back(int32_t{i});
  return order;
}

// The children are copied into an EncodableList, so the order list is stored exactly as given and
// can be made wrong on purpose to test its checks.
EncodableMap Concat(const std::string& id, std::vector<EncodableMap> children, EncodableList order) {
  EncodableList list(children.begin(), children.end());
  return {{"id", id}, {"type", "concatenating"}, {"children", list}, {"shuffleOrder", order}};
}

// The count is taken before children is moved into the call, so the identity order always matches
// the number of children.
EncodableMap Concat(const std::string& id, std::vector<EncodableMap> children) {
  const int n = static_cast<int>(children.size());
  return Concat(id, std::move(children), Range(n));
}

// count is an EncodableValue and not an int, so the cases can pass doubles, nulls or int64 values
// to test how the count is read.
EncodableMap Loop(const std::string& id, EncodableValue count, EncodableMap child) {
  return {{"id", id}, {"type", "looping"}, {"count", count}, {"child", child}};
}

EncodableMap Clip(const std::string& id, EncodableMap child) {
  return {{"id", id}, {"type", "clipping"}, {"child", child}};
}

// Takes the map by value and returns the changed copy, so the caller's map stays untouched; an
// existing key is replaced.
EncodableMap With(EncodableMap map, const std::string& key, EncodableValue value) {
  map[EncodableValue(key)] = std::move(value);
  return map;
}

// Erasing a missing key is harmless, so Without gives back an unchanged copy when the key is
// absent.
EncodableMap Without(EncodableMap map, const std::string& key) {
  map.erase(EncodableValue(key));
  return map;
}

// |depth| concatenating levels around |leaf|, which ends up at that depth.
EncodableMap Nested(int depth, EncodableMap leaf) {
  // Each pass wraps the current map as the only child of a new concatenating node, so after depth
  // passes the original leaf sits at that depth, counting the outermost node as 0.
  for (int i = 0; i < depth; ++i) leaf = Concat("level" + std::to_string(i), {leaf});
  return leaf;
}

// Only ArgumentError is caught; any other exception passes through and fails the test on its own,
// and a normal return gives the marker text "(no error)".
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ArgumentError& e) {
    return e.what();
  }
  return "(no error)";
}

// Dereferences each leaf's id without a check, so every leaf map reaching here must carry a string
// id, which every builder in this file supplies.
std::vector<std::string> FlatIds(const AudioSourceNode& tree) {
  // FlattenLeaves appends to the vector, so it starts empty here to hold only this tree's leaves.
  std::vector<EncodableMap> leaves;
  FlattenLeaves(tree, leaves);
  std::vector<std::string> ids;
  for (const auto& leaf : leaves) ids.push_back(*FindArgument(leaf, "id")->Get<std::string>());
  return ids;
}

// Uses base 0, so the returned values are positions in the flat play order from FlatIds.
std::vector<int64_t> Shuffled(const AudioSourceNode& tree) {
  std::vector<int64_t> order;
  AppendShuffledIndices(tree, order, 0);
  return order;
}

// Ids, kinds and shuffle orders of a whole tree, to see that nothing changed.
std::string Describe(const AudioSourceNode& node) {
  // The shuffle order of each node is printed next to its id and kind, so a change that only
  // reorders shuffleOrder is still caught when two descriptions are compared.
  std::string text = node.id + ":" + node.type + "(";
  for (int64_t k : node.shuffleOrder) text += std::to_string(k) + " ";
  text += ")[";
  for (const auto& child : node.children) text += Describe(child) + ",";
  return text + "]";
}

TEST(ArgumentReaders, AcceptOnlyTheirOwnKinds) {
  // One argument of each kind, so every reader can be tried against keys of the wrong kind; the
  // int64 value 2^40 does not fit in 32 bits.
  const EncodableMap args{{"text", "t"},         {"map", EncodableMap{}}, {"list", EncodableList{}},
                          {"double", 1.0},       {"bool", true},          {"int32", int32_t{7}},
                          {"int64", int64_t{1} << 40}, {"null", EncodableValue()}};
  EXPECT_EQ(RequireString(args, "text"), "t");
  EXPECT_TRUE(RequireMap(args, "map").empty());
  EXPECT_TRUE(RequireList(args, "list").empty());
  EXPECT_EQ(RequireDouble(args, "double"), 1.0);
  EXPECT_TRUE(RequireBool(args, "bool"));
  // RequireInt takes both integer widths, as the int64 check on the next line confirms.
  EXPECT_EQ(RequireInt(args, "int32"), 7);
  EXPECT_EQ(RequireInt(args, "int64"), int64_t{1} << 40);
  EXPECT_EQ(OptionalInt(args, "int32", 3), 7);
  // OptionalInt falls back to its default for an absent key and for an explicit null alike.
  EXPECT_EQ(OptionalInt(args, "absent", 3), 3);
  EXPECT_EQ(OptionalInt(args, "null", 3), 3);
  EXPECT_EQ(FindArgument(args, "absent"), nullptr);
  // A null entry is still found, so FindArgument tells a present null apart from an absent key.
  ASSERT_NE(FindArgument(args, "null"), nullptr);

  // Each pair is an action and the exact text its ArgumentError must carry.
  const std::vector<std::pair<std::function<void()>, std::string>> failures = {
      {[&] { RequireString(args, "int32"); }, "Missing or invalid int32"},
      {[&] { RequireString(args, "absent"); }, "Missing or invalid absent"},
      {[&] { RequireMap(args, "list"); }, "Missing or invalid list"},
      {[&] { RequireList(args, "map"); }, "Missing or invalid map"},
      {[&] { RequireDouble(args, "int32"); }, "Missing or invalid int32"},
      {[&] { RequireBool(args, "null"); }, "Missing or invalid null"},
      {[&] { RequireInt(args, "absent"); }, "Missing absent"},
      {[&] { RequireInt(args, "null"); }, "Expected an integer"},
      {[&] { RequireInt(args, "double"); }, "Expected an integer"},
      {[&] { OptionalInt(args, "text", 0); }, "Expected an integer"},
      {[&] { OptionalInt(args, "double", 0); }, "Expected an integer"},
  };
  // SCOPED_TRACE with the index names the failing entry, since the lambdas have no names of their
  // own.
  for (size_t i = 0; i < failures.size(); ++i) {
    SCOPED_TRACE(i);
    // RequireInt tells "Missing" (absent) apart from "Expected an integer" (present but null or a
    // double), while the other readers report both as "Missing or invalid".
    EXPECT_EQ(ErrorOf(failures[i].first), failures[i].second);
  }
}

// Each map differs from a valid tree in one place, so the text shows which check the parser
// reaches first.
TEST(ParseAudioSource, RefusesEachBadTreeWithItsText) {
  const EncodableMap a = Uri("a");
  const EncodableMap two = Concat("two", {Uri("b"), Uri("c")});
  const struct {
    const char* name;
    EncodableMap map;
    std::string error;
  } cases[] = {
      {"id missing", Without(a, "id"), "Missing or invalid id"},
      {"id a number", With(a, "id", int32_t{3}), "Missing or invalid id"},
      {"type missing", Without(a, "type"), "Missing or invalid type"},
      {"type mp3", With(a, "type", "mp3"), "Unsupported audio source type: mp3"},
      {"type in capitals", With(a, "type", "Progressive"), "Unsupported audio source type: Progressive"},
      {"uri empty", With(a, "uri", ""), "Source URI is empty"},
      {"uri a number", With(a, "uri", int32_t{5}), "Missing or invalid uri"},
      {"uri missing", Without(Uri("h", "hls"), "uri"), "Missing or invalid uri"},
      {"headers a text", With(a, "headers", "x"), "headers must be a map"},
      {"headers with an entry", With(Uri("d", "dash"), "headers", EncodableMap{{"Cookie", "1"}}),
       "Direct HTTP headers are unsupported; use soundline's proxy"},
      {"children missing", Without(two, "children"), "Missing or invalid children"},
      {"child not a map", With(two, "children", EncodableList{a, "b"}), "Source child must be a map"},
      {"children are parsed before the order",
       With(Without(two, "shuffleOrder"), "children", EncodableList{With(a, "uri", "")}), "Source URI is empty"},
      {"shuffleOrder missing", Without(two, "shuffleOrder"), "Missing or invalid shuffleOrder"},
      {"shuffleOrder a map", With(two, "shuffleOrder", EncodableMap{}), "Missing or invalid shuffleOrder"},
      {"shuffleOrder typed list", With(two, "shuffleOrder", std::vector<int64_t>{0, 1}),
       "Missing or invalid shuffleOrder"},
      {"shuffleOrder repeats", Concat("c", {a, a}, {int32_t{0}, int32_t{0}}), "shuffleOrder must be a permutation"},
      {"shuffleOrder out of range", Concat("c", {a, a}, {int32_t{2}, int32_t{0}}),
       "shuffleOrder must be a permutation"},
      {"shuffleOrder negative", Concat("c", {a, a}, {int32_t{-1}, int32_t{0}}),
       "shuffleOrder must be a permutation"},
      {"shuffleOrder short", Concat("c", {a, a}, {int32_t{0}}), "shuffleOrder has incorrect length"},
      {"shuffleOrder with a double", Concat("c", {a, a}, {int32_t{0}, 1.0}), "Expected an integer"},
      {"shuffleOrder with a null", Concat("c", {a, a}, {int32_t{0}, EncodableValue()}), "Expected an integer"},
      {"count -1", Loop("l", int32_t{-1}, a), "Invalid looping count"},
      {"count 100001", Loop("l", int64_t{100001}, a), "Invalid looping count"},
      {"count a double", Loop("l", 2.0, a), "Expected an integer"},
      {"count null", Loop("l", EncodableValue(), a), "Expected an integer"},
      {"count missing", Without(Loop("l", int32_t{2}, a), "count"), "Missing count"},
      {"count checked before the child", Loop("l", int32_t{-1}, With(a, "uri", "")), "Invalid looping count"},
      {"looping child missing", Without(Loop("l", int32_t{2}, a), "child"), "Missing or invalid child"},
      {"looping child invalid", Loop("l", int32_t{2}, With(a, "type", "mp3")), "Unsupported audio source type: mp3"},
      {"clipping child missing", Without(Clip("k", a), "child"), "Missing or invalid child"},
      {"clipping child invalid", Clip("k", With(a, "uri", "")), "Source URI is empty"},
      {"clipping of looping", Clip("k", Loop("l", int32_t{1}, a)), "Clipping requires a URI source"},
      {"clipping of clipping", Clip("k", Clip("k2", a)), "Clipping requires a URI source"},
      {"clipping end equals start", With(With(Clip("k", a), "start", int32_t{5}), "end", int32_t{5}),
       "Invalid clipping range"},
      {"clipping end -5", With(Clip("k", a), "end", int32_t{-5}), "Invalid clipping range"},
      {"clipping end before start", With(With(Clip("k", a), "start", int32_t{9}), "end", int32_t{5}),
       "Invalid clipping range"},
      {"clipping start -1", With(Clip("k", a), "start", int32_t{-1}), "Invalid clipping range"},
      {"clipping start a double", With(Clip("k", a), "start", 1.0), "Expected an integer"},
      {"clipping end a text", With(Clip("k", a), "end", "x"), "Expected an integer"},
  };
  // Every case parses from depth 0, so only the shape of the map decides the outcome.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that parses without throwing yields "(no error)" and fails the comparison.
    EXPECT_EQ(ErrorOf([&] { ParseAudioSource(c.map, 0); }), c.error);
  }
}

// First a list of maps that must parse, then one tree checked field by field to show what each
// node keeps.
TEST(ParseAudioSource, AcceptsEachKindAndKeepsItsWholeMap) {
  // The extra nested key is unknown to the parser and is there to prove the whole input map is
  // kept.
  const EncodableMap leaf = With(Uri("a"), "extra", EncodableMap{{"nested", int32_t{1}}});
  const struct {
    const char* name;
    EncodableMap map;
  } accepted[] = {
      {"headers absent", Uri("a")},
      {"headers null", With(Uri("a", "hls"), "headers", EncodableValue())},
      {"headers empty", With(Uri("a", "dash"), "headers", EncodableMap{})},
      {"uri with spaces", With(Uri("a"), "uri", "file:///my music/a b.wav")},
      {"clipping without end", Clip("k", Uri("a", "hls"))},
      {"clipping end -1", With(With(Clip("k", Uri("a")), "start", int64_t{1000000}), "end", int32_t{-1})},
      {"clipping null bounds", With(With(Clip("k", Uri("a")), "start", EncodableValue()), "end", EncodableValue())},
      {"clipping 1 s to 3 s", With(With(Clip("k", Uri("a")), "start", int32_t{1000000}), "end", int32_t{3000000})},
      {"count 0", Loop("l", int32_t{0}, Uri("a"))},
      {"count as int64", Loop("l", int64_t{100000}, Uri("a"))},
      {"shuffleOrder of int64", Concat("c", {Uri("a"), Uri("b")}, {int64_t{1}, int64_t{0}})},
      {"empty concatenating", Concat("c", {})},
  };
  // Here any ArgumentError fails the case, because the expected text is the no-error marker.
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { ParseAudioSource(c.map, 0); }), "(no error)");
  }

  // A clipping node with only a start set, placed third among the root's children.
  const EncodableMap clip = With(Clip("k", Uri("inner")), "start", int32_t{5});
  const EncodableMap root =
      Concat("root", {leaf, Loop("l", int32_t{3}, Uri("b")), clip}, {int32_t{2}, int32_t{0}, int32_t{1}});
  const AudioSourceNode tree = ParseAudioSource(root, 0);
  EXPECT_EQ(tree.source, root);
  EXPECT_EQ(tree.id, "root");
  EXPECT_EQ(tree.type, "concatenating");
  EXPECT_EQ(tree.shuffleOrder, (std::vector<int64_t>{2, 0, 1}));
  // A node that is not looping reports a count of 1.
  EXPECT_EQ(tree.count, 1);
  ASSERT_EQ(tree.children.size(), 3u);
  EXPECT_EQ(tree.children[0].source, leaf);  // extra keys stay
  EXPECT_TRUE(tree.children[0].children.empty());
  // Only concatenating nodes fill shuffleOrder; a leaf keeps it empty.
  EXPECT_TRUE(tree.children[0].shuffleOrder.empty());
  const AudioSourceNode& loop = tree.children[1];
  EXPECT_EQ(loop.count, 3);
  ASSERT_EQ(loop.children.size(), 1u);
  EXPECT_EQ(loop.children[0].id, "b");
  const AudioSourceNode& clipping = tree.children[2];
  EXPECT_EQ(clipping.type, "clipping");
  EXPECT_TRUE(clipping.children.empty());  // its URI child lives on only in |source|
  EXPECT_EQ(clipping.source, clip);
  // The URI under a clipping node never becomes a node, so a search by its id finds nothing.
  EXPECT_EQ(FindNodeById(tree, "inner"), nullptr);
}

// Depth 64 is the deepest a node may sit; a clipping or looping node counts its child one level
// further down.
TEST(ParseAudioSource, AllowsNodesOnDepthsUpTo64) {
  // Nested(64) puts the leaf at depth 64, which is accepted; one more level is refused.
  EXPECT_EQ(ErrorOf([] { ParseAudioSource(Nested(64, Uri("a")), 0); }), "(no error)");
  EXPECT_EQ(ErrorOf([] { ParseAudioSource(Nested(65, Uri("a")), 0); }), "Audio source nesting is too deep");
  // A clipping node at 63 has its URI child at 64, which fits; moved to 64, that child lands on
  // 65.
  EXPECT_EQ(ErrorOf([] { ParseAudioSource(Nested(63, Clip("k", Uri("a"))), 0); }), "(no error)");
  EXPECT_EQ(ErrorOf([] { ParseAudioSource(Nested(64, Clip("k", Uri("a"))), 0); }),
            "Audio source nesting is too deep");
  // A looping node at 64 is refused because its child would sit at 65.
  EXPECT_EQ(ErrorOf([] { ParseAudioSource(Nested(64, Loop("l", int32_t{1}, Uri("a"))), 0); }),
            "Audio source nesting is too deep");
  // The starting depth argument counts too: a lone leaf parsed at 65 is already too deep.
  EXPECT_EQ(ErrorOf([] { ParseAudioSource(Uri("a"), 65); }), "Audio source nesting is too deep");

  // The same limit on trees that were built rather than parsed.
  AudioSourceNode deep = ParseAudioSource(Nested(64, Uri("a")), 0);
  // ValidateDepth walks a built tree from the given depth, so a start of 1 pushes the leaf from 64
  // to 65.
  EXPECT_EQ(ErrorOf([&] { ValidateDepth(deep, 0); }), "(no error)");
  EXPECT_EQ(ErrorOf([&] { ValidateDepth(deep, 1); }), "Audio source nesting is too deep");
  const AudioSourceNode clip_at_63 = ParseAudioSource(Nested(63, Clip("k", Uri("a"))), 0);
  // The clipping node's hidden child counts in ValidateDepth as well, so starting at 1 moves it
  // from 64 to 65.
  EXPECT_EQ(ErrorOf([&] { ValidateDepth(clip_at_63, 0); }), "(no error)");
  EXPECT_EQ(ErrorOf([&] { ValidateDepth(clip_at_63, 1); }), "Audio source nesting is too deep");
}

// Copies share nothing with their source, and a moved-from node is left in its default state.
TEST(AudioSourceNode, CopiesDeeplyAndIsEmptyAfterAMove) {
  AudioSourceNode tree = ParseAudioSource(Concat("root", {Loop("l", int32_t{4}, Uri("a"))}), 0);
  AudioSourceNode copy = tree;
  // Changing a grandchild of the copy leaves the original's grandchild untouched, which shows the
  // children are copied all the way down.
  copy.children[0].children[0].id = "changed";
  EXPECT_EQ(tree.children[0].children[0].id, "a");

  AudioSourceNode moved = std::move(tree.children[0]);
  EXPECT_EQ(moved.count, 4);
  EXPECT_EQ(moved.children.size(), 1u);
  const AudioSourceNode& left = tree.children[0];
  // After the move the old slot is empty in every field, with count back to its default of 1.
  EXPECT_TRUE(left.source.empty());
  EXPECT_TRUE(left.id.empty() && left.type.empty() && left.children.empty() && left.shuffleOrder.empty());
  EXPECT_EQ(left.count, 1);

  // A node may take over a part of its own subtree.
  copy = std::move(copy.children[0]);
  EXPECT_EQ(copy.type, "looping");
  EXPECT_EQ(copy.children.at(0).id, "changed");
}

// The total number of items after every repetition, against a limit of 100000 items.
TEST(CountLeaves, CountsItemsUpToTheLimit) {
  const EncodableMap pair = Concat("pair", {Uri("a"), Uri("b")});
  const struct {
    const char* name;
    EncodableMap map;
    // A negative value marks a tree whose count must fail with "Audio source is too large".
    int64_t items;  // -1: too large
  } cases[] = {
      {"one progressive", Uri("a"), 1},
      {"empty concatenating", Concat("c", {}), 0},
      {"clipping", Clip("k", Uri("a")), 1},
      {"count 0", Loop("l", int32_t{0}, pair), 0},
      {"count 100000 over one", Loop("l", int32_t{100000}, Uri("a")), 100000},
      {"count 50000 over two", Loop("l", int32_t{50000}, pair), 100000},
      {"count 50001 over two", Loop("l", int32_t{50001}, pair), -1},
      {"repeat over nothing", Loop("l", int32_t{100000}, Loop("m", int32_t{100000}, Concat("c", {}))), 0},
      {"sum at the limit", Concat("c", {Loop("l", int32_t{99999}, Uri("a")), Uri("b")}), 100000},
      {"sum past the limit", Concat("c", {Loop("l", int32_t{99999}, Uri("a")), pair}), -1},
      {"nested product", Loop("l", int32_t{1000}, Loop("m", int32_t{100}, Uri("a"))), 100000},
      {"nested product past", Loop("l", int32_t{1001}, Loop("m", int32_t{100}, Uri("a"))), -1},
      {"too large under count 0", Loop("l", int32_t{0}, Loop("m", int32_t{50001}, pair)), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing never counts, so even the too-large trees are built here and fail only in
    // CountLeaves or in AppendShuffledIndices.
    const AudioSourceNode tree = ParseAudioSource(c.map, 0);  // parsing never counts
    if (c.items < 0) {
      EXPECT_EQ(ErrorOf([&] { CountLeaves(tree); }), "Audio source is too large");
      // Building the shuffle order enforces the same limit as counting.
      EXPECT_EQ(ErrorOf([&] { Shuffled(tree); }), "Audio source is too large");
    } else {
      EXPECT_EQ(CountLeaves(tree), c.items);
      EXPECT_EQ(static_cast<int64_t>(Shuffled(tree).size()), c.items);
      // FlatIds makes a full copy of every leaf map, so it is checked only for cases below 1000
      // items.
      if (c.items < 1000) {
        EXPECT_EQ(static_cast<int64_t>(FlatIds(tree).size()), c.items);
      }
    }
  }
}

// Play order is A, then the loop's two passes over B and C, then D, giving indices A=0, B=1, C=2,
// B=3, C=4, D=5.
TEST(FlattenLeaves, WorkedExampleGivesPlayAndShuffleOrder) {
  const EncodableMap root = Concat(
      "root",
      {Uri("A"), Loop("loop", int32_t{2}, Concat("inner", {Uri("B"), Uri("C")}, {int32_t{1}, int32_t{0}})), Uri("D")},
      {int32_t{2}, int32_t{0}, int32_t{1}});
  const AudioSourceNode tree = ParseAudioSource(root, 0);
  EXPECT_EQ(FlatIds(tree), (std::vector<std::string>{"A", "B", "C", "B", "C", "D"}));
  // Root order 2,0,1 plays D (5), then A (0), then the loop; each pass of the loop follows inner's
  // order 1,0, so C before B: 2,1 and then 4,3.
  EXPECT_EQ(Shuffled(tree), (std::vector<int64_t>{5, 0, 2, 1, 4, 3}));

  // Indices are appended after what the vector already holds and shifted by the base, so 10 turns
  // 5,0,2,1,4,3 into 15,10,12,11,14,13 after the existing 99.
  std::vector<int64_t> from_base{99};
  AppendShuffledIndices(tree, from_base, 10);
  EXPECT_EQ(from_base, (std::vector<int64_t>{99, 15, 10, 12, 11, 14, 13}));
}

// The loop covers indices 0 to 5, "de" covers 6 to 8 and "none" covers nothing.
TEST(FlattenLeaves, ShuffleOrderFollowsEveryNestedOrder) {
  const EncodableMap root =
      Concat("root",
             {Loop("l", int32_t{3}, Concat("bc", {Uri("B"), Uri("C")}, {int32_t{1}, int32_t{0}})),
              Concat("de", {Uri("D"), Clip("E", Uri("e")), Uri("F")}, {int32_t{2}, int32_t{0}, int32_t{1}}),
              Concat("none", {})},
             {int32_t{1}, int32_t{2}, int32_t{0}});
  const AudioSourceNode tree = ParseAudioSource(root, 0);
  EXPECT_EQ(FlatIds(tree), (std::vector<std::string>{"B", "C", "B", "C", "B", "C", "D", "E", "F"}));
  // Root order 1,2,0 plays "de" by its order 2,0,1 as 8,6,7, then the empty node, then the loop's
  // three passes each as C before B: 1,0, 3,2, 5,4.
  EXPECT_EQ(Shuffled(tree), (std::vector<int64_t>{8, 6, 7, 1, 0, 3, 2, 5, 4}));
}

// A clipping node is a leaf of the flat list, and every leaf is handed out as its full source map.
TEST(FlattenLeaves, LeavesAreTheirWholeMaps) {
  const EncodableMap clip = With(With(Clip("k", Uri("a")), "start", int32_t{1}), "end", int32_t{9});
  const AudioSourceNode tree = ParseAudioSource(Loop("l", int32_t{2}, Concat("c", {clip, Uri("b")})), 0);
  // The first entry stays in front, which shows that FlattenLeaves appends rather than replaces.
  std::vector<EncodableMap> leaves{EncodableMap{{"earlier", true}}};
  FlattenLeaves(tree, leaves);
  ASSERT_EQ(leaves.size(), 5u);
  // The repetitions of the loop come back as equal copies of the same two maps.
  EXPECT_EQ(leaves[1], clip);  // the clipping map, its child, start and end inside
  EXPECT_EQ(leaves[2], Uri("b"));
  EXPECT_EQ(leaves[3], clip);
  EXPECT_EQ(leaves[4], Uri("b"));
}

// Left to the letter, these would walk the empty child 100000^60 times.
TEST(FlattenLeaves, RepetitionsOverNothingAreSkipped) {
  // Sixty nested loops of 100000 each around an empty node still hold no item.
  EncodableMap nothing = Concat("empty", {});
  for (int i = 0; i < 60; ++i) nothing = Loop("l" + std::to_string(i), int32_t{100000}, nothing);
  const AudioSourceNode tree =
      ParseAudioSource(Concat("root", {nothing, Uri("a"), nothing}, {int32_t{2}, int32_t{1}, int32_t{0}}), 0);
  EXPECT_EQ(CountLeaves(tree), 1);
  EXPECT_EQ(FlatIds(tree), (std::vector<std::string>{"a"}));
  EXPECT_EQ(Shuffled(tree), (std::vector<int64_t>{0}));

  // A repeated item beside such a subtree still counts every repetition.
  const AudioSourceNode busy = ParseAudioSource(Loop("outer", int32_t{100000}, Concat("c", {nothing, Uri("b")})), 0);
  EXPECT_EQ(FlatIds(busy).size(), 100000u);
  const auto order = Shuffled(busy);
  ASSERT_EQ(order.size(), 100000u);
  // With the identity order the first and last entries are 0 and 99999.
  EXPECT_EQ(order.front(), 0);
  EXPECT_EQ(order.back(), 99999);
}

// Search is pre-order, a node before its children and children left to right, and ids compare
// exactly.
TEST(FindNodeById, FindsTheFirstInPreOrder) {
  const AudioSourceNode tree = ParseAudioSource(
      Concat("root", {Concat("x", {Uri("dup")}), Uri("dup"), Clip("k", Uri("hidden")), Loop("x", int32_t{1}, Uri("y"))}),
      0);
  EXPECT_EQ(FindNodeById(tree, "root"), &tree);
  // The "dup" leaf inside "x" comes before the later sibling "dup" in pre-order, so the deeper one
  // wins.
  EXPECT_EQ(FindNodeById(tree, "dup"), &tree.children[0].children[0]);
  // The concatenating "x" comes before the looping "x", so the first in pre-order is returned.
  EXPECT_EQ(FindNodeById(tree, "x"), &tree.children[0]);
  EXPECT_EQ(FindNodeById(tree, "y"), &tree.children[3].children[0]);
  EXPECT_EQ(FindNodeById(tree, "hidden"), nullptr);
  EXPECT_EQ(FindNodeById(tree, "Root"), nullptr);
  // Neither a search in another case nor an empty id matches anything.
  EXPECT_EQ(FindNodeById(tree, ""), nullptr);
}

// With two children the valid indices are 0 and 1; 2 is allowed only with allow_end, and a
// negative index never is.
TEST(CheckPlaylistIndex, AllowsTheEndOnlyWhenAsked) {
  const AudioSourceNode tree = ParseAudioSource(Concat("c", {Uri("a"), Uri("b")}), 0);
  // On success the index is returned unchanged.
  EXPECT_EQ(CheckPlaylistIndex(tree, 0, false), 0);
  EXPECT_EQ(CheckPlaylistIndex(tree, 1, false), 1);
  EXPECT_EQ(CheckPlaylistIndex(tree, 2, true), 2);
  for (auto [index, allow_end] : {std::pair{int64_t{2}, false}, {3, true}, {-1, true}, {-1, false}}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(ErrorOf([&] { CheckPlaylistIndex(tree, index, allow_end); }), "Playlist index is out of bounds");
  }
}

// Each test gets a fresh tree: root [A, B, C, loop] where the loop holds "inner" [D], so the flat
// ids start as A, B, C, D.
class MutatePlaylistTreeTest : public ::testing::Test {
 protected:
  // root [A, B, C] with a looping node and a duplicate id further down.
  AudioSourceNode tree = ParseAudioSource(
      Concat("root", {Uri("A"), Uri("B"), Uri("C"), Loop("loop", int32_t{1}, Concat("inner", {Uri("D")}))},
             {int32_t{3}, int32_t{2}, int32_t{1}, int32_t{0}}),
      0);

  // Builds the arguments of one mutation: the target id plus the other entries, a later key
  // replacing an earlier one.
  static EncodableMap Args(const std::string& id, std::initializer_list<std::pair<const char*, EncodableValue>> rest) {
    EncodableMap args{{"id", id}};
    for (const auto& [key, value] : rest) args[EncodableValue(key)] = value;
    return args;
  }
  std::vector<std::string> Ids() const { return FlatIds(tree); }
};

// Each case names the target, the method, its arguments and the flat ids that must follow.
TEST_F(MutatePlaylistTreeTest, MovesInsertsAndRemoves) {
  const struct {
    const char* name;
    const char* method;
    EncodableMap args;
    std::vector<std::string> ids;
  } cases[] = {
      {"move 0 to 2", "concatenatingMove",
       Args("root", {{"currentIndex", int32_t{0}}, {"newIndex", int32_t{2}}, {"shuffleOrder", Range(4)}}),
       {"B", "C", "A", "D"}},
      {"move 2 to 0", "concatenatingMove",
       Args("root", {{"currentIndex", int32_t{2}}, {"newIndex", int32_t{0}}, {"shuffleOrder", Range(4)}}),
       {"C", "A", "B", "D"}},
      {"move to itself", "concatenatingMove",
       Args("root", {{"currentIndex", int64_t{1}}, {"newIndex", int64_t{1}}, {"shuffleOrder", Range(4)}}),
       {"A", "B", "C", "D"}},
      {"remove 1 to 1", "concatenatingRemoveRange",
       Args("root", {{"startIndex", int32_t{1}}, {"endIndex", int32_t{1}}, {"shuffleOrder", Range(4)}}),
       {"A", "B", "C", "D"}},
      {"remove 0 to 2", "concatenatingRemoveRange",
       Args("root", {{"startIndex", int32_t{0}}, {"endIndex", int32_t{2}}, {"shuffleOrder", Range(2)}}),
       {"C", "D"}},
      {"remove all", "concatenatingRemoveRange",
       Args("root", {{"startIndex", int32_t{0}}, {"endIndex", int32_t{4}}, {"shuffleOrder", Range(0)}}),
       {}},
      {"insert appends at the end", "concatenatingInsertAll",
       Args("root", {{"index", int32_t{4}}, {"children", EncodableList{Uri("E"), Uri("F")}}, {"shuffleOrder", Range(6)}}),
       {"A", "B", "C", "D", "E", "F"}},
      {"insert as one block", "concatenatingInsertAll",
       Args("root", {{"index", int32_t{1}}, {"children", EncodableList{Uri("E"), Uri("F")}}, {"shuffleOrder", Range(6)}}),
       {"A", "E", "F", "B", "C", "D"}},
      {"insert nothing", "concatenatingInsertAll",
       Args("root", {{"index", int32_t{0}}, {"children", EncodableList{}}, {"shuffleOrder", Range(4)}}),
       {"A", "B", "C", "D"}},
      {"insert into a nested node", "concatenatingInsertAll",
       Args("inner", {{"index", int32_t{0}}, {"children", EncodableList{Uri("E")}}, {"shuffleOrder", Range(2)}}),
       {"A", "B", "C", "E", "D"}},
  };
  // Every case starts from a copy of the unchanged tree, so the cases stay independent of each
  // other.
  const AudioSourceNode original = tree;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tree = original;
    MutatePlaylistTree(tree, c.method, c.args);
    EXPECT_EQ(Ids(), c.ids);
    const auto* target = FindNodeById(tree, *FindArgument(c.args, "id")->Get<std::string>());
    // After each change the target's shuffle order has one entry per child.
    EXPECT_EQ(target->shuffleOrder.size(), target->children.size());
  }

  // The shuffleOrder passed in is stored as given, not rebuilt from the move.
  tree = original;
  MutatePlaylistTree(tree, "concatenatingMove",
                     Args("root", {{"currentIndex", int32_t{0}}, {"newIndex", int32_t{3}},
                                   {"shuffleOrder", EncodableList{int32_t{1}, int32_t{0}, int32_t{3}, int32_t{2}}}}));
  EXPECT_EQ(tree.shuffleOrder, (std::vector<int64_t>{1, 0, 3, 2}));
  EXPECT_EQ(tree.children[3].id, "A");
}

// Each failing change must throw its text and leave the whole tree unchanged, shuffle orders
// included.
TEST_F(MutatePlaylistTreeTest, RefusesBadChangesAndLeavesTheTreeAsItWas) {
  const EncodableList order4 = Range(4);
  // A single child worth 100000 items, which pushes the tree over the limit once added to the four
  // items already there.
  const EncodableMap too_many = Loop("many", int32_t{100000}, Uri("x"));
  const struct {
    const char* name;
    std::string method;
    EncodableMap args;
    std::string error;
  } cases[] = {
      {"unknown method", "concatenatingClear", Args("root", {}), "Unknown playlist mutation"},
      {"id missing", "concatenatingMove", EncodableMap{}, "Missing or invalid id"},
      {"id a number", "concatenatingMove", EncodableMap{{"id", int32_t{1}}}, "Missing or invalid id"},
      {"unknown id", "concatenatingMove", Args("nobody", {}), "Unknown concatenating source id"},
      {"looping id", "concatenatingMove", Args("loop", {}), "Unknown concatenating source id"},
      {"leaf id", "concatenatingMove", Args("A", {}), "Unknown concatenating source id"},
      {"move newIndex 4", "concatenatingMove",
       Args("root", {{"currentIndex", int32_t{0}}, {"newIndex", int32_t{4}}, {"shuffleOrder", order4}}),
       "Playlist index is out of bounds"},
      {"move currentIndex -1", "concatenatingMove",
       Args("root", {{"currentIndex", int32_t{-1}}, {"newIndex", int32_t{0}}, {"shuffleOrder", order4}}),
       "Playlist index is out of bounds"},
      {"move newIndex missing", "concatenatingMove", Args("root", {{"currentIndex", int32_t{0}}}), "Missing newIndex"},
      {"move currentIndex a double", "concatenatingMove", Args("root", {{"currentIndex", 0.0}}), "Expected an integer"},
      {"move shuffleOrder missing", "concatenatingMove",
       Args("root", {{"currentIndex", int32_t{0}}, {"newIndex", int32_t{2}}}), "Missing or invalid shuffleOrder"},
      {"remove end before start", "concatenatingRemoveRange",
       Args("root", {{"startIndex", int32_t{2}}, {"endIndex", int32_t{1}}, {"shuffleOrder", order4}}),
       "Invalid playlist range"},
      {"remove end past the end", "concatenatingRemoveRange",
       Args("root", {{"startIndex", int32_t{0}}, {"endIndex", int32_t{5}}, {"shuffleOrder", order4}}),
       "Playlist index is out of bounds"},
      {"remove start missing", "concatenatingRemoveRange", Args("root", {{"endIndex", int32_t{1}}}),
       "Missing startIndex"},
      {"remove 1 to 1 without an order", "concatenatingRemoveRange",
       Args("root", {{"startIndex", int32_t{1}}, {"endIndex", int32_t{1}}}), "Missing or invalid shuffleOrder"},
      {"remove with the old order's length", "concatenatingRemoveRange",
       Args("root", {{"startIndex", int32_t{0}}, {"endIndex", int32_t{1}}, {"shuffleOrder", order4}}),
       "shuffleOrder has incorrect length"},
      {"insert at 5", "concatenatingInsertAll",
       Args("root", {{"index", int32_t{5}}, {"children", EncodableList{Uri("E")}}, {"shuffleOrder", Range(5)}}),
       "Playlist index is out of bounds"},
      {"insert index missing", "concatenatingInsertAll", Args("root", {{"children", EncodableList{}}}),
       "Missing index"},
      {"insert children missing", "concatenatingInsertAll", Args("root", {{"index", int32_t{0}}}),
       "Missing or invalid children"},
      {"insert a child that is no map", "concatenatingInsertAll",
       Args("root", {{"index", int32_t{0}}, {"children", EncodableList{Uri("E"), int32_t{1}}}}),
       "Source child must be a map"},
      {"insert an invalid child", "concatenatingInsertAll",
       Args("root", {{"index", int32_t{0}}, {"children", EncodableList{With(Uri("E"), "uri", "")}}}),
       "Source URI is empty"},
      {"insert a bad order", "concatenatingInsertAll",
       Args("root", {{"index", int32_t{0}}, {"children", EncodableList{Uri("E")}}, {"shuffleOrder", order4}}),
       "shuffleOrder has incorrect length"},
      {"insert too many items", "concatenatingInsertAll",
       Args("root", {{"index", int32_t{0}}, {"children", EncodableList{too_many}}, {"shuffleOrder", Range(5)}}),
       "Audio source is too large"},
      {"insert too deep", "concatenatingInsertAll",
       Args("inner", {{"index", int32_t{0}}, {"children", EncodableList{Nested(62, Uri("E"))}},
                      {"shuffleOrder", Range(2)}}),
       "Audio source nesting is too deep"},
  };
  // A textual snapshot of ids, kinds and orders taken once, before any failing call.
  const std::string before = Describe(tree);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf([&] { MutatePlaylistTree(tree, c.method, c.args); }), c.error);
    // Comparing against the snapshot after each refusal shows no partial change slipped through.
    EXPECT_EQ(Describe(tree), before);
  }
  // One level less fits: "inner" sits at depth 2, so the new leaf lands on 64.
  MutatePlaylistTree(tree, "concatenatingInsertAll",
                     Args("inner", {{"index", int32_t{0}}, {"children", EncodableList{Nested(61, Uri("E"))}},
                                    {"shuffleOrder", Range(2)}}));
  // The insert lands inside the loop, so A stays first and E comes right after A, B and C.
  EXPECT_EQ(Ids().front(), "A");
  EXPECT_EQ(Ids().at(3), "E");
}

// Only the first node with the id in pre-order is tried; when it is not concatenating the change
// fails even if a later node would fit.
TEST_F(MutatePlaylistTreeTest, TargetsTheFirstNodeOfAnIdOnly) {
  // The first "dup" in pre-order is a leaf; the concatenating one after it is never reached.
  tree = ParseAudioSource(Concat("root", {Uri("dup"), Concat("dup", {Uri("A")})}), 0);
  EXPECT_EQ(ErrorOf([&] {
              MutatePlaylistTree(tree, "concatenatingRemoveRange",
                                 Args("dup", {{"startIndex", int32_t{0}}, {"endIndex", int32_t{1}},
                                              {"shuffleOrder", Range(0)}}));
            }),
            "Unknown concatenating source id");

  // With two concatenating nodes named "dup", only the first one loses its child.
  tree = ParseAudioSource(Concat("root", {Concat("dup", {Uri("A")}), Concat("dup", {Uri("B")})}), 0);
  MutatePlaylistTree(tree, "concatenatingRemoveRange",
                     Args("dup", {{"startIndex", int32_t{0}}, {"endIndex", int32_t{1}}, {"shuffleOrder", Range(0)}}));
  EXPECT_EQ(Ids(), (std::vector<std::string>{"B"}));
}

// Shuffle orders are copied node by node from a second tree whose ids, kinds and child counts
// match.
TEST(CopyShuffleOrders, TakesOrdersFromATreeOfTheSameShape) {
  const AudioSourceNode loaded = ParseAudioSource(
      Concat("root", {Uri("A"), Loop("l", int32_t{2}, Concat("inner", {Uri("B"), Uri("C")})), Uri("D")}), 0);
  // Expected root order after the copy, taken from the second tree.
  const std::vector<int64_t> root_order{2, 1, 0};

  // Only ids, kinds and the numbers of children must agree; URIs and counts may differ.
  AudioSourceNode target = loaded;
  // The source tree has another URI for A and a count of 7 on the loop, which the copy accepts.
  CopyShuffleOrders(target,
                    ParseAudioSource(Concat("root",
                                            {With(Uri("A"), "uri", "file:///other.wav"),
                                             Loop("l", int32_t{7}, Concat("inner", {Uri("B"), Uri("C")}, {int32_t{1}, int32_t{0}})),
                                             Uri("D")},
                                            {int32_t{2}, int32_t{1}, int32_t{0}}),
                                     0));
  EXPECT_EQ(target.shuffleOrder, root_order);
  EXPECT_EQ(target.children[1].children[0].shuffleOrder, (std::vector<int64_t>{1, 0}));
  // Only shuffle orders move across; the loop keeps its own count and the leaf keeps its own uri.
  EXPECT_EQ(target.children[1].count, 2);
  EXPECT_EQ(*FindArgument(target.children[0].source, "uri"), EncodableValue("file:///music/A.wav"));

  const struct {
    const char* name;
    EncodableMap source;
  } mismatches[] = {
      {"root id", Concat("other", {Uri("A"), Loop("l", int32_t{2}, Concat("inner", {Uri("B"), Uri("C")})), Uri("D")},
                         {int32_t{2}, int32_t{1}, int32_t{0}})},
      {"nested child count", Concat("root", {Uri("A"), Loop("l", int32_t{2}, Concat("inner", {Uri("B")})), Uri("D")},
                                    {int32_t{2}, int32_t{1}, int32_t{0}})},
      {"leaf kind", Concat("root", {Uri("A"), Loop("l", int32_t{2}, Concat("inner", {Uri("B"), Uri("C", "hls")})), Uri("D")},
                           {int32_t{2}, int32_t{1}, int32_t{0}})},
      {"last leaf id", Concat("root", {Uri("A"), Loop("l", int32_t{2}, Concat("inner", {Uri("B"), Uri("C")})), Uri("E")},
                              {int32_t{2}, int32_t{1}, int32_t{0}})},
  };
  // Each mismatch differs from the loaded tree in one id, kind or child count.
  for (const auto& m : mismatches) {
    SCOPED_TRACE(m.name);
    AudioSourceNode copy = loaded;
    // A mismatch anywhere throws and leaves the target exactly as it was, with no order copied in
    // part.
    EXPECT_EQ(ErrorOf([&] { CopyShuffleOrders(copy, ParseAudioSource(m.source, 0)); }),
              "Shuffle source does not match loaded tree");
    EXPECT_EQ(Describe(copy), Describe(loaded));
  }
}

}  // namespace
