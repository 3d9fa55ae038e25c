// The exact count side by side: ours on one and two cores, the plain loop that copies R
// and runs BigSub and BigAdd over all limbs every step, and a straightforward GMP count.
// Every run happens in a child process, so that its peak memory is its own; the decimal
// texts of all runs of a word must agree.
//
// Usage: bench_count_big [--quick]   (--quick: 10^5 letters only)

#include <gmp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kalvor/big_number.h"
#include "kalvor/count_subsequences_big.h"

namespace {

std::string RandomWord(std::size_t n, int letters, std::uint64_t seed) {
  // 30 letters are those of word files: A–Z, Ä, Ö, Ü, ß; 255 are the bytes 1–255.
  std::string alphabet;
  if (letters == 30) {
    for (char c = 'A'; c <= 'Z'; ++c) alphabet += c;
    alphabet += "\xC4\xD6\xDC\xDF";
  } else {
    for (int c = 0; c < letters; ++c)
      alphabet += static_cast<char>(letters == 255 ? c + 1 : 'A' + c);
  }
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string word(n, ' ');
  for (char& c : word) c = alphabet[pick(random)];
  return word;
}

// The loop as first described: copy R, subtract Last[c], keep the copy, add it.
std::string PlainLoopCount(const std::string& word) {
  const std::size_t m = BigCountWidth(word.size());
  BigNumber r(m), t(m);
  r[m - 1] = 1;
  std::vector<BigNumber> last(256);
  for (char ch : word) {
    const auto c = static_cast<unsigned char>(ch);
    t = r;
    if (!last[c].empty()) {
      BigSub(r, last[c]);
    } else {
      last[c].assign(m, 0);
    }
    last[c] = t;
    BigAdd(r, t);
  }
  return BigToStr(r);
}

std::string GmpCount(const std::string& word) {
  mpz_t r, next;
  std::array<mpz_t, 256> last;
  mpz_init_set_ui(r, 1);
  mpz_init(next);
  for (auto& l : last) mpz_init(l);
  for (char ch : word) {
    const auto c = static_cast<unsigned char>(ch);
    mpz_mul_2exp(next, r, 1);
    mpz_sub(next, next, last[c]);
    mpz_swap(last[c], r);
    mpz_swap(r, next);
  }
  std::string text(mpz_sizeinbase(r, 10) + 1, '\0');
  mpz_get_str(text.data(), 10, r);
  text.resize(std::strlen(text.c_str()));
  for (auto& l : last) mpz_clear(l);
  mpz_clear(next);
  mpz_clear(r);
  return text;
}

std::string OursCount(const std::string& word, int threads) {
  return BigToStr(CountSubsequencesBig(word, {}, threads));
}

struct Run {
  double seconds = 0;
  double peak_mib = 0;
  std::uint64_t digest = 0;
  std::size_t digits = 0;
};

// Runs `count` in a child process and returns its time, peak memory and a digest of the
// decimal text.
Run InChild(const std::function<std::string()>& count) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    const auto start = std::chrono::steady_clock::now();
    const std::string text = count();
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.digest = std::hash<std::string>{}(text);
    run.digits = text.size();
    if (write(pipe_fds[1], &run, sizeof run) != sizeof run) _exit(1);
    _exit(0);
  }
  close(pipe_fds[1]);
  Run run;
  if (read(pipe_fds[0], &run, sizeof run) != sizeof run) {
    std::fprintf(stderr, "a benchmark run failed\n");
    std::exit(1);
  }
  close(pipe_fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

bool agree = true;

void Check(const char* what, const Run& ours, const Run& other) {
  if (ours.digest != other.digest || ours.digits != other.digits) {
    std::printf("  MISMATCH: %s differs from ours\n", what);
    agree = false;
  }
}

void Row(const char* name, const Run& run, double ours_seconds, bool estimated = false) {
  char peak[32] = "      —    ";
  if (!estimated) std::snprintf(peak, sizeof peak, "%7.1f MiB", run.peak_mib);
  std::printf("  %-34s %9.3f s%s  %s  ours is %6.1f× faster\n", name, run.seconds,
              estimated ? " (estimated)" : "            ", peak, run.seconds / ours_seconds);
}

// Times one word; the plain loop is measured when `plain` is set, otherwise scaled from
// `plain_measured` (at `plain_measured_n` letters) if given. Returns the plain loop's run.
Run Case(std::size_t n, int letters, bool plain, const Run* plain_measured = nullptr,
         std::size_t plain_measured_n = 0) {
  const std::string word = RandomWord(n, letters, 1234567 + n + static_cast<std::size_t>(letters));
  std::printf("\n%zu letters over %d different bytes\n", n, letters);
  const Run one = InChild([&] { return OursCount(word, 1); });
  const Run two = InChild([&] { return OursCount(word, 2); });
  const Run gmp = InChild([&] { return GmpCount(word); });
  Check("ours on 2 cores", one, two);
  Check("GMP", one, gmp);
  std::printf("  result: %zu decimal digits; working memory of ours %.1f MiB\n", one.digits,
              static_cast<double>(CountSubsequencesBigMemory(word)) / (1024.0 * 1024.0));
  std::printf("  %-34s %9.3f s              %7.1f MiB\n", "ours, 1 core", one.seconds,
              one.peak_mib);
  std::printf("  %-34s %9.3f s              %7.1f MiB  %.2f× the speed of 1 core\n",
              "ours, 2 cores", two.seconds, two.peak_mib, one.seconds / two.seconds);
  Row("GMP vs ours on 1 core", gmp, one.seconds);
  Row("GMP vs ours on 2 cores", gmp, two.seconds);
  Run loop;
  if (plain) {
    loop = InChild([&] { return PlainLoopCount(word); });
    Check("the plain loop", one, loop);
    Row("plain loop vs ours on 1 core", loop, one.seconds);
    Row("plain loop vs ours on 2 cores", loop, two.seconds);
  } else if (plain_measured != nullptr) {
    // The plain loop is n² work: scaled from the largest size it was measured at.
    loop = *plain_measured;
    const double scale = static_cast<double>(n) / static_cast<double>(plain_measured_n);
    loop.seconds *= scale * scale;
    std::printf("  (plain loop scaled by (n / %zu)² from its measured time)\n", plain_measured_n);
    Row("plain loop vs ours on 1 core", loop, one.seconds, true);
    Row("plain loop vs ours on 2 cores", loop, two.seconds, true);
  }
  return loop;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  std::printf("Exact count: ours against the plain BigAdd/BigSub loop and GMP %s\n", gmp_version);
  std::printf("Each run in its own process; peak = maximum resident set of that process.\n");
  Case(100000, 30, true);
  if (!quick) {
    // The plain loop would take minutes at 10^6; it is scaled from its time at 3·10^5.
    const Run plain = Case(300000, 30, true);
    Case(1000000, 30, false, &plain, 300000);
    Case(1000000, 2, false);
    Case(1000000, 255, false);
  }
  std::printf("\n%s\n", agree ? "All results agree." : "RESULTS DISAGREE.");
  return agree ? 0 : 1;
}
