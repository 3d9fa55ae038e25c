// The lines are converted in pieces on all usable CPUs and written in order. A listing
// of hundreds of megabytes would otherwise be converted on one thread after a sort that
// ran on all of them. The pieces are cut by bytes of the output's text (every entry
// followed by its line feed), not by entries, so that one long entry does not make one
// large piece: the buffers hold a piece's UTF-8 each, and there are twice as many as
// threads.

#include "cli/utf8_lines.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/memory.h"
#include "platform/threads.h"
#include "platform/utf8.h"

namespace cli {

namespace {

// Bytes of text in a piece: large enough that a write and a wait are rare, small enough
// that the threads' buffers stay small and the last piece ends soon after the others.
constexpr std::size_t kPieceBytes = std::size_t{1} << 18;
// A Windows-1252 byte takes at most three bytes in UTF-8 (the euro sign and others of
// 0x80 to 0x9F); a line feed takes one.
constexpr std::size_t kMostUtf8PerByte = 3;
// Room after the converted text that a copy may write over: whole words are stored.
constexpr std::size_t kSpareBytes = 16;

struct Utf8Of {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<std::uint8_t, 256> size{};
};

const Utf8Of& Table() {
  static const Utf8Of table = [] {
    Utf8Of t;
    for (std::size_t b = 0; b < 256; ++b) {
      std::string utf8;
      platform::AppendUtf8(utf8, platform::Cp1252ToUnicode(static_cast<unsigned char>(b)));
      utf8.copy(t.bytes[b].data(), utf8.size());
      t.size[b] = static_cast<std::uint8_t>(utf8.size());
    }
    return t;
  }();
  return table;
}

// Eight bytes from `at` on.
std::uint64_t Load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  return word;
}

// `text` in UTF-8 at `out`, which has room for kSpareBytes beyond it. `readable`: bytes
// that may be read from text.data() on, at least text.size(), so that a short entry of
// ASCII is copied with two loads and two stores whatever its length.
char* Convert(std::string_view text, std::size_t readable, char* out, const Utf8Of& table) {
  if (text.size() <= 16 && readable >= 16) {
    const std::uint64_t low = Load(text.data());
    const std::uint64_t high = Load(text.data() + 8);
    const std::size_t n = text.size();
    const std::uint64_t low_mask = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    const std::uint64_t high_mask = n <= 8    ? 0
                                    : n == 16 ? ~std::uint64_t{0}
                                              : (std::uint64_t{1} << (8 * (n - 8))) - 1;
    if ((((low & low_mask) | (high & high_mask)) & 0x8080808080808080u) == 0) {
      std::memcpy(out, &low, 8);
      std::memcpy(out + 8, &high, 8);
      return out + n;
    }
  }
  std::size_t i = 0;
  // ASCII eight bytes at a time: most listings are all ASCII.
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & 0x8080808080808080u) != 0) break;
    std::memcpy(out, &word, 8);
    out += 8;
  }
  for (; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::memcpy(out, table.bytes[b].data(), 4);
    out += table.size[b];
  }
  return out;
}

}  // namespace

char* AppendUtf8(std::string_view text, char* out) {
  return Convert(text, text.size(), out, Table());
}

namespace {

// The entry whose line (its bytes and its line feed) holds byte `at` of the text, among
// the first `entries`.
std::size_t EntryAt(const platform::TStringList& lines, std::size_t entries, std::size_t at) {
  std::size_t low = 0;  // the line of `low` begins at or before `at`
  std::size_t high = entries;
  while (high - low > 1) {
    const std::size_t mid = low + (high - low) / 2;
    if (lines.Offset(mid) + mid <= at) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low;
}

// Bytes [begin, end) of the text in UTF-8 into `out`; returns the end of what it wrote.
// Only the first `entries` are read, bytes beyond them not even by the copies' wide
// loads: other threads may still be writing them.
char* ConvertPiece(const platform::TStringList& lines, std::size_t entries, std::size_t begin,
                   std::size_t end, char* out) {
  const Utf8Of& table = Table();
  const std::size_t final_bytes = lines.Offset(entries);
  for (std::size_t entry = EntryAt(lines, entries, begin), at = begin; at < end; ++entry) {
    const std::size_t line = lines.Offset(entry) + entry;
    const std::string_view s = lines[entry];
    const std::size_t to = std::min(s.size(), end - line);
    const std::size_t from = at - line;
    out = Convert(s.substr(from, to - from), final_bytes - lines.Offset(entry) - from, out, table);
    at = line + to;
    if (at < end) {  // the entry ended within the piece
      *out++ = '\n';
      ++at;
    }
  }
  return out;
}

// Converted pieces waiting to be written in order, and the free buffers. Whichever thread
// finds the next piece to write ready writes it and every ready one after it, while the
// others go on converting: no piece waits for a particular thread to wake up.
class TOrderedPieces {
 public:
  TOrderedPieces(std::FILE* out, std::size_t pieces, std::size_t buffers, std::size_t bytes)
      : out_(out), pieces_(pieces), buffers_(buffers), ready_(buffers) {
    for (platform::TBuffer<char>& buffer : buffers_) {
      buffer.resize(bytes);
      free_.push_back(&buffer);
    }
  }

  // The next piece to convert and a buffer for it; false when every piece is taken.
  // Pieces are numbered in the order they get their buffers, so the next to be written
  // always has one: a thread waits for a buffer only while the others hold them all.
  bool Take(std::size_t& piece, platform::TBuffer<char>*& buffer) {
    std::unique_lock<std::mutex> lock(lock_);
    freed_.wait(lock, [&] { return !free_.empty() || taken_ == pieces_; });
    if (taken_ == pieces_) return false;
    piece = taken_++;
    buffer = free_.back();
    free_.pop_back();
    // Whoever still waits for a buffer has nothing left to take.
    if (taken_ == pieces_) freed_.notify_all();
    return true;
  }

  // Piece `piece`, converted into `buffer` up to `end`, is ready: written now if it is
  // the next and no thread is writing, with the ready ones after it.
  void Ready(std::size_t piece, platform::TBuffer<char>* buffer, const char* end) {
    std::unique_lock<std::mutex> lock(lock_);
    ready_[piece % ready_.size()] = {buffer, end};
    if (writing_) return;
    writing_ = true;
    while (next_ < pieces_ && ready_[next_ % ready_.size()].buffer != nullptr) {
      Slot slot = ready_[next_ % ready_.size()];
      ready_[next_ % ready_.size()] = {};
      lock.unlock();
      const auto size = static_cast<std::size_t>(slot.end - slot.buffer->data());
      // After a failed write the later pieces are not written, but they still pass
      // through, so that no thread waits for a buffer for ever.
      if (!failed_ && std::fwrite(slot.buffer->data(), 1, size, out_) != size) failed_ = true;
      lock.lock();
      free_.push_back(slot.buffer);
      ++next_;
      freed_.notify_one();
    }
    writing_ = false;
  }

  bool Failed() const { return failed_; }

 private:
  struct Slot {
    platform::TBuffer<char>* buffer = nullptr;
    const char* end = nullptr;
  };

  std::FILE* const out_;
  const std::size_t pieces_;
  std::vector<platform::TBuffer<char>> buffers_;
  std::mutex lock_;
  std::condition_variable freed_;
  std::vector<platform::TBuffer<char>*> free_;
  // Ready pieces by number modulo the buffers: no more than that many are unwritten.
  std::vector<Slot> ready_;
  std::size_t taken_ = 0;
  std::size_t next_ = 0;  // the next piece to be written
  bool writing_ = false;
  std::atomic<bool> failed_ = false;
};

struct TOutputShape {
  std::size_t text = 0;  // bytes of the entries and their line feeds
  std::size_t pieces = 0;
  unsigned threads = 1;
  std::size_t buffers = 0;
  std::size_t buffer_bytes = 0;
};

TOutputShape ShapeOf(std::size_t count, std::size_t bytes) {
  TOutputShape shape;
  shape.text = bytes + count;
  shape.pieces = (shape.text + kPieceBytes - 1) / kPieceBytes;
  shape.threads = static_cast<unsigned>(
      std::max<std::size_t>(1, std::min<std::size_t>(platform::UsableCpus(), shape.pieces)));
  // Twice the threads' buffers, so that converting goes on while a piece is written.
  shape.buffers = std::min<std::size_t>(shape.pieces, 2 * std::size_t{shape.threads});
  shape.buffer_bytes = std::min(shape.text, kPieceBytes) * kMostUtf8PerByte + kSpareBytes;
  return shape;
}

std::uint64_t MemoryOf(const TOutputShape& shape) {
  return std::uint64_t{shape.buffers} * shape.buffer_bytes +
         platform::HelperThreadsMemory(shape.threads);
}

bool WriteLines(std::FILE* out, const platform::TStringList& lines) {
  if (lines.Count() == 0) return true;
  const TOutputShape shape = ShapeOf(lines.Count(), lines.Bytes());
  platform::RequireMemory(MemoryOf(shape));

  // The buffers are made before the threads start, so that nothing in their work can
  // fail; a buffer that no thread takes is never touched and takes no memory.
  TOrderedPieces ordered(out, shape.pieces, shape.buffers, shape.buffer_bytes);
  // Each of the threads takes pieces until none is left; where fewer threads started,
  // the calling thread's turn takes them all.
  platform::ForEachItem(shape.threads, shape.threads, [&](std::size_t) {
    std::size_t piece;
    platform::TBuffer<char>* buffer;
    while (ordered.Take(piece, buffer)) {
      const std::size_t begin = piece * kPieceBytes;
      const std::size_t end = std::min(shape.text, begin + kPieceBytes);
      ordered.Ready(piece, buffer, ConvertPiece(lines, lines.Count(), begin, end, buffer->data()));
    }
  });
  return !ordered.Failed();
}

}  // namespace

bool WriteUtf8Lines(std::FILE* out, const platform::TStringList& lines) {
  return WriteLines(out, lines);
}

std::uint64_t Utf8LinesMemory(std::uint64_t count, std::uint64_t bytes) {
  return MemoryOf(ShapeOf(platform::SizeInMemory(count), platform::SizeInMemory(bytes)));
}

}  // namespace cli
