/*
 * Builds a window that draws charts from the workbench's completed runs and from measurements
 * started with its own buttons. Each measuring slot runs the work inside the slot, stores the
 * result in the form, and then calls the matching Show method, which draws from that stored result
 * and brings its tab forward. The totals need no measurement here: Refresh looks them up among the
 * completed runs. While a measurement runs, a guard object disables the parent window and the
 * buttons, and progress callbacks keep the status label painted.
 */
#include "ui/charts_form.h"

#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "count/count_run.h"
#include "platform/runtime.h"
#include "platform/system.h"
#include "ui/charts.h"
#include "ui/count_chart.h"

namespace morvane {

// The heat map's image, with the cell under the pointer as its tooltip.
class THeatMapView : public QLabel {
 public:
  // Starts as a wrapped text hint; Show later swaps the text for the image.
  explicit THeatMapView(const QString& placeholder) : QLabel(placeholder) {
    setObjectName("HeatMap");
    setAlignment(Qt::AlignLeft | Qt::AlignTop);  // image and widget share their coordinates
    setWordWrap(true);
    setMargin(12);
  }
  // Keeps the address of the table, not a copy, because tooltips read it long after this returns.
  // The caller's table must outlive the view, and Show must be called again when its contents
  // change, or the image and the tooltips disagree.
  void Show(const RowTimingTable& table) {
    table_ = &table;
    // The hint's margin of 12 would shift the image, so that a pointer at (12, 12) in the widget
    // would be at (0, 0) in the image and the tooltip would name the wrong cell.
    setMargin(0);
    setPixmap(QPixmap::fromImage(RowHeatMap(table)));
  }

 protected:
  // Until Show has set a table, tooltip requests go to QLabel like every other event. Afterwards
  // they are answered here: text over a cell, and any tooltip still open is hidden elsewhere on
  // the image, such as over its labels.
  bool event(QEvent* event) override {
    if (event->type() != QEvent::ToolTip || !table_) return QLabel::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    if (const std::optional<HeatMapCell> cell = HeatMapCellAt(*table_, help->pos()))
      QToolTip::showText(help->globalPos(), QString::fromStdString(HeatMapCellText(*table_, *cell)), this);
    else
      QToolTip::hideText();
    return true;
  }

 private:
  const RowTimingTable* table_ = nullptr;
};

namespace {

// Leaves content as the single item of the page, which must already have a layout. The widgets
// belong to the page rather than to the layout, so deleting the items alone would leave the old
// chart visible under the new one. The widget goes first because it is reached through its item.
void Replace(QWidget* page, QWidget* content) {
  QLayout* layout = page->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  layout->addWidget(content);
}

QLabel* Hint(const QString& text) {
  auto* hint = new QLabel(text);
  hint->setObjectName("ChartHint");
  hint->setWordWrap(true);
  hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  hint->setMargin(12);
  return hint;
}

// The row count and the duration are plain text, not computed, so they must be changed by hand
// along with the benchmark.
const char* const kRowsHint =
    "Press \"Time the rows\" to time every contestant on each of the 54 benchmark rows under all four flag "
    "combinations; it takes about 10 seconds, and the windows wait meanwhile. Point at a cell to see its contestant, "
    "row, flags and time.";
const char* const kScalingHint =
    "Press \"Measure cost against length\" to time every contestant on sources from 64 B to 16 MiB in three shapes, "
    "beside memcpy; it takes about 20 seconds, and the windows wait meanwhile.";

}  // namespace

// Qt::Window makes this a top-level window even with a parent, which still owns it. The tabs are
// added in the order Totals, Rows, Cost against length, and ShowRows and ShowScaling select theirs
// by the indices 1 and 2, so a new tab belongs behind these.
TChartsForm::TChartsForm(Workbench& workbench, QWidget* parent) : QWidget(parent, Qt::Window), workbench_(workbench) {
  setObjectName("ChartsForm");
  setWindowTitle("Charts");
  resize(1240, 900);
  auto* column = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  const struct {
    const char* name;
    const char* caption;
    const char* tip;
    void (TChartsForm::*handler)();
  } actions[] = {
      {"RefreshButton", "Show last Benchmark All", "The totals of the last Benchmark All of the main window",
       &TChartsForm::Refresh},
      {"MeasureRowsButton", "Time the rows",
       "About 10 seconds: every contestant on each benchmark row and flag combination", &TChartsForm::MeasureRows},
      {"MeasureScalingButton", "Measure cost against length",
       "About 20 seconds: every contestant on sources from 64 B to 16 MiB in three shapes",
       &TChartsForm::MeasureScaling},
      {"MeasureCountsButton", "Count under Callgrind",
       "Every contestant's work counted under Callgrind, beside the timed totals", &TChartsForm::MeasureCounts}};
  for (const auto& action : actions) {
    auto* button = new QPushButton(action.caption, this);
    button->setObjectName(action.name);
    button->setToolTip(action.tip);
    // Copied because the lambda outlives the constructor, while the array that action refers to
    // does not.
    const auto handler = action.handler;
    connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    buttons->addWidget(button);
  }
  status_ = new QLabel(this);
  buttons->addWidget(status_, 1);
  column->addLayout(buttons);
  tabs_ = new QTabWidget(this);

  // The scale's switch above the chart, which Refresh replaces.
  auto* totals_tab = new QWidget;
  auto* totals_layout = new QVBoxLayout(totals_tab);
  logarithmic_ = new QCheckBox("Logarithmic scale");
  logarithmic_->setObjectName("LogarithmicTotalsCheckBox");
  connect(logarithmic_, &QCheckBox::toggled, this, [this] { Refresh(); });
  totals_layout->addWidget(logarithmic_);
  totals_page_ = new QWidget;
  auto* chart_layout = new QVBoxLayout(totals_page_);
  chart_layout->setContentsMargins(0, 0, 0, 0);
  totals_layout->addWidget(totals_page_, 1);
  tabs_->addTab(totals_tab, "Totals");

  auto* scroll = new QScrollArea;
  heat_map_ = new THeatMapView(kRowsHint);
  scroll->setWidget(heat_map_);
  // Lets the hint wrap to the width of the viewport; once the image is set, the label's minimum
  // size is that of the image, so a smaller window scrolls.
  scroll->setWidgetResizable(true);
  tabs_->addTab(scroll, "Rows");
  scaling_tabs_ = new QTabWidget;
  scaling_tabs_->addTab(Hint(kScalingHint), "not measured yet");
  tabs_->addTab(scaling_tabs_, "Cost against length");
  column->addWidget(tabs_);
  // Comes last because it uses the check box and the totals page with its layout.
  Refresh();
}

// Walks the completed runs from the back and draws the first benchmark it meets; without one, a
// hint takes the chart's place. Enabling or disabling the check box does not emit toggled, so this
// does not call itself again.
void TChartsForm::Refresh() {
  const std::vector<RunRecord>& runs = workbench_.Runs.CompletedRuns();
  for (auto run = runs.rbegin(); run != runs.rend(); ++run)
    if (run->Kind == TRunKind::Benchmark) {
      // Offered only where the totals spread too far for a linear axis.
      const bool wide = TotalsSpreadWide(*run, workbench_.Benchmark.Frequency);
      logarithmic_->setEnabled(wide);
      logarithmic_->setToolTip(wide ? "The slowest total is over 10 times the fastest"
                                    : "The totals lie within 10x of each other; a linear scale shows them well");
      // The box can stay checked while disabled, so its state counts only together with wide:
      // totals of 4 ms and 50 ms (12.5 times) follow the box, 4 ms and 20 ms (5 times) are drawn
      // linearly whatever it says. The view owns the chart, so Replace frees both later.
      auto* view = new QChartView(TotalsChart(*run, workbench_.Benchmark.Frequency, wide && logarithmic_->isChecked()));
      view->setRenderHint(QPainter::Antialiasing);
      Replace(totals_page_, view);
      return;
    }
  logarithmic_->setEnabled(false);
  Replace(totals_page_, Hint("Run Benchmark All in the main window (about 35 seconds) to see its totals here."));
}

// Disabling the parent also disables this window as its child, so the order matters: parent first,
// then this window back on, then its buttons. Without a parent, just the buttons change.
void TChartsForm::SetMeasuring(bool measuring) {
  if (parentWidget()) {
    parentWidget()->setEnabled(!measuring);
    setEnabled(true);  // a window may stay enabled in a disabled parent, so its progress reads clearly
  }
  for (QPushButton* button : findChildren<QPushButton*>()) button->setEnabled(!measuring);
}

// Gives the windows back however the measurement ends.
class TChartsForm::Measuring {
 public:
  explicit Measuring(TChartsForm& form) : form_(form) { form_.SetMeasuring(true); }
  ~Measuring() { form_.SetMeasuring(false); }
  Measuring(const Measuring&) = delete;
  Measuring& operator=(const Measuring&) = delete;

 private:
  TChartsForm& form_;
};

void TChartsForm::MeasureRows() {
  {
    // The inner block ends the guard before the results are shown, so the windows are enabled
    // again by then.
    const Measuring measuring(*this);
    status_->setText("Timing the rows...");
    rows_ = TimeRows(workbench_.Registry(), workbench_.Registry().Indices(), workbench_.Tests.BenchmarkTestSetArray,
                     RowTimingOptions{}, [this](const std::string& name) {
                       status_->setText(QString::fromStdString("Timing the rows: " + name));
                       // The measurement occupies the event loop's thread, so the label would not
                       // repaint until the end without this call.
                       QApplication::processEvents();
                     });
  }
  // One decimal in fixed notation: 1234.56 reads "1234.6 ns".
  status_->setText(QString("Best of each row: %1 ns").arg(rows_->BestOfEachRow(), 0, 'f', 1));
  ShowRows();
}

void TChartsForm::MeasureScaling() {
  {
    const Measuring measuring(*this);
    // The namespace is needed because the member of the same name hides the free function.
    scaling_ = morvane::MeasureScaling(workbench_.Registry(), workbench_.Registry().Indices(), ScalingOptions{},
                                       [this](const std::string& what) {
                                         status_->setText(QString::fromStdString("Measuring " + what));
                                         QApplication::processEvents();
                                       });
  }
  status_->setText("Cost against length measured");
  ShowScaling();
}

void TChartsForm::AddTab(QWidget* page, const QString& caption) { tabs_->addTab(page, caption); }

// Needs rows_ to be filled; the view goes on pointing at it.
void TChartsForm::ShowRows() {
  heat_map_->Show(*rows_);
  tabs_->setCurrentIndex(1);
}

// Needs scaling_ to be filled. Rebuilds every inner tab, so a second measurement replaces the
// first one's charts.
void TChartsForm::ShowScaling() {
  while (scaling_tabs_->count() > 0) {
    QWidget* page = scaling_tabs_->widget(0);
    // removeTab takes the page out of the tabs without deleting it, hence the delete that follows;
    // the first time, the page is the hint.
    scaling_tabs_->removeTab(0);
    delete page;
  }
  for (const ScalingShape shape : {ScalingShape::NoMatch, ScalingShape::OneMatchPerKiB, ScalingShape::Dense}) {
    auto* view = new QChartView(ScalingChart(*scaling_, shape));
    view->setRenderHint(QPainter::Antialiasing);
    scaling_tabs_->addTab(view, ScalingShapeName(shape));
  }
  tabs_->setCurrentIndex(2);
}

// Checks whether counting can run before any window is disabled, and puts the reason in the status
// label if it cannot. A failure during counting leaves counts_ and its tab as they were, since the
// assignment happens after CountContestants has returned.
void TChartsForm::MeasureCounts() {
  const std::string reason = WhyCountingCannotRun();
  if (!reason.empty()) {
    status_->setText(QString::fromStdString("Cannot count: " + reason));
    return;
  }
  try {
    const Measuring measuring(*this);
    // The same plan goes to CountContestants and to the child it runs, so the two agree on what is
    // counted.
    const CountPlan plan;
    counts_ = CountContestants(FindValgrind(), workbench_.Registry(), workbench_.Registry().Indices(), plan,
                               ProgramCountChild(ToStdString(GetModuleFileNameA()), plan,
                                                 workbench_.Isolation.TimeLimitSeconds),
                               [this](const std::string& line) {
                                 status_->setText(QString::fromStdString(line));
                                 QApplication::processEvents();
                               });
  } catch (const std::exception& error) {
    status_->setText(QString::fromStdString(std::string("Counting failed: ") + error.what()));
    return;
  }
  ShowCounts();
}

// Sets the counts beside the last completed benchmark, or passes null when there is none.
void TChartsForm::ShowCounts() {
  const std::vector<RunRecord>& runs = workbench_.Runs.CompletedRuns();
  const auto timed = std::find_if(runs.rbegin(), runs.rend(), [](const RunRecord& run) { return run.Kind == TRunKind::Benchmark; });
  auto* view = new QChartView(CountChart(*counts_, timed != runs.rend() ? &*timed : nullptr));
  view->setRenderHint(QPainter::Antialiasing);
  // The tab appears with the first counts; later ones replace its content.
  if (!counts_page_) {
    counts_page_ = new QWidget;
    // Constructed with the page as parent, the layout installs itself there, where Replace looks
    // for it.
    new QVBoxLayout(counts_page_);
    tabs_->addTab(counts_page_, "Counted");
  }
  Replace(counts_page_, view);
  // Selected by widget, not by index, because tabs added through AddTab may stand before it.
  tabs_->setCurrentWidget(counts_page_);
}

}  // namespace morvane
