// The main window: a Qt view of the workbench. It shows the workbench's state,
// forwards every click to the handler of the same name and holds no run logic
// of its own.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness/workbench.h"
#include "history/history_location.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QProgressBar;
class QPushButton;
class QComboBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace morvane {
class TAboutForm;
class TChartsForm;
class TStatisticsWindow;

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
  // The store the Charts window's History tab reads; off by default.
  void SetHistoryLocation(HistoryLocation location) { history_ = std::move(location); }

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
  // The progress bar and the text beside it in the status area; the other
  // controls are disabled from the first report of a run to its end, and
  // pending input (Stop, Escape, scrolling the Report) is taken here.
  void ShowProgress(const RunProgress& progress) override;

  // The window's own handlers.
  void AboutSpeedButtonClick();
  // The toolbar's Stop (and Escape): the run ends before its next contestant.
  void StopSpeedButtonClick();
  // Whether a run over several contestants goes on.
  bool Running() const noexcept { return running_; }
  // Opens the Charts window (a toolbar button beside About).
  void ChartsSpeedButtonClick();
  void SaveReportSpeedButtonClick();
  void PrintReportSpeedButtonClick();
  void MaxSpreadBenchPercentageEditClick();
  // Asks for a contestant library and appends its contestants to the
  // registry and to Function Selection; a bad library gives a message box
  // naming the file and the reason, and changes nothing.
  void LoadContestantSpeedButtonClick();
  // Asks for the shared library the toolbar's Load Contestant opens; an
  // empty name loads nothing. An open dialog unless replaced.
  using LibraryFileChooser = std::function<QString()>;
  void SetLibraryFileChooser(LibraryFileChooser chooser) { choose_library_file_ = std::move(chooser); }
  // The statistics of the last Benchmark All in a window of their own.
  void StatisticsSpeedButtonClick();
  // The processor Benchmark All pins its timing to; -1 for none.
  void SetTimingProcessor(int processor);
  // Prints the report pane's text as one job titled "Morvane Report".
  void PrintReport(QPrinter& printer);
  // Asks for the name of the PDF file that printing without a printer
  // writes; an empty name prints nothing. A save dialog unless replaced.
  using PdfFileChooser = std::function<QString()>;
  void SetPdfFileChooser(PdfFileChooser chooser) { choose_pdf_file_ = std::move(chooser); }
  int BeepCount() const noexcept { return beeps_; }

 protected:
  // Closing during a run stops it first and closes when it has ended.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void CreateStatusArea(QWidget* panel);
  // Adds a remark to the status area only (Notice also writes it to standard error).
  void Remark(const std::string& message);
  // The remarks, newest last, each once, on the lines the status area has
  // free; each is cut to fit, the tooltip holds them whole.
  void ShowRemarks();
  void BeginRun();
  void EndRun();
  // Runs a handler; an exception that escapes it goes to the default error display.
  void Invoke(const std::function<void()>& handler);
  void SyncFromModel();
  // Says that there is no printer and offers to print to a PDF file instead.
  void OfferPdfForMissingPrinter();
  void PrintReportToPdf(const QString& file_name);
  // The save dialog of the window, set up with its title, filter, proposed
  // file name and the extension added to a name typed without one.
  QString AskSaveFileName(const QString& title, const QString& filter, const QString& proposed_name,
                          const QString& default_suffix);
  void CreateMeasurementControls(QWidget* panel);
  // A Function Selection item for every contestant of the registry that has
  // none yet.
  void AddFunctionItems();

  std::unique_ptr<Workbench> workbench_;
  // Started with -B or -V: no modal box opens, what it would show goes to stderr.
  const bool batch_mode_;
  TAboutForm* about_ = nullptr;
  TChartsForm* charts_ = nullptr;
  HistoryLocation history_{"", "no store given to the window", false};
  int beeps_ = 0;
  PdfFileChooser choose_pdf_file_;
  LibraryFileChooser choose_library_file_;

  QPlainTextEdit* report_ = nullptr;
  QButtonGroup* functions_ = nullptr;
  QVBoxLayout* function_column_ = nullptr;
  QCheckBox* error_trap_ = nullptr;
  QPushButton* validate_ = nullptr;
  QPushButton* benchmark_ = nullptr;
  QPushButton* validate_all_ = nullptr;
  QPushButton* benchmark_all_ = nullptr;
  QPushButton* bench_test_ = nullptr;
  QComboBox* timing_processor_ = nullptr;
  QToolButton* stop_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* progress_text_ = nullptr;
  std::vector<QLabel*> remark_lines_;  // the status area's lines, top first
  TStatisticsWindow* statistics_ = nullptr;
  std::vector<std::string> remarks_;  // shown in the status area, oldest first, each once
  bool running_ = false;
  bool close_after_run_ = false;
  // What the run disabled, to be enabled again when it ends (if still there).
  std::vector<QPointer<QWidget>> disabled_for_run_;
  struct EditBinding {
    QLineEdit* control;
    TEdit* state;
  };
  std::vector<EditBinding> edits_;
};

// Program entry with a screen: the window, the hidden About box, the event loop.
// prepare sees the workbench right after its creation, before the window's
// controls, batch mode or any click: loaded contestants, settings, listeners.
int RunMainForm(int argc, char** argv, const std::vector<std::string>& parameters,
                const std::function<void(Workbench&)>& prepare = nullptr, const HistoryLocation& history = {});

// Text of the active code page for display.
QString AnsiText(const std::string& text);

}  // namespace morvane
