// Every part's pieces wait in its queue until all parts before it are written; whichever
// thread hands in a piece of the part being written writes it and all that is ready
// after it, so that no piece waits for a particular thread to be woken.
//
// Where standard output is a pipe and several threads make the text, the pieces go into
// it by reference (vmsplice): the kernel's copy of every byte into the pipe, on the one
// thread that writes, takes longer than making the text on all the others. The pipe then
// holds our pages until its reader has read them, so a room's pages are never written
// again: before a room is used again it gets fresh ones (MADV_DONTNEED), and the old ones
// stay with the pipe, unchanged, for as long as it or anything it passed them on to needs
// them. A room comes back once the pipe holds fewer unread bytes than came after its
// piece, so that giving its pages back frees them on our threads, not on the reader's,
// which then only copies (the reader freeing them took it twice as long). Where rooms
// run short, the oldest in the pipe comes back early all the same: still safe, only its
// pages are then freed by the reader. On one thread the copy costs less than the fresh
// pages (about 2 µs each here; also on two), and on files, terminals and elsewhere the
// text is written from rooms that are used again.

#include "cli/ordered_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "cli/utf8_lines.h"
#include "platform/errors.h"

#if defined(__linux__)
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace cli {

namespace {

// Bytes of a room that is used again: large enough that handing in pieces is rare, small
// enough that the rooms a thread reuses stay in its cache.
constexpr std::size_t kRoomBytes = std::size_t{1} << 18;
// Rooms of that size for each thread: enough that the threads go on while the output
// waits for the check of the text's order (some 6 ms, in which eight threads make 35 MB
// of text here), bounded so that the text never piles up before a slow reader.
constexpr std::size_t kRoomsPerThread = 24;
// A room whose pages go into a pipe is one large page (where the system has them): it
// gets fresh pages for every piece, and 512 small pages took 120 ms a quarter gigabyte on
// one thread here, large ones that the process gave back shortly before 10 ms (only the
// first touch of a large page costs more, some 2 ms: the rooms are few and come back).
constexpr std::size_t kLargePage = std::size_t{1} << 21;
constexpr std::size_t kLargeRoomsPerThread = 4;
// Threads from which the text goes into a pipe by reference: with small pages, on two the
// copy on one of them still cost less than the fresh pages on both (aabbccddeeff:
// 0.20-0.22 s against 0.21-0.26 s), on four the pages paid (0.17-0.18 s against
// 0.21-0.25 s); with large pages two threads showed no clear difference (0.12-0.34 s
// against 0.15-0.29 s, five rounds on a busy machine).
constexpr unsigned kSpliceFrom = 3;
// What a pipe may hold of our pages beyond the rooms: the most an unprivileged process
// may make it (/proc/sys/fs/pipe-max-size, 1 MiB by default).
constexpr std::uint64_t kPipeBytes = std::uint64_t{1} << 20;
// A piece converted to UTF-8 takes up to three bytes a byte, and its conversion writes up
// to this beyond.
constexpr std::size_t kConvertSpare = 16;

std::size_t PageBytes() {
#if defined(__linux__)
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#else
  return 4096;
#endif
}

struct Shape {
  std::size_t room_bytes;
  std::size_t rooms;
};

// `spliced`: the rooms' pages go into a pipe.
Shape ShapeOf(unsigned threads, std::size_t longest, bool spliced) {
  const std::size_t unit = spliced ? kLargePage : PageBytes();
  const std::size_t bytes =
      std::max(spliced ? kLargePage : kRoomBytes, 3 * longest + 2 * kConvertSpare);
  return {(bytes + unit - 1) / unit * unit,
          2 + (spliced ? kLargeRoomsPerThread : kRoomsPerThread) * std::size_t{threads}};
}

// The raw text of a piece to be converted lies at the room's end, so that its UTF-8 can
// be written from the room's start over it (AppendUtf8).
std::size_t RawBytes(std::size_t room_bytes) { return (room_bytes - kConvertSpare) / 3; }

}  // namespace

std::uint64_t TOrderedOutput::Memory(unsigned threads, std::size_t longest) {
  std::uint64_t most = 0;
  for (const bool spliced : {false, true}) {
    const Shape shape = ShapeOf(threads, longest, spliced);
    // A large page's worth more, for aligning the rooms.
    most = std::max(most, std::uint64_t{shape.rooms} * shape.room_bytes + kLargePage);
  }
  return most + kPipeBytes;
}

TOrderedOutput::TOrderedOutput(std::FILE* out, unsigned threads, std::size_t longest,
                               bool from_cp1252)
    : out_(out), from_cp1252_(from_cp1252) {
#if defined(__linux__)
  struct stat status {};
  splice_ = threads >= kSpliceFrom && fstat(fileno(out), &status) == 0 && S_ISFIFO(status.st_mode);
#endif
  const Shape shape = ShapeOf(threads, longest, splice_);
  room_bytes_ = shape.room_bytes;
  rooms_ = shape.rooms;
  const std::size_t bytes = rooms_ * room_bytes_;
#if defined(__linux__)
  // The rooms begin at a large page's bound, so that each is whole large pages.
  mapped_bytes_ = bytes + kLargePage;
  mapped_ = mmap(nullptr, mapped_bytes_, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped_ == MAP_FAILED) throw platform::EOutOfMemory();
  const auto at = reinterpret_cast<std::uintptr_t>(mapped_);
  block_ = static_cast<char*>(mapped_) + ((kLargePage - at % kLargePage) % kLargePage);
  if (splice_) {
#if defined(MADV_HUGEPAGE)
    madvise(block_, bytes, MADV_HUGEPAGE);
#endif
    // What the stream holds goes first; from here on it is bypassed.
    std::fflush(out);
  }
#else
  block_ = new (std::nothrow) char[bytes];
  if (block_ == nullptr) throw platform::EOutOfMemory();
#endif
  free_.reserve(rooms_);
  stale_.assign(rooms_, 0);
  for (std::size_t room = rooms_; room-- > 0;) free_.push_back(room);
}

TOrderedOutput::~TOrderedOutput() {
#if defined(__linux__)
  munmap(mapped_, mapped_bytes_);
#else
  delete[] block_;
#endif
}

void TOrderedOutput::Begin(std::size_t parts) {
  const std::lock_guard<std::mutex> hold(lock_);
  parts_ = parts;
  taken_.assign(parts, 0);
  filled_.resize(parts);
}

char* TOrderedOutput::Room(std::size_t part, std::size_t& bytes) {
  std::unique_lock<std::mutex> hold(lock_);
  // One room is kept for the part being written: the others wait for it, it never waits
  // for them.
  const auto enough = [&] { return free_.size() > (part == next_ ? 0u : 1u); };
  changed_.wait(hold, [&] {
    if (abandoned_ || failed_ || enough()) return true;
    if (in_pipe_.empty()) return false;
    // The rooms whose text the reader has read come back; where that is not enough, the
    // oldest in the pipe comes back too, and the reader gives its pages back instead.
    TakeBackRead(PipeUnread());
    if (!enough() && !in_pipe_.empty()) {
      free_.push_back(in_pipe_.front().room);
      in_pipe_.pop_front();
    }
    return enough();
  });
  if (abandoned_ || failed_) return nullptr;
  const std::size_t room = free_.back();
  free_.pop_back();
  taken_[part] = room;
  const bool stale = stale_[room] != 0;
  stale_[room] = 0;
  hold.unlock();
  // A room whose pages the pipe held and that cannot get fresh ones is not used, and the
  // output stops: its text would change under the reader.
  if (stale && !Renew(room)) {
    hold.lock();
    failed_ = true;
    changed_.notify_all();
    return nullptr;
  }
  if (!from_cp1252_) {
    bytes = room_bytes_;
    return RoomAt(room);
  }
  bytes = RawBytes(room_bytes_);
  return RoomAt(room) + room_bytes_ - bytes;
}

void TOrderedOutput::Filled(std::size_t part, std::size_t used, bool last) {
  std::unique_lock<std::mutex> hold(lock_);
  const std::size_t room = taken_[part];
  if (from_cp1252_) {
    hold.unlock();
    char* const raw = RoomAt(room) + room_bytes_ - RawBytes(room_bytes_);
    used = static_cast<std::size_t>(AppendUtf8(std::string_view(raw, used), RoomAt(room)) -
                                    RoomAt(room));
    hold.lock();
  }
  filled_[part].push_back({room, used, last});
  WriteReady(hold);
}

void TOrderedOutput::Final() {
  std::unique_lock<std::mutex> hold(lock_);
  final_ = true;
  WriteReady(hold);
}

void TOrderedOutput::Abandon() {
  const std::lock_guard<std::mutex> hold(lock_);
  abandoned_ = true;
  changed_.notify_all();
}

bool TOrderedOutput::Written() {
  const std::lock_guard<std::mutex> hold(lock_);
  return final_ && !failed_ && !abandoned_ && next_ == parts_;
}

void TOrderedOutput::WriteReady(std::unique_lock<std::mutex>& hold) {
  if (writing_ || !final_ || abandoned_) return;
  writing_ = true;
  while (next_ < parts_ && !filled_[next_].empty()) {
    const Piece piece = filled_[next_].front();
    filled_[next_].pop_front();
    if (piece.last) ++next_;
    hold.unlock();
    // After a failed write nothing more is written, and the rooms still come back.
    bool spliced = false;
    const bool written = !failed_ && Write(RoomAt(piece.room), piece.used, spliced);
    const std::uint64_t unread = spliced ? PipeUnread() : 0;
    hold.lock();
    failed_ = failed_ || !written;
    if (spliced) {
      // Back among the free rooms once the reader has read it: its pages are then ours
      // alone, and giving them back (on the thread that takes the room next) frees them
      // there, not on the reader's thread, which then only copies.
      stale_[piece.room] = 1;
      spliced_ += piece.used;
      in_pipe_.push_back({piece.room, spliced_});
      TakeBackRead(unread);
    } else {
      free_.push_back(piece.room);
    }
    changed_.notify_all();
  }
  writing_ = false;
}

bool TOrderedOutput::Write(const char* data, std::size_t size, bool& spliced) {
#if defined(__linux__)
  if (splice_) {
    while (size > 0) {
      iovec span{const_cast<char*>(data), size};
      const ssize_t put = vmsplice(fileno(out_), &span, 1, 0);
      if (put > 0) {
        spliced = true;
        data += put;
        size -= static_cast<std::size_t>(put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else if (put < 0 && (errno == EINVAL || errno == ENOSYS || errno == EPERM ||
                             errno == EOPNOTSUPP || errno == EBADF)) {
        // A pipe that takes no pages by reference (a system that refuses the call): the
        // rest is written as on files.
        splice_ = false;
        break;
      } else {
        return false;
      }
    }
  }
#else
  (void)spliced;
#endif
  return size == 0 || std::fwrite(data, 1, size, out_) == size;
}

std::uint64_t TOrderedOutput::PipeUnread() const {
#if defined(__linux__)
  int unread = 0;
  if (ioctl(fileno(out_), FIONREAD, &unread) == 0 && unread >= 0) {
    return static_cast<std::uint64_t>(unread);
  }
#endif
  return UINT64_MAX;  // unknown: nothing counts as read
}

void TOrderedOutput::TakeBackRead(std::uint64_t unread) {
  // The pipe may hold others' bytes too: then less counts as read than was.
  const std::uint64_t read = unread < spliced_ ? spliced_ - unread : 0;
  while (!in_pipe_.empty() && in_pipe_.front().end <= read) {
    free_.push_back(in_pipe_.front().room);
    in_pipe_.pop_front();
  }
}

bool TOrderedOutput::Renew(std::size_t room) {
#if defined(__linux__)
  if (madvise(RoomAt(room), room_bytes_, MADV_DONTNEED) == 0) return true;
  // Mapped anew in place, which the pipe's pages outlive as well.
  return mmap(RoomAt(room), room_bytes_, PROT_READ | PROT_WRITE,
              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) != MAP_FAILED;
#else
  (void)room;
  return true;
#endif
}

}  // namespace cli
