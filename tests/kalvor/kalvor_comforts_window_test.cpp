// What a desktop user expects of the counter window besides its commands: its own icon,
// a word file dropped onto the word's field, and copying from the lists' context menu.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <string>

#include "kalvor/kalvor_u.h"
#include "tests/gui_test_support.h"
#include "tests/temp_folder.h"

namespace {

class KalvorComforts : public temp_folder::TempFolderTest {
 protected:
  void SetUp() override {
    temp_folder::TempFolderTest::SetUp();
    form_ = std::make_unique<TForm1>();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }
  TForm1& form() { return *form_; }

  /// Drags `mime` onto `target` and drops it there, as the window system delivers it.
  static bool Drop(QWidget* target, QMimeData* mime) {
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
  }

 private:
  std::unique_ptr<TForm1> form_;
};

// The icon is built in, so it shows where no icon theme has it: each size is the
// picture in data/icons.
TEST_F(KalvorComforts, TheWindowHasTheProgramsOwnIcon) {
  gui_test::ExpectProgramIcon(form().windowIcon(), "org.kalvor.kalvor");
}

// A file dropped onto Edit1 names it there and nothing else happens; "countvl file" then
// counts it.
TEST_F(KalvorComforts, AFileDroppedOntoTheWordsFieldPutsItsPathThere) {
  const std::string path = Write("word file.txt", "ABAB");
  auto* mime = new QMimeData();
  mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  std::unique_ptr<QMimeData> owned(mime);
  ASSERT_TRUE(Drop(form().Edit1, mime));
  EXPECT_EQ(form().Edit1->text().toStdString(), path);
  EXPECT_EQ(form().label3->Text(), "label3");
  EXPECT_EQ(form().Label2->Caption(), "Label2");
  EXPECT_EQ(form().Memo1->Count(), 1u);
  EXPECT_EQ(form().StringGrid1->Cell(0, 1), "");

  QTest::mouseClick(form().Button5, Qt::LeftButton);
  EXPECT_EQ(form().label3->Text(), "12");

  // Text that is not a file is dropped as into any field; other fields take no paths.
  QMimeData text;
  text.setText(QStringLiteral("xy"));
  form().Edit1->setText(QStringLiteral("ab"));
  form().Edit1->setCursorPosition(2);
  Drop(form().Edit1, &text);
  EXPECT_NE(form().Edit1->text().toStdString(), path);
  EXPECT_FALSE(Drop(form().Edit2, mime));
  EXPECT_EQ(form().Edit2->Text(), "Edit2");
}

// Both lists offer Copy (the selected lines) and Select All in their context menu.
TEST_F(KalvorComforts, BothListsCopyFromTheirContextMenu) {
  form().Edit1->setText(QStringLiteral("ab"));
  QTest::mouseClick(form().Button1, Qt::LeftButton);
  for (platform::gui::TMemo* memo : {form().Memo1, form().Memo2}) {
    memo->clearSelection();
    QApplication::clipboard()->clear();
    QStringList offered;
    bool copy_enabled = true;
    const auto open_menu = [&] {
      QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                              memo->viewport()->mapToGlobal(QPoint(5, 5)));
      QApplication::sendEvent(memo->viewport(), &event);
    };
    // The menu runs its own loop; the timer picks an entry in it.
    const auto pick = [&](const QString& entry) {
      QTimer::singleShot(50, [&, entry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        offered.clear();
        for (QAction* action : menu->actions()) {
          offered << action->text();
          if (action->text() == QStringLiteral("Copy")) copy_enabled = action->isEnabled();
        }
        for (QAction* action : menu->actions()) {
          if (action->text() == entry) action->trigger();
        }
        menu->close();
      });
      open_menu();
    };
    pick(QStringLiteral("Select All"));
    EXPECT_EQ(offered, (QStringList{"Copy", "Select All"})) << memo->objectName().toStdString();
    EXPECT_FALSE(copy_enabled);  // nothing was selected yet
    pick(QStringLiteral("Copy"));
    EXPECT_TRUE(copy_enabled);
    QString expected;
    for (std::size_t i = 0; i < memo->Count(); ++i) {
      if (i > 0) expected += QLatin1Char('\n');
      expected +=
          QString::fromLatin1(memo->Line(i).data(), static_cast<qsizetype>(memo->Line(i).size()));
    }
    EXPECT_EQ(QApplication::clipboard()->text(), expected.isEmpty() ? QString() : expected);
  }
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QString::fromUtf8("L\xC3\xA4nge 0:")));
}

}  // namespace
