#pragma once
// Text that several threads make at once in numbered parts, written to the output in
// the parts' order as it comes, so that the output leaves while the rest is made.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

namespace cli {

class TOrderedOutput {
 public:
  /// `threads`: that make the text; `longest`: the most bytes a caller asks room for at
  /// once; `from_cp1252`: the text comes in Windows-1252 and is written in UTF-8.
  TOrderedOutput(std::FILE* out, unsigned threads, std::size_t longest, bool from_cp1252);
  ~TOrderedOutput();
  TOrderedOutput(const TOrderedOutput&) = delete;
  TOrderedOutput& operator=(const TOrderedOutput&) = delete;

  /// What an output for these takes, its rooms and the pipe's share.
  static std::uint64_t Memory(unsigned threads, std::size_t longest);

  /// The text comes in `parts` parts. Once, before any other call.
  void Begin(std::size_t parts);
  /// Room for the next piece of `part`, at least `bytes`, its size in `bytes`; null once
  /// the text cannot be written or was abandoned. Waits while the rooms are all taken,
  /// except that the part to be written next always gets one.
  char* Room(std::size_t part, std::size_t& bytes);
  /// The first `used` bytes of the room given last for `part` are its next piece; `last`:
  /// the part ends with it.
  void Filled(std::size_t part, std::size_t used, bool last);
  /// The text may go out; until this nothing is written.
  void Final();
  /// Nothing is to be written: Room gives null from now on.
  void Abandon();
  /// Once every part is filled and Final was called: whether all of it was written.
  bool Written();

 private:
  struct Piece {
    std::size_t room;  // index of the room
    std::size_t used;
    bool last;
  };
  char* RoomAt(std::size_t room) const { return block_ + room * room_bytes_; }
  // Writes what is ready in order, where no other thread does; `hold` is locked.
  void WriteReady(std::unique_lock<std::mutex>& hold);
  // Writes one piece; false where it could not be written. `spliced`: its pages went
  // into the pipe by reference.
  bool Write(const char* data, std::size_t size, bool& spliced);
  // The room's pages, after they went into the pipe by reference, given back so that the
  // room gets fresh ones: the pipe's reader still sees the old ones unchanged.
  bool Renew(std::size_t room);
  // Bytes in the pipe not yet read (UINT64_MAX where that cannot be known).
  std::uint64_t PipeUnread() const;
  // Rooms in the pipe whose text was read come back among the free ones; `hold` locked.
  void TakeBackRead(std::uint64_t unread);

  std::FILE* const out_;
  const bool from_cp1252_;
  std::size_t room_bytes_ = 0;
  std::size_t rooms_ = 0;
  char* block_ = nullptr;
  void* mapped_ = nullptr;  // the block's mapping, of mapped_bytes_ (Linux)
  std::size_t mapped_bytes_ = 0;
  bool splice_ = false;  // into a pipe by reference (Linux); otherwise written

  std::mutex lock_;
  std::condition_variable changed_;
  struct InPipe {
    std::size_t room;
    std::uint64_t end;  // bytes spliced when its piece was
  };
  std::vector<std::size_t> free_;  // rooms, the last freed on top
  std::vector<char> stale_;        // by room: to get fresh pages before use
  std::deque<InPipe> in_pipe_;     // spliced rooms, oldest first
  std::uint64_t spliced_ = 0;
  std::vector<std::size_t> taken_;         // the room each part has now
  std::vector<std::deque<Piece>> filled_;  // by part, not yet written
  std::size_t parts_ = 0;
  std::size_t next_ = 0;  // the part being written
  bool final_ = false;
  bool abandoned_ = false;
  bool writing_ = false;
  bool failed_ = false;
};

}  // namespace cli
