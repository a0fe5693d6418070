#include "ui/main_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "harness/registry.h"
#include "support/temporary_folder.h"
#include "support/test_contestants.h"
#include "ui/about_form.h"

using namespace morvane;

namespace {

namespace fs = std::filesystem;

// Answers the next modal box with OK and keeps its text.
struct ModalAnswer {
  QString title, text;
  void Arm() {
    QTimer::singleShot(50, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        title = box->windowTitle();
        text = box->text();
        box->accept();
      } else if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        title = dialog->windowTitle();
        QTest::keyClick(dialog, Qt::Key_Return);  // the default button
      }
    });
  }
};

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  QColor Base(const char* edit) { return Child<QLineEdit>(edit)->palette().color(QPalette::Base); }
  QStringList ReportLines() { return Child<QPlainTextEdit>("ReportRichEdit")->toPlainText().split('\n', Qt::SkipEmptyParts); }
  void Click(const char* control) { QTest::mouseClick(Child<QWidget>(control), Qt::LeftButton); }
  void Select(const char* contestant) {
    const int index = BuiltInIndex(contestant);
    ASSERT_GE(index, 0) << contestant;
    Child<QGroupBox>("FunctionSelectionRadioGroup")->findChildren<QRadioButton*>()[index]->click();
  }

  std::unique_ptr<TMainForm> form_;
};

TEST_F(MainFormTest, StartsEmptyWithContestantZeroSelectedAndTheComposedCaption) {
  for (QLineEdit* edit : form_->findChildren<QLineEdit*>())
    EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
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
  struct Place { const char* name; QRect geometry; const char* text; };
  const Place places[] = {
      {"Panel1", {0, 0, 908, 41}, nullptr},
      {"SaveReportSpeedButton", {16, 8, 23, 22}, nullptr},
      {"PrintReportSpeedButton", {48, 8, 23, 22}, nullptr},
      {"AboutSpeedButton", {80, 8, 23, 22}, nullptr},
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
    if (!control) continue;
    const QPoint origin = control->mapTo(form_.get(), QPoint(0, 0));
    EXPECT_EQ(origin, place.geometry.topLeft()) << place.name;
    if (place.geometry.width() > 0) {
      EXPECT_EQ(control->size(), place.geometry.size()) << place.name;
    }
    if (!place.text) continue;
    if (auto* label = qobject_cast<QLabel*>(control)) {
      EXPECT_EQ(label->text(), place.text) << place.name;
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      EXPECT_EQ(button->text(), place.text) << place.name;
    }
  }
  EXPECT_FALSE(Child<QLineEdit>("DestinationEdit")->isVisible());
  EXPECT_EQ(Child<QLineEdit>("AlignMaxSpreadBenchPercentageEdit")->toolTip(),
            "Spread due to differences in code alignment inclusive measurement errors");
  EXPECT_EQ(Child<QPushButton>("CleanResultsButton")->toolTip(),
            "Removes multiple results from same function. Preserves the fastest result");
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
  Child<QCheckBox>("ErrorTrapOnCheckBox")->click();
  ModalAnswer answer;
  answer.Arm();
  Click("ValidateButton");
  EXPECT_EQ(answer.title, "Validation Failure");
  EXPECT_TRUE(answer.text.startsWith("ValidateFunction: 3 SourceString: ")) << answer.text.toStdString();
  EXPECT_EQ(Base("ValidationEdit"), QColor(255, 0, 0));
  EXPECT_TRUE(ReportLines().last().endsWith("\tFailed"));
}

TEST_F(MainFormTest, BenchmarksFillTheRuntimeAndSpreadEditsAndTheSpreadGoesToTheClipboard) {
  form_->Model().Benchmark.NoOfRuns = 1000;  // totals well above 0, so the pair has a spread to show
  Select("StringReplace_REF_PAS_1");
  Click("MaxSpreadBenchPercentageEdit");
  EXPECT_EQ(QApplication::clipboard()->text(), "");
  Click("BenchmarkButton");
  ASSERT_EQ(ReportLines().size(), 1);
  const QStringList cells = ReportLines()[0].split('\t');
  ASSERT_EQ(cells.size(), 5);
  EXPECT_EQ(Child<QLineEdit>("RuntimeEdit")->text(), cells[4]);
  Click("BenchmarkButton");
  const QString spread = Child<QLineEdit>("MaxSpreadBenchPercentageEdit")->text();
  EXPECT_FALSE(spread.isEmpty());
  EXPECT_EQ(Child<QLineEdit>("FunctionNameEdit")->text(), "StringReplace_REF_PAS_1");
  Click("MaxSpreadBenchPercentageEdit");
  EXPECT_EQ(QApplication::clipboard()->text(), spread);
}

TEST_F(MainFormTest, PrintingGivesADocumentTitledMorvaneReportWithTheReportsLines) {
  Select("StringReplace_REF_PAS_1");
  Click("ValidateButton");
  const fs::path pdf = fs::temp_directory_path() / "morvane-report-test.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf.string()));
  form_->PrintReport(printer);
  ASSERT_TRUE(fs::exists(pdf));
  const std::string text_file = pdf.string() + ".txt";
  ASSERT_EQ(std::system(("pdftotext -layout '" + pdf.string() + "' '" + text_file + "'").c_str()), 0);
  std::ifstream text(text_file);
  const std::string content((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
  EXPECT_NE(content.find("StringReplace_REF_PAS_1"), std::string::npos);
  EXPECT_NE(content.find("Passed"), std::string::npos);
  FILE* info = popen(("pdfinfo '" + pdf.string() + "'").c_str(), "r");
  ASSERT_NE(info, nullptr);
  char buffer[4096] = {};
  const size_t read = fread(buffer, 1, sizeof(buffer) - 1, info);
  pclose(info);
  EXPECT_NE(std::string(buffer, read).find("Morvane Report"), std::string::npos);
  fs::remove(pdf);
  fs::remove(text_file);
}

TEST_F(MainFormTest, SavingWritesTheReportWithCrLf) {
  Select("StringReplace_REF_PAS_1");
  Click("ValidateButton");
  Click("ValidateButton");
  const fs::path file = fs::temp_directory_path() / "morvane-saved-report.txt";
  form_->Model().SaveReport(file.string());
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string line = ReportLines()[0].toStdString();
  EXPECT_EQ(bytes, line + "\r\n" + line + "\r\n");
  fs::remove(file);
}

TEST_F(MainFormTest, TheAboutBoxOpensModallyAndClosesWithOk) {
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
  EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST_F(MainFormTest, TheSelfCheckFindsNoDifference) {
  Click("Button1");
  EXPECT_EQ(form_->BeepCount(), 0);
}

TEST_F(MainFormTest, AnInvalidSelectionReachesTheErrorDisplayAndTheWindowGoesOn) {
  ModalAnswer answer;
  answer.Arm();
  form_->Model().Window.FunctionSelectionItemIndex = -1;
  form_->PostToSelf([this] { form_->Model().FunctionSelectionRadioGroupClick(); });
  QTest::qWait(300);
  EXPECT_EQ(answer.text, "Invalid Function Number");
  form_->Model().Window.FunctionSelectionItemIndex = 0;
  Click("ClearButton");
  EXPECT_TRUE(ReportLines().isEmpty());
}

// Batch mode through the window: shown, disabled while it paints, enabled,
// Benchmark All, then the event loop ends with status 0.
TEST(MainFormBatch, TheWindowRunsBenchmarkAllAndEndsTheEventLoopWithZero) {
  const TemporaryCurrentDirectory here("morvane-ui-batch");
  {
    TMainForm form({"-B"});
    form.Model().Benchmark.NoOfRuns = 4;
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.isEnabled());
    EXPECT_TRUE(fs::exists(form.Model().Files.FBenchmarkFileName));
    EXPECT_EQ(form.Model().Window.Report.Lines().size(), ContestantRegistry::BuiltIn().All().size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
