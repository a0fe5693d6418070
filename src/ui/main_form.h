// The main window: a Qt view of the workbench. It shows the workbench's state,
// forwards every click to the handler of the same name and holds no run logic
// of its own.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness/workbench.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QPushButton;

namespace morvane {
class TAboutForm;

class TMainForm : public QWidget, public IWorkbenchView {
 public:
  // Creates the window and runs the workbench's creation with the program's
  // parameters; a failure there goes to the default error display.
  // prepare runs on the new workbench before the controls are made (loaded
  // contestants join the registry there).
  explicit TMainForm(const std::vector<std::string>& parameters,
                     const std::function<void(Workbench&)>& prepare = nullptr, QWidget* parent = nullptr);
  ~TMainForm() override;

  Workbench& Model() noexcept { return *workbench_; }
  // The About box, created hidden after the window.
  void SetAboutForm(TAboutForm* about) noexcept { about_ = about; }

  // IWorkbenchView
  void Repaint() override;
  void ShowMessageBox(const std::string& heading, const std::string& text) override;
  void ProcessMessages() override;
  void PostToSelf(std::function<void()> call) override;
  void Show() override;
  void SetEnabled(bool enabled) override;
  void EndProcess(int exit_code) override;
  void ShowError(const std::string& message) override;
  void Notice(const std::string& message) override;
  void Beep() override;

  // The window's own handlers.
  void AboutSpeedButtonClick();
  void SaveReportSpeedButtonClick();
  void PrintReportSpeedButtonClick();
  void MaxSpreadBenchPercentageEditClick();
  // Prints the report pane's text as one job titled "Morvane Report".
  void PrintReport(QPrinter& printer);
  int BeepCount() const noexcept { return beeps_; }

 private:
  void CreateControls();
  // Runs a handler; an exception that escapes it goes to the default error display.
  void Invoke(const std::function<void()>& handler);
  void SyncFromModel();

  std::unique_ptr<Workbench> workbench_;
  TAboutForm* about_ = nullptr;
  int beeps_ = 0;

  QPlainTextEdit* report_ = nullptr;
  QButtonGroup* functions_ = nullptr;
  QCheckBox* error_trap_ = nullptr;
  QPushButton* validate_ = nullptr;
  QPushButton* benchmark_ = nullptr;
  QPushButton* validate_all_ = nullptr;
  QPushButton* benchmark_all_ = nullptr;
  QPushButton* bench_test_ = nullptr;
  struct EditBinding {
    QLineEdit* control;
    TEdit* state;
  };
  std::vector<EditBinding> edits_;
};

// Program entry with a screen: the window, the hidden About box, the event loop.
int RunMainForm(int argc, char** argv, const std::vector<std::string>& parameters,
                const std::function<void(Workbench&)>& prepare = nullptr);

// Text of the active code page for display.
QString AnsiText(const std::string& text);

}  // namespace morvane
