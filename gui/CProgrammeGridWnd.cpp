/*
 * Joins a programme grid with a day selector, a search box and a detail text, and keeps them in
 * step with the grid's model. Changes to the guide or the first day go through KeepSelection,
 * because a box index holds only until the model is rebuilt; the selected programme is found again
 * by its ids. User actions arrive as box indexes and are checked against the current boxes before
 * use. A first day of 0 means that no date is known yet, until a guide or the clock supplies one.
 */
#include "gui/CProgrammeGridWnd.h"

#include "gui/ProgrammeGridView.h"
#include "gui/ToolWindowPlacement.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <cstring>

namespace torvex {

namespace {

constexpr QSize kFirstSize(900, 640);
// How much of the past the grid shows above the current time.
constexpr int64_t kLeadBeforeNow = 1800;

}  // namespace

CProgrammeGridWnd::CProgrammeGridWnd(QWidget* parent)
    : QDialog(parent),
      view_(new ProgrammeGridView),
      days_(new QComboBox),
      search_(new QLineEdit),
      detail_(new QPlainTextEdit),
      menu_(new QMenu(this))
{
    setWindowTitle(QStringLiteral("番組表"));
    search_->setPlaceholderText(QStringLiteral("番組名・内容で検索"));
    search_->setClearButtonEnabled(true);
    days_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* findButton = new QPushButton(QStringLiteral("検索"));
    // Enter in the search box also reaches the dialog, which would click an auto-default button;
    // one key press would then step over two matches.
    findButton->setAutoDefault(false);
    detail_->setReadOnly(true);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("日付")));
    bar->addWidget(days_);
    bar->addStretch(1);
    bar->addWidget(search_, 2);
    bar->addWidget(findButton);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(view_);
    split->addWidget(detail_);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(split, 1);
    resize(kFirstSize);

    QAction* reserve = menu_->addAction(QStringLiteral("イベントIDで録画予約"));
    connect(reserve, &QAction::triggered, this, [this] { Reserve(view_->Selected()); });
    connect(view_, &ProgrammeGridView::selectionChanged, this, &CProgrammeGridWnd::ShowDetail);
    connect(view_, &ProgrammeGridView::activated, this, &CProgrammeGridWnd::Reserve);
    connect(view_, &ProgrammeGridView::contextMenuRequested, this,
            [this](int, const QPoint& at) { menu_->popup(at); });
    connect(days_, &QComboBox::activated, view_, &ProgrammeGridView::ScrollToDay);
    connect(search_, &QLineEdit::returnPressed, this, &CProgrammeGridWnd::FindNext);
    connect(findButton, &QPushButton::clicked, this, &CProgrammeGridWnd::FindNext);
    FillDays();
}

CProgrammeGridWnd::~CProgrammeGridWnd() = default;

void CProgrammeGridWnd::Create(const WindowStart& start) { PlaceToolWindow(this, start, true); }

WindowPlacement CProgrammeGridWnd::DestroyWindowAndGetPlacement()
{
    const WindowPlacement p = PlacementOf(this);
    hide();
    return p;
}

template <typename F>
void CProgrammeGridWnd::KeepSelection(F f)
{
    const int selected = view_->Selected();
    // The ids are copied out before f runs, since f may rebuild the boxes that the reference below
    // points into.
    uint16_t service = 0, event = 0;
    const bool had = selected >= 0;
    if (had) {
        const EventRecord& e = view_->Model().Boxes()[static_cast<size_t>(selected)].event;
        service = e.serviceId;
        event = e.eventId;
    }
    f(view_->Model());
    view_->ModelChanged();
    const int again = had ? view_->Model().FindBox(service, event) : -1;
    view_->Select(again);
    // The box may be the same index with new contents.
    ShowDetail(again);
}

void CProgrammeGridWnd::SetGuide(const std::vector<GridService>& services, const std::vector<EventRecord>& events)
{
    // Until the clock is known, the earliest start date serves as the first day: events on days
    // 60002, 60000 and 60001 give 60000. SetNow later moves it to today.
    if (view_->Model().FirstDay() == 0 && !events.empty()) {
        uint32_t first = events.front().start.mjd;
        for (const EventRecord& e : events)
            first = std::min(first, e.start.mjd);
        SetFirstDay(first);
    }
    KeepSelection([&](ProgrammeGridModel& m) { m.SetGuide(services, events); });
    // nextMatch_ counted matches in the old guide, so the next search has to begin again at the
    // first match.
    lastQuery_.clear();
}

void CProgrammeGridWnd::SetReservations(const std::vector<GridReservation>& reservations)
{
    view_->Model().SetReservations(reservations);
    view_->ModelChanged();
}

void CProgrammeGridWnd::SetNow(const MjdTime& now)
{
    // The grid begins with today; past days have nothing left to show.
    if (now.mjd != view_->Model().FirstDay())
        SetFirstDay(now.mjd);
    // Widened before multiplying: day 60000 at 01:00 is 5184003600 seconds, more than 32 bits can
    // hold.
    const int64_t seconds = int64_t{now.mjd} * 86400 + now.seconds;
    view_->SetNow(seconds);
    // The first time the clock is known, the grid opens at the present.
    if (!scrolledToNow_) {
        scrolledToNow_ = true;
        view_->ScrollToTime(seconds - kLeadBeforeNow);
    }
}

void CProgrammeGridWnd::SetFirstDay(uint32_t day)
{
    // Read before KeepSelection stores the new day; afterwards the model could no longer tell that
    // this was the first date it got.
    const bool first = view_->Model().FirstDay() == 0;
    KeepSelection([day](ProgrammeGridModel& m) { m.SetFirstDay(day); });
    FillDays();
    if (first)
        view_->ScrollToDay(0);
}

void CProgrammeGridWnd::FillDays()
{
    // The view listens to the selector's activated signal, which only user action emits, so
    // refilling the list does not scroll the grid.
    days_->clear();
    if (view_->Model().FirstDay() == 0)
        return;
    for (const std::string& label : view_->Model().DayLabels())
        days_->addItem(QString::fromStdString(label));
}

void CProgrammeGridWnd::SetReserveByEventProc(ReserveByEventProc proc, void* user)
{
    reserve_ = proc;
    reserveUser_ = user;
}

void CProgrammeGridWnd::Reserve(int box)
{
    const auto& boxes = view_->Model().Boxes();
    if (box < 0 || box >= static_cast<int>(boxes.size()) || !reserve_)
        return;
    // A copy: the reservation editor runs modally, and a new guide may come
    // in meanwhile.
    const EventRecord e = boxes[static_cast<size_t>(box)].event;
    reserve_(0, 0, e.serviceId, e.eventId, e.name, reserveUser_);
}

void CProgrammeGridWnd::ShowDetail(int box)
{
    const auto& boxes = view_->Model().Boxes();
    if (box < 0 || box >= static_cast<int>(boxes.size())) {
        detail_->clear();
        return;
    }
    detail_->setPlainText(QString::fromStdString(ProgrammeDetailText(boxes[static_cast<size_t>(box)].event)));
}

void CProgrammeGridWnd::FindNext()
{
    const std::string query = search_->text().toStdString();
    const std::vector<size_t> found = view_->Model().Find(query);
    if (found.empty()) {
        detail_->setPlainText(query.empty() ? QString() : QStringLiteral("見つかりません: ") + search_->text());
        return;
    }
    // A repeated query steps through its matches and wraps around: with three matches, nextMatch_
    // values 0, 1, 2 and 3 pick found[0], found[1], found[2] and found[0]. A changed query starts
    // over.
    if (query != lastQuery_) {
        lastQuery_ = query;
        nextMatch_ = 0;
    }
    const int box = static_cast<int>(found[nextMatch_ % found.size()]);
    ++nextMatch_;
    view_->Select(box);
    view_->EnsureVisible(box);
    // Set directly rather than left to selectionChanged, so that an earlier not-found message is
    // replaced even when the same box is selected again.
    ShowDetail(box);
}

}  // namespace torvex
