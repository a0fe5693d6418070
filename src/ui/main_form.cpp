/*
 * Builds the fixed-size main window around a Workbench, which holds the state and does the work
 * while the widgets mirror it. The toolbar and action buttons go through Invoke, which calls the
 * handler, shows an exception as an error and then copies the model into the controls with
 * SyncFromModel. During a run ShowProgress locks the controls on its first call, lets events in
 * between contestants so that Stop can be pressed, and unlocks the controls when the run is over.
 * RunMainForm creates the application, the window and the About box and runs the event loop.
 */
#include "ui/main_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScreen>
#include <QComboBox>
#include <QCloseEvent>
#include <QProgressBar>
#include <QShortcut>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "harness/registry.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/runtime.h"
#include "platform/system.h"
#include "ui/about_form.h"
#include "ui/charts_form.h"
#include "ui/history_page.h"
#include "ui/window_font.h"
#include "ui/statistics_window.h"

namespace morvane {

namespace {

// The largest-spread edit copies its text when clicked.
class ClickableEdit : public QLineEdit {
 public:
  ClickableEdit(QWidget* parent, std::function<void()> on_click) : QLineEdit(parent), on_click_(std::move(on_click)) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // The base class goes first: it places the cursor and drops the selection, which would undo
    // the select-all of the callback.
    QLineEdit::mousePressEvent(event);
    on_click_();
  }

 private:
  std::function<void()> on_click_;
};

// TColor keeps red in the lowest byte: 0xC08040 gives red 64, green 128 and blue 192. clInfoBk is
// not split up like this but stands for the tooltip background of the given palette.
QColor ToQColor(TColor color, const QPalette& palette) {
  if (color == clInfoBk) return palette.color(QPalette::ToolTipBase);
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

}  // namespace

QString AnsiText(const std::string& text) { return QString::fromUtf8(AnsiToUtf8(text)); }

TMainForm::TMainForm(const std::vector<std::string>& parameters, const std::function<void(Workbench&)>& prepare,
                     QWidget* parent)
    : QWidget(parent), workbench_(std::make_unique<Workbench>(*this)), batch_mode_(AsksForBatchRun(parameters)) {
  // Runs before the controls exist, so contestants it registers get their radio buttons in
  // CreateControls.
  if (prepare) prepare(*workbench_);
  setObjectName("MainForm");
  setWindowTitle(WindowState::kDesignCaption);
  setFixedSize(908, 565);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  setFont(WindowFont());
  CreateControls();
  // Both file choosers are held as callables and answer with an empty name when the dialog is
  // cancelled.
  choose_library_file_ = [this] {
    return QFileDialog::getOpenFileName(this, "Load Contestant", QDir::currentPath(),
                                        "Contestant libraries (*.so);;All files (*)");
  };
  choose_pdf_file_ = [this] {
    // completeBaseName cuts off the last suffix alone: results.2.txt proposes results.2.pdf.
    const QString report_name = QFileInfo(QString::fromStdString(workbench_->Files.FResultsFileName)).completeBaseName();
    return AskSaveFileName("Print Report to PDF", "PDF files (*.pdf *.PDF)", report_name + ".pdf", "pdf");
  };
  workbench_->Runs.BatchOutput = &std::cout;
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  // Needs the controls, because Invoke ends by writing the model into them.
  Invoke([this, &parameters] { workbench_->FormCreate(parameters); });
  // A batch run that cannot start ends at once instead of leaving the window open.
  if (batch_mode_ && !workbench_->Ready()) PostToSelf([this] { EndProcess(1); });
}

// The workbench was built with a reference to this window; it is told to finish here, while the
// window's members still exist.
TMainForm::~TMainForm() { workbench_->FormDestroy(); }

void TMainForm::ChartsSpeedButtonClick() {
  // Made at the first click and then reused. The history page takes its own copy of the location
  // here, so a location set later would not reach it. As a child of this window, the Charts window
  // is also covered by the control search in BeginRun.
  if (!charts_) {
    charts_ = new TChartsForm(*workbench_, this);
    charts_->AddTab(new THistoryPage(history_), "History");
  }
  charts_->Refresh();
  charts_->show();
  charts_->raise();
}

void TMainForm::CreateControls() {
  struct LabelLayout { const char* name; const char* caption; int left, top; };
  const LabelLayout labels[] = {
      {"Label1", "Validation", 8, 72},           {"Label2", "Benchmark", 8, 160},
      {"Label10", "Functionname", 328, 56},      {"Label12", "FunctionAlignment", 440, 56},
      {"Label15", "SubBench1", 536, 56},         {"Label16", "SubBench2", 600, 56},
      {"Label11", "Benchmark", 672, 56},         {"Label3", "SpreadBench1", 752, 56},
      {"Label4", "SpreadBench2", 752, 96},       {"Label5", "Max Spread [%]", 752, 136},
      {"Label6", "Function Name", 752, 176},     {"Label13", "AlignSpreadBench1", 752, 288},
      {"Label14", "AlignSpreadBench2", 752, 328}, {"Label7", "Alignment Spread[%]", 752, 368},
      {"Label8", "Function Name 1", 752, 408},   {"Label9", "Function Name 2", 752, 448},
  };
  for (const LabelLayout& item : labels) {
    auto* label = new QLabel(item.caption, this);
    label->setObjectName(item.name);
    label->move(item.left, item.top);
    label->adjustSize();
  }

  auto* panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setGeometry(0, 0, 908, 41);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  struct ToolLayout {
    const char* name;
    QStyle::StandardPixmap fallback;
    const char* theme_icon;
    int left;
    void (TMainForm::*handler)();
    const char* tip;
  };
  const ToolLayout tools[] = {
      {"SaveReportSpeedButton", QStyle::SP_DialogSaveButton, "document-save", 16,
       &TMainForm::SaveReportSpeedButtonClick, "Save the Report to a text file"},
      {"PrintReportSpeedButton", QStyle::SP_FileDialogDetailedView, "document-print", 48,
       &TMainForm::PrintReportSpeedButtonClick, "Print the Report (to a PDF file when there is no printer)"},
      {"AboutSpeedButton", QStyle::SP_MessageBoxInformation, "help-about", 80, &TMainForm::AboutSpeedButtonClick,
       "About Morvane B&V"},
      {"ChartsSpeedButton", QStyle::SP_FileDialogContentsView, "x-office-spreadsheet", 112,
       &TMainForm::ChartsSpeedButtonClick,
       "Charts: the last Benchmark All's totals, the time of every benchmark row, cost against length"},
      {"StatisticsSpeedButton", QStyle::SP_FileDialogInfoView, "office-chart-bar", 144,
       &TMainForm::StatisticsSpeedButtonClick,
       "Statistics of the last Benchmark All: spread of the re-runs, unstable results"},
      {"LoadContestantSpeedButton", QStyle::SP_DirOpenIcon, "document-open", 176,
       &TMainForm::LoadContestantSpeedButtonClick, "Load contestants from a shared library"},
      {"StopSpeedButton", QStyle::SP_BrowserStop, "process-stop", 208, &TMainForm::StopSpeedButtonClick,
       "Stop the run after the contestant that runs now (Escape); a stopped run appends nothing to its result file"},
  };
  for (const ToolLayout& item : tools) {
    auto* button = new QToolButton(panel);
    button->setObjectName(item.name);
    button->setGeometry(item.left, 8, 23, 22);
    button->setIcon(QIcon::fromTheme(item.theme_icon, style()->standardIcon(item.fallback)));
    button->setAutoRaise(true);
    button->setToolTip(item.tip);
    // Copied out of the table, which is gone when the click arrives.
    const auto handler = item.handler;
    connect(button, &QToolButton::clicked, this, [this, handler] { Invoke([this, handler] { (this->*handler)(); }); });
  }
  // Found by the name given in the table above; the two must agree.
  stop_ = panel->findChild<QToolButton*>("StopSpeedButton");
  stop_->setEnabled(false);
  // Escape stops as the button does; shortcuts come before the focused control's keys.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Outside a run Escape does nothing.
  connect(escape, &QShortcut::activated, this, [this] {
    if (running_) StopSpeedButtonClick();
  });
  CreateMeasurementControls(panel);
  CreateStatusArea(panel);

  struct EditLayout { const char* name; TEdit* state; QRect place; bool tab_focus; };
  // The table ties each edit to its state in the workbench. SyncFromModel follows these pointers
  // later, so the workbench has to outlive the edits' use.
  WindowState& w = workbench_->Window;
  const EditLayout edits[] = {
      {"ValidationEdit", &w.ValidationEdit, {8, 88, 121, 21}, false},
      {"RuntimeEdit", &w.RuntimeEdit, {8, 176, 121, 21}, false},
      {"SpreadBench1Edit", &w.SpreadBench1Edit, {752, 72, 121, 21}, false},
      {"SpreadBench2Edit", &w.SpreadBench2Edit, {752, 112, 121, 21}, false},
      {"MaxSpreadBenchPercentageEdit", &w.MaxSpreadBenchPercentageEdit, {752, 152, 121, 21}, false},
      {"FunctionNameEdit", &w.FunctionNameEdit, {752, 192, 145, 21}, false},
      {"AlignSpreadBench1Edit", &w.AlignSpreadBench1Edit, {752, 304, 121, 21}, true},
      {"AlignSpreadBench2Edit", &w.AlignSpreadBench2Edit, {752, 344, 121, 21}, true},
      {"AlignMaxSpreadBenchPercentageEdit", &w.AlignMaxSpreadBenchPercentageEdit, {752, 384, 121, 21}, true},
      {"AlignFunctionName1Edit", &w.AlignFunctionName1Edit, {752, 424, 145, 21}, true},
      {"AlignFunctionName2Edit", &w.AlignFunctionName2Edit, {752, 464, 145, 21}, true},
  };
  for (const EditLayout& item : edits) {
    // Picked out by the address of its state: the one edit that copies itself on a click.
    QLineEdit* edit = item.state == &w.MaxSpreadBenchPercentageEdit
                          ? new ClickableEdit(this, [this] { MaxSpreadBenchPercentageEditClick(); })
                          : new QLineEdit(this);
    edit->setObjectName(item.name);
    edit->setGeometry(item.place);
    edit->setReadOnly(true);
    edit->setText(item.name);  // design-time text; creation clears it
    edit->setFocusPolicy(item.tab_focus ? Qt::StrongFocus : Qt::ClickFocus);
    QPalette palette = edit->palette();
    // The tooltip text colour goes with the tooltip background that ToQColor yields for clInfoBk.
    palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
    edit->setPalette(palette);
    edits_.push_back({edit, item.state});
  }
  // Index 8 is AlignMaxSpreadBenchPercentageEdit, counted from the top of the table above; a row
  // inserted before it would shift the tip to another edit.
  edits_[8].control->setToolTip("Spread due to differences in code alignment inclusive measurement errors");

  auto* destination = new QLineEdit(this);
  destination->setObjectName("DestinationEdit");
  destination->setGeometry(8, 376, 121, 21);
  destination->setVisible(false);
  // Hidden, but bound like the others, so it still receives its text.
  edits_.push_back({destination, &w.DestinationEdit});

  // keep points to the member that remembers the button. The five buttons that have one are those
  // whose captions SyncFromModel rewrites.
  struct ButtonLayout { const char* name; const char* caption; QRect place; std::function<void(Workbench&)> handler; QPushButton** keep; };
  const ButtonLayout buttons[] = {
      {"ValidateButton", "Validate", {32, 120, 75, 25}, [](Workbench& w) { w.ValidateButtonClick(); }, &validate_},
      {"BenchmarkButton", "Benchmark", {32, 208, 75, 25}, [](Workbench& w) { w.BenchmarkButtonClick(); }, &benchmark_},
      {"Button1", "Button1", {16, 462, 75, 25}, [](Workbench& w) { w.Button1Click(); }, nullptr},
      {"ClearButton", "Clear", {336, 512, 75, 25}, [](Workbench& w) { w.ClearButtonClick(); }, nullptr},
      {"ValidateAllButton", "Validate All", {472, 512, 97, 41}, [](Workbench& w) { w.Runs.ValidateAllButtonClick(); }, &validate_all_},
      {"BenchmarkAllButton", "Benchmark All", {640, 512, 97, 41}, [](Workbench& w) { w.Runs.BenchmarkAllButtonClick(); }, &benchmark_all_},
      {"SpreadTestButton", "Spread Test", {776, 224, 75, 25}, [](Workbench& w) { w.Runs.SpreadTestButtonClick(); }, nullptr},
      {"BenchTestButton", "Bench Test", {776, 256, 75, 25}, [](Workbench& w) { w.Runs.BenchTestButtonClick(); }, &bench_test_},
      {"CleanResultsButton", "Clean Results", {776, 496, 75, 25}, [](Workbench& w) { w.Analysis.CleanResultsButtonClick(); }, nullptr},
  };
  for (const ButtonLayout& item : buttons) {
    auto* button = new QPushButton(item.caption, this);
    button->setObjectName(item.name);
    button->setGeometry(item.place);
    const auto handler = item.handler;
    connect(button, &QPushButton::clicked, this, [this, handler] { Invoke([this, handler] { handler(*workbench_); }); });
    if (item.keep) *item.keep = button;
  }
  findChild<QPushButton*>("CleanResultsButton")
      ->setToolTip("Removes multiple results from same function. Preserves the fastest result");
  findChild<QPushButton*>("Button1")
      ->setToolTip("Developer self-check: the WEP family's case-insensitive search against the plain search on "
                   "100000 random tiny cases; beeps where they differ, silent when all agree");

  auto* close = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "&Close", this);
  close->setObjectName("BitBtn1");
  close->setGeometry(808, 528, 75, 25);
  connect(close, &QPushButton::clicked, this, &QWidget::close);

  error_trap_ = new QCheckBox("ErrorTrapOn", this);
  error_trap_->setObjectName("ErrorTrapOnCheckBox");
  error_trap_->setGeometry(16, 272, 97, 17);
  // Writes straight to the model. When SyncFromModel sets the box to the value it already has,
  // nothing is toggled, so the two do not chase each other.
  connect(error_trap_, &QCheckBox::toggled, this, [this](bool on) { workbench_->Window.ErrorTrapOn = on; });

  auto* group = new QGroupBox("Function Selection", this);
  group->setObjectName("FunctionSelectionRadioGroup");
  group->setGeometry(137, 72, 185, 417);
  // The 21 built-ins fill the box; more items close up, and when even that
  // does not make them fit, they scroll.
  auto* frame = new QVBoxLayout(group);
  frame->setContentsMargins(0, 0, 0, 0);
  auto* scroller = new QScrollArea(group);
  scroller->setObjectName("FunctionSelectionScroller");
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroller->setWidgetResizable(true);
  auto* items = new QWidget(scroller);
  items->setAutoFillBackground(false);
  scroller->viewport()->setAutoFillBackground(false);
  function_column_ = new QVBoxLayout(items);
  function_column_->setContentsMargins(4, 2, 2, 2);
  function_column_->setSpacing(0);
  function_column_->setAlignment(Qt::AlignTop);
  scroller->setWidget(items);
  frame->addWidget(scroller);
  functions_ = new QButtonGroup(group);
  AddFunctionItems();
  // Checked before the signal is connected, so the workbench gets no selection click before
  // FormCreate has run. At least one contestant must be registered by now, or there is no button
  // 0.
  functions_->button(0)->setChecked(true);
  // A change of choice toggles two buttons, the old one off and the new one on; only the second
  // counts. The index goes into the model first, because the handler is given no argument.
  connect(functions_, &QButtonGroup::idToggled, this, [this](int index, bool checked) {
    if (!checked) return;
    workbench_->Window.FunctionSelectionItemIndex = index;
    Invoke([this] { workbench_->FunctionSelectionRadioGroupClick(); });
  });

  report_ = new QPlainTextEdit("ReportRichEdit", this);
  report_->setObjectName("ReportRichEdit");
  report_->setGeometry(328, 72, 417, 417);
  report_->setReadOnly(true);
  report_->setLineWrapMode(QPlainTextEdit::NoWrap);
  report_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  report_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  report_->setFocusPolicy(Qt::ClickFocus);
  report_->setTabChangesFocus(true);
  QPalette palette = report_->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
  palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
  report_->setPalette(palette);
  // Tab stops at 120, 160, 210 and 260 points.
  QTextOption option = report_->document()->defaultTextOption();
  QList<QTextOption::Tab> tabs;
  // Qt wants pixels: at 96 dpi the 120 points become 120 * 96 / 72 = 160.
  for (int points : {120, 160, 210, 260}) tabs.append(QTextOption::Tab(points * logicalDpiX() / 72.0, QTextOption::LeftTab));
  option.setTabs(tabs);
  report_->document()->setDefaultTextOption(option);
}

// A button's id is the contestant's index in the registry. Starting at the number of buttons
// already there adds just the newcomers, so the method can be called again after a library is
// loaded: with 21 buttons and 23 contestants it creates ids 21 and 22. This relies on the registry
// appending and never reordering.
void TMainForm::AddFunctionItems() {
  QWidget* column = function_column_->parentWidget();
  const auto all = workbench_->Registry().All();
  for (size_t id = functions_->buttons().size(); id < all.size(); ++id) {
    auto* item = new QRadioButton(QString::fromStdString(all[id].Name), column);
    // The items close up to the height of their text and a little space
    // before the box scrolls.
    item->setMinimumHeight(item->fontMetrics().height() + 2);
    functions_->addButton(item, static_cast<int>(id));
    function_column_->addWidget(item);
  }
}

void TMainForm::LoadContestantSpeedButtonClick() {
  const QString file_name = choose_library_file_();
  if (file_name.isEmpty()) return;
  // If this throws, Invoke reports it and no buttons are added.
  workbench_->LoadContestantLibrary(file_name.toStdString());
  AddFunctionItems();
}

void TMainForm::CreateMeasurementControls(QWidget* panel) {
  auto* label = new QLabel("Timing CPU", panel);
  label->setObjectName("TimingProcessorLabel");
  label->move(240, 13);
  label->adjustSize();
  // "any" keeps the processors the program was started with; only those can
  // be chosen.
  timing_processor_ = new QComboBox(panel);
  timing_processor_->setObjectName("TimingProcessorComboBox");
  timing_processor_->setGeometry(300, 9, 57, 21);
  // Filled before the signal is connected: the first item added becomes current at once, and its
  // -1 would otherwise overwrite the processor already set in the measurement settings.
  timing_processor_->addItem("any", -1);
  for (const int processor : ProcessAffinityProcessors()) timing_processor_->addItem(QString::number(processor), processor);
  timing_processor_->setToolTip("Benchmark All pins its timing to this processor");
  connect(timing_processor_, &QComboBox::currentIndexChanged, this, [this](int index) {
    workbench_->Runs.Measurement.Processor = timing_processor_->itemData(index).toInt();
  });

  statistics_ = new TStatisticsWindow(this);
}

// Two lines beside the toolbar: the remarks, and during a run the progress
// bar with its text on the first line.
void TMainForm::CreateStatusArea(QWidget* panel) {
  // The width stops 8 pixels short of the window's right edge: 908 - 368 - 8 = 532. The second
  // line starts at 4 + 17 = 21 and ends at 37, inside the panel's height of 41.
  constexpr int kLeft = 368, kWidth = 908 - kLeft - 8, kLineHeight = 16;
  for (int line = 0; line < 2; ++line) {
    auto* remark = new QLabel(panel);
    remark->setObjectName(QString("StatusLine%1").arg(line + 1));
    remark->setGeometry(kLeft, 4 + line * (kLineHeight + 1), kWidth, kLineHeight);
    remark_lines_.push_back(remark);
  }
  constexpr int kBarWidth = 90;
  // Bar and text lie over the first remark line; ShowRemarks hides that line while they are shown.
  progress_ = new QProgressBar(panel);
  progress_->setObjectName("RunProgressBar");
  progress_->setGeometry(kLeft, 4, kBarWidth, kLineHeight);
  progress_->setTextVisible(true);
  progress_->hide();
  progress_text_ = new QLabel(panel);
  progress_text_->setObjectName("RunProgressLabel");
  progress_text_->setGeometry(kLeft + kBarWidth + 6, 4, kWidth - kBarWidth - 6, kLineHeight);
  progress_text_->hide();
}

void TMainForm::StatisticsSpeedButtonClick() {
  // The loop runs on to the end, so the last Benchmark run in the list wins and other kinds are
  // passed over. Without one, the statistics window is given null.
  const RunRecord* last = nullptr;
  for (const RunRecord& run : workbench_->Runs.CompletedRuns())
    if (run.Kind == TRunKind::Benchmark) last = &run;
  statistics_->ShowRun(last);
  statistics_->show();
  statistics_->raise();
}

// findData gives -1 for a processor that is not offered, and the choice then stays as it was. A
// real change goes through the box's signal into the measurement settings.
void TMainForm::SetTimingProcessor(int processor) {
  const int index = timing_processor_->findData(processor);
  if (index >= 0) timing_processor_->setCurrentIndex(index);
}

// The common way in for handlers. The sync comes after the catch, so what a failing handler had
// already changed in the model is shown too.
void TMainForm::Invoke(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowError(error.what());
  }
  SyncFromModel();
}

// Copies one way, from the model to the controls. It runs after each handler and at each progress
// step of a run, so a control whose text already matches is left alone.
void TMainForm::SyncFromModel() {
  const WindowState& w = workbench_->Window;
  setWindowTitle(QString::fromStdString(w.Caption));
  validate_->setText(QString::fromStdString(w.ValidateButtonCaption));
  benchmark_->setText(QString::fromStdString(w.BenchmarkButtonCaption));
  validate_all_->setText(QString::fromStdString(w.ValidateAllButtonCaption));
  benchmark_all_->setText(QString::fromStdString(w.BenchmarkAllButtonCaption));
  bench_test_->setText(QString::fromStdString(w.BenchTestButtonCaption));
  error_trap_->setChecked(w.ErrorTrapOn);
  for (const EditBinding& edit : edits_) {
    const QString text = AnsiText(edit.state->Text);
    if (edit.control->text() != text) {
      edit.control->setText(text);
      // setText leaves the cursor, and so the view, at the end; a text longer
      // than the edit shows its beginning instead.
      edit.control->setCursorPosition(0);
    }
    QPalette palette = edit.control->palette();
    palette.setColor(QPalette::Base, ToQColor(edit.state->Color, palette));
    edit.control->setPalette(palette);
  }
  // The group's signals are blocked because idToggled would run the selection handler as if the
  // user had clicked. An index without a button leaves the choice as it is.
  if (QAbstractButton* item = functions_->button(w.FunctionSelectionItemIndex); item && !item->isChecked()) {
    const QSignalBlocker quiet(functions_);
    item->setChecked(true);
  }
  QString text;
  for (const std::string& line : w.Report.Lines()) {
    if (!text.isEmpty()) text += '\n';
    text += AnsiText(line);
  }
  // Setting the text anew would lose the user's scroll position and selection, so it is done when
  // something differs.
  if (report_->toPlainText() != text) report_->setPlainText(text);
}

// repaint draws at once instead of posting an update, so the change is seen even while a handler
// keeps the event loop waiting.
void TMainForm::Repaint() {
  SyncFromModel();
  repaint();
}

// Batch mode waits for nobody: what a box would show goes to standard error.
void TMainForm::ShowMessageBox(const std::string& heading, const std::string& text) {
  if (batch_mode_) {
    std::cerr << heading << ": " << text << std::endl;
    return;
  }
  QMessageBox::information(this, AnsiText(heading), AnsiText(text), QMessageBox::Ok);
}

// Queued clicks and key presses are handled inside this call, so a caller must expect other
// handlers to run in the middle of its own work.
void TMainForm::ProcessMessages() { QApplication::processEvents(); }

// The zero timer runs the call once the event loop gets control, so a post from the constructor
// waits for exec. With this window as its context the call is dropped if the window is gone, and
// Invoke gives it the usual error display and sync.
void TMainForm::PostToSelf(std::function<void()> call) {
  QTimer::singleShot(0, this, [this, call = std::move(call)] { Invoke(call); });
}

void TMainForm::Show() { show(); }

void TMainForm::SetEnabled(bool enabled) { setEnabled(enabled); }

// Acts on a running event loop alone, hence the post in the constructor. exec then returns the
// code, and RunMainForm passes it on.
void TMainForm::EndProcess(int exit_code) { QCoreApplication::exit(exit_code); }

void TMainForm::ShowError(const std::string& message) {
  if (batch_mode_) {
    std::cerr << "Error: " << message << std::endl;
    return;
  }
  QMessageBox::critical(this, QApplication::applicationName(), AnsiText(message), QMessageBox::Ok);
}

// Written to standard error as well, because the status lines drop old remarks.
void TMainForm::Notice(const std::string& message) {
  std::cerr << message << std::endl;
  Remark(message);
}

void TMainForm::Remark(const std::string& message) {
  // A remark said again (each run's noise warnings) moves to the end.
  std::erase(remarks_, message);
  remarks_.push_back(message);
  constexpr size_t kKeptRemarks = 8;
  // One remark comes in per call, so dropping one is enough: the ninth pushes out the oldest.
  if (remarks_.size() > kKeptRemarks) remarks_.erase(remarks_.begin());
  ShowRemarks();
}

void TMainForm::ShowRemarks() {
  QString whole;
  for (const std::string& remark : remarks_) whole += (whole.isEmpty() ? "" : "\n") + AnsiText(remark);
  // The progress takes the first line while a run goes on.
  const size_t first_free = running_ ? 1 : 0;
  const size_t free_lines = remark_lines_.size() - first_free;
  const size_t shown = std::min(free_lines, remarks_.size());
  for (size_t line = 0; line < remark_lines_.size(); ++line) {
    QLabel* label = remark_lines_[line];
    label->setVisible(line >= first_free);
    // Newest at the bottom.
    const size_t from_bottom = remark_lines_.size() - 1 - line;
    QString text;
    if (line >= first_free && from_bottom < shown)
      text = AnsiText(remarks_[remarks_.size() - 1 - from_bottom]);
    // Cut to the label's width with an ellipsis; the tooltip holds the kept remarks in full.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
    label->setToolTip(whole);
  }
}

// The disabled button doubles as the mark that a stop is pending: ShowProgress then leaves the
// text set here alone. Escape and closeEvent come through here as well.
void TMainForm::StopSpeedButtonClick() {
  workbench_->Runs.RequestStop();
  stop_->setEnabled(false);
  progress_text_->setText("Stopping after the contestant that runs now...");
}

void TMainForm::BeginRun() {
  running_ = true;
  disabled_for_run_.clear();
  // Everything that starts work or changes what a run reads waits, in the
  // Charts window too; the Report still scrolls, and the window still moves.
  for (QWidget* control : findChildren<QWidget*>()) {
    const bool acts = qobject_cast<QAbstractButton*>(control) || qobject_cast<QComboBox*>(control);
    // A control that is already disabled is not recorded, so EndRun does not enable what was off
    // before the run.
    if (acts && control != stop_ && control->isEnabled()) {
      control->setEnabled(false);
      disabled_for_run_.push_back(control);
    }
  }
  stop_->setEnabled(true);
  progress_->show();
  progress_text_->show();
  ShowRemarks();
}

void TMainForm::EndRun() {
  // Cleared before ShowRemarks, which reads it to give the first line back to the remarks.
  running_ = false;
  // A control deleted during the run has left a null QPointer and is skipped.
  for (const QPointer<QWidget>& control : disabled_for_run_)
    if (control) control->setEnabled(true);
  disabled_for_run_.clear();
  stop_->setEnabled(false);
  progress_->hide();
  progress_text_->hide();
  ShowRemarks();
  // Posted, because this runs inside the last progress report of the run. The close waits for the
  // event loop, and closeEvent then finds running_ false.
  if (close_after_run_) QTimer::singleShot(0, this, &QWidget::close);
}

// The reports drive the window's run state: the first one that is not Over calls BeginRun, and the
// one marked Over calls EndRun and leaves its line as a remark. An Over without a start is
// ignored.
void TMainForm::ShowProgress(const RunProgress& progress) {
  if (progress.Over) {
    if (!running_) return;
    EndRun();
    Remark(ProgressLine(progress));
    return;
  }
  if (!running_) BeginRun();
  // A range of 0 to 0 would turn the bar into a busy indicator, so a total of 0 counts as 1.
  progress_->setRange(0, std::max(1, progress.Total));
  progress_->setValue(progress.Done);
  progress_->setFormat(QString("%1/%2").arg(progress.Done).arg(progress.Total));
  // Once Stop is pressed the text says so until the run ends.
  if (stop_->isEnabled()) {
    // The three texts go in with one arg call, so a percent sign and digit inside a name are not
    // taken for a placeholder.
    QString text = QString("%1: %2, %3 elapsed")
                       .arg(QString::fromStdString(progress.Run), AnsiText(progress.Current),
                            QString::fromStdString(FormatDuration(progress.ElapsedSeconds)));
    // A negative value means there is no estimate, and the text goes without it.
    if (progress.SecondsLeft >= 0)
      text += QString(", about %1 to go").arg(QString::fromStdString(FormatDuration(progress.SecondsLeft)));
    progress_text_->setText(progress_text_->fontMetrics().elidedText(text, Qt::ElideRight, progress_text_->width()));
  }
  const QString whole = QString::fromStdString(ProgressLine(progress));
  progress_->setToolTip(whole);
  progress_text_->setToolTip(whole);
  // Synced before the events are handled, so that the painting they bring already shows the latest
  // results. Handlers may run inside that call, which is why BeginRun has disabled the buttons and
  // boxes other than Stop.
  SyncFromModel();
  // Input and painting between two contestants: a click on Stop lands here.
  QApplication::processEvents();
}

// While a run is on the call stack below this event, the window may not go yet. The wish to close
// is remembered, the run is asked to stop, and EndRun closes the window again when it has ended.
void TMainForm::closeEvent(QCloseEvent* event) {
  if (running_) {
    close_after_run_ = true;
    StopSpeedButtonClick();
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TMainForm::Beep() {
  ++beeps_;
  QApplication::beep();
}

// Does nothing until an About box has been set.
void TMainForm::AboutSpeedButtonClick() {
  if (about_) about_->exec();
}

// Returns an empty string when the user cancels. With an empty default_suffix a name typed without
// a suffix is left as typed.
QString TMainForm::AskSaveFileName(const QString& title, const QString& filter, const QString& proposed_name,
                                   const QString& default_suffix) {
  QFileDialog dialog(this, title);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(filter);
  dialog.setDefaultSuffix(default_suffix);
  // Where the result files are: the current folder.
  dialog.setDirectory(QDir::currentPath());
  dialog.selectFile(proposed_name);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setSizeGripEnabled(true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

// Proposes the name of the results file; an empty answer writes nothing.
void TMainForm::SaveReportSpeedButtonClick() {
  const QString file_name = AskSaveFileName("Save Report", "Text files (*.txt *.TXT)",
                                            QString::fromStdString(workbench_->Files.FResultsFileName), {});
  if (!file_name.isEmpty()) workbench_->SaveReport(file_name.toStdString());
}

void TMainForm::PrintReport(QPrinter& printer) {
  printer.setDocName("Morvane Report");
  printer.setCreator("Morvane B&V");
  // A separate document, so that printing leaves the one on screen alone. It takes over the font
  // and the tab stops, which keep the Report's columns in line, but not the colours of the edit.
  QTextDocument document;
  document.setDefaultFont(report_->font());
  document.setDefaultTextOption(report_->document()->defaultTextOption());
  document.setPlainText(report_->toPlainText());
  document.setMetaInformation(QTextDocument::DocumentTitle, "Morvane Report");
  document.print(&printer);
}

void TMainForm::PrintReportSpeedButtonClick() {
  // Checked before a QPrinter is built. There is no print dialog: the report goes straight to the
  // default printer.
  if (QPrinterInfo::defaultPrinter().isNull()) {
    OfferPdfForMissingPrinter();
    return;
  }
  QPrinter printer(QPrinter::HighResolution);
  PrintReport(printer);
}

// A No to the question and an empty file name both end it without output.
void TMainForm::OfferPdfForMissingPrinter() {
  const auto answer = QMessageBox::question(this, "Print Report",
                                            "No printer is available.\nPrint the report to a PDF file instead?",
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  if (answer != QMessageBox::Yes) return;
  const QString file_name = choose_pdf_file_();
  if (!file_name.isEmpty()) PrintReportToPdf(file_name);
}

void TMainForm::PrintReportToPdf(const QString& file_name) {
  // The PDF writer fails without a word; opening the file first gives the reason.
  QFile file(file_name);
  // Creates the file, or empties one that is already there, before printing begins. The exception
  // travels up to Invoke, which shows it.
  if (!file.open(QIODevice::WriteOnly))
    throw std::runtime_error("Cannot write the PDF file " + file_name.toStdString() + ": " +
                             file.errorString().toStdString());
  // Closed before the printer opens the same file for itself.
  file.close();
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(file_name);
  PrintReport(printer);
}

// The edit is looked up by its object name, which has to match the table in CreateControls. The
// selection shows the user what was copied.
void TMainForm::MaxSpreadBenchPercentageEditClick() {
  auto* edit = findChild<QLineEdit*>("MaxSpreadBenchPercentageEdit");
  edit->selectAll();
  QApplication::clipboard()->setText(edit->text(), QClipboard::Clipboard);
}

int RunMainForm(int argc, char** argv, const std::vector<std::string>& parameters,
                const std::function<void(Workbench&)>& prepare, const HistoryLocation& history) {
  // Must exist before the first widget is made.
  QApplication application(argc, argv);
  application.setApplicationName("Morvane B&V");
  TMainForm form(parameters, prepare);
  // Set before the window is shown, so the first click on Charts finds it.
  form.SetHistoryLocation(history);
  // Makes the box show the processor that the model already holds.
  form.SetTimingProcessor(form.Model().Runs.Measurement.Processor);
  // Declared after the form, so it is destroyed first, while the form it was built with still
  // exists.
  TAboutForm about(&form);
  form.SetAboutForm(&about);
  form.show();
  return application.exec();
}

}  // namespace morvane
