#include "kalvor/word_file.h"

#include <unistd.h>

#include <algorithm>
#include <bit>

#include "kalvor/exact_count/count_subsequences_big.h"
#include "platform/file_read.h"
#include "platform/large_pages.h"
#include "platform/memory.h"
#include "platform/threads.h"

namespace {

constexpr std::array<bool, 256> kAllowed = [] {
  std::array<bool, 256> allowed{};
  allowed['\n'] = true;
  for (int b = 'A'; b <= 'Z'; ++b) allowed[b] = true;
  for (int b : {0xC4, 0xD6, 0xDC, 0xDF}) allowed[b] = true;
  return allowed;
}();

bool IsCapital(unsigned char byte) { return static_cast<unsigned>(byte - 'A') < 26u; }

}  // namespace

bool IsWordFileByte(unsigned char byte) { return kAllowed[byte]; }

void TWordFileScan::Take(std::string_view block) {
  // Runs of the capitals A–Z, nearly every byte of a long word, are checked eight at a time
  // and copied whole (a billion letters pushed one by one took over a second); every other
  // byte goes through TakeByte.
  const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
  std::size_t i = 0;
  while (i < block.size()) {
    if (refused_at_) {
      TakeByte(block, i++);
      continue;
    }
    std::uint32_t letters = 0;  // bit k: 'A' + k occurs in the run
    std::size_t end = i;
    for (; end + 8 <= block.size(); end += 8) {
      bool capitals = true;
      for (std::size_t k = 0; k < 8; ++k) capitals &= IsCapital(bytes[end + k]);
      if (!capitals) break;
      for (std::size_t k = 0; k < 8; ++k) letters |= 1u << (bytes[end + k] - 'A');
    }
    for (; end < block.size() && IsCapital(bytes[end]); ++end) letters |= 1u << (bytes[end] - 'A');
    word_.append(block.data() + i, end - i);
    if ((letters & ~seen_capitals_) != 0) {
      for (int k = 0; k < 26; ++k) {
        if ((letters >> k & 1) != 0 && !seen_['A' + k]) {
          seen_['A' + k] = true;
          ++different_;
        }
      }
      seen_capitals_ |= letters;
    }
    i = end;
    if (i < block.size()) TakeByte(block, i++);
  }
  if (!block.empty()) previous_ = static_cast<unsigned char>(block.back());
  bytes_ += block.size();
}

void TWordFileScan::TakeByte(std::string_view block, std::size_t i) {
  // Line feeds are dropped as the letters are copied; a refused byte stops the copying,
  // since the word will not be counted, but not the check: the message names the refused
  // byte nearest the end.
  const auto byte = static_cast<unsigned char>(block[i]);
  if (!kAllowed[byte]) {
    if (!refused_at_) std::string().swap(word_);
    refused_at_ = bytes_ + i + 1;
    refused_ = byte;
    before_refused_ = i > 0 ? static_cast<unsigned char>(block[i - 1]) : previous_;
    after_refused_ = -1;
  } else if (byte != '\n') {
    if (refused_at_) {
      if (after_refused_ < 0) after_refused_ = byte;
    } else {
      word_.push_back(static_cast<char>(byte));
      if (!seen_[byte]) {
        seen_[byte] = true;
        ++different_;
      }
    }
  }
}

std::optional<std::string> TWordFileScan::Refusal() const {
  if (!refused_at_) return std::nullopt;
  std::string message = "error: " + std::to_string(*refused_at_) + ": ";
  if (before_refused_ >= 0) message += static_cast<char>(before_refused_);
  message += static_cast<char>(refused_);
  if (after_refused_ >= 0) message += static_cast<char>(after_refused_);
  return message;
}

std::optional<std::string> CleanWordFile(std::string& text) {
  TWordFileScan scan;
  scan.Reserve(text.size());
  scan.Take(text);
  if (std::optional<std::string> refusal = scan.Refusal()) return refusal;
  text = std::move(scan.Word());
  return std::nullopt;
}

std::uint64_t WordFileCountMemory(std::uint64_t letters, std::size_t different) {
  // The count's own check (inside the count) covers its numbers, threads and conversion;
  // the result is then written from its limbs in pieces, so no full decimal text is added.
  // A word longer than size_t (a 32-bit system) could not be held. Before its first
  // letter is read a word has at least one different letter, and each further one is
  // checked as it turns up; none known must not be taken for the most there can be
  // (over 255 letters the need of 10^9 letters is 21.7 GB, over 3 8.7 GB).
  return CountSubsequencesBigMemory(platform::SizeInMemory(letters),
                                    std::max<std::size_t>(different, 1));
}

void ReadWordFile(const std::string& name, TWordFileScan& scan, const TWordFileReading& reading) {
  std::uint64_t size = 0;
  // In 64 bits: on a 32-bit system the word's room and the count's need pass size_t long
  // before the file ends.
  std::uint64_t checked_letters = 0;  // the word's length the last check allowed for
  std::size_t checked_different = 0;
  std::uint64_t checked_bytes = 0;  // for a file without a size: the bytes read
  const auto check = [&](std::uint64_t letters, std::uint64_t room_for_word) {
    // Before reading: the word's room and the larger of the block and the count, for the
    // block is gone before the count starts. While reading, the word's room and the block
    // are mapped already: what the count needs beyond the block.
    const std::uint64_t block =
        size > 0 ? std::min<std::uint64_t>(reading.block, size) : reading.block;
    const std::uint64_t count = WordFileCountMemory(letters, scan.Different());
    platform::RequireMemory(room_for_word > 0 ? room_for_word + std::max(block, count)
                                              : (count > block ? count - block : 0));
    checked_letters = letters;
    checked_different = scan.Different();
  };
  const auto on_size = [&](std::size_t bytes) {
    size = bytes;
    // The word is at most as long as the file; its room is taken here, once checked.
    check(bytes, bytes);
    scan.Reserve(bytes);
    // The word's pages are mapped on every CPU at once before the letters come: on the
    // reading thread alone, first touches took 0.4 s a gigabyte.
    std::string& word = scan.Word();
    const std::size_t parts = word.capacity() >> 26;  // 64 MiB each
    if (parts >= 2) {
      platform::ForEachItem(parts, platform::UsableCpus(), [&](std::size_t p) {
        platform::MapPagesNow(word.data(), word.capacity(), p, parts);
      });
    }
  };
  const auto take = [&](std::string_view block) {
    if (size == 0 && scan.Bytes() + block.size() > checked_bytes) {
      // No size to go by: the word may grow to every byte read, and it grows by doubling,
      // the old and the new room together; an endless source of refused bytes, which
      // add nothing to the word, is bounded the same way.
      checked_bytes = std::bit_ceil(std::max<std::uint64_t>(scan.Bytes() + block.size(), 1 << 20));
      check(checked_bytes, checked_bytes + checked_bytes / 2);
    }
    scan.Take(block);
    if (scan.Different() > checked_different && !scan.Refusal()) {
      check(checked_letters, 0);
    }
    if (reading.progress) reading.progress(scan.Bytes(), size);
  };
  if (name == "-") {
    platform::ReadDescriptorInBlocks(STDIN_FILENO, reading.block, on_size, take);
  } else {
    platform::ReadFileInBlocks(name, reading.block, on_size, take);
  }
}
