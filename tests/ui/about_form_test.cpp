/*
 * Checks the about box by its geometry. Each test builds a TAboutForm, shows it and compares sizes
 * with the designed ones; a shared helper then measures the labels' texts with font metrics and
 * checks that they fit their room. The second test changes the font both before and after showing,
 * so the box has to lay itself out again on each change.
 */
#include "ui/about_form.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <algorithm>

using namespace morvane;

namespace {

// Widest line of the label's text as the label breaks it, by the widths of
// the characters of each line.
int WidestLine(const QLabel& label) {
  const QFontMetrics metrics(label.font());
  if (!label.wordWrap()) return metrics.horizontalAdvance(label.text());
  QTextLayout layout(label.text(), label.font());
  QTextOption option;
  // Breaks only between words, so a single word wider than the label yields a line over the width,
  // which the caller's comparison catches.
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  int widest = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width decides how much text the line takes, so it must be set before textStart and
    // textLength are read.
    line.setLineWidth(label.contentsRect().width());
    // A broken line keeps the space it was broken at; trimming leaves only what is seen.
    widest = std::max(widest, metrics.horizontalAdvance(label.text().mid(line.textStart(), line.textLength()).trimmed()));
  }
  layout.endLayout();
  return widest;
}

// Every label shows its whole text inside the box without covering another
// one, and the OK button sits below the panel inside the box.
void ExpectEveryLineShowsInFull(const TAboutForm& about) {
  QList<QLabel*> labels = about.findChildren<QLabel*>();
  labels.removeIf([](const QLabel* label) { return label->text().isEmpty(); });  // the icon
  // A failed ASSERT leaves only this helper, not the calling test.
  ASSERT_EQ(labels.size(), 3);
  for (const QLabel* label : labels) {
    for (const QLabel* other : labels)
      EXPECT_TRUE(label == other || !label->geometry().intersects(other->geometry()))
          << label->objectName().toStdString() << " covers " << other->objectName().toStdString();
    const QRect room = label->contentsRect();
    const std::string name = label->objectName().toStdString();
    EXPECT_LE(WidestLine(*label), room.width()) << name << ": " << label->text().toStdString();
    const int flags = label->wordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine;
    EXPECT_LE(label->fontMetrics().boundingRect(room, flags, label->text()).height(), room.height()) << name;
    // geometry() is relative to the parent, so the label's corner is mapped into the box before
    // comparing with the box's own rectangle.
    const QRect in_box(label->mapTo(&about, QPoint(0, 0)), label->size());
    EXPECT_TRUE(about.rect().contains(in_box)) << name;
    EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry())) << name;
  }
  const auto* panel = about.findChild<QFrame*>("Panel1");
  const auto* ok = about.findChild<QPushButton*>("OKButton");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(about.rect().contains(panel->geometry()));
  EXPECT_TRUE(about.rect().contains(ok->geometry()));
  EXPECT_GT(ok->geometry().top(), panel->geometry().bottom());
}

TEST(AboutForm, EveryLineShowsInFullAtTheDesignedSize) {
  TAboutForm about;
  about.show();
  EXPECT_EQ(about.size(), QSize(227, 213));
  EXPECT_EQ(about.findChild<QLabel*>("ProductName")->geometry(), QRect(8, 80, 164, 26));
  EXPECT_EQ(about.findChild<QPushButton*>("OKButton")->geometry(), QRect(71, 180, 75, 25));
  ExpectEveryLineShowsInFull(about);
}

TEST(AboutForm, ALargerFontGrowsTheBoxAndTheDesignedFontShrinksItBack) {
  TAboutForm about;
  const QFont designed = about.font();
  QFont large = designed;
  large.setPixelSize(20);
  about.setFont(large);
  about.show();
  EXPECT_GT(about.width(), 227);
  EXPECT_GT(about.height(), 213);
  ExpectEveryLineShowsInFull(about);

  about.setFont(designed);
  EXPECT_EQ(about.size(), QSize(227, 213));
  EXPECT_EQ(about.findChild<QPushButton*>("OKButton")->geometry(), QRect(71, 180, 75, 25));
}

}  // namespace
