// The About box: product name, version and the memory manager of this deliverable.
#pragma once

#include <QDialog>
#include <QRect>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;

namespace morvane {

class TAboutForm : public QDialog {
 public:
  explicit TAboutForm(QWidget* parent = nullptr);

 protected:
  // A new font lays the box out anew.
  void changeEvent(QEvent* event) override;

 private:
  struct TextRow {
    QLabel* label;
    QRect design;
  };
  // Places every control at its designed place, then grows the labels that
  // their text does not fit, and the panel and the box with them.
  void FitToFont();

  QFrame* panel_ = nullptr;
  QFrame* inner_bevel_ = nullptr;
  QPushButton* ok_ = nullptr;
  std::vector<TextRow> rows_;
};

}  // namespace morvane
