#include "perm/perm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "tests/test_support.h"

namespace {

using test_support::Entries;

// Each call's values as a string of letters, appended to the list, so a test can read
// back exactly what the enumeration handed out and in which order.
bool RecordValues(const TPermutation& values, platform::TStringList& list) {
  std::string text;
  for (std::uint32_t v : values) text += static_cast<char>(v);
  list.Add(text);
  return true;
}

bool StopAtOnce(const TPermutation& values, platform::TStringList& list) {
  RecordValues(values, list);
  return false;
}

// Stops after 1000 calls, so 31 values can be started without 2^31 calls.
bool StopAfterThousand(const TPermutation& values, platform::TStringList& list) {
  RecordValues(values, list);
  return list.Count() < 1000;
}

bool ThrowOnThird(const TPermutation& values, platform::TStringList& list) {
  RecordValues(values, list);
  if (list.Count() == 3) throw std::runtime_error("stop here");
  return true;
}

// The scratch sequence must keep its storage: the callback records the data pointer
// and capacity it sees, as text, on every call.
bool RecordStorage(const TPermutation& values, platform::TStringList& list) {
  list.Add(std::to_string(reinterpret_cast<std::uintptr_t>(values.data())) + "/" +
           std::to_string(values.capacity()));
  return true;
}

TPermutation Letters(const std::string& word) { return TPermutation(word.begin(), word.end()); }

TEST(ForEachSubsequence, VisitsSubsetsInCountingOrder) {
  platform::TStringList list;
  const TPermutation source = Letters("abc");
  ForEachSubsequence(RecordValues, source, list);
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"", "a", "b", "ab", "c", "ac", "bc", "abc"}));
  EXPECT_EQ(source, Letters("abc"));
}

TEST(ForEachSubsequence, EmptySourceGivesOneEmptyCall) {
  platform::TStringList list;
  ForEachSubsequence(RecordValues, TPermutation(), list);
  EXPECT_EQ(Entries(list), std::vector<std::string>{""});
}

TEST(ForEachSubsequence, EqualValuesGiveEqualSubsequencesFromDifferentSubsets) {
  platform::TStringList list;
  ForEachSubsequence(RecordValues, Letters("aab"), list);
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"", "a", "a", "aa", "b", "ab", "ab", "aab"}));
}

TEST(ForEachSubsequence, ValuesAboveOneByteArePassedWhole) {
  struct Sum {
    static bool Proc(const TPermutation& values, platform::TStringList& list) {
      std::uint64_t sum = 0;
      for (std::uint32_t v : values) sum += v;
      list.Add(std::to_string(sum));
      return true;
    }
  };
  platform::TStringList list;
  ForEachSubsequence(Sum::Proc, TPermutation{0xFFFFFFFFu, 256u}, list);
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"0", "4294967295", "256", "4294967551"}));
}

TEST(ForEachSubsequence, StopsWhenTheCallbackSaysSo) {
  platform::TStringList list;
  ForEachSubsequence(StopAtOnce, Letters("abc"), list);
  EXPECT_EQ(Entries(list), std::vector<std::string>{""});
}

TEST(ForEachSubsequence, ThirtyOneValuesAreAccepted) {
  platform::TStringList list;
  const TPermutation source = Letters("abcdefghijklmnopqrstuvwxyzABCDE");
  ASSERT_EQ(source.size(), 31u);
  ForEachSubsequence(StopAfterThousand, source, list);
  ASSERT_EQ(list.Count(), 1000u);
  // Subset 999 = 0b1111100111: positions 0-2 and 5-9.
  EXPECT_EQ(list[999], "abcfghij");
}

TEST(ForEachSubsequence, ThirtyTwoValuesAreRefusedBeforeAnyCall) {
  platform::TStringList list;
  const TPermutation source(32, 'a');
  EXPECT_THROW_MSG(ForEachSubsequence(RecordValues, source, list), platform::EDivByZero,
                   "Division durch Null");
  EXPECT_EQ(list.Count(), 0u);
}

TEST(ForEachSubsequence, CallbackErrorEndsTheEnumerationAndPropagates) {
  platform::TStringList list;
  EXPECT_THROW_MSG(ForEachSubsequence(ThrowOnThird, Letters("abc"), list), std::runtime_error,
                   "stop here");
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"", "a", "b"}));
}

TEST(ForEachSubsequence, ScratchStorageIsNotReallocatedBetweenCalls) {
  platform::TStringList list;
  ForEachSubsequence(RecordStorage, Letters("abcdefgh"), list);
  ASSERT_EQ(list.Count(), 256u);
  for (std::size_t i = 1; i < list.Count(); ++i) ASSERT_EQ(list[i], list[0]) << "call " << i;
}

std::vector<TPermutation> AllFrom(TPermutation a) {
  std::vector<TPermutation> seen{a};
  while (NextPermutation(a)) {
    seen.push_back(a);
    if (seen.size() > 100000) break;  // a loop that never ends fails instead of hanging
  }
  seen.push_back(a);  // the state after the final false
  return seen;
}

TEST(NextPermutation, WalksThroughOneTwoThree) {
  EXPECT_EQ(AllFrom({1, 2, 3}),
            (std::vector<TPermutation>{
                {1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}, {3, 2, 1}}));
}

TEST(NextPermutation, ShortCases) {
  struct Case {
    const char* name;
    TPermutation before;
    std::size_t pivot;  // NextPermutationPivot of before
    bool advanced;
    TPermutation after;
  };
  const Case cases[] = {
      {"empty", {}, 0, false, {}},
      {"one value", {7}, 1, false, {7}},
      {"descending pair", {2, 1}, 2, false, {2, 1}},
      {"ascending pair", {1, 2}, 0, true, {2, 1}},
      {"pivot below the tail", {1, 3, 2}, 0, true, {2, 1, 3}},
      {"pivot inside", {1, 2, 4, 3}, 1, true, {1, 3, 2, 4}},
      {"unsigned, not signed", {0x80000000u, 1}, 2, false, {0x80000000u, 1}},
      {"unsigned ascending", {1, 0x80000000u}, 0, true, {0x80000000u, 1}},
      {"equal pair is the last", {5, 5}, 2, false, {5, 5}},
      {"equal values in the tail", {1, 2, 2}, 0, true, {2, 1, 2}},
      {"candidate is the smallest above the pivot", {2, 4, 3, 3, 1}, 0, true, {3, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    TPermutation a = c.before;
    EXPECT_EQ(NextPermutationPivot(a), c.pivot) << c.name;
    EXPECT_EQ(NextPermutation(a), c.advanced) << c.name;
    EXPECT_EQ(a, c.after) << c.name;
    // Nothing before the pivot changes.
    for (std::size_t i = 0; i < c.pivot && i < a.size(); ++i)
      EXPECT_EQ(a[i], c.before[i]) << c.name;
  }
}

// Equal values: every distinct arrangement of the multiset once, in the order the
// standard library's own next_permutation gives (the next distinct arrangement).
TEST(NextPermutation, EqualValuesGiveEachDistinctArrangementOnce) {
  std::mt19937 random(4);
  for (int round = 0; round < 200; ++round) {
    TPermutation a(random() % 8);
    for (std::uint32_t& v : a) v = static_cast<std::uint32_t>(random() % 3);
    std::sort(a.begin(), a.end());
    TPermutation expected = a;
    std::vector<TPermutation> want{expected};
    while (std::next_permutation(expected.begin(), expected.end())) want.push_back(expected);
    want.push_back(want.back());
    ASSERT_EQ(AllFrom(a), want) << "round " << round << ", " << a.size() << " values";
  }
}

}  // namespace
