// "Графики" in a build without Qt Charts (a system for which the library could not be built):
// the history is kept as always, the quantities can be chosen, and the page says plainly why
// there is no plot instead of showing an empty one.
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "execution/StatePlot.h"

namespace {

// Turns a UTF-8 literal into a QString, so the Cyrillic captions below appear as written whatever
// the C locale or the source-file codec settings.
QString U(const char* s) { return QString::fromUtf8(s); }

// Decides which list rows start ticked: indices 0 to 2 and 6 to 8, six quantities in all.
// StatePlot.cpp uses the same rule, so the list starts out alike whether or not charts are built.
bool ShownAtFirst(size_t k) { return k <= 2 || (k >= 6 && k <= 8); }

}  // namespace

TStatePlot::TStatePlot(QWidget* parent) : QWidget(parent) {
    setObjectName("StatePlot");
    clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // The chart, the view and all three axes stay null. No method in this file reads them, because
    // each method that would draw is empty here.
    chart_ = nullptr;
    view_ = nullptr;
    timeAxis_ = nullptr;
    valueAxis_ = speedAxis_ = nullptr;

    lstSeries = new QListWidget(this);
    lstSeries->setObjectName("lstSeries");
    lstSeries->setMaximumWidth(130);
    for (size_t k = 0; k < kStateSeries.size(); ++k) {
        auto* item = new QListWidgetItem(U(kStateSeries[k].name), lstSeries);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(ShownAtFirst(k) ? Qt::Checked : Qt::Unchecked);
    }
    btPause = new QPushButton(U("Пауза"), this);
    btPause->setObjectName("btPlotPause");
    cbSpan = new QComboBox(this);
    cbSpan->setObjectName("cbPlotSpan");
    cbSpan->addItems({U("1 мин"), U("5 мин"), U("10 мин")});
    cbSpan->setCurrentIndex(1);
    btZoomReset = new QPushButton(U("Весь интервал"), this);
    btZoomReset->setObjectName("btPlotZoomReset");
    btSave = new QPushButton(U("Сохранить график"), this);
    btSave->setObjectName("btPlotSave");
    // The controls stay in the layout so the page keeps the same arrangement as the charting page.
    // None of them has a signal connected here, and they are all disabled.
    for (QWidget* w : {static_cast<QWidget*>(btPause), static_cast<QWidget*>(cbSpan),
                       static_cast<QWidget*>(btZoomReset), static_cast<QWidget*>(btSave)})
        w->setEnabled(false);
    auto* notice = new QLabel(U("Графики недоступны: программа собрана без библиотеки Qt Charts.\n"
                                "Значения состояния станции видны на остальных страницах."),
                              this);
    notice->setObjectName("lbPlotUnavailable");
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);

    auto* tools = new QHBoxLayout;
    tools->addWidget(btPause);
    tools->addWidget(cbSpan);
    tools->addWidget(btZoomReset);
    tools->addStretch();
    tools->addWidget(btSave);
    auto* body = new QHBoxLayout;
    body->addWidget(lstSeries);
    body->addWidget(notice, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addLayout(body, 1);
}

// The history keeps growing although nothing is drawn, so the stored states are the same as in a
// build with charts.
void TStatePlot::AddState(const float* buffPar) { history_.Add(clock_(), buffPar); }

int TStatePlot::SpanMinutes() const {
    static constexpr int kMinutes[] = {1, 5, 10};
    const int i = cbSpan->currentIndex();
    // Any index outside 0..2, such as -1 from an empty combo box, falls back to 5 minutes, which
    // is also the item selected at start.
    return i >= 0 && i < 3 ? kMinutes[i] : 5;
}

// With no series to ask, the tick in the list decides. A row past the end gives a null item, so
// the answer is false.
bool TStatePlot::SeriesShown(size_t series) const {
    const QListWidgetItem* item = lstSeries->item(static_cast<int>(series));
    return item && item->checkState() == Qt::Checked;
}

// Nothing is plotted, so every series reports no points.
QList<QPointF> TStatePlot::PointsOf(size_t) const { return {}; }

// The redraw timer is never started, so showing and hiding the page only pass the events on to
// QWidget.
void TStatePlot::showEvent(QShowEvent* e) { QWidget::showEvent(e); }
void TStatePlot::hideEvent(QHideEvent* e) { QWidget::hideEvent(e); }
void TStatePlot::TimerRedrawTimer() {}
void TStatePlot::Redraw() {}
void TStatePlot::SavePicture() {}

// The window's meta-object: its header goes with StatePlot.cpp, which this build leaves out.
#include "moc_StatePlot.cpp"
