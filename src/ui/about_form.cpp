/*
 * Builds the About box from fixed design rectangles and enlarges it when the font needs more room.
 * The constructor creates the controls, collects the text labels with their design rectangles in
 * rows_, sets the font and calls FitToFont; a later font change comes back to FitToFont through
 * changeEvent. Each pass starts from the design rectangles and not from the present geometry, so
 * repeated changes do not add up and a smaller font shrinks the box again. Qt's parent links own
 * the controls.
 */
#include "ui/about_form.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>

#include "platform/memory_manager.h"
#include "platform/runtime.h"
#include "sysinfo/system_info.h"
#include "ui/window_font.h"

namespace morvane {

namespace {

constexpr QSize kDesignClientSize(227, 213);
constexpr QRect kDesignPanel(8, 8, 209, 161);
constexpr QRect kDesignOkButton(71, 180, 75, 25);
// Room kept between the labels and the panel's right edge.
constexpr int kPanelRightMargin = kDesignPanel.width() - (8 + 193);

// The room a label needs for its whole text as it paints it: wrapped labels
// at their width, the others on one line.
QSize NeededSize(const QLabel& label, int width) {
  // The height of 1 << 20 leaves the text room to grow downwards, so only the width limits a
  // wrapped label.
  const int flags = label.wordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine;
  return QFontMetrics(label.font()).boundingRect(QRect(0, 0, width, 1 << 20), flags, label.text()).size();
}

}  // namespace

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutForm");
  setWindowTitle("About");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(true);

  panel_ = new QFrame(this);
  panel_->setObjectName("Panel1");
  // Outer bevel lowered, inner bevel raised.
  panel_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // Created before the labels, so that it lies beneath them.
  inner_bevel_ = new QFrame(panel_);
  inner_bevel_->setFrameStyle(QFrame::Panel | QFrame::Raised);

  auto* picture = new QLabel(panel_);
  picture->setObjectName("ProgramIcon");
  picture->setGeometry(8, 8, 65, 57);
  picture->setScaledContents(true);
  picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));

  auto add_row = [this](const char* name, const QString& text, QRect design, bool word_wrap) {
    auto* label = new QLabel(text, panel_);
    label->setObjectName(name);
    label->setWordWrap(word_wrap);
    rows_.push_back({label, design});
  };
  add_row("ProductName", "Product Name: Morvane Benchmark and Validation Tool", {8, 80, 164, 26}, true);
  add_row("Version", "Version: " + QString::fromStdString(ToStdString(GetFormattedVersion())), {8, 112, 193, 16}, false);
  add_row("MemoryManager", "Memory manager: " + QString::fromStdString(MemoryManagerName()), {8, 136, 193, 16}, false);

  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("OKButton");
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

  setFont(WindowFont());
  // Called directly as well, since setFont sends no FontChange when the font stays the same.
  FitToFont();
}

void TAboutForm::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Not before the controls exist; the labels have their new font by now,
  // as Qt updates children first.
  if (event->type() == QEvent::FontChange && ok_) FitToFont();
}

void TAboutForm::FitToFont() {
  int pushed_down = 0;  // how much taller the labels above have grown
  int panel_width = kDesignPanel.width();
  for (const TextRow& row : rows_) {
    const QSize needed = NeededSize(*row.label, row.design.width());
    const QRect place(row.design.left(), row.design.top() + pushed_down, std::max(row.design.width(), needed.width()),
                      std::max(row.design.height(), needed.height()));
    row.label->setGeometry(place);
    // Carries this row's growth to the rows below, so rows_ must run from top to bottom. If the
    // product name needs 39 pixels instead of 26, the version moves from 112 to 125.
    pushed_down += place.height() - row.design.height();
    panel_width = std::max(panel_width, place.left() + place.width() + kPanelRightMargin);
  }
  // A label 250 wide at left 8 makes the panel 8 + 250 + 8 = 266, a growth of 57: the window
  // widens by 57 and the button moves right by 28, which keeps it near the middle.
  const QSize growth(panel_width - kDesignPanel.width(), pushed_down);
  panel_->setGeometry(QRect(kDesignPanel.topLeft(), kDesignPanel.size() + growth));
  inner_bevel_->setGeometry(panel_->rect().adjusted(1, 1, -1, -1));
  ok_->setGeometry(kDesignOkButton.translated(growth.width() / 2, growth.height()));
  setFixedSize(kDesignClientSize + growth);
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

}  // namespace morvane
