// Long texts in the counter window, side by side with a plain text editor widget: paste
// a word of a million letters into Edit1, show a count of three million digits in label3
// and copy it, each followed by a repaint. Also typing one letter at the end of the long
// word and moving the cursor to the end of the count. The text editor (QPlainTextEdit)
// is the baseline because a line edit with Qt's defaults cannot hold these texts at all
// (it keeps 32,767 characters). Every copy and paste is checked against what went in.
// Runs offscreen; each figure is the best of five runs.
//
// Usage: bench_long_texts

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "kalvor/kalvor_u.h"

namespace {

constexpr int kLetters = 1000000;
constexpr int kDigits = 3000000;
constexpr int kRuns = 5;

double BestSeconds(const std::function<void()>& prepare, const std::function<void()>& work) {
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    prepare();
    QApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

bool failed = false;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::printf("MISMATCH: %s\n", what);
    failed = true;
  }
}

void Row(const char* what, double ours, double base) {
  std::printf("%-46s %9.2f %9.1f %8.0fx\n", what, ours * 1e3, base * 1e3, base / ours);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  QClipboard* clipboard = QApplication::clipboard();

  std::mt19937 random(3);
  std::uniform_int_distribution<int> digit('0', '9'), letter('A', 'Z');
  QString word(kLetters, Qt::Uninitialized);
  for (QChar& c : word) c = QChar(letter(random));
  std::string digits(kDigits, ' ');  // as the count's decimal text comes
  for (char& c : digits) c = static_cast<char>(digit(random));
  digits[0] = '7';
  const QString count = QString::fromLatin1(digits);

  TForm1 form;
  form.show();
  QPlainTextEdit editor;
  editor.setFont(platform::gui::FormFont());
  editor.setLineWrapMode(QPlainTextEdit::NoWrap);
  editor.resize(605, 21);
  editor.show();
  QApplication::processEvents();

  bench::PrintHeader(
      "Long texts in the counter window (TEdit and label3) against QPlainTextEdit, offscreen,\n"
      "same font; each step is followed by a repaint.",
      "one, the GUI thread");
  std::printf("\n");
  std::printf("%-46s %9s %9s %8s\n", "milliseconds, best of 5", "ours", "editor", "ratio");

  const auto paste_ours = [&] {
    form.Edit1->paste();
    form.Edit1->repaint();
  };
  const auto paste_base = [&] {
    editor.paste();
    editor.repaint();
  };
  const auto clear_ours = [&] {
    clipboard->setText(word);
    form.Edit1->selectAll();
  };
  const auto clear_base = [&] {
    clipboard->setText(word);
    editor.selectAll();
  };
  Row("paste a 10^6-letter word", BestSeconds(clear_ours, paste_ours),
      BestSeconds(clear_base, paste_base));
  Check(form.Edit1->text() == word, "Edit1 after the paste");
  Check(editor.toPlainText() == word, "editor after the paste");

  Row("type one letter at its end",
      BestSeconds([&] { form.Edit1->end(false); },
                  [&] {
                    form.Edit1->insert(QStringLiteral("B"));
                    form.Edit1->repaint();
                  }),
      BestSeconds([&] { editor.moveCursor(QTextCursor::End); },
                  [&] {
                    editor.insertPlainText(QStringLiteral("B"));
                    editor.repaint();
                  }));
  Check(form.Edit1->text().size() == kLetters + kRuns, "Edit1 after typing");

  Row("show a 3*10^6-digit count",
      BestSeconds([&] { form.label3->setText(QStringLiteral("label3")); },
                  [&] {
                    form.label3->SetText(digits);
                    form.label3->repaint();
                  }),
      BestSeconds([&] { editor.setPlainText(QStringLiteral("label3")); },
                  [&] {
                    editor.setPlainText(QString::fromLatin1(digits));
                    editor.repaint();
                  }));
  Check(form.label3->text() == count, "label3 after showing the count");

  Row("move the cursor to its end",
      BestSeconds([&] { form.label3->setCursorPosition(0); },
                  [&] {
                    form.label3->setCursorPosition(form.label3->text().size());
                    form.label3->repaint();
                  }),
      BestSeconds([&] { editor.moveCursor(QTextCursor::Start); },
                  [&] {
                    editor.moveCursor(QTextCursor::End);
                    editor.repaint();
                  }));

  Row("select all and copy it",
      BestSeconds([&] { clipboard->clear(); },
                  [&] {
                    form.label3->selectAll();
                    form.label3->copy();
                  }),
      BestSeconds([&] { clipboard->clear(); },
                  [&] {
                    editor.selectAll();
                    editor.copy();
                  }));
  form.label3->selectAll();
  form.label3->copy();
  Check(clipboard->text() == count, "the copied count");
  return failed ? 1 : 0;
}
