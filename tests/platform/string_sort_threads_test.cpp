// The string list's sort on several threads: long lists sorted in parts, and threads that
// cannot start. Its own executable, labelled "threads", with the tests of platform's threads.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/string_list.h"
#include "platform/threads.h"
#include "tests/platform/string_list_support.h"
#include "tests/test_support.h"

namespace {

using namespace string_list_support;
using test_support::Entries;

// Long lists are sorted in parts on several threads, with one key for all copies of an
// entry; copies and case variants that the locale takes as equal must still end up
// exactly where one comparison sort puts them.
TEST(TStringList, LongListsSortedInPartsMatchTheCollator) {
  ExpectCollatorOrder(RandomEntries("aAbB\xE4 ", 7, 60000), "de", "many copies");
  ExpectCollatorOrder(RandomEntries("abcdefghijklmnopqrstuvwxyz", 12, 60000), "root", "few copies");
}

TEST(TStringList, ThreadsThatCannotStartLeaveTheSortToTheOthers) {
  const Strings entries = RandomEntries("aAbBcC\xE4", 9, 50000);
  platform::TStringList reference = ListOf(entries);
  reference.Sort("root");
  struct Case {
    const char* name;
    std::size_t nth;
    std::size_t count;
  };
  const Case cases[] = {{"no helper thread", 1, SIZE_MAX},
                        {"the first helper only", 1, 1},
                        {"every helper after the first", 2, SIZE_MAX}};
  for (const Case& c : cases) {
    platform::TStringList list = ListOf(entries);
    platform::TThreadStartFailure failure(c.nth, c.count);
    list.Sort("root");
    EXPECT_EQ(Entries(list), Entries(reference)) << c.name;
  }
}

}  // namespace
