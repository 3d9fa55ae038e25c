/*
 * Times how fast a reader can drain a pipe when the writer only lends it pages. Both floors go
 * through ReaderSeconds, which forks a child to write and reads and hashes in the parent. One
 * child splices a single block repeatedly; the other runs filler threads that share a ring of
 * rooms with a splicing loop. Pages are lent and not copied, so a room may be refilled only after
 * its bytes have been read.
 */
#include "bench/arrangement_scaling_floor.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace scaling {

namespace {

// Hands `size` bytes at `data` into the pipe by reference; false where it refuses.
bool Splice(int fd, const char* data, std::size_t size) {
  // vmsplice may take only part of the span, so the rest is offered again from where it stopped.
  while (size > 0) {
    iovec span{const_cast<char*>(data), size};
    const ssize_t put = vmsplice(fd, &span, 1, 0);
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Seconds from the child's start until the reader has all `bytes` and the child has
// ended; `produce` writes them into the pipe's end it is given, in the child.
double ReaderSeconds(std::uint64_t bytes, const std::function<bool(int fd)>& produce) {
  int channel[2];
  if (pipe(channel) != 0) return 0;
  WidenPipe(channel[0]);
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    _exit(produce(channel[1]) ? 0 : 1);
  }
  // The child must hold the last write end, or ReadAll would never see the end of the stream.
  close(channel[1]);
  if (child < 0) {
    close(channel[0]);
    return 0;
  }
  // Reading comes before waitpid: a child blocked on a full pipe could not end.
  const std::uint64_t read = ReadAll(channel[0]).Bytes();
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A failed child or a short count gives 0, which Scaling leaves out of its medians.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && read == bytes ? seconds : 0;
}

constexpr std::size_t kRoom = std::size_t{1} << 21;

// The rooms of FreshPagesFloor: who may fill which piece, and which are filled.
struct Rooms {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<char> ready;     // by piece
  std::size_t free_below = 0;  // pieces below this have a room
};

bool SpliceFreshPages(int fd, std::uint64_t bytes, unsigned first, unsigned threads) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  for (unsigned c = first; c < first + threads; ++c) CPU_SET(c, &cpus);
  // Set before the fillers start, because new threads inherit the mask; the reader in the parent
  // keeps its own.
  sched_setaffinity(0, sizeof cpus, &cpus);
  const std::size_t rooms = 2 + 4 * std::size_t{threads};
  const std::size_t pieces = static_cast<std::size_t>((bytes + kRoom - 1) / kRoom);
  // The one extra room leaves space to round the start up to a 2 MiB boundary, where large pages
  // can lie.
  void* mapped = mmap(nullptr, (rooms + 1) * kRoom, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return false;
  char* const block = static_cast<char*>(mapped) +
                      (kRoom - reinterpret_cast<std::uintptr_t>(mapped) % kRoom) % kRoom;
  madvise(block, rooms * kRoom, MADV_HUGEPAGE);
  const auto size_of = [&](std::size_t piece) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(kRoom, bytes - piece * kRoom));
  };
  Rooms state;
  state.ready.assign(pieces, 0);
  state.free_below = rooms;
  std::size_t next = 0;  // under the lock
  // Pieces are claimed in order under the lock but filled outside it, so fillers work in parallel.
  // With 8 threads there are 34 rooms: piece 34 reuses room 0 and waits until piece 0 has been
  // read.
  const auto fill = [&] {
    for (;;) {
      std::size_t piece = 0;
      {
        std::unique_lock<std::mutex> hold(state.lock);
        if (next == pieces) return;
        piece = next++;
        state.changed.wait(hold, [&] { return piece < state.free_below; });
      }
      char* const room = block + piece % rooms * kRoom;
      // Dropping the old pages makes the next write fault in new ones; a room's first use needs no
      // drop.
      if (piece >= rooms) madvise(room, kRoom, MADV_DONTNEED);
      std::memset(room, 'a' + static_cast<int>(piece % 26), size_of(piece));
      const std::lock_guard<std::mutex> hold(state.lock);
      state.ready[piece] = 1;
      state.changed.notify_all();
    }
  };
  std::vector<std::thread> fillers;
  for (unsigned t = 0; t < threads; ++t) fillers.emplace_back(fill);
  // Running byte totals by piece. If 4 MiB are spliced and 1 MiB is unread, 3 MiB have been read:
  // piece 0 (end 2 MiB) is finished, piece 1 (end 4 MiB) is not.
  std::vector<std::uint64_t> ends(pieces);
  std::uint64_t spliced = 0;
  bool ok = true;
  for (std::size_t piece = 0, read_to = 0; piece < pieces && ok; ++piece) {
    {
      std::unique_lock<std::mutex> hold(state.lock);
      state.changed.wait(hold, [&] { return state.ready[piece] != 0; });
    }
    ok = Splice(fd, block + piece % rooms * kRoom, size_of(piece));
    spliced += size_of(piece);
    ends[piece] = spliced;
    int unread = 0;
    if (ioctl(fd, FIONREAD, &unread) != 0) unread = 0;
    // A room comes back once the reader has read all of its piece.
    while (read_to <= piece && ends[read_to] <= spliced - static_cast<std::uint64_t>(unread)) {
      ++read_to;
    }
    const std::lock_guard<std::mutex> hold(state.lock);
    state.free_below = read_to + rooms;
    state.changed.notify_all();
  }
  if (!ok) {
    // The fillers still waiting for rooms are let go.
    const std::lock_guard<std::mutex> hold(state.lock);
    // Every piece is now below the limit, so no filler stays waiting and the joins return.
    state.free_below = pieces;
    state.changed.notify_all();
  }
  for (std::thread& filler : fillers) filler.join();
  return ok;
}

}  // namespace

// The result is ignored: if the kernel refuses, the pipe keeps its size.
void WidenPipe(int read_end) { fcntl(read_end, F_SETPIPE_SZ, 1 << 20); }

bench::StreamHash ReadAll(int fd) {
  std::vector<unsigned char> buffer(1 << 20);
  bench::StreamHash hash;
  for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) > 0;) {
    hash.Add(buffer.data(), static_cast<std::size_t>(got));
  }
  return hash;
}

double PipeFloor(std::uint64_t bytes) {
  return ReaderSeconds(bytes, [bytes](int fd) {
    // The block stays unchanged after the memset, so the same pages can sit in the pipe several
    // times at once.
    static char block[1 << 20];
    std::memset(block, 'a', sizeof block);
    for (std::uint64_t left = bytes; left > 0;) {
      const std::size_t size =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof block));
      if (!Splice(fd, block, size)) return false;
      left -= size;
    }
    return true;
  });
}

double FreshPagesFloor(std::uint64_t bytes, unsigned first, unsigned threads) {
  return ReaderSeconds(bytes, [&](int fd) { return SpliceFreshPages(fd, bytes, first, threads); });
}

}  // namespace scaling
