/*
 * Checks the standard codec by encoding values, decoding them again and comparing both the value
 * and its kind. It also pins a few exact byte layouts and checks that malformed or cut-off input
 * fails with readable error text. Further tests bound decoding cost: the memory reserved for huge
 * claimed counts, and the number of elements compared while checking map keys. The method codec
 * tests build calls and replies on top of the same value encoding. They cover round trips, success
 * and error envelopes, and input they must refuse. No test shares state with another; each builds
 * its own bytes.
 */
#include "engine/standard_codec.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include "engine/method_codec.h"

using namespace marrowvane;

namespace {

// Wraps an int32 7 in `depth` single-element lists: depth 0 gives 7, depth 2 gives [[7]]. With
// kMaxNestingDepth this is the deepest value the decoder must still accept.
EncodableValue Nested(int depth) {
  EncodableValue value = int32_t{7};
  for (int i = 0; i < depth; ++i) value = EncodableList{value};
  return value;
}

// One parameter case; `name` becomes the generated test's name, so it must be unique and a valid
// identifier.
struct RoundTrip {
  const char* name;
  EncodableValue value;
};

// Found by argument-dependent lookup, so gtest prints the case name instead of dumping the whole
// value when a case fails.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class StandardCodecRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(StandardCodecRoundTrip, DecodesToTheSameValueAndKind) {
  const EncodableValue& value = GetParam().value;
  auto bytes = StandardCodec::Encode(value);
  std::string error;
  auto decoded = StandardCodec::Decode(bytes, &error);
  ASSERT_TRUE(decoded) << error;
  // The kind is checked on its own as well as equality, since cases such as
  // int64_small_stays_int64 and double_whole exist to catch a value coming back as a different but
  // similar kind.
  EXPECT_EQ(decoded->index(), value.index());
  EXPECT_EQ(*decoded, value);
}

// The cases sit on encoding edges. Sizes up to 253 take one byte. A size from 254 takes a 254
// marker and two little-endian bytes, so the 254-byte text needs the long form. A size above 65535
// takes a 255 marker and four bytes, as with 70000. Non-text map keys and the deepest allowed
// nesting are also covered. Invalid UTF-8 must survive unchanged.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, StandardCodecRoundTrip,
    ::testing::Values(
        RoundTrip{"null", EncodableValue()}, RoundTrip{"true", true}, RoundTrip{"false", false},
        RoundTrip{"int32_min", std::numeric_limits<int32_t>::min()},
        RoundTrip{"int32_max", std::numeric_limits<int32_t>::max()},
        RoundTrip{"int64_small_stays_int64", int64_t{5}},
        RoundTrip{"int64_min", std::numeric_limits<int64_t>::min()},
        RoundTrip{"double_whole", 3.0}, RoundTrip{"double_negative_zero", -0.0},
        RoundTrip{"double_infinity", std::numeric_limits<double>::infinity()},
        RoundTrip{"text_empty", std::string()}, RoundTrip{"text_unicode", std::string("Grüße, 世界 🎉")},
        RoundTrip{"text_with_nul", std::string("a\0b", 3)},
        RoundTrip{"text_invalid_utf8_kept_verbatim", std::string("\xff\xfe\xc3", 3)},
        RoundTrip{"text_long_needs_4_byte_size", std::string(70000, 'x')},
        RoundTrip{"text_size_254_needs_2_byte_size", std::string(254, 'y')},
        RoundTrip{"bytes", std::vector<uint8_t>{0, 1, 255}}, RoundTrip{"bytes_empty", std::vector<uint8_t>{}},
        RoundTrip{"int32_list", std::vector<int32_t>{-1, 0, 1 << 30}},
        RoundTrip{"int64_list", std::vector<int64_t>{std::numeric_limits<int64_t>::max()}},
        RoundTrip{"float_list", std::vector<float>{1.5f, -2.25f}},
        RoundTrip{"double_list", std::vector<double>{1e300, -1e-300}},
        RoundTrip{"list_mixed", EncodableList{EncodableValue(), 1, int64_t{1}, 1.0, "1"}},
        RoundTrip{"map_text_keys", EncodableMap{{"a", 1}, {"b", EncodableValue()}}},
        RoundTrip{"map_non_text_keys",
                  EncodableMap{{int32_t{1}, "one"}, {int64_t{1}, "wide one"}, {true, "yes"}, {EncodableList{1, 2}, "pair"}}},
        RoundTrip{"deep_nesting", Nested(kMaxNestingDepth)}),
    [](const auto& info) { return std::string(info.param.name); });

// FindKey returns a pointer to a stored null for a key that is present, and nullptr for a key that
// is not, so callers can tell the two apart.
TEST(StandardCodec, NullValueAndAbsentKeyStayDifferent) {
  EncodableMap map{{"present", EncodableValue()}};
  auto decoded = StandardCodec::Decode(StandardCodec::Encode(map), nullptr);
  ASSERT_TRUE(decoded);
  auto* present = FindKey(*decoded, "present");
  ASSERT_NE(present, nullptr);
  EXPECT_TRUE(present->IsNull());
  EXPECT_EQ(FindKey(*decoded, "absent"), nullptr);
}

// A tag byte comes first, then the payload, little-endian: int32 1 is tag 3 and four bytes. A
// 300-character text gets tag 7, the 254 marker, then 300 = 0x012c as 0x2c, 0x01.
TEST(StandardCodec, WritesTheDocumentedBytes) {
  EXPECT_EQ(StandardCodec::Encode(int32_t{1}), (std::vector<uint8_t>{3, 1, 0, 0, 0}));
  EXPECT_EQ(StandardCodec::Encode(std::string("hi")), (std::vector<uint8_t>{7, 2, 'h', 'i'}));
  auto long_text = StandardCodec::Encode(std::string(300, 'z'));
  EXPECT_EQ(std::vector<uint8_t>(long_text.begin(), long_text.begin() + 4), (std::vector<uint8_t>{7, 254, 0x2c, 0x01}));
}

// `error_part` is a substring the decoder's error text must contain, so the cases also pin which
// check rejected the input.
struct Malformed {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* error_part;
};

void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }

class StandardCodecMalformed : public ::testing::TestWithParam<Malformed> {};

// Both outcomes are needed: an empty result, and an error message that names the reason.
TEST_P(StandardCodecMalformed, EndsInAClearError) {
  std::string error;
  auto decoded = StandardCodec::Decode(GetParam().bytes, &error);
  EXPECT_FALSE(decoded);
  EXPECT_NE(error.find(GetParam().error_part), std::string::npos) << error;
}

// Each level is a list (tag 13) holding one element, and a null ends the chain. Depth 2 gives
// 13,1,13,1,0, so kMaxNestingDepth + 1 goes exactly one level past the limit.
std::vector<uint8_t> DeepList(int depth) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < depth; ++i) {
    bytes.push_back(13);
    bytes.push_back(1);
  }
  bytes.push_back(0);
  return bytes;
}

// The huge_* cases claim far more elements or bytes than remain, so they must be rejected as
// truncated before anything that large is reserved. Other cases cover an unknown tag, a map with a
// key but no value, a repeated key, a NaN key, and bytes left over after one complete value.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandardCodecMalformed,
    ::testing::Values(
        Malformed{"empty", {}, "truncated"}, Malformed{"unknown_tag", {99}, "unknown type tag 99"},
        Malformed{"truncated_int32", {3, 1, 2}, "truncated"}, Malformed{"truncated_double", {6, 0, 0, 0}, "truncated"},
        Malformed{"text_longer_than_buffer", {7, 10, 'a'}, "truncated"},
        Malformed{"size_prefix_cut", {7, 255, 1, 0}, "truncated"},
        Malformed{"huge_text_size", {7, 255, 0xff, 0xff, 0xff, 0xff}, "truncated"},
        Malformed{"huge_list_count", {13, 255, 0xff, 0xff, 0xff, 0x7f}, "truncated list"},
        Malformed{"huge_int64_list", {10, 255, 0xff, 0xff, 0xff, 0x0f, 1, 2}, "truncated list"},
        Malformed{"huge_map_count", {14, 255, 0xff, 0xff, 0xff, 0xff, 0, 0}, "truncated map"},
        Malformed{"map_missing_value", {14, 1, 0}, "truncated"},
        Malformed{"duplicate_key", {14, 2, 1, 0, 1, 0}, "one key twice"},
        Malformed{"nan_key", {14, 1, 6, 0, 0, 0, 0, 0, 0, 0xf8, 0x7f, 0}, "NaN"},
        Malformed{"trailing_bytes", {0, 0}, "unexpected bytes"},
        Malformed{"too_deep", DeepList(kMaxNestingDepth + 1), "nested deeper"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every proper prefix of a valid message, from the empty one up to one byte short, must fail with
// a non-empty error. The mix of a text key, a list, a float list and a 300-byte array, whose size
// uses the two-byte form, puts cut points inside every size and element format.
TEST(StandardCodec, EveryTruncationOfAValidMessageFailsCleanly) {
  EncodableValue value = EncodableMap{{"name", "x"}, {"items", EncodableList{1, int64_t{2}, 3.5, std::vector<float>{1, 2}}},
                                      {int32_t{4}, std::vector<uint8_t>(300, 9)}};
  auto bytes = StandardCodec::Encode(value);
  for (size_t length = 0; length < bytes.size(); ++length) {
    std::string error;
    EXPECT_FALSE(StandardCodec::Decode(std::span(bytes.data(), length), &error)) << length;
    EXPECT_FALSE(error.empty());
  }
}

// The largest virtual size the process has had, in bytes. Reserved memory counts even
// when it is never touched.
size_t PeakVirtualBytes() {
  // VmPeak in /proc/self/status is given in kB, hence the factor of 1024; substr(7) drops
  // "VmPeak:", and stoull skips the padding and stops at " kB". Returns 0 where the file or line
  // is missing.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmPeak:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// |levels| lists, each claiming as many values as there are bytes after its own size,
// then an unknown tag: every claim alone fits in the bytes left, together they do not.
std::vector<uint8_t> ListsClaimingEveryByteLeft(size_t total, int levels) {
  // Each level writes tag 13, the 255 marker and a four-byte little-endian count. The rest of the
  // message is then padded with 99, an unknown tag.
  std::vector<uint8_t> bytes;
  for (int i = 0; i < levels; ++i) {
    bytes.push_back(13);
    bytes.push_back(255);
    // At this point bytes.size() already includes this level's tag and marker, and 4 more bytes
    // are the count itself. For the first level of a 1 MiB message the count is 1048576 − 2 − 4 =
    // 1048570, exactly the bytes that follow.
    const uint32_t count = static_cast<uint32_t>(total - bytes.size() - 4);
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(count >> (8 * b)));
  }
  bytes.resize(total, 99);
  return bytes;
}

// Each level alone claims a count the remaining bytes could hold, so only a decoder that limits
// what it reserves keeps memory low. VmPeak is a high-water mark, so the single check after the
// loop body covers all three decodes. These include the method codec's call and reply paths, which
// must not throw on the same bytes.
TEST(StandardCodec, NestedListsClaimingHugeCountsReserveOnlyWhatTheBytesCanHold) {
  for (size_t total : {size_t{1} << 20, size_t{4} << 20}) {
    const auto message = ListsClaimingEveryByteLeft(total, kMaxNestingDepth - 12);
    const size_t peak_before = PeakVirtualBytes();
    std::string error;
    std::optional<EncodableValue> value;
    ASSERT_NO_THROW(value = StandardCodec::Decode(message, &error)) << total;
    EXPECT_FALSE(value);
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    ASSERT_NO_THROW(MethodCodec::DecodeCall(message, &error));
    ASSERT_NO_THROW(MethodCodec::DecodeReply(message, &error));
    // A value takes 56 bytes, so even one full reservation is 56 times the message.
    EXPECT_LT(PeakVirtualBytes() - peak_before, size_t{64} << 20) << total << " bytes";
  }
}

// Two map keys alike but for their last value, each starting with the same map nested
// |depth| deep: telling them apart means comparing that map with its equal.
EncodableValue TwinDeepKeys(int depth) {
  EncodableValue deep;
  for (int i = 0; i < depth; ++i) deep = EncodableMap{{deep, EncodableValue()}};
  return EncodableMap{{EncodableList{deep, int32_t{0}}, EncodableValue()},
                      {EncodableList{deep, int32_t{1}}, EncodableValue()}};
}

// |count| keys that are lists of |length| values alike but for the last, out of order.
EncodableValue LongKeysWithOneDifference(int count, int length) {
  // Only the last value differs, (i * 7919) % count, which spreads insertion order. For the counts
  // used, 32 and 256, an odd multiplier reaches every residue once, so no two keys collide; a
  // count that shares a factor with 7919 would let emplace drop keys.
  EncodableMap map;
  for (int i = 0; i < count; ++i) {
    EncodableList key(length - 1, EncodableValue(int32_t{0}));
    key.push_back(int32_t{(i * 7919) % count});
    map.emplace(std::move(key), i);
  }
  return map;
}

// A chain of maps, each the only key of the next.
EncodableValue KeyChain(int depth) {
  // Starts from the double 0.5; each step makes the previous value the only key of a new map whose
  // value is the step number.
  EncodableValue value = 0.5;
  for (int i = 0; i < depth; ++i) value = EncodableMap{{value, int32_t{i}}};
  return value;
}

// Keys are compared as they are decoded (for order and for duplicates): the work must
// grow with the message, not with the nesting of its keys. Work is counted in elements
// compared, so the check does not depend on how busy the machine is.
TEST(StandardCodec, DecodingWorkGrowsInProportionToTheMessage) {
  // Each family builds a message at a small and a large size, the second several times bigger, to
  // see how comparison work scales.
  const struct {
    const char* name;
    std::function<EncodableValue(int)> message;
    int small, large;
  } families[] = {
      {"twin deep keys", TwinDeepKeys, 3, 10},
      {"long keys alike but for the last value", [](int n) { return LongKeysWithOneDifference(n, 64); }, 32, 256},
      {"chain of keys", KeyChain, 60, 480},
  };
  // The counter is per thread, so the difference taken on this thread counts only the elements
  // compared by this one decode.
  const auto work = [](const std::function<void()>& decode) {
    const uint64_t before = StandardCodec::ComparedElementsOnThisThread();
    decode();
    return double(StandardCodec::ComparedElementsOnThisThread() - before);
  };
  for (const auto& family : families) {
    std::vector<uint8_t> small = StandardCodec::Encode(family.message(family.small));
    std::vector<uint8_t> large = StandardCodec::Encode(family.message(family.large));
    std::vector<uint8_t> call = MethodCodec::EncodeCall({"m", family.message(family.large)});
    // Both large messages must decode before their cost is measured, so the check cannot pass
    // through an early failure.
    ASSERT_TRUE(StandardCodec::Decode(large, nullptr)) << family.name;
    ASSERT_TRUE(MethodCodec::DecodeCall(call, nullptr)) << family.name;
    // Work may grow at most three times as fast as byte size. work_small is floored at 1 so that a
    // small decode comparing nothing cannot divide by zero.
    const double ratio = static_cast<double>(large.size()) / small.size();
    const double work_small = std::max(1.0, work([&] { StandardCodec::Decode(small, nullptr); }));
    const double work_large = work([&] { StandardCodec::Decode(large, nullptr); });
    const double work_call = work([&] { MethodCodec::DecodeCall(call, nullptr); });
    EXPECT_LT(work_large / work_small, 3 * ratio)
        << family.name << ": " << small.size() << " bytes take " << work_small << ", " << large.size() << " bytes "
        << work_large;
    EXPECT_LT(work_call / work_small, 3 * ratio) << family.name << " through the method codec";
    // And in absolute terms: a few elements compared per byte at most.
    EXPECT_LT(work_large, 8.0 * large.size()) << family.name;
  }
}

// Covers a call, a success reply and an error reply with code, message and details. Empty reply
// bytes decode as kNotImplemented, not as an error.
TEST(MethodCodec, CallAndEnvelopesRoundTrip) {
  auto call = MethodCodec::DecodeCall(MethodCodec::EncodeCall({"recognizeImage", EncodableMap{{"path", "/tmp/a b.jpg"}}}), nullptr);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->method, "recognizeImage");
  EXPECT_EQ(*FindKey(call->arguments, "path"), EncodableValue("/tmp/a b.jpg"));

  auto ok = MethodCodec::DecodeReply(MethodCodec::EncodeSuccess(EncodableMap{{"ok", true}}), nullptr);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->ok());
  EXPECT_EQ(*FindKey(ok->value, "ok"), EncodableValue(true));

  auto failed = MethodCodec::DecodeReply(MethodCodec::EncodeError("ocr_error", "no models", int32_t{3}), nullptr);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, MethodReply::Kind::kError);
  EXPECT_EQ(failed->code, "ocr_error");
  EXPECT_EQ(failed->message, "no models");
  EXPECT_EQ(failed->details, EncodableValue(int32_t{3}));

  auto none = MethodCodec::DecodeReply({}, nullptr);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->kind, MethodReply::Kind::kNotImplemented);
}

// A call needs text for the method name followed by arguments: a bare int32 and a name alone are
// both refused. `error` is reused across checks, so only the checks that read it pin a message.
TEST(MethodCodec, MalformedCallsAndRepliesAreRefused) {
  std::string error;
  EXPECT_FALSE(MethodCodec::DecodeCall(StandardCodec::Encode(int32_t{1}), &error));
  EXPECT_NE(error.find("method name"), std::string::npos);
  EXPECT_FALSE(MethodCodec::DecodeCall(StandardCodec::Encode("only a name"), &error));
  EXPECT_FALSE(MethodCodec::DecodeReply(std::vector<uint8_t>{7}, &error));
  EXPECT_NE(error.find("unknown envelope"), std::string::npos);
  // An envelope byte written by hand, followed by an int32 where EncodeError writes a text code,
  // then a message and null details. The decoder must refuse it.
  std::vector<uint8_t> bad_error{1};
  StandardCodec::Write(int32_t{5}, bad_error);
  StandardCodec::Write("m", bad_error);
  StandardCodec::Write(EncodableValue(), bad_error);
  EXPECT_FALSE(MethodCodec::DecodeReply(bad_error, &error));
}

}  // namespace
