// The lines are converted in pieces on all usable CPUs and written in order: each thread
// converts the next piece, waits for the pieces before it to be written, writes its own
// and takes the next. A listing of hundreds of megabytes would otherwise be converted on
// one thread after a sort that ran on all of them. The pieces are cut by bytes of the
// output's text (every entry followed by its line feed), not by entries, so that one
// long entry does not make one large piece: a thread holds at most one piece's UTF-8.

#include "cli/utf8_lines.h"

#include <algorithm>
#include <array>
#include <atomic>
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
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// A Windows-1252 byte takes at most three bytes in UTF-8 (the euro sign and others of
// 0x80 to 0x9F); a line feed takes one.
constexpr std::size_t kMostUtf8PerByte = 3;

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

char* Convert(std::string_view text, char* out, const Utf8Of& table) {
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
    std::memcpy(out, table.bytes[b].data(), 4);  // the buffer has room for the spare bytes
    out += table.size[b];
  }
  return out;
}

// The entry whose line (its bytes and its line feed) holds byte `at` of the text.
std::size_t EntryAt(const platform::TStringList& lines, std::size_t at) {
  std::size_t low = 0;  // the line of `low` begins at or before `at`
  std::size_t high = lines.Count();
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
char* ConvertPiece(const platform::TStringList& lines, std::size_t begin, std::size_t end,
                   char* out) {
  const Utf8Of& table = Table();
  for (std::size_t entry = EntryAt(lines, begin), at = begin; at < end; ++entry) {
    const std::size_t line = lines.Offset(entry) + entry;
    const std::string_view s = lines[entry];
    const std::size_t to = std::min(s.size(), end - line);
    out = Convert(s.substr(at - line, to - (at - line)), out, table);
    at = line + to;
    if (at < end) {  // the entry ended within the piece
      *out++ = '\n';
      ++at;
    }
  }
  return out;
}

}  // namespace

bool WriteUtf8Lines(std::FILE* out, const platform::TStringList& lines) {
  if (lines.Count() == 0) return true;
  const std::size_t text = lines.Bytes() + lines.Count();
  const std::size_t pieces = (text + kPieceBytes - 1) / kPieceBytes;
  const unsigned threads =
      static_cast<unsigned>(std::min<std::size_t>(platform::UsableCpus(), pieces));
  // Each thread's buffer, with room for the spare bytes of the last character's copy.
  const std::size_t buffer_bytes = std::min(text, kPieceBytes) * kMostUtf8PerByte + 4;
  platform::RequireMemory(threads * buffer_bytes + platform::HelperThreadsMemory(threads));

  // At most one piece per thread is under way, so `threads` buffers suffice; each is
  // taken when its piece begins and given back once the piece is written. They are made
  // here, so that nothing in the threads' work can fail; a buffer that no thread takes
  // is never touched and takes no memory.
  std::vector<platform::TBuffer<char>> buffers(threads);
  std::vector<platform::TBuffer<char>*> free_buffers;
  for (platform::TBuffer<char>& buffer : buffers) {
    buffer.resize(buffer_bytes);
    free_buffers.push_back(&buffer);
  }
  std::mutex buffers_lock;
  // The next piece to be written; 32 bits count the pieces of 4 PiB of text.
  std::atomic<std::uint32_t> turn{0};
  std::atomic<bool> failed{false};
  platform::ForEachItem(pieces, threads, [&](std::size_t piece) {
    platform::TBuffer<char>* buffer;
    {
      const std::lock_guard<std::mutex> lock(buffers_lock);
      buffer = free_buffers.back();
      free_buffers.pop_back();
    }
    const std::size_t begin = piece * kPieceBytes;
    const char* end =
        ConvertPiece(lines, begin, std::min(text, begin + kPieceBytes), buffer->data());
    // Pieces are handed out in order, and every piece before this one is held by a
    // thread that is running, so the wait ends. A failed write leaves the later pieces
    // unwritten, but each still takes its turn, so that no thread waits for ever.
    for (std::uint32_t now; (now = turn.load(std::memory_order_acquire)) != piece;) {
      platform::WaitWhile(turn, now);
    }
    const auto size = static_cast<std::size_t>(end - buffer->data());
    if (!failed.load(std::memory_order_relaxed) &&
        std::fwrite(buffer->data(), 1, size, out) != size) {
      failed = true;
    }
    {
      const std::lock_guard<std::mutex> lock(buffers_lock);
      free_buffers.push_back(buffer);
    }
    turn.store(static_cast<std::uint32_t>(piece + 1), std::memory_order_release);
    platform::WakeAll(turn);
  });
  return !failed;
}

}  // namespace cli
