#pragma once
// Word files: capital letters (A–Z, Ä, Ö, Ü, ß in Windows-1252) split into lines by line
// feeds, which are not part of the word. A word file of a billion letters is read in
// blocks, each checked and cleaned as it arrives, so that the word is the only copy held.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

/// Whether a word file may hold `byte`.
bool IsWordFileByte(unsigned char byte);

/// Checks and cleans a word file's bytes block by block, in file order. The message for a
/// refused byte is that of the check from the last byte to the first: "error: ", the
/// 1-based position of the refused byte nearest the end, ": ", then the byte before it,
/// itself and the next byte that is not a line feed (those of them that exist), in
/// Windows-1252. Read forwards, that is the last refused byte, and the next letter may
/// come in a later block.
class TWordFileScan {
 public:
  /// Reserves room for a word of up to `letters` letters (no more than that is checked).
  void Reserve(std::size_t letters) { word_.reserve(letters); }
  /// The next bytes of the file. Until a byte is refused, their letters join the word;
  /// after that only the check goes on, and the word is given up.
  void Take(std::string_view block);
  /// The message for the refused byte nearest the end so far, or nothing.
  std::optional<std::string> Refusal() const;
  /// The word without its line feeds; empty once a byte has been refused.
  std::string& Word() { return word_; }
  /// How many different letters the word has.
  std::size_t Different() const { return different_; }
  /// Bytes taken so far.
  std::uint64_t Bytes() const { return bytes_; }

 private:
  // Byte i of `block`, one at a time: the line feeds, the letters beyond A–Z, the refused.
  void TakeByte(std::string_view block, std::size_t i);

  std::string word_;
  std::array<bool, 256> seen_{};
  std::uint32_t seen_capitals_ = 0;  // bit k: 'A' + k is among seen_
  std::size_t different_ = 0;
  std::uint64_t bytes_ = 0;
  int previous_ = -1;  // the last byte taken
  // The last refused byte, the byte before it and the letter after it (-1: none yet).
  std::optional<std::uint64_t> refused_at_;
  int refused_ = 0;
  int before_refused_ = -1;
  int after_refused_ = -1;
};

/// Checks `text` from its last byte to its first. When every byte is allowed, removes the
/// line feeds in place and returns nothing. Otherwise leaves `text` as it is and returns
/// the message for the refused byte nearest the end (see TWordFileScan).
std::optional<std::string> CleanWordFile(std::string& text);

/// Bytes that counting a word of `letters` letters over `different` from a word file
/// takes at most beside the word itself: the exact count's working memory, its threads
/// and GMP's share, and the result. The one place this estimate is made, for the check
/// before reading and each check while the letters are still coming in.
std::uint64_t WordFileCountMemory(std::uint64_t letters, std::size_t different);

/// The blocks a word file is read in.
inline constexpr std::size_t kWordFileBlock = std::size_t{8} << 20;

struct TWordFileReading {
  /// Called after each block with the bytes read and the bytes the file's size says
  /// will come (0 when the file has no true size: a pipe, a device, a file under /proc).
  std::function<void(std::uint64_t read, std::uint64_t size)> progress;
  std::size_t block = kWordFileBlock;
};

/// Reads the word file `name` ("-": standard input) block by block into `scan`, raising
/// the platform's I/O errors. Memory is checked before the first block is read, against
/// the word that the file's size allows plus WordFileCountMemory for it, and again each
/// time another different letter turns up: a file whose count would not fit is refused
/// with platform::EOutOfMemory before most of it is read. A file without a true size is
/// checked as it grows, so an endless one ends with that error too.
void ReadWordFile(const std::string& name, TWordFileScan& scan,
                  const TWordFileReading& reading = {});
