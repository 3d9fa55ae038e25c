// Words and counts far beyond Qt's default 32,767 characters in the counter window: set,
// pasted or typed into Edit1, counted whole, shown whole in label3 and copied whole.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <random>
#include <string>

#include "kalvor/kalvor_u.h"
#include "tests/gui_test_support.h"

namespace {

// The count modulo the prime 10^18 + 9, by the same recurrence in 64-bit arithmetic, and
// a decimal text modulo the same prime: an independent check of a count of hundreds of
// thousands of digits that costs a pass over the word and one over the digits.
constexpr std::uint64_t kPrime = 1000000000000000009;

std::uint64_t CountModPrime(const std::string& word) {
  std::uint64_t r = 1;
  std::uint64_t last[256] = {};
  for (char ch : word) {
    const auto c = static_cast<unsigned char>(ch);
    const std::uint64_t next = (2 * r + kPrime - last[c]) % kPrime;
    last[c] = r;
    r = next;
  }
  return r;
}

std::uint64_t DecimalModPrime(const std::string& digits) {
  std::uint64_t r = 0;
  for (char d : digits) r = (r * 10 + static_cast<std::uint64_t>(d - '0')) % kPrime;
  return r;
}

class LongTextsWindow : public gui_test::WindowTest<TForm1> {
 protected:
  void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

  void Paste(platform::gui::TEdit* edit, const QString& text) {
    QApplication::clipboard()->setText(text);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  }

  template <class Field>
  QString Copied(Field* edit) {
    QApplication::clipboard()->clear();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    return QApplication::clipboard()->text();
  }

  // Runs "countvl file" on `word` and returns what label3 shows.
  std::string CountFile(const std::string& word) {
    QFile file(folder_.filePath("word.txt"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(word.data(), static_cast<qint64>(word.size()));
    file.close();
    form().Edit1->setText(file.fileName());
    Click(form().Button5);
    return form().label3->Text();
  }

 private:
  QTemporaryDir folder_;
};

TEST_F(LongTextsWindow, WordsSetPastedOrTypedIntoEdit1AreCountedWhole) {
  struct Case {
    const char* name;
    int letters;
    bool pasted;
  };
  const Case cases[] = {
      {"40,000 letters set", 40000, false},
      {"40,000 letters pasted", 40000, true},
      {"a million letters set", 1000000, false},
      {"a million letters pasted", 1000000, true},
  };
  for (const Case& c : cases) {
    const QString word(c.letters, QLatin1Char('a'));
    form().Edit1->setText(QStringLiteral("abcd"));
    if (c.pasted) {
      Paste(form().Edit1, word);
    } else {
      form().Edit1->SetText(word.toStdString());
    }
    ASSERT_EQ(form().Edit1->text().size(), c.letters) << c.name;
    Click(form().Button4);
    EXPECT_EQ(form().label3->Text(), std::to_string(c.letters + 1)) << c.name;
    EXPECT_EQ(form().ProgressBar1->maximum(), c.letters) << c.name;
  }

  // Typed at the end of a long word: a^40000 b has 2 × 40001 distinct subsequences.
  form().Edit1->SetText(std::string(40000, 'a'));
  form().Edit1->setFocus();
  QTest::keyClick(form().Edit1, Qt::Key_End);
  QTest::keyClick(form().Edit1, Qt::Key_B);
  Click(form().Button4);
  EXPECT_EQ(form().label3->Text(), "80002");
}

TEST_F(LongTextsWindow, CountsOfHundredsOfThousandsOfDigitsAreShownAndCopiedWhole) {
  std::string alphabet;
  for (char c = 'A'; c <= 'Z'; ++c) alphabet += c;
  std::string repeated;
  while (repeated.size() < 120000) repeated += alphabet;
  repeated.resize(120000);

  alphabet += "\xC4\xD6\xDC\xDF";  // Ä Ö Ü ß: the 30 letters of word files
  std::mt19937 random(8);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string random_word(1025000, ' ');  // a little over 300,000 digits
  for (char& c : random_word) c = alphabet[pick(random)];

  struct Case {
    const char* name;
    const std::string& word;
    std::size_t least_digits, most_digits;
  };
  const Case cases[] = {
      {"A to Z repeated, 120,000 letters", repeated, 36124, 36124},
      {"1,025,000 random letters out of 30", random_word, 300000, 310000},
  };
  for (const Case& c : cases) {
    // Checked, not printed: a failure would print hundreds of thousands of digits.
    const std::string shown = CountFile(c.word);
    EXPECT_GE(shown.size(), c.least_digits) << c.name;
    EXPECT_LE(shown.size(), c.most_digits) << c.name;
    EXPECT_EQ(shown.find_first_not_of("0123456789"), std::string::npos) << c.name;
    EXPECT_NE(shown.front(), '0') << c.name;
    EXPECT_EQ(DecimalModPrime(shown), CountModPrime(c.word)) << c.name;
    const std::string copied = Copied(form().label3).toStdString();
    EXPECT_TRUE(copied == shown) << c.name << ": " << copied.size() << " of " << shown.size()
                                 << " digits copied";
  }
}

}  // namespace
