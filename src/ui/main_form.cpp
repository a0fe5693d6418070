#include "ui/main_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <iostream>

#include "harness/registry.h"
#include "platform/code_page.h"
#include "platform/errors.h"
#include "platform/runtime.h"
#include "platform/system.h"
#include "ui/about_form.h"

namespace morvane {

namespace {

// The largest-spread edit copies its text when clicked.
class ClickableEdit : public QLineEdit {
 public:
  ClickableEdit(QWidget* parent, std::function<void()> on_click) : QLineEdit(parent), on_click_(std::move(on_click)) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    QLineEdit::mousePressEvent(event);
    on_click_();
  }

 private:
  std::function<void()> on_click_;
};

QColor ToQColor(TColor color, const QPalette& palette) {
  if (color == clInfoBk) return palette.color(QPalette::ToolTipBase);
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

std::string ProgramDirectory() {
  return std::filesystem::path(ToStdString(GetModuleFileNameA())).parent_path().string();
}

}  // namespace

QString AnsiText(const std::string& text) { return QString::fromUtf8(AnsiToUtf8(text)); }

TMainForm::TMainForm(const std::vector<std::string>& parameters, const std::function<void(Workbench&)>& prepare,
                     QWidget* parent)
    : QWidget(parent), workbench_(std::make_unique<Workbench>(*this)) {
  if (prepare) prepare(*workbench_);
  setObjectName("MainForm");
  setWindowTitle(WindowState::kDesignCaption);
  setFixedSize(908, 565);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
  // MS Sans Serif 8 pt where it exists; Liberation Sans has the same widths as
  // the Windows sans-serif faces, so the contestant names fit their column.
  QFont font;
  font.setFamilies({"MS Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans Condensed"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  setFont(font);
  CreateControls();
  workbench_->Runs.BatchOutput = &std::cout;
  if (QScreen* screen = QApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  Invoke([this, &parameters] { workbench_->FormCreate(parameters); });
}

TMainForm::~TMainForm() { workbench_->FormDestroy(); }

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
  struct ToolLayout { const char* name; QStyle::StandardPixmap fallback; const char* theme_icon; int left; void (TMainForm::*handler)(); };
  const ToolLayout tools[] = {
      {"SaveReportSpeedButton", QStyle::SP_DialogSaveButton, "document-save", 16, &TMainForm::SaveReportSpeedButtonClick},
      {"PrintReportSpeedButton", QStyle::SP_FileDialogDetailedView, "document-print", 48, &TMainForm::PrintReportSpeedButtonClick},
      {"AboutSpeedButton", QStyle::SP_MessageBoxInformation, "help-about", 80, &TMainForm::AboutSpeedButtonClick},
  };
  for (const ToolLayout& item : tools) {
    auto* button = new QToolButton(panel);
    button->setObjectName(item.name);
    button->setGeometry(item.left, 8, 23, 22);
    button->setIcon(QIcon::fromTheme(item.theme_icon, style()->standardIcon(item.fallback)));
    button->setAutoRaise(true);
    const auto handler = item.handler;
    connect(button, &QToolButton::clicked, this, [this, handler] { Invoke([this, handler] { (this->*handler)(); }); });
  }

  struct EditLayout { const char* name; TEdit* state; QRect place; bool tab_focus; };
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
    QLineEdit* edit = item.state == &w.MaxSpreadBenchPercentageEdit
                          ? new ClickableEdit(this, [this] { MaxSpreadBenchPercentageEditClick(); })
                          : new QLineEdit(this);
    edit->setObjectName(item.name);
    edit->setGeometry(item.place);
    edit->setReadOnly(true);
    edit->setText(item.name);  // design-time text; creation clears it
    edit->setFocusPolicy(item.tab_focus ? Qt::StrongFocus : Qt::ClickFocus);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
    edit->setPalette(palette);
    edits_.push_back({edit, item.state});
  }
  edits_[8].control->setToolTip("Spread due to differences in code alignment inclusive measurement errors");

  auto* destination = new QLineEdit(this);
  destination->setObjectName("DestinationEdit");
  destination->setGeometry(8, 376, 121, 21);
  destination->setVisible(false);
  edits_.push_back({destination, &w.DestinationEdit});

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

  auto* close = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "&Close", this);
  close->setObjectName("BitBtn1");
  close->setGeometry(808, 528, 75, 25);
  connect(close, &QPushButton::clicked, this, &QWidget::close);

  error_trap_ = new QCheckBox("ErrorTrapOn", this);
  error_trap_->setObjectName("ErrorTrapOnCheckBox");
  error_trap_->setGeometry(16, 272, 97, 17);
  connect(error_trap_, &QCheckBox::toggled, this, [this](bool on) { workbench_->Window.ErrorTrapOn = on; });

  auto* group = new QGroupBox("Function Selection", this);
  group->setObjectName("FunctionSelectionRadioGroup");
  group->setGeometry(137, 72, 185, 417);
  auto* column = new QVBoxLayout(group);
  column->setContentsMargins(4, 2, 2, 2);
  column->setSpacing(0);
  functions_ = new QButtonGroup(group);
  int id = 0;
  for (const TContestant& contestant : workbench_->Registry().All()) {
    auto* item = new QRadioButton(QString::fromStdString(contestant.Name), group);
    functions_->addButton(item, id++);
    column->addWidget(item);
  }
  functions_->button(0)->setChecked(true);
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
  for (int points : {120, 160, 210, 260}) tabs.append(QTextOption::Tab(points * logicalDpiX() / 72.0, QTextOption::LeftTab));
  option.setTabs(tabs);
  report_->document()->setDefaultTextOption(option);
}

void TMainForm::Invoke(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowError(error.what());
  }
  SyncFromModel();
}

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
    if (edit.control->text() != text) edit.control->setText(text);
    QPalette palette = edit.control->palette();
    palette.setColor(QPalette::Base, ToQColor(edit.state->Color, palette));
    edit.control->setPalette(palette);
  }
  if (QAbstractButton* item = functions_->button(w.FunctionSelectionItemIndex); item && !item->isChecked()) {
    const QSignalBlocker quiet(functions_);
    item->setChecked(true);
  }
  QString text;
  for (const std::string& line : w.Report.Lines()) {
    if (!text.isEmpty()) text += '\n';
    text += AnsiText(line);
  }
  if (report_->toPlainText() != text) report_->setPlainText(text);
}

void TMainForm::Repaint() {
  SyncFromModel();
  repaint();
}

void TMainForm::ShowMessageBox(const std::string& heading, const std::string& text) {
  QMessageBox::information(this, AnsiText(heading), AnsiText(text), QMessageBox::Ok);
}

void TMainForm::ProcessMessages() { QApplication::processEvents(); }

void TMainForm::PostToSelf(std::function<void()> call) {
  QTimer::singleShot(0, this, [this, call = std::move(call)] { Invoke(call); });
}

void TMainForm::Show() { show(); }

void TMainForm::SetEnabled(bool enabled) { setEnabled(enabled); }

void TMainForm::EndProcess(int exit_code) { QCoreApplication::exit(exit_code); }

void TMainForm::ShowError(const std::string& message) {
  QMessageBox::critical(this, QApplication::applicationName(), AnsiText(message), QMessageBox::Ok);
}

void TMainForm::Notice(const std::string& message) { std::cerr << message << std::endl; }

void TMainForm::Beep() {
  ++beeps_;
  QApplication::beep();
}

void TMainForm::AboutSpeedButtonClick() {
  if (about_) about_->exec();
}

void TMainForm::SaveReportSpeedButtonClick() {
  QFileDialog dialog(this, "Save Report");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter("Text files (*.txt *.TXT)");
  dialog.setDirectory(QString::fromStdString(ProgramDirectory()));
  dialog.selectFile(QString::fromStdString(workbench_->Files.FResultsFileName));
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setSizeGripEnabled(true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  workbench_->SaveReport(dialog.selectedFiles().first().toStdString());
}

void TMainForm::PrintReport(QPrinter& printer) {
  printer.setDocName("Morvane Report");
  printer.setCreator("Morvane B&V");
  QTextDocument document;
  document.setDefaultFont(report_->font());
  document.setDefaultTextOption(report_->document()->defaultTextOption());
  document.setPlainText(report_->toPlainText());
  document.setMetaInformation(QTextDocument::DocumentTitle, "Morvane Report");
  document.print(&printer);
}

void TMainForm::PrintReportSpeedButtonClick() {
  QPrinter printer(QPrinter::HighResolution);
  PrintReport(printer);
}

void TMainForm::MaxSpreadBenchPercentageEditClick() {
  auto* edit = findChild<QLineEdit*>("MaxSpreadBenchPercentageEdit");
  edit->selectAll();
  QApplication::clipboard()->setText(edit->text(), QClipboard::Clipboard);
}

int RunMainForm(int argc, char** argv, const std::vector<std::string>& parameters,
                const std::function<void(Workbench&)>& prepare) {
  QApplication application(argc, argv);
  application.setApplicationName("Morvane B&V");
  TMainForm form(parameters, prepare);
  TAboutForm about(&form);
  form.SetAboutForm(&about);
  form.show();
  return application.exec();
}

}  // namespace morvane
