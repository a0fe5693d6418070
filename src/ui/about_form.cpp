#include "ui/about_form.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "platform/memory_manager.h"
#include "platform/runtime.h"
#include "sysinfo/system_info.h"

namespace morvane {

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutForm");
  setWindowTitle("About");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(227, 213);
  setModal(true);

  auto* panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setGeometry(8, 8, 209, 161);
  // Outer bevel lowered, inner bevel raised.
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* inner = new QFrame(panel);
  inner->setGeometry(1, 1, 207, 159);
  inner->setFrameStyle(QFrame::Panel | QFrame::Raised);

  auto* picture = new QLabel(panel);
  picture->setObjectName("ProgramIcon");
  picture->setGeometry(8, 8, 65, 57);
  picture->setScaledContents(true);
  picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));

  auto add_label = [panel](const char* name, const QString& text, int top, int width, int height) {
    auto* label = new QLabel(text, panel);
    label->setObjectName(name);
    label->setGeometry(8, top, width, height);
    label->setWordWrap(true);
  };
  add_label("ProductName", "Product Name: Morvane Benchmark and Validation Tool", 80, 164, 26);
  add_label("Version", "Version: " + QString::fromStdString(ToStdString(GetFormattedVersion())), 112, 193, 16);
  add_label("MemoryManager", "Memory manager: " + QString::fromStdString(MemoryManagerName()), 136, 193, 16);

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OKButton");
  ok->setGeometry(71, 180, 75, 25);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

}  // namespace morvane
