/*
 * Drives the main window as a user does, with clicks and keys on controls found by object name,
 * and checks what its controls, model, files and message boxes then hold. Most tests share a
 * fixture that gives each a fresh, shown window with short benchmarks. A modal box blocks the
 * click that opens it, so its answer must be armed before that click; the answer's timer then
 * fires inside the box's own event loop. The batch tests instead build their own window and run
 * the application's event loop until the window ends it.
 */
#include "ui/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <unistd.h>

#include "harness/registry.h"
#include "platform/performance_counter.h"
#include "support/temporary_folder.h"
#include "support/test_contestants.h"
#include "ui/about_form.h"

using namespace morvane;

namespace {

namespace fs = std::filesystem;

// Answers the next modal box with the given button (OK where none is given)
// and keeps its text. An answer still waiting when this goes is dropped.
struct ModalAnswer {
  // Both stay empty when no box was there to answer, which is how tests show that none opened.
  QString title, text;
  // The context object of the timer. When it is destroyed Qt drops the pending call, which would
  // otherwise use a dead this.
  QObject alive;
  // Call this before the action that opens the box, since that action does not return until the
  // box is closed. The timer fires once, after 50 ms, and does nothing if no modal window is up by
  // then.
  void Arm(QMessageBox::StandardButton button = QMessageBox::NoButton) {
    QTimer::singleShot(50, &alive, [this, button] {
      // QMessageBox is itself a QDialog, so it has to be tried first; the branch for other dialogs
      // would not keep the text.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        title = box->windowTitle();
        text = box->text();
        // Null for NoButton, and also for a button the box does not have. Both cases fall back to
        // accept().
        if (QAbstractButton* answer = box->button(button)) {
          answer->click();
        } else {
          box->accept();
        }
      } else if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        title = dialog->windowTitle();
        QTest::keyClick(dialog, Qt::Key_Return);  // the default button
      }
    });
  }
};

// Returns what the command writes to standard output, or an empty string if it cannot be started.
// The exit status is not looked at: a command that fails shows up as text the caller does not
// find.
std::string CommandOutput(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string output;
  char buffer[4096];
  // Ends when fread gives 0, at the end of the output. Appending by length keeps a last, partly
  // filled buffer exact: 5000 bytes can come as 4096 and then 904.
  for (size_t read; (read = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) output.append(buffer, read);
  pclose(pipe);
  return output;
}

// The "-" sends the text to standard output, where CommandOutput reads it. The quotes keep a path
// with spaces in one piece.
std::string PdfText(const fs::path& pdf) { return CommandOutput("pdftotext -layout '" + pdf.string() + "' -"); }
// Gives the document's properties, among them the title, which the text of the pages need not
// contain.
std::string PdfInfo(const fs::path& pdf) { return CommandOutput("pdfinfo '" + pdf.string() + "'"); }

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The empty argument list starts the window for a user; the batch tests pass "-B" or "-V"
    // here.
    form_ = std::make_unique<TMainForm>(std::vector<std::string>{});
    form_->Model().Benchmark.NoOfRuns = 20;  // keeps window tests quick; the timing itself is tested elsewhere
    form_->show();
  }
  template <typename T>
  T* Child(const char* name) {
    T* child = form_->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  // The background colour of an edit, which the window uses as a lamp: green for passed, red for
  // failed.
  QColor Base(const char* edit) { return Child<QLineEdit>(edit)->palette().color(QPalette::Base); }
  // SkipEmptyParts drops the empty piece after a final line break and makes an empty report an
  // empty list instead of one empty line.
  QStringList ReportLines() { return Child<QPlainTextEdit>("ReportRichEdit")->toPlainText().split('\n', Qt::SkipEmptyParts); }
  // The events are delivered directly, so this returns after the handler has finished, including
  // any modal box or whole run it starts.
  void Click(const char* control) { QTest::mouseClick(Child<QWidget>(control), Qt::LeftButton); }
  // Relies on the radio buttons standing in the order of the registry, so that the contestant's
  // index is also its button's. The assertion ends only this function, not the test that called
  // it.
  void Select(const char* contestant) {
    const int index = BuiltInIndex(contestant);
    ASSERT_GE(index, 0) << contestant;
    Child<QGroupBox>("FunctionSelectionRadioGroup")->findChildren<QRadioButton*>()[index]->click();
  }

  // A pointer, so that a test can replace the window that SetUp made, as the file dialog test
  // does.
  std::unique_ptr<TMainForm> form_;
};

TEST_F(MainFormTest, StartsEmptyWithContestantZeroSelectedAndTheComposedCaption) {
  for (QLineEdit* edit : form_->findChildren<QLineEdit*>())
    EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
  // The lamp's colour before any validation, neither the green nor the red.
  EXPECT_EQ(Base("ValidationEdit"), form_->palette().color(QPalette::ToolTipBase));
  EXPECT_TRUE(ReportLines().isEmpty());
  const QList<QRadioButton*> items = Child<QGroupBox>("FunctionSelectionRadioGroup")->findChildren<QRadioButton*>();
  ASSERT_EQ(static_cast<size_t>(items.size()), ContestantRegistry::BuiltIn().All().size());
  EXPECT_TRUE(items[0]->isChecked());
  EXPECT_EQ(items[0]->text(), "StringReplace_RTL_PAS_1");
  EXPECT_TRUE(form_->windowTitle().startsWith("Morvane B&V Tool for Veltrose Version 2.0.2   ("));
  EXPECT_EQ(form_->size(), QSize(908, 565));
}

TEST_F(MainFormTest, EveryControlIsAtItsPlace) {
  // Positions are relative to the window. A width of -1 means that only the position is checked,
  // as for the labels, and a null text that the text is not compared.
  struct Place { const char* name; QRect geometry; const char* text; };
  const Place places[] = {
      {"Panel1", {0, 0, 908, 41}, nullptr},
      {"SaveReportSpeedButton", {16, 8, 23, 22}, nullptr},
      {"PrintReportSpeedButton", {48, 8, 23, 22}, nullptr},
      {"AboutSpeedButton", {80, 8, 23, 22}, nullptr},
      {"ChartsSpeedButton", {112, 8, 23, 22}, nullptr},
      {"StatisticsSpeedButton", {144, 8, 23, 22}, nullptr},
      {"LoadContestantSpeedButton", {176, 8, 23, 22}, nullptr},
      {"ValidationEdit", {8, 88, 121, 21}, nullptr},
      {"ValidateButton", {32, 120, 75, 25}, "Validate"},
      {"RuntimeEdit", {8, 176, 121, 21}, nullptr},
      {"BenchmarkButton", {32, 208, 75, 25}, "Benchmark"},
      {"ErrorTrapOnCheckBox", {16, 272, 97, 17}, "ErrorTrapOn"},
      {"DestinationEdit", {8, 376, 121, 21}, nullptr},
      {"Button1", {16, 462, 75, 25}, "Button1"},
      {"FunctionSelectionRadioGroup", {137, 72, 185, 417}, nullptr},
      {"ReportRichEdit", {328, 72, 417, 417}, nullptr},
      {"ClearButton", {336, 512, 75, 25}, "Clear"},
      {"ValidateAllButton", {472, 512, 97, 41}, "Validate All"},
      {"BenchmarkAllButton", {640, 512, 97, 41}, "Benchmark All"},
      {"SpreadBench1Edit", {752, 72, 121, 21}, nullptr},
      {"SpreadBench2Edit", {752, 112, 121, 21}, nullptr},
      {"MaxSpreadBenchPercentageEdit", {752, 152, 121, 21}, nullptr},
      {"FunctionNameEdit", {752, 192, 145, 21}, nullptr},
      {"SpreadTestButton", {776, 224, 75, 25}, "Spread Test"},
      {"BenchTestButton", {776, 256, 75, 25}, "Bench Test"},
      {"AlignSpreadBench1Edit", {752, 304, 121, 21}, nullptr},
      {"AlignSpreadBench2Edit", {752, 344, 121, 21}, nullptr},
      {"AlignMaxSpreadBenchPercentageEdit", {752, 384, 121, 21}, nullptr},
      {"AlignFunctionName1Edit", {752, 424, 145, 21}, nullptr},
      {"AlignFunctionName2Edit", {752, 464, 145, 21}, nullptr},
      {"CleanResultsButton", {776, 496, 75, 25}, "Clean Results"},
      {"BitBtn1", {808, 528, 75, 25}, nullptr},
      {"Label1", {8, 72, -1, -1}, "Validation"},
      {"Label2", {8, 160, -1, -1}, "Benchmark"},
      {"Label10", {328, 56, -1, -1}, "Functionname"},
      {"Label12", {440, 56, -1, -1}, "FunctionAlignment"},
      {"Label15", {536, 56, -1, -1}, "SubBench1"},
      {"Label16", {600, 56, -1, -1}, "SubBench2"},
      {"Label11", {672, 56, -1, -1}, "Benchmark"},
      {"Label3", {752, 56, -1, -1}, "SpreadBench1"},
      {"Label4", {752, 96, -1, -1}, "SpreadBench2"},
      {"Label5", {752, 136, -1, -1}, "Max Spread [%]"},
      {"Label6", {752, 176, -1, -1}, "Function Name"},
      {"Label13", {752, 288, -1, -1}, "AlignSpreadBench1"},
      {"Label14", {752, 328, -1, -1}, "AlignSpreadBench2"},
      {"Label7", {752, 368, -1, -1}, "Alignment Spread[%]"},
      {"Label8", {752, 408, -1, -1}, "Function Name 1"},
      {"Label9", {752, 448, -1, -1}, "Function Name 2"},
  };
  for (const Place& place : places) {
    QWidget* control = Child<QWidget>(place.name);
    // Child has already reported the missing control; going on lets one run list all the misplaced
    // ones.
    if (!control) continue;
    // A control may sit inside a panel or a group, where its own pos() counts from that parent.
    // mapTo gives the place in the window.
    const QPoint origin = control->mapTo(form_.get(), QPoint(0, 0));
    EXPECT_EQ(origin, place.geometry.topLeft()) << place.name;
    if (place.geometry.width() > 0) {
      EXPECT_EQ(control->size(), place.geometry.size()) << place.name;
    }
    if (!place.text) continue;
    // QLabel and QAbstractButton have no common base with a text(), so each needs its own cast.
    if (auto* label = qobject_cast<QLabel*>(control)) {
      EXPECT_EQ(label->text(), place.text) << place.name;
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      EXPECT_EQ(button->text(), place.text) << place.name;
    }
  }
  // It has a place in the table above although it is hidden.
  EXPECT_FALSE(Child<QLineEdit>("DestinationEdit")->isVisible());
  EXPECT_EQ(Child<QLineEdit>("AlignMaxSpreadBenchPercentageEdit")->toolTip(),
            "Spread due to differences in code alignment inclusive measurement errors");
  EXPECT_EQ(Child<QPushButton>("CleanResultsButton")->toolTip(),
            "Removes multiple results from same function. Preserves the fastest result");
  // ClickFocus leaves this edit out of the Tab order, while StrongFocus takes both Tab and click.
  EXPECT_EQ(Child<QLineEdit>("SpreadBench1Edit")->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(Child<QLineEdit>("AlignSpreadBench1Edit")->focusPolicy(), Qt::StrongFocus);
}

TEST_F(MainFormTest, ValidateShowsTheLampAndTheLine) {
  Select("StringReplace_REF_PAS_1");
  Click("ValidateButton");
  EXPECT_EQ(Base("ValidationEdit"), QColor(0, 128, 0));
  ASSERT_EQ(ReportLines().size(), 1);
  EXPECT_TRUE(ReportLines()[0].startsWith("StringReplace_REF_PAS_1\t"));
  EXPECT_TRUE(ReportLines()[0].endsWith("\tPassed"));

  Select("StringReplace_RTL_PAS_1");
  // With the trap on, a failed validation opens a box, so from here on an answer must be armed
  // before the click or the test would hang in it.
  Child<QCheckBox>("ErrorTrapOnCheckBox")->click();
  ModalAnswer answer;
  answer.Arm();
  Click("ValidateButton");
  EXPECT_EQ(answer.title, "Validation Failure");
  EXPECT_TRUE(answer.text.startsWith("ValidateFunction: 3 SourceString: ")) << answer.text.toStdString();
  EXPECT_EQ(Base("ValidationEdit"), QColor(255, 0, 0));
  // The box does not replace the report line: the failure is in both.
  EXPECT_TRUE(ReportLines().last().endsWith("\tFailed"));
}

TEST_F(MainFormTest, BenchmarksFillTheRuntimeAndSpreadEditsAndTheSpreadGoesToTheClipboard) {
  form_->Model().Benchmark.NoOfRuns = 1000;  // totals well above 0, so the pair has a spread to show
  Select("StringReplace_REF_PAS_1");
  // A click copies the edit's text to the clipboard. No benchmark has run yet, so the text is
  // still empty.
  Click("MaxSpreadBenchPercentageEdit");
  EXPECT_EQ(QApplication::clipboard()->text(), "");
  Click("BenchmarkButton");
  ASSERT_EQ(ReportLines().size(), 1);
  const QStringList cells = ReportLines()[0].split('\t');
  // The cells are split at tabs; the last of the five, cells[4], is the total that the runtime
  // edit repeats.
  ASSERT_EQ(cells.size(), 5);
  EXPECT_EQ(Child<QLineEdit>("RuntimeEdit")->text(), cells[4]);
  // A spread needs two results of the same function, so it is only after this second run that the
  // edit has something to show.
  Click("BenchmarkButton");
  const QString spread = Child<QLineEdit>("MaxSpreadBenchPercentageEdit")->text();
  EXPECT_FALSE(spread.isEmpty());
  EXPECT_EQ(Child<QLineEdit>("FunctionNameEdit")->text(), "StringReplace_REF_PAS_1");
  Click("MaxSpreadBenchPercentageEdit");
  EXPECT_EQ(QApplication::clipboard()->text(), spread);
}

TEST_F(MainFormTest, TheContestantNameEditsShowTheBeginningOfANameTooLongForThem) {
  std::string longest;
  for (const TContestant& contestant : ContestantRegistry::BuiltIn().All())
    if (std::string(contestant.Name).size() > longest.size()) longest = contestant.Name;
  WindowState& w = form_->Model().Window;
  const struct { const char* name; TEdit* state; } edits[] = {
      {"FunctionNameEdit", &w.FunctionNameEdit},
      {"AlignFunctionName1Edit", &w.AlignFunctionName1Edit},
      {"AlignFunctionName2Edit", &w.AlignFunctionName2Edit},
  };
  // Sets the state in the model only; Repaint then carries it to the widgets.
  for (const auto& edit : edits) edit.state->Text = longest;
  form_->Repaint();
  for (const auto& edit : edits) {
    auto* control = Child<QLineEdit>(edit.name);
    ASSERT_EQ(control->text().toStdString(), longest);
    // Guards the test itself: if the whole name fitted, the checks below would pass without
    // proving anything.
    ASSERT_GT(control->fontMetrics().horizontalAdvance(control->text()), control->contentsRect().width())
        << edit.name << " is wide enough for the whole name";
    control->grab();  // lays the text out as it is shown
    EXPECT_EQ(control->cursorPosition(), 0) << edit.name;
    // The rectangle of the text cursor, which at position 0 stands at the first character. Had the
    // edit scrolled to the end of the name, it would lie outside the contents.
    const QRect first_character = control->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_TRUE(control->contentsRect().contains(first_character.center())) << edit.name << ": the first character is out of sight";
  }
}

TEST_F(MainFormTest, PrintingGivesADocumentTitledMorvaneReportWithTheReportsLines) {
  Select("StringReplace_REF_PAS_1");
  Click("ValidateButton");
  const fs::path pdf = fs::temp_directory_path() / "morvane-report-test.pdf";
  QPrinter printer(QPrinter::HighResolution);
  // PDF output needs no printer on the machine, and handing the printer to PrintReport passes by
  // the toolbar button and its questions.
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf.string()));
  form_->PrintReport(printer);
  ASSERT_TRUE(fs::exists(pdf));
  const std::string content = PdfText(pdf);
  EXPECT_NE(content.find("StringReplace_REF_PAS_1"), std::string::npos);
  EXPECT_NE(content.find("Passed"), std::string::npos);
  // The title is a property of the document, so pdfinfo is asked and not the text of the pages.
  EXPECT_NE(PdfInfo(pdf).find("Morvane Report"), std::string::npos);
  fs::remove(pdf);
}

TEST_F(MainFormTest, PrintingWithoutAPrinterSaysSoAndOffersAPdfFile) {
  // The offer of a PDF comes only where there is no printer, so on other machines the click would
  // take another path.
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "this machine has a printer";
  Select("StringReplace_REF_PAS_1");
  Click("ValidateButton");
  // No ".pdf" at the end: the format must not depend on the name.
  const fs::path pdf = fs::temp_directory_path() / ("morvane-no-printer-" + std::to_string(getpid()) + ".out");
  // Yes with a name writes the file, Yes with an empty name stands for a cancelled dialog, and No
  // must not ask for a name, so the one given there has to stay unused.
  const struct {
    const char* what;
    QMessageBox::StandardButton answer;
    QString file_name;
    bool written;
  } cases[] = {
      {"PDF with a file name", QMessageBox::Yes, QString::fromStdString(pdf.string()), true},
      {"PDF, file dialog cancelled", QMessageBox::Yes, QString(), false},
      {"no PDF", QMessageBox::No, QString::fromStdString(pdf.string()), false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    // Clears away what the case before wrote, so that the check for the file speaks of this case
    // alone.
    fs::remove(pdf);
    int asked_for_name = 0;
    // Armed only once the name is asked for, by which time the first box is closed. It would catch
    // a further box, so its text must stay empty.
    ModalAnswer after_name;
    // Set anew in each pass because the function refers to that pass's counter and answer.
    form_->SetPdfFileChooser([&] {
      ++asked_for_name;
      after_name.Arm();
      return test.file_name;
    });
    ModalAnswer message;
    message.Arm(test.answer);
    Click("PrintReportSpeedButton");
    // Longer than the 50 ms of the answer armed in the chooser, so that it fires while it still
    // exists.
    QTest::qWait(100);
    EXPECT_EQ(after_name.text, "") << "no box follows the file name";
    EXPECT_EQ(message.title, "Print Report");
    EXPECT_TRUE(message.text.startsWith("No printer is available.")) << message.text.toStdString();
    EXPECT_EQ(asked_for_name, test.answer == QMessageBox::Yes ? 1 : 0);
    EXPECT_EQ(fs::exists(pdf) && fs::file_size(pdf) > 0, test.written);
    if (test.written) {
      EXPECT_NE(PdfText(pdf).find("StringReplace_REF_PAS_1"), std::string::npos);
      EXPECT_NE(PdfInfo(pdf).find("Morvane Report"), std::string::npos);
    }
  }
  fs::remove(pdf);
}

TEST_F(MainFormTest, APdfFileThatCannotBeWrittenGivesAMessage) {
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "this machine has a printer";
  // The folder does not exist, so the file cannot be created.
  const fs::path pdf = fs::temp_directory_path() / "morvane-no-such-folder" / "report.pdf";
  ModalAnswer error;
  // Two boxes follow each other here. Arming the second answer inside the chooser keeps its timer
  // from firing on the first box, which is closed when the name is asked for.
  form_->SetPdfFileChooser([&] {
    error.Arm();  // the box that follows the file name
    return QString::fromStdString(pdf.string());
  });
  ModalAnswer offer;
  offer.Arm(QMessageBox::Yes);
  Click("PrintReportSpeedButton");
  EXPECT_TRUE(error.text.startsWith("Cannot write the PDF file " + QString::fromStdString(pdf.string())))
      << error.text.toStdString();
  EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(MainFormTest, SavingWritesTheReportWithCrLf) {
  Select("StringReplace_REF_PAS_1");
  Click("ValidateButton");
  // The same contestant twice: equal validation lines are both kept, and the file must hold both.
  Click("ValidateButton");
  const fs::path file = fs::temp_directory_path() / "morvane-saved-report.txt";
  // Saves through the model with a given name, so no file dialog opens.
  form_->Model().SaveReport(file.string());
  // Binary mode, so that the line ends are compared as they stand in the file.
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string line = ReportLines()[0].toStdString();
  // The last line ends with CR LF too, and nothing comes after it.
  EXPECT_EQ(bytes, line + "\r\n" + line + "\r\n");
  fs::remove(file);
}

TEST_F(MainFormTest, TheAboutBoxOpensModallyAndClosesWithOk) {
  // Its parent is the window, but it is on the stack and goes first. A destroyed child leaves its
  // parent's list, so the window does not delete it a second time.
  TAboutForm about(form_.get());
  form_->SetAboutForm(&about);
  EXPECT_FALSE(about.isVisible());
  ModalAnswer answer;
  answer.Arm();
  Click("AboutSpeedButton");
  EXPECT_EQ(answer.title, "About");
  EXPECT_FALSE(about.isVisible());
  EXPECT_EQ(about.size(), QSize(227, 213));
  auto* product = about.findChild<QLabel*>("ProductName");
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(product->text(), "Product Name: Morvane Benchmark and Validation Tool");
  // Tells a box closed by its default button from one that was dismissed, which would leave
  // Rejected.
  EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST_F(MainFormTest, TheSelfCheckFindsNoDifference) {
  Click("Button1");
  // A difference would be heard as a beep, so the count stands for the result of the check.
  EXPECT_EQ(form_->BeepCount(), 0);
}

TEST_F(MainFormTest, AnInvalidSelectionReachesTheErrorDisplayAndTheWindowGoesOn) {
  ModalAnswer answer;
  answer.Arm();
  // No contestant has index -1, so the posted call below has to fail.
  form_->Model().Window.FunctionSelectionItemIndex = -1;
  // Posted rather than called, so the error arises in the window's event handling during the wait
  // and not in the body of the test.
  form_->PostToSelf([this] { form_->Model().FunctionSelectionRadioGroupClick(); });
  // Covers the whole course: the posted call runs, the box opens, and the timer armed above closes
  // it after 50 ms.
  QTest::qWait(300);
  EXPECT_EQ(answer.text, "Invalid Function Number");
  form_->Model().Window.FunctionSelectionItemIndex = 0;
  Click("ClearButton");
  EXPECT_TRUE(ReportLines().isEmpty());
}

// The toolbar's Load Contestant with the file dialog answered by a test: a
// good library adds a Function Selection item per contestant after the
// built-ins, a bad one or a cancelled dialog changes nothing, and a bad one
// says the file and the reason in a message box.
TEST_F(MainFormTest, LoadContestantAddsTheLibrarysContestantsOrSaysWhyNot) {
  const TemporaryCurrentDirectory here("morvane-ui-load");
  const std::string text_file = here.Folder().PathOf("notes.so");
  // The temporary stream is closed at the end of this statement, so the text is on disk before it
  // is loaded. The name ends in ".so", so only the content can give the file away.
  std::ofstream(text_file) << "not a library\n";
  const size_t built_in = ContestantRegistry::BuiltIn().All().size();
  struct Case {
    const char* what;
    std::string file;   // what the dialog answers; empty: cancelled
    size_t items;       // Function Selection items afterwards
    const char* reason; // in the message box; null: no box
  };
  // The order matters, as all cases use one window. The fourth loads the library, and that is why
  // the fifth is refused with the count still at built_in + 1.
  const Case cases[] = {
      {"cancelled", "", built_in, nullptr},
      {"no such file", here.Folder().PathOf("missing.so"), built_in, "no such file"},
      {"not a shared object", text_file, built_in, "not a shared object that can be loaded"},
      {"the minimal example", MORVANE_MINIMAL_CONTESTANT, built_in + 1, nullptr},
      {"the same library again", MORVANE_MINIMAL_CONTESTANT, built_in + 1, "already loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form_->SetLibraryFileChooser([&c] { return QString::fromStdString(c.file); });
    ModalAnswer answer;
    answer.Arm();
    Click("LoadContestantSpeedButton");
    QTest::qWait(100);  // lets an unexpected box be seen and closed
    const QList<QRadioButton*> items =
        Child<QGroupBox>("FunctionSelectionRadioGroup")->findChildren<QRadioButton*>();
    ASSERT_EQ(static_cast<size_t>(items.size()), c.items);
    // The registry and the radio buttons must stay in step, because a button's position is used as
    // the contestant's index.
    EXPECT_EQ(form_->Model().Registry().Size(), c.items);
    if (c.reason) {
      EXPECT_TRUE(answer.text.contains(QString::fromStdString(c.file))) << answer.text.toStdString();
      EXPECT_TRUE(answer.text.contains(c.reason)) << answer.text.toStdString();
    } else {
      EXPECT_TRUE(answer.text.isEmpty()) << answer.text.toStdString();
    }
  }

  // The new item selects the loaded contestant; it passes Validate and
  // takes its turn, last, in Validate All.
  QRadioButton* loaded = Child<QGroupBox>("FunctionSelectionRadioGroup")->findChildren<QRadioButton*>().last();
  EXPECT_EQ(loaded->text(), "StringReplace_MIN_PAS_1");
  loaded->click();
  // Indexes start at 0, so the built-ins take 0 to built_in - 1 and the first loaded contestant
  // gets built_in.
  EXPECT_EQ(form_->Model().Window.FunctionSelectionItemIndex, static_cast<int>(built_in));
  Click("ValidateButton");
  ASSERT_EQ(ReportLines().size(), 1);
  EXPECT_TRUE(ReportLines()[0].startsWith("StringReplace_MIN_PAS_1\t")) << ReportLines()[0].toStdString();
  EXPECT_TRUE(ReportLines()[0].endsWith("\tPassed")) << ReportLines()[0].toStdString();
  Click("ValidateAllButton");
  // The run that the click just completed; runs are added at the end.
  const RunRecord& run = form_->Model().Runs.CompletedRuns().back();
  ASSERT_EQ(run.Validations.size(), built_in + 1);
  EXPECT_EQ(run.Validations.back().Name, "StringReplace_MIN_PAS_1");
  EXPECT_TRUE(run.Validations.back().Passed) << run.Validations.back().Error;
}

// Loaded contestants beyond what the box holds scroll into view; no item is
// squeezed below the height of its text, and the built-ins alone need no
// scroll bar. The misbehaving test libraries serve as contestants with
// names of their own: nothing here calls them.
TEST_F(MainFormTest, FunctionSelectionScrollsWhenLoadedContestantsOverfillIt) {
  auto* scroller = Child<QScrollArea>("FunctionSelectionScroller");
  // Lets the layout take effect before the scroll bar is looked at.
  QApplication::processEvents();
  EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());
  std::vector<std::string> libraries = {MORVANE_MINIMAL_CONTESTANT, MORVANE_MODERN_CONTESTANT};
  for (const char* fault : {"null_write", "read_far", "illegal_instruction", "divide_by_zero", "loop_forever",
                            "foreign_block", "wrong_result"})
    libraries.push_back(std::string(MORVANE_TEST_LIBRARY_DIR) + "/misbehaving_" + fault + ".so");
  // No answer is armed, since a library that loads opens no box.
  for (const std::string& library : libraries) {
    form_->SetLibraryFileChooser([&library] { return QString::fromStdString(library); });
    Click("LoadContestantSpeedButton");
  }
  QTest::qWait(50);  // the layouts settle
  const QList<QRadioButton*> items = Child<QGroupBox>("FunctionSelectionRadioGroup")->findChildren<QRadioButton*>();
  // Each library adds one contestant: 2 good ones and 7 misbehaving ones make 9 more items.
  ASSERT_EQ(static_cast<size_t>(items.size()), ContestantRegistry::BuiltIn().All().size() + libraries.size());
  for (const QRadioButton* item : items)
    EXPECT_GT(item->height(), item->fontMetrics().height()) << item->text().toStdString();
  EXPECT_TRUE(scroller->verticalScrollBar()->isVisible());
  // The "wrong_result" library is loaded last, so its item is at the very bottom, the farthest to
  // scroll.
  QRadioButton* last = items.last();
  EXPECT_EQ(last->text(), "StringReplace_BAD_PAS_WRONG_RESULT");
  scroller->ensureWidgetVisible(last);
  QApplication::processEvents();
  // The region is empty while the scroll area clips the whole item, so a non-empty one shows that
  // at least part of it is in view.
  EXPECT_FALSE(last->visibleRegion().isEmpty());
}

// The issue that brought the sort's rule: Validate and then Benchmark of one
// contestant gives its validation line and one benchmark line, no failure.
TEST_F(MainFormTest, ValidateThenBenchmarkOfOneContestantGivesOneBenchmarkLineAndNoFailureLine) {
  for (const bool error_trap : {false, true}) {
    SCOPED_TRACE(error_trap ? "ErrorTrapOn" : "ErrorTrapOn off");
    Click("ClearButton");
    auto* trap = Child<QCheckBox>("ErrorTrapOnCheckBox");
    // A click toggles the box, so it is made only when the state differs from the one wanted.
    if (trap->isChecked() != error_trap) trap->click();
    Select("StringReplace_REF_PAS_1");
    Click("ValidateButton");
    Click("BenchmarkButton");
    const QStringList lines = ReportLines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith("\tPassed"));
    const QStringList cells = lines[1].split('\t');
    ASSERT_EQ(cells.size(), 5);
    EXPECT_EQ(cells[0], "StringReplace_REF_PAS_1");
    // Must be checked apart from the sum below, since toInt gives 0 for a word.
    EXPECT_NE(cells[2], "Failed");
    // The two sub-benchmarks add up to the total in the last cell.
    EXPECT_EQ(cells[2].toInt() + cells[3].toInt(), cells[4].toInt());
  }
}

TEST_F(MainFormTest, EveryToolbarButtonAndButton1SayWhatTheyDo) {
  const QList<QToolButton*> tools = Child<QWidget>("Panel1")->findChildren<QToolButton*>();
  ASSERT_EQ(tools.size(), 7);
  for (const QToolButton* tool : tools) EXPECT_FALSE(tool->toolTip().isEmpty()) << tool->objectName().toStdString();
  EXPECT_EQ(Child<QPushButton>("Button1")->text(), "Button1");
  EXPECT_TRUE(Child<QPushButton>("Button1")->toolTip().contains("self-check"));
  EXPECT_FALSE(Child<QToolButton>("StopSpeedButton")->isEnabled()) << "nothing to stop";
}

// Each remark once, the newest at the bottom, cut to the line with the whole
// text in the tooltip.
TEST_F(MainFormTest, TheStatusAreaShowsEachRemarkOnceAndWhole) {
  const std::string warning =
      "warning: the machine runs under a hypervisor; timings may include time stolen by other guests, so "
      "compare results only with results taken on the same machine in the same conditions";
  form_->Notice("an earlier remark");
  form_->Notice(warning);
  form_->Notice("a later remark");
  // Repeats the second remark after the third. The repeat moves it to the bottom instead of adding
  // it again, so the two lines show the later remark and then the warning.
  form_->Notice(warning);
  QLabel* top = Child<QLabel>("StatusLine1");
  QLabel* bottom = Child<QLabel>("StatusLine2");
  EXPECT_EQ(top->text(), "a later remark");
  EXPECT_TRUE(bottom->text().endsWith(QChar(0x2026))) << bottom->text().toStdString();
  // Without its last character, the ellipsis, the shown text must be the exact beginning of the
  // warning.
  EXPECT_TRUE(QString::fromStdString(warning).startsWith(bottom->text().chopped(1)));
  EXPECT_LE(bottom->fontMetrics().horizontalAdvance(bottom->text()), bottom->width());
  for (QLabel* line : {top, bottom}) {
    // Counts 1 although the warning was given twice.
    EXPECT_EQ(line->toolTip().count(QString::fromStdString(warning)), 1) << line->toolTip().toStdString();
    EXPECT_TRUE(line->toolTip().contains("an earlier remark"));
  }
}

// Both file dialogs open where the result files are: the current folder.
TEST_F(MainFormTest, FileDialogsStartInTheCurrentFolder) {
  const TemporaryCurrentDirectory here("morvane-ui-dialogs");
  // The default library chooser, not the tests' replacement.
  form_ = std::make_unique<TMainForm>(std::vector<std::string>{});
  form_->show();
  // The click blocks in the dialog's event loop, so the timer is started first. It reads the
  // folder and rejects the dialog, which lets the click return without a file being written or
  // loaded.
  for (const char* button : {"SaveReportSpeedButton", "LoadContestantSpeedButton"}) {
    SCOPED_TRACE(button);
    QString directory;
    QTimer::singleShot(100, [&directory] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        directory = dialog->directory().absolutePath();
        dialog->reject();
      }
    });
    Click(button);
    // If no file dialog came up, the folder is still empty and the comparison fails.
    EXPECT_EQ(fs::path(directory.toStdString()), fs::current_path());
  }
}

// A click on Stop (posted, as a click comes in while a contestant runs), the
// Escape key, or closing the window, during Benchmark All: the run ends
// before its next contestant, appends nothing, says so, and gives the
// controls back. While it runs, only Stop (and the Report) take input.
TEST_F(MainFormTest, StopEscapeOrCloseDuringBenchmarkAllEndsItAfterTheContestantThatRuns) {
  const TemporaryCurrentDirectory here("morvane-ui-stop");
  enum class Way { StopButton, Escape, Close };
  for (const Way way : {Way::StopButton, Way::Escape, Way::Close}) {
    SCOPED_TRACE(static_cast<int>(way));
    // A pass that closes the window leaves it hidden, so each pass shows it itself.
    form_->show();
    constexpr int kStopDuring = 3;  // the contestant during which the user acts
    int lines = 0;
    bool checked_while_running = false;
    // Called from inside the run as each report line is added. That makes it the place to look at
    // the window and to act while the click on Benchmark All has not yet returned.
    form_->Model().Window.Report.OnLineAdded = [&](const std::string&) {
      // The second contestant's line is being added but is not yet counted as done, which is why
      // the bar reads 1/21.
      if (++lines == 2) {
        // A contestant runs: the progress shows, only Stop is enabled.
        EXPECT_TRUE(form_->Running());
        auto* bar = Child<QProgressBar>("RunProgressBar");
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->text(), "1/21");
        EXPECT_TRUE(Child<QLabel>("RunProgressLabel")->text().startsWith("Benchmark All: StringReplace_REF_PAS_1"))
            << Child<QLabel>("RunProgressLabel")->text().toStdString();
        EXPECT_TRUE(Child<QToolButton>("StopSpeedButton")->isEnabled());
        for (const char* other : {"BenchmarkAllButton", "ValidateButton", "ClearButton", "Button1", "BitBtn1",
                                  "LoadContestantSpeedButton", "ErrorTrapOnCheckBox", "TimingProcessorComboBox"})
          EXPECT_FALSE(Child<QWidget>(other)->isEnabled()) << other;
        EXPECT_FALSE(Child<QGroupBox>("FunctionSelectionRadioGroup")->findChildren<QRadioButton*>()[5]->isEnabled());
        EXPECT_TRUE(Child<QPlainTextEdit>("ReportRichEdit")->isEnabled());
        checked_while_running = true;
      }
      if (lines != kStopDuring) return;
      auto* stop = Child<QToolButton>("StopSpeedButton");
      switch (way) {
        case Way::StopButton:
          // postEvent takes ownership of the events, so they are not deleted here. They wait in
          // the queue until the run next lets events through.
          for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(stop, new QMouseEvent(type, QPointF(stop->rect().center()),
                                                              stop->mapToGlobal(QPointF(stop->rect().center())),
                                                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
          break;
        case Way::Escape:
          QTest::keyClick(form_.get(), Qt::Key_Escape);
          break;
        case Way::Close:
          // Only asks for the close: the run is still on the stack below this call, so the window
          // stays until it has ended.
          form_->close();
          break;
      }
    };
    Click("BenchmarkAllButton");
    QTest::qWait(50);  // a close waits for the run's end

    // Without this, a run that never reached its second line would skip the checks in the hook and
    // still pass.
    EXPECT_TRUE(checked_while_running);
    // The contestant that runs when the user acts is finished and keeps its line, so there are 3
    // lines and not 2.
    EXPECT_EQ(ReportLines().size(), kStopDuring);
    EXPECT_FALSE(fs::exists(form_->Model().Files.FBenchmarkFileName));
    EXPECT_TRUE(form_->Model().Runs.CompletedRuns().empty());
    EXPECT_FALSE(form_->Running());
    // Looks in the tooltip because the line itself may be cut to its width.
    EXPECT_TRUE(Child<QLabel>("StatusLine1")->toolTip().contains(
        "Benchmark All stopped after 3 of 21 benchmarks; its block was not appended to " +
        QString::fromStdString(form_->Model().Files.FBenchmarkFileName)))
        << Child<QLabel>("StatusLine1")->toolTip().toStdString();
    EXPECT_TRUE(Child<QLabel>("StatusLine2")->text().startsWith("Benchmark All 3/21 done in "))
        << Child<QLabel>("StatusLine2")->text().toStdString();
    EXPECT_FALSE(Child<QProgressBar>("RunProgressBar")->isVisible());
    EXPECT_FALSE(Child<QToolButton>("StopSpeedButton")->isEnabled());
    for (const char* other : {"BenchmarkAllButton", "ValidateButton", "BitBtn1", "LoadContestantSpeedButton"})
      EXPECT_TRUE(Child<QWidget>(other)->isEnabled()) << other;
    EXPECT_EQ(form_->isVisible(), way != Way::Close);
    EXPECT_EQ(Child<QPushButton>("BenchmarkAllButton")->text(), "Benchmark All");
    // The hook refers to variables of this pass and the window outlives them, so it must be taken
    // off before they go.
    form_->Model().Window.Report.OnLineAdded = nullptr;
    Click("ClearButton");
  }
}

// Batch mode through the window: shown, disabled while it paints, enabled,
// Benchmark All, then the event loop ends with status 0.
TEST(MainFormBatch, TheWindowRunsBenchmarkAllAndEndsTheEventLoopWithZero) {
  const TemporaryCurrentDirectory here("morvane-ui-batch");
  {
    // With "-B" the window starts the run itself, but not before the event loop runs. That leaves
    // time to shorten the benchmark and to see that the window is still hidden.
    TMainForm form({"-B"});
    form.Model().Benchmark.NoOfRuns = 4;
    EXPECT_FALSE(form.isVisible());
    // Returns when the window ends the loop; no one clicks anything here.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.isEnabled());
    EXPECT_TRUE(fs::exists(form.Model().Files.FBenchmarkFileName));
    EXPECT_EQ(form.Model().Window.Report.Lines().size(), ContestantRegistry::BuiltIn().All().size());
  }
}

// Batch mode through the window waits for nobody: what the error trap's box
// and the error display would show goes to standard error, and a run that
// fails ends the event loop with a non-zero status. A box that opens anyway is
// closed and noted, so the test fails instead of waiting.
TEST(MainFormBatch, NoModalBoxOpensAndAFailedRunEndsWithANonZeroStatus) {
  struct Case {
    const char* fault;
    bool without_counter;   // window creation fails
    bool unwritable_file;   // the validation file's name is taken by a directory
    std::vector<const char*> on_stderr;
  };
  const Case cases[] = {
      {"error trap on, result file cannot be written", false, true,
       {"Validation Failure: ValidateFunction: 3 ", "Error: "}},
      {"no performance counter", true, false, {"Error: QueryPerformanceFrequency failed"}},
  };
  // mkdtemp writes the real name over the X's, so this must be an array that can be changed.
  // Afterwards it holds the folder's path.
  char pattern[] = "/tmp/morvane-ui-batch-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path previous = fs::current_path();
  fs::current_path(pattern);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    QStringList boxes;
    QTimer watchdog;
    // Runs inside the event loop of whatever box is up, and keeps repeating, so a second box is
    // closed as well.
    QObject::connect(&watchdog, &QTimer::timeout, [&boxes] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        boxes << modal->windowTitle();
        modal->close();
      }
    });
    watchdog.start(20);
    QTimer deadline;
    deadline.setSingleShot(true);
    // Ends a run that hangs after 60 seconds with 99, which the check for status 1 then reports.
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    deadline.start(60000);

    // Holds the real counter source only in the case that replaces it. The replacement keeps the
    // counter but fails the frequency query.
    std::optional<PerformanceCounterSource> previous_counter;
    if (c.without_counter)
      previous_counter = SetPerformanceCounterSource({SystemPerformanceCounter().Counter, [](int64_t&) { return false; }});
    // Starts before the window is made, because in the second case the error already arises there.
    testing::internal::CaptureStderr();
    int exit_code = 0;
    {
      TMainForm form({"-V"});
      // Put back as soon as the window is made, so the failure meets window creation and nothing
      // later.
      if (previous_counter) SetPerformanceCounterSource(*previous_counter);
      form.Model().Window.ErrorTrapOn = true;
      form.Model().Runs.RestrictTo({0, 1});  // contestant 0 fails check 3
      // A directory of that name cannot be opened as a file for writing. It is made before exec(),
      // where the run takes place.
      if (c.unwritable_file) fs::create_directory(form.Model().Files.FValidationFileName);
      exit_code = QApplication::exec();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(", ").toStdString();
    // Exactly 1, so that the 99 of the deadline does not pass for a failed run.
    EXPECT_EQ(exit_code, 1);
    for (const char* text : c.on_stderr) EXPECT_NE(err.find(text), std::string::npos) << text << " in " << err;
  }
  // Leaves the folder before removing it, and gives the tests that follow their old current folder
  // back.
  fs::current_path(previous);
  fs::remove_all(pattern);
}

}  // namespace

// The tests need their own main, because a QApplication must exist before the first widget is
// made.
int main(int argc, char** argv) {
  // Without a display the "offscreen" platform is used, but a choice already made in the
  // environment is kept. It must be set before the QApplication, which picks the platform when it
  // is constructed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Takes the options that Qt knows out of argc and argv, so GoogleTest gets only the rest.
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
