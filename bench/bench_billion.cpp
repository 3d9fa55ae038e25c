// The whole count of a long word file, read to printed, against GMP's decimal conversion
// of a number of the count's size on one CPU, side by side in one run: the longest words
// the count takes, where what is left of its cost is the big products and the conversion.
// `kalvor-cli count-file` runs on every usable CPU with its output to a file; the
// conversion is mpz_get_str of a random number as wide as that count, in a child bound to
// one CPU. The two take turns, in an order that turns each round. Each printed count is
// checked against the recurrence modulo two primes, read from the file as it stands.
//
// Usage: bench_billion [--length N] [--letters "2 4"] [--rounds R] [--dir DIR] [--cli PATH]
//   N letters (10^9 unless given) drawn from the first 2 and 4 capitals (or those
//   given); R rounds, 1 unless given; the word file (N bytes) and the output are written
//   to DIR (/tmp unless given) and removed at the end; PATH is the kalvor-cli to time
//   (this build's unless given).

#include <fcntl.h>
#include <gmp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/count_bench.h"

extern char** environ;

namespace {

constexpr std::uint64_t kPrimes[2] = {(1ULL << 61) - 1, 1000000007ULL};

// 10·r modulo p, for r < p ≤ 2^61 − 1 (8r and 2r both fit in 64 bits).
std::uint64_t TimesTen(std::uint64_t r, std::uint64_t p) {
  return ((r << 3) % p + (r << 1) % p) % p;
}

// Writes `n` letters drawn from the first `letters` capitals, and returns the count of
// their distinct subsequences modulo each prime (R := 2R − Last[c], from R = 1).
std::array<std::uint64_t, 2> WriteWord(const std::string& path, std::size_t n, int letters) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::array<std::uint64_t, 2> r{1, 1};
  std::array<std::array<std::uint64_t, 2>, 4> last{};
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  std::vector<char> block(1 << 20);
  for (std::size_t done = 0; done < n;) {
    const std::size_t these = std::min(block.size(), n - done);
    for (std::size_t i = 0; i < these; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      const int c = static_cast<int>((state >> 32) % static_cast<unsigned>(letters));
      block[i] = static_cast<char>('A' + c);
      for (int k = 0; k < 2; ++k) {
        const std::uint64_t p = kPrimes[k];
        const std::uint64_t next = (2 * r[k] % p + p - last[c][k]) % p;
        last[c][k] = r[k];
        r[k] = next;
      }
    }
    if (std::fwrite(block.data(), 1, these, out) != these) {
      std::perror(path.c_str());
      std::exit(1);
    }
    done += these;
  }
  if (std::fclose(out) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return r;
}

struct CountResult {
  double seconds = -1;
  double peak_mib = 0;
  std::size_t digits = 0;
  std::array<std::uint64_t, 2> residues{};
};

// kalvor-cli count-file WORD > OUT on every usable CPU; the digits read back modulo each
// prime.
CountResult RunCount(const std::string& cli, const std::string& word, const std::string& out) {
  CountResult result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv = {const_cast<char*>(cli.c_str()), const_cast<char*>("count-file"),
                             const_cast<char*>(word.c_str()), nullptr};
  pid_t child = 0;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&child, cli.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("kalvor-cli count-file ended with status %d\n",
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return result;
  }
  std::FILE* in = std::fopen(out.c_str(), "rb");
  if (in == nullptr) return result;
  std::array<std::uint64_t, 2> r{0, 0};
  std::vector<char> block(1 << 20);
  for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), in)) > 0;) {
    for (std::size_t i = 0; i < got; ++i) {
      const char c = block[i];
      if (c < '0' || c > '9') continue;
      ++result.digits;
      for (int k = 0; k < 2; ++k)
        r[k] = (TimesTen(r[k], kPrimes[k]) + static_cast<std::uint64_t>(c - '0')) % kPrimes[k];
    }
  }
  std::fclose(in);
  result.seconds = seconds;
  result.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  result.residues = r;
  return result;
}

// mpz_get_str of a random `bits`-bit number on one CPU, in a child of its own.
double GmpConversion(std::size_t bits) {
  struct Run {
    double seconds;
  };
  const bench::ChildRun<Run> child = bench::InChild([&] {
    bench::BindToCpus(1);
    mpz_t v;
    mpz_init(v);
    gmp_randstate_t state;
    gmp_randinit_default(state);
    gmp_randseed_ui(state, 20270103);
    mpz_urandomb(v, state, bits);
    mpz_setbit(v, bits - 1);
    std::string text(mpz_sizeinbase(v, 10) + 2, '\0');
    Run run{bench::Seconds([&] { mpz_get_str(text.data(), 10, v); })};
    mpz_clear(v);
    gmp_randclear(state);
    return run;
  });
  return child.ok ? child.result.seconds : -1;
}

const char* Option(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const char* length_option = Option(argc, argv, "--length");
  const std::size_t n = length_option ? std::strtoull(length_option, nullptr, 10) : 1000000000;
  const char* letters_option = Option(argc, argv, "--letters");
  const char* rounds_option = Option(argc, argv, "--rounds");
  const int rounds = rounds_option ? std::max(1, std::atoi(rounds_option)) : 1;
  const char* dir_option = Option(argc, argv, "--dir");
  const std::string dir = dir_option ? dir_option : "/tmp";
  const char* cli_option = Option(argc, argv, "--cli");
  const std::string cli = cli_option ? cli_option : KV_KALVOR_CLI;
  const std::string word = dir + "/bench_billion_word." + std::to_string(getpid());
  const std::string out = dir + "/bench_billion_count." + std::to_string(getpid());

  bench::PrintHeader("count-file of " + std::to_string(n) +
                         " letters on all CPUs against mpz_get_str of a number of the count's "
                         "size on one CPU",
                     "the count: as many as it chooses on all usable CPUs; GMP: one");
  std::printf("%7s %5s %13s | %11s %9s | %11s | %8s | %s\n", "letters", "round", "load 1m 5m",
              "count-file", "peak", "GMP 1 CPU", "ratio", "digits, check");
  bool all_ok = true;
  std::istringstream letter_list(letters_option ? letters_option : "2 4");
  for (int letters; letter_list >> letters;) {
    if (letters < 1 || letters > 4) {
      std::printf("letters must be 1 to 4\n");
      return 2;
    }
    const std::array<std::uint64_t, 2> expected = WriteWord(word, n, letters);
    // The conversion's size comes from the count: the first round measures the count
    // first, later ones take turns, GMP first in odd rounds.
    std::size_t bits = 0;
    for (int r = 0; r < rounds; ++r) {
      const std::string load = bench::LoadAverage();
      double gmp = r % 2 == 1 ? GmpConversion(bits) : -1;
      const CountResult count = RunCount(cli, word, out);
      if (r == 0)
        bits = static_cast<std::size_t>(
            std::ceil(static_cast<double>(count.digits) * std::log2(10.0)));
      if (gmp < 0 && bits > 0) gmp = GmpConversion(bits);
      const bool right = count.seconds > 0 && count.residues == expected;
      all_ok = all_ok && right && gmp > 0;
      std::printf("%7d %5d %13s | %9.2f s %6.0f MB | %9.2f s | %7.2fx | %zu, %s\n", letters, r + 1,
                  load.c_str(), count.seconds, count.peak_mib * 1.048576, gmp, count.seconds / gmp,
                  count.digits, right ? "agrees modulo 2^61-1 and 10^9+7" : "WRONG or failed");
      std::fflush(stdout);
    }
    std::remove(out.c_str());
  }
  std::remove(word.c_str());
  std::printf(
      "ratio: the count's time over GMP's conversion (goal: below 1 over 2 letters, "
      "below 2 over 4)\n");
  return all_ok ? 0 : 1;
}
