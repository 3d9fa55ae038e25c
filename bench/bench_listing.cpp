// "create" side by side: ours (the string list with its sort-key sort, shown in the
// list-view memo) against the straightforward way (a vector of strings, std::sort with
// the collator's comparison, shown in a plain text editor widget), for words of 16, 20
// and 22 letters, distinct and with many repeats.
//
// Every run happens in a child process, so that its memory is its own. Each phase
// (enumeration, sort with the distinct count, display) reports its time and its peak
// memory above what the process held before the command; display means filling the
// control offscreen, showing it and painting it once. "whole" is the command as the
// window runs it: Button1Click of a real TForm1, then showing the window. The totals and
// a hash of the sorted list of both ways must agree.
//
// Usage: bench_listing [--quick] [--samples N]   (--quick: 16 and 20 letters only; N runs
// of each way, 3 unless given)

#include <unicode/ucol.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "kalvor/kalvor_u.h"
#include "kalvor/subsequence_listing.h"
#include "perm/perm.h"
#include "platform/code_page.h"
#include "platform/gui/memo.h"
#include "platform/gui/qt_text.h"
#include "platform/string_list.h"

namespace {

constexpr const char* kLocale = "root";

enum Phase { kEnumerate, kSort, kDisplay, kWhole, kPhases };
const char* const kPhaseNames[kPhases] = {"enumerate", "sort+count", "display", "whole"};

struct Run {
  double seconds[kPhases] = {};
  double peak_bytes[kPhases] = {};  // above the process's memory before the command
  std::int64_t total = 0;
  std::uint64_t hash = 0;
};

std::size_t ReadStatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t key_length = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, key_length, key) == 0) return std::stoul(line.substr(key_length + 1));
  }
  return 0;
}

// Resets the process's peak resident size to its current size.
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

class PhaseMeter {
 public:
  explicit PhaseMeter(Run& run) : run_(run), base_kib_(ReadStatusKiB("VmRSS:")) {}
  void Measure(Phase phase, const std::function<void()>& work) {
    ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    work();
    run_.seconds[phase] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t peak_kib = ReadStatusKiB("VmHWM:");
    run_.peak_bytes[phase] =
        peak_kib > base_kib_ ? static_cast<double>(peak_kib - base_kib_) * 1024.0 : 0.0;
  }

 private:
  Run& run_;
  std::size_t base_kib_;
};

std::uint64_t Fnv(std::uint64_t hash, std::string_view bytes) {
  for (char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  return (hash ^ 0xFF) * 1099511628211u;  // line end
}

void Paint(QWidget& widget) {
  widget.resize(129, 284);
  widget.show();
  QApplication::processEvents();
  widget.repaint();
}

Run Ours(const std::string& word) {
  Run run;
  PhaseMeter meter(run);
  platform::TStringList list;
  std::vector<std::int32_t> histogram(word.size() + 1);
  meter.Measure(kEnumerate, [&] {
    const std::size_t n = word.size();
    list.Reserve(std::size_t{1} << n, n == 0 ? 0 : n << (n - 1));
    TPermutation values(word.begin(), word.end());
    for (std::uint32_t& v : values) v &= 0xFF;
    ForEachSubsequence(AddSubsequence, values, list);
  });
  meter.Measure(kSort, [&] {
    list.Sort(kLocale);
    run.total = 1;
    for (std::size_t a = 1; a < list.Count(); ++a) {
      if (list[a] != list[a - 1]) ++run.total, ++histogram[list[a].size()];
    }
  });
  for (std::size_t i = 0; i < list.Count(); ++i) run.hash = Fnv(run.hash, list[i]);
  platform::gui::TMemo memo(nullptr, "Memo1", "Memo1");
  meter.Measure(kDisplay, [&] {
    memo.Assign(std::move(list));
    Paint(memo);
  });
  return run;
}

Run OursWhole(const std::string& word) {
  Run run;
  PhaseMeter meter(run);
  TForm1 form;
  form.Edit1->SetText(word);
  meter.Measure(kWhole, [&] {
    form.Button1Click();
    form.show();
    QApplication::processEvents();
    form.repaint();
  });
  run.total = std::stoll(form.StringGrid1->Cell(1, 1));
  return run;
}

Run Baseline(const std::string& word) {
  Run run;
  PhaseMeter meter(run);
  std::vector<std::string> list;
  const std::size_t n = word.size();
  const auto whole_start = std::chrono::steady_clock::now();
  meter.Measure(kEnumerate, [&] {
    for (std::uint32_t k = 0; k < (std::uint32_t{1} << n); ++k) {
      std::string s;
      for (std::size_t i = 0; i < n; ++i) {
        if ((k >> i) & 1u) s += word[i];
      }
      list.push_back(s);
    }
  });
  meter.Measure(kSort, [&] {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* collator = ucol_open(kLocale, &status);
    ucol_setStrength(collator, UCOL_SECONDARY);
    std::u16string ua, ub;
    std::sort(list.begin(), list.end(), [&](const std::string& a, const std::string& b) {
      ua.resize(a.size());
      ub.resize(b.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        ua[i] = static_cast<char16_t>(platform::Cp1252ToUnicode(static_cast<unsigned char>(a[i])));
      }
      for (std::size_t i = 0; i < b.size(); ++i) {
        ub[i] = static_cast<char16_t>(platform::Cp1252ToUnicode(static_cast<unsigned char>(b[i])));
      }
      const UCollationResult r = ucol_strcoll(
          collator, reinterpret_cast<const UChar*>(ua.data()), static_cast<int32_t>(ua.size()),
          reinterpret_cast<const UChar*>(ub.data()), static_cast<int32_t>(ub.size()));
      return r != UCOL_EQUAL ? r == UCOL_LESS : a < b;
    });
    ucol_close(collator);
    run.total = 1;
    std::vector<std::int32_t> histogram(n + 1);
    for (std::size_t a = 1; a < list.size(); ++a) {
      if (list[a] != list[a - 1]) ++run.total, ++histogram[list[a].size()];
    }
  });
  for (const std::string& s : list) run.hash = Fnv(run.hash, s);
  QPlainTextEdit edit;
  meter.Measure(kDisplay, [&] {
    QString text;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) text += QLatin1Char('\n');
      text += platform::gui::FromCp1252(list[i]);
    }
    edit.setPlainText(text);
    Paint(edit);
  });
  run.seconds[kWhole] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - whole_start).count();
  run.peak_bytes[kWhole] =
      std::max({run.peak_bytes[kEnumerate], run.peak_bytes[kSort], run.peak_bytes[kDisplay]});
  return run;
}

int samples = 3;

// `samples` runs of one way, each in a child process with its own application object:
// the median and spread of each phase's time, the largest of each phase's peaks.
struct Sampled {
  bench::Spread seconds[kPhases];
  double peak_bytes[kPhases] = {};
  std::int64_t total = 0;
  std::uint64_t hash = 0;
};

Sampled InChildren(Run (*body)(const std::string&), const std::string& word) {
  Sampled sampled;
  std::vector<double> seconds[kPhases];
  for (int i = 0; i < samples; ++i) {
    const bench::ChildRun<Run> child = bench::InChild([&] {
      int argc = 1;
      char name[] = "bench_listing";
      char* argv[] = {name, nullptr};
      QApplication app(argc, argv);
      return body(word);
    });
    if (!child.ok ||
        (i > 0 && (child.result.total != sampled.total || child.result.hash != sampled.hash))) {
      std::fprintf(stderr, "bench_listing: a run failed or differed from the first\n");
      std::exit(1);
    }
    sampled.total = child.result.total;
    sampled.hash = child.result.hash;
    for (int p = 0; p < kPhases; ++p) {
      seconds[p].push_back(child.result.seconds[p]);
      sampled.peak_bytes[p] = std::max(sampled.peak_bytes[p], child.result.peak_bytes[p]);
    }
  }
  for (int p = 0; p < kPhases; ++p) sampled.seconds[p] = bench::Summarize(seconds[p]);
  return sampled;
}

double Mb(double bytes) { return bytes / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const bool quick = bench::HasFlag(argc, argv, "--quick");
  samples = bench::SamplesFromArguments(argc, argv, samples);
  std::vector<std::size_t> lengths = {16, 20};
  if (!quick) lengths.push_back(22);
  const std::string distinct = "abcdefghijklmnopqrstuvwxyzABCDEF";

  bench::PrintHeader(
      "\"create\": ours (string list, sort keys, list-view memo) against a vector of strings "
      "sorted with ucol_strcoll and shown in QPlainTextEdit",
      "1 for both ways");
  std::printf(
      "Locale %s. %d runs of each way, each in its own process; times are the median ±half "
      "the range.\nMemory: the largest peak above the process before the command; per line: "
      "beyond the lines' own bytes.\n\n",
      kLocale, samples);
  std::printf("%-24s %-10s %14s %14s %7s %9s %9s\n", "word", "phase", "ours", "base", "ratio",
              "ours MB", "base MB");
  bool agree = true;
  for (std::size_t n : lengths) {
    for (int repeats = 0; repeats < 2; ++repeats) {
      std::string word;
      for (std::size_t i = 0; i < n; ++i) word += repeats ? "abc"[i % 3] : distinct[i];
      const Sampled ours = InChildren(Ours, word);
      Sampled whole = InChildren(OursWhole, word);
      const Sampled base = InChildren(Baseline, word);
      for (int p = 0; p < kWhole; ++p) {
        whole.seconds[p] = ours.seconds[p];
        whole.peak_bytes[p] = ours.peak_bytes[p];
      }
      const std::string label =
          std::to_string(n) + (repeats ? " letters, abc repeated" : " distinct letters");
      for (int p = 0; p < kPhases; ++p) {
        std::printf("%-24s %-10s %14s %14s %6.1fx %9.1f %9.1f\n", p == 0 ? label.c_str() : "",
                    kPhaseNames[p], bench::Format(whole.seconds[p]).c_str(),
                    bench::Format(base.seconds[p]).c_str(),
                    base.seconds[p].median / whole.seconds[p].median, Mb(whole.peak_bytes[p]),
                    Mb(base.peak_bytes[p]));
      }
      const double lines = static_cast<double>(std::size_t{1} << n);
      const double own = static_cast<double>(n << (n - 1));
      std::printf(
          "%-24s lines %.0f, total %lld; whole: %.1f bytes a line beyond its own "
          "(baseline %.1f); estimate %.1f MB\n\n",
          "", lines, static_cast<long long>(ours.total), (whole.peak_bytes[kWhole] - own) / lines,
          (base.peak_bytes[kWhole] - own) / lines, Mb(static_cast<double>(ListingMemory(n))));
      if (ours.total != base.total || ours.hash != base.hash || whole.total != ours.total) {
        std::printf("  MISMATCH: totals %lld / %lld / %lld, hashes %s\n",
                    static_cast<long long>(ours.total), static_cast<long long>(base.total),
                    static_cast<long long>(whole.total),
                    ours.hash == base.hash ? "equal" : "differ");
        agree = false;
      }
    }
  }
  return agree ? 0 : 1;
}
