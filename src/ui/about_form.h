// The About box: product name, version and the memory manager of this deliverable.
#pragma once

#include <QDialog>

namespace morvane {

class TAboutForm : public QDialog {
 public:
  explicit TAboutForm(QWidget* parent = nullptr);
};

}  // namespace morvane
