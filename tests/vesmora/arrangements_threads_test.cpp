// The arrangement lister's walk split by prefix across threads: the same list, entry for
// entry, as the walk on one thread. Its own executable, labelled "threads": the thread
// sanitizer's preset runs exactly these.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/string_list.h"
#include "platform/threads.h"
#include "tests/test_support.h"
#include "vesmora/arrangements.h"

namespace {

using test_support::Entries;

TEST(Arrangements, TheWalkSplitByPrefixGivesTheOneThreadWalkEntryForEntry) {
  // Repeated letters make subtrees of unequal size and prefixes that end the word before
  // the split's depth; bytes from 0x80 on must order after ASCII, as in the walk.
  const std::string words[] = {"",
                               "x",
                               "ab",
                               "aab",
                               "aaaa",
                               "abcde",
                               "aabbcc",
                               "mississippi",
                               "aaaaaaaaaaab",
                               "\xE4\xFF\x80"
                               "a\xE4z",
                               "zy\x81\x81yA\x01"};
  for (const std::string& word : words) {
    // In byte order, and with the letters taken in descending byte order: the pieces
    // must then be placed in that order too.
    std::string descending = word;
    std::sort(descending.begin(), descending.end(), std::greater<unsigned char>());
    descending.erase(std::unique(descending.begin(), descending.end()), descending.end());
    for (const std::string& letters : {std::string(), descending}) {
      const std::string name = word + (letters.empty() ? ", byte order" : ", descending");
      platform::TStringList one;
      AddArrangements(word, one, 1, letters);
      ASSERT_EQ(one.Count(), CountArrangements(word)) << name;
      if (!letters.empty()) {
        std::vector<std::string> reversed = Entries(one);
        for (std::string& entry : reversed) {
          for (char& c : entry) c = static_cast<char>(255 - static_cast<unsigned char>(c));
        }
        EXPECT_TRUE(std::is_sorted(reversed.begin(), reversed.end())) << name;
      }
      for (const unsigned threads : {2u, 3u, 8u, 64u}) {
        // Into a list that holds entries already: the pieces go after them.
        platform::TStringList split;
        split.Add("before");
        AddArrangements(word, split, threads, letters);
        std::vector<std::string> entries = Entries(split);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.front(), "before");
        entries.erase(entries.begin());
        EXPECT_EQ(entries, Entries(one)) << name << " on " << threads << " threads";
      }
    }
  }
  // When threads cannot start, the calling thread walks every piece.
  const platform::TThreadStartFailure refused(1, SIZE_MAX);
  platform::TStringList one;
  AddArrangements("mississippi", one, 1);
  platform::TStringList split;
  AddArrangements("mississippi", split, 8);
  EXPECT_EQ(Entries(split), Entries(one));
}

// The check of the letters' order runs on a thread of its own beside the walk, or on the
// calling thread where none can start: the list is the walk's where the check holds
// (plain letters) and the sorted walk where it fails (a contraction, ch in Czech).
TEST(Arrangements, TheOrdersCheckBesideTheWalkGivesTheSameListAsTheSort) {
  for (const auto& [locale, word] : {std::pair{"root", "abcdefgh"}, std::pair{"cs", "chabdefg"}}) {
    platform::TStringList sorted;
    AddArrangements(word, sorted, 1);
    sorted.Sort(locale, platform::TStringList::TEntries::kDistinct);
    EXPECT_EQ(Entries(ListArrangements(word, platform::AvailableMemory(), locale)), Entries(sorted))
        << word;
    const platform::TThreadStartFailure refused(1, SIZE_MAX);
    EXPECT_EQ(Entries(ListArrangements(word, platform::AvailableMemory(), locale)), Entries(sorted))
        << word << ", no thread started";
  }
}

// The text as a program gets it, every part's pieces kept apart, so that their order
// can be checked whatever order the threads give them in.
class RecordedText : public ArrangementText {
 public:
  void Begin(std::size_t parts) override {
    const std::lock_guard<std::mutex> hold(lock_);
    ++begun;
    parts_.resize(parts);
    ended_.resize(parts);
  }
  char* Room(std::size_t part, std::size_t& bytes) override {
    const std::lock_guard<std::mutex> hold(lock_);
    if (abandoned) return nullptr;
    bytes = std::max<std::size_t>(bytes, 100);  // small rooms: many pieces a part
    rooms_.emplace_back(bytes, '\0');
    room_[part] = &rooms_.back();
    return rooms_.back().data();
  }
  void Filled(std::size_t part, std::size_t used, bool last) override {
    const std::lock_guard<std::mutex> hold(lock_);
    EXPECT_FALSE(ended_[part]) << "a piece after the part's last";
    parts_[part] += room_[part]->substr(0, used);
    ended_[part] = last;
  }
  void Final() override { final = true; }
  void Abandon() override { abandoned = true; }

  // The parts in order; where a part did not end, what it has and "(unended)".
  std::string Text() const {
    std::string text;
    for (std::size_t p = 0; p < parts_.size(); ++p)
      text += parts_[p] + (ended_[p] ? "" : "(unended)");
    return text;
  }
  int begun = 0;
  std::atomic<bool> final = false;
  std::atomic<bool> abandoned = false;

 private:
  std::mutex lock_;
  std::vector<std::string> parts_;
  std::vector<char> ended_;
  std::deque<std::string> rooms_;
  std::map<std::size_t, std::string*> room_;
};

std::string Lines(const platform::TStringList& list) {
  std::string text;
  for (const std::string& entry : Entries(list)) text += entry + "\n";
  return text;
}

// Written as text where the list would be walked in order: the list's lines, part after
// part, on threads or on the calling thread alone; nothing where the list is sorted, or
// abandoned where the check beside the walk fails (ch in Czech).
TEST(Arrangements, TheTextWalkedInOrderIsTheListsLines) {
  struct Case {
    const char* locale;
    const char* word;
    bool walked;
  };
  const Case cases[] = {
      {"root", "abcdefgh", true},        {"root", "aabbccdef", true},
      {"sv", "abcde\xE5\xE4\xF6", true},  // å, ä, ö: letters of their own after z
      {"root", "abcdefg\xE9", false},     // é weighs as e and an accent: sorted
      {"root", "abcdefg", false},         // too short for the check to pay
      {"cs", "chabdefg", false},
  };
  for (const Case& c : cases) {
#if defined(_WIN32)
    const bool walked = false;  // Windows' own comparison gives no letter order
#else
    const bool walked = c.walked;
#endif
    const std::string expected =
        Lines(ListArrangements(c.word, platform::AvailableMemory(), c.locale));
    for (const bool threads : {true, false}) {
      std::optional<platform::TThreadStartFailure> refused;
      if (!threads) refused.emplace(1, SIZE_MAX);
      const std::string name = std::string(c.word) + (threads ? "" : ", no thread started");
      RecordedText text;
      EXPECT_EQ(WriteArrangementsInOrder(c.word, platform::AvailableMemory(), c.locale, text),
                walked)
          << name;
      if (walked) {
        EXPECT_TRUE(text.final) << name;
        EXPECT_FALSE(text.abandoned) << name;
        // Not EXPECT_EQ: gtest's message for a megabyte of text takes minutes to make.
        const std::string written = text.Text();
        EXPECT_TRUE(written == expected)
            << name << ": " << written.size() << " bytes written, " << expected.size()
            << " expected, the same up to byte "
            << std::mismatch(written.begin(), written.end(), expected.begin(), expected.end())
                       .first -
                   written.begin();
      } else {
        EXPECT_FALSE(text.final) << name;
        EXPECT_TRUE(text.begun == 0 || text.abandoned) << name;
      }
    }
  }
  // Refused where the list would be, before any text.
  RecordedText text;
  EXPECT_THROW(WriteArrangementsInOrder("abcdefgh", 1000, "root", text), platform::EOutOfMemory);
  EXPECT_EQ(text.begun, 0);
}

}  // namespace
