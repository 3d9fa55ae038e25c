// "count VL" and "countvl file" in the real window: results in label3, the progress bar,
// the refusal dialog and the top-level box for files that cannot be read.

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif
#include <sys/stat.h>

#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kalvor/exact_count/big_number.h"
#include "kalvor/exact_count/count_subsequences_big.h"
#include "kalvor/kalvor_u.h"
#include "platform/gui/application.h"
#include "tests/gui_test_support.h"

namespace {

// Every test gets a fresh fixture, so it has its own window and its own temporary folder; the
// folder and the word files in it go when the fixture is destroyed.
class ExactCountWindow : public gui_test::WindowTest<TForm1> {
 protected:
  // A failed assertion here makes GoogleTest skip the test body, so no test runs without a folder
  // to write to.
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    gui_test::WindowTest<TForm1>::SetUp();
  }
  void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // Writes a word file and puts its name into Edit1.
  void UseFile(const QString& name, const std::string& content) {
    // Each call with the same name replaces the file's content, because WriteOnly truncates; loops
    // can reuse one name. Without the Text flag the bytes reach the disk unchanged, which the line
    // feed and CR cases depend on. A failed open leaves only this helper, and Edit1 then keeps its
    // former text.
    const QString path = folder_.filePath(name);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content.data(), static_cast<qint64>(content.size()));
    // Closing flushes the buffered bytes; the window opens the file by its name on a later click
    // and must find it complete.
    file.close();
    form().Edit1->setText(path);
  }
  QString PathOf(const QString& name) const { return folder_.filePath(name); }

 private:
  QTemporaryDir folder_;
};

TEST_F(ExactCountWindow, CountVLShowsTheExactCountOfEdit1) {
  // 94 characters from 0x21 to 0x7E and 6 from 0xA0 to 0xA5 make 100 different ones, so the count
  // is 2^100, far beyond 64 bits.
  QString distinct100;
  for (char16_t c = 0x21; c <= 0x7E; ++c) distinct100 += QChar(c);
  for (char16_t c = 0xA0; c <= 0xA5; ++c) distinct100 += QChar(c);
  struct Case {
    QString word;
    std::string count;
  };
  // The empty subsequence counts too, hence 1 for the empty word. A letter doubles the count, less
  // the count before its previous occurrence: "abab" goes 1, 2, 4, 2*4-1=7, 2*7-2=12.
  const Case cases[] = {{"abcd", "16"},
                        {"abab", "12"},
                        {"aab", "6"},
                        {"", "1"},
                        {distinct100, "1267650600228229401496703205376"}};
  for (const Case& c : cases) {
    form().Edit1->setText(c.word);
    Click(form().Button4);
    EXPECT_EQ(form().label3->Text(), c.count) << c.word.toStdString();
  }
}

TEST_F(ExactCountWindow, TheProgressBarMovesOnlyAbove1000LettersAndKeepsItsState) {
  QProgressBar* bar = form().ProgressBar1;
  const int start_max = bar->maximum();
  const int start_value = bar->value();
  // A word of n equal letters has n+1 distinct subsequences, one for each length from 0 to n, so
  // the expected count is easy to state at any length.
  form().Edit1->setText(QString(1000, 'a'));
  Click(form().Button4);
  EXPECT_EQ(form().label3->Text(), "1001");
  EXPECT_EQ(bar->maximum(), start_max);
  EXPECT_EQ(bar->value(), start_value);

  // One letter more crosses the threshold: the bar now takes the word's length as its maximum and
  // ends full.
  form().Edit1->setText(QString(1001, 'a'));
  Click(form().Button4);
  EXPECT_EQ(form().label3->Text(), "1002");
  EXPECT_EQ(bar->maximum(), 1001);
  EXPECT_EQ(bar->value(), 1001);

  // A short word after a long one leaves the bar as the long one left it.
  form().Edit1->setText("ab");
  Click(form().Button4);
  EXPECT_EQ(form().label3->Text(), "4");
  EXPECT_EQ(bar->maximum(), 1001);
  EXPECT_EQ(bar->value(), 1001);
}

TEST_F(ExactCountWindow, TheProgressBarFollowsALongCountWhileItRuns) {
  struct Seen {
    int value, maximum;
  };
  std::vector<Seen> seen;
  QProgressBar* bar = form().ProgressBar1;
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
    // The maximum is recorded together with each value, so a range set only after the first step
    // would show up as a wrong maximum.
    seen.push_back({value, bar->maximum()});
  });
  form().Edit1->setText(QString(30000, 'x'));
  Click(form().Button4);
  EXPECT_EQ(form().label3->Text(), "30001");
  // Several steps have to arrive, not just a final jump to the end; the loop then demands one
  // unchanged maximum and strictly rising values.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_GT(seen.front().value, 1000);
  for (std::size_t k = 0; k < seen.size(); ++k) {
    EXPECT_EQ(seen[k].maximum, 30000);
    if (k > 0) {
      EXPECT_LT(seen[k - 1].value, seen[k].value);
    }
  }
  EXPECT_EQ(seen.back().value, 30000);
}

TEST_F(ExactCountWindow, CountvlFileCountsTheLettersWithoutLineFeeds) {
  struct Case {
    const char* name;
    std::string content;
    std::string count;
  };
  // The content is raw Windows-1252 bytes, one for each letter. "AB\nAB\n" counts as "ABAB", which
  // gives 12; the four different letters of the umlaut case give 2^4 = 16 despite the line feed
  // between them.
  const Case cases[] = {
      {"ABCD and a line feed", "ABCD\n", "16"},
      {"lines are joined", "AB\nAB\n", "12"},
      {"umlauts and sharp s", "\xC4\xD6\n\xDC\xDF", "16"},
      {"empty file", "", "1"},
  };
  for (const Case& c : cases) {
    UseFile("word.txt", c.content);
    Click(form().Button5);
    EXPECT_EQ(form().label3->Text(), c.count) << c.name;
  }
}

TEST_F(ExactCountWindow, TheFileNameIsOpenedAsTypedEvenBeyondWindows1252) {
  // The name holds letters that Windows-1252 lacks, so a detour through that code page would lose
  // them. The literal is split before "d" because d is a hex digit and would otherwise extend the
  // \xB3 escape.
  UseFile(QString::fromUtf8("W\xC3\xB6rter-\xC5\x81\xC3\xB3"
                            "d\xC5\xBA.txt"),
          "AAB\n");
  Click(form().Button5);
  EXPECT_EQ(form().label3->Text(), "6");
}

TEST_F(ExactCountWindow, ALongFileMovesTheProgressBarToItsLetterCount) {
  // The file has 3000 bytes but only 1500 letters; the bar's maximum must be the letters, not the
  // file size.
  std::string content;
  for (int line = 0; line < 1500; ++line) content += "A\n";
  UseFile("long.txt", content);
  Click(form().Button5);
  EXPECT_EQ(form().label3->Text(), "1501");
  EXPECT_EQ(form().ProgressBar1->maximum(), 1500);
  EXPECT_EQ(form().ProgressBar1->value(), 1500);
}

TEST_F(ExactCountWindow, ARefusedByteIsShownInTheMessageDialogAndLabel3Stays) {
  struct Case {
    const char* name;
    std::string content;
    QString message;
  };
  // The message gives the 1-based position, then the refused character between its neighbours. At
  // either end of the file one neighbour is absent, and a line feed is passed over: in "AB\r\nCD"
  // the \r at 3 is shown between B and C. The NUL case passes its length, as the string would
  // otherwise end at the NUL.
  const Case cases[] = {
      {"CRLF file", "AB\r\nCD", "error: 3: B\rC"},
      {"first byte", "aBC", "error: 1: aB"},
      {"last byte", "ABc", "error: 3: Bc"},
      {"NUL byte", std::string("AB\0CD", 5), QString("error: 3: B") + QChar(0) + "C"},
      {"as Windows-1252 characters", "\xC4\xE4\n\xDF",
       QString::fromUtf8("error: 2: \xC3\x84\xC3\xA4\xC3\x9F")},
  };
  // A known result of 16 is put into label3 first, so that a refusal that cleared or replaced it
  // would be noticed.
  form().Edit1->setText("abcd");
  Click(form().Button4);
  for (const Case& c : cases) {
    UseFile("refused.txt", c.content);
    const gui_test::ModalBox box = gui_test::RunExpectingModal([&] { Click(form().Button5); });
    EXPECT_EQ(box.text, c.message) << c.name;
    EXPECT_EQ(box.title, platform::gui::ApplicationTitle()) << c.name;
    EXPECT_EQ(box.icon, QMessageBox::NoIcon) << c.name;
    EXPECT_EQ(box.buttons, 1) << c.name;
    EXPECT_EQ(box.font.families(), form().font().families()) << c.name;
    EXPECT_EQ(form().label3->Text(), "16") << c.name;
  }

#if !defined(_WIN32)
  // A file that reports the size 0 is read whole, so its bytes are checked too.
  form().Edit1->setText("/proc/self/status");
  // Taking the reported size at its word would mean an empty word and a count of 1 with no dialog;
  // the lower-case letters in this file must be refused instead.
  const gui_test::ModalBox box = gui_test::RunExpectingModal([&] { Click(form().Button5); });
  EXPECT_TRUE(box.text.startsWith("error: ")) << box.text.toStdString();
  EXPECT_EQ(form().label3->Text(), "16");
#endif
}

TEST_F(ExactCountWindow, FilesThatCannotBeReadEndInTheTopLevelBox) {
  form().Edit1->setText("abcd");
  Click(form().Button4);
  struct Case {
    const char* name;
    QString path;
    QString text;
  };
  // An empty name makes PathOf return the temporary folder itself, which serves as the directory
  // case.
  const Case cases[] = {
    {"missing file", PathOf("missing.txt"), "Datei nicht gefunden."},
    {"directory", PathOf(""), "Dateizugriff verweigert."},
#if !defined(_WIN32)  // Windows has no FIFOs
    {"FIFO without writer", PathOf("fifo"), "E/A-Fehler 21."},
#endif
  };
#if !defined(_WIN32)
  // Nobody writes to it: the window waits a moment for a writer, not for ever.
  ASSERT_EQ(mkfifo(QFile::encodeName(PathOf("fifo")).constData(), 0600), 0);
#endif
  for (const Case& c : cases) {
    form().Edit1->setText(c.path);
    const gui_test::ModalBox box = gui_test::RunExpectingModal([&] { Click(form().Button5); });
    EXPECT_EQ(box.text, c.text) << c.name;
    EXPECT_EQ(box.icon, QMessageBox::Critical) << c.name;
    EXPECT_EQ(box.title, platform::gui::ApplicationTitle()) << c.name;
    EXPECT_EQ(form().label3->Text(), "16") << c.name;
  }
}

TEST_F(ExactCountWindow, TheBarShowsTheFileBeingReadBeforeItsCount) {
  // Three blocks of reading, in thousandths of the file, then the count's letters.
  const std::size_t letters = std::size_t{20} << 20;
  // The file has 20 * 2^20 = 20971520 letters. Reading steps of 400, 800 and 1000 thousandths
  // correspond to 8, 16 and 20 MiB read, so the last block is a short one.
  UseFile("blocks.txt", std::string(letters, 'A'));
  std::vector<std::pair<int, int>> seen;  // value, maximum
  QProgressBar* bar = form().ProgressBar1;
  QObject::connect(bar, &QProgressBar::valueChanged,
                   [&](int value) { seen.emplace_back(value, bar->maximum()); });
  Click(form().Button5);
  EXPECT_EQ(form().label3->Text(), std::to_string(letters + 1));
  std::vector<int> reading;
  std::size_t k = 0;
  // The maximum tells the phases apart: it is 1000 while the file is read and the number of
  // letters during the count. The first entry with another maximum ends the reading part.
  for (; k < seen.size() && seen[k].second == 1000; ++k) reading.push_back(seen[k].first);
  EXPECT_EQ(reading, (std::vector<int>{400, 800, 1000}));
  ASSERT_LT(k, seen.size()) << "the count's progress follows";
  EXPECT_EQ(seen.back(), std::make_pair(static_cast<int>(letters), static_cast<int>(letters)));
}

TEST(CountForLabel3, ShowsTheWholeCountOrTheLeadingDigitsThatFitWithAMessage) {
  constexpr std::size_t kMargin = std::size_t{1} << 20;  // kept free beside the digits
  // The parts are groups of nine decimal digits, highest first: 12 * 10^9 + 345678901 =
  // 12345678901. The leading zero part must add no digit.
  const BigNumber count = {0, 12, 345678901};            // 11 digits
  struct Case {
    const char* name;
    std::size_t available;
    std::string shown;
  };
  // Each digit needs three bytes beyond the margin: 3*5+2 = 17 bytes still hold only five digits.
  // With 1000 bytes, less than the margin itself, the result must be zero digits and not a
  // wrapped-around difference. \x85 is the ellipsis in Windows-1252.
  const Case cases[] = {
      {"room for all", kMargin + 3 * 11, "12345678901"},
      {"room for five digits", kMargin + 3 * 5 + 2,
       "12345\x85 (the first 5 of 11 digits: too little memory to show them all; kalvor-cli "
       "count-file writes all)"},
      {"room for none", 1000,
       "\x85 (the first 0 of 11 digits: too little memory to show them all; kalvor-cli "
       "count-file writes all)"},
  };
  for (const Case& c : cases) EXPECT_EQ(CountForLabel3(count, c.available), c.shown) << c.name;
}

#if !defined(_WIN32)  // limits as Linux sets them
// Under a data limit "countvl file" of a long word either shows its count or the
// out-of-memory box, and the window goes on: GMP's allocations never end the process.
// The soft limit is set in this process and put back after each click.
TEST_F(ExactCountWindow, UnderADataLimitALongFileIsCountedOrRefusedAndTheWindowStays) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer maps memory of its own";
#endif
  // The fixed seed gives the same word, and so the same memory need, on every run.
  std::mt19937_64 random(20);
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ\xC4\xD6\xDC\xDF";
  std::string word(1000000, 'A');
  for (char& c : word) c = letters[random() % letters.size()];
  UseFile("long.txt", word);
  // The expected count and the need are worked out before any limit is set, so the comparison
  // itself cannot run short.
  const std::string count = BigToStr(CountSubsequencesBig(word));
  const std::size_t need = CountSubsequencesBigMemory(word);
  const auto data_now = [] {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      // The figure follows the seven characters of "VmData:" and is in kB, hence the factor 1024.
      if (line.rfind("VmData:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0ULL;
  };
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_DATA, &saved), 0);
  const auto click_under = [&](std::size_t room) {
    rlimit tight = saved;
    // The limit covers data the process already holds, so the room is added to the present usage.
    // Only the soft limit is lowered, since an unprivileged process may raise that again up to the
    // hard one.
    tight.rlim_cur = data_now() + room;
    ASSERT_EQ(setrlimit(RLIMIT_DATA, &tight), 0);
    Click(form().Button5);
    ASSERT_EQ(setrlimit(RLIMIT_DATA, &saved), 0);
  };
  form().label3->SetText("before");
  // Half the need must be refused with label3 untouched; the need plus an eighth must then suffice
  // in the same window, which also shows that the failed attempt left it usable.
  const gui_test::ModalBox box = gui_test::RunExpectingModal([&] { click_under(need / 2); });
  EXPECT_EQ(box.text, "Zu wenig Arbeitsspeicher.");
  EXPECT_EQ(form().label3->Text(), "before");
  click_under(need + need / 8);
  EXPECT_EQ(form().label3->Text(), count);
}
#endif

}  // namespace
