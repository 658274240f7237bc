// The service information window on Qt widgets, fed from a second thread as
// the processing thread feeds it.
#include "gui/CEpgDialog.h"
#include "gui/CServiceWnd.h"
#include "support/ScriptedUiServices.h"
#include "ts/EventRecord.h"

#include <QCheckBox>
#include <QHelpEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>

#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace torvex;

namespace {

constexpr uint32_t kDay = 54545;  // 2008-03-20, a Thursday

// Seconds count from midnight: At(21, 30) is 77400 on the default day.
MjdTime At(int h, int m, uint32_t mjd = kDay) { return MjdTime{mjd, static_cast<uint32_t>(h * 3600 + m * 60)}; }

// Builds an event as the window receives it. A negative duration means an undefined end, marked by
// 0xFFFFFFFF in the seconds of the end time, while the duration field keeps the negative value.
EventRecord Event(uint16_t serviceId, uint16_t eventId, MjdTime start, int32_t duration, const char* name)
{
    // Zeroes the fields not set below.
    EventRecord e{};
    e.kind = 1;
    e.serviceId = serviceId;
    e.eventId = eventId;
    // snprintf cuts a name that is too long for the field and still terminates it.
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.start = start;
    if (duration < 0) {
        e.end = MjdTime{start.mjd, 0xFFFFFFFFu};
    } else {
        const uint32_t end = start.seconds + static_cast<uint32_t>(duration);
        // Carries an end after midnight into the next day. 23:30 is 84600 seconds; with 3600 more
        // that is 88200, so the end is day + 1 at 1800 seconds, 00:30.
        e.end = MjdTime{start.mjd + end / 86400, end % 86400};
    }
    e.durationSeconds = duration;
    return e;
}

// Runs f on a thread of its own, as the processing thread calls the window.
void OnProcessingThread(const std::function<void()>& f)
{
    std::thread t(f);
    t.join();
}

// What the window asked for through its callbacks. The two filter vectors grow together, one entry
// for each call, so the same index in both belongs to the same call.
struct Calls {
    std::vector<std::vector<uint16_t>> filterServices;
    std::vector<std::vector<uint16_t>> filterPids;
    int reservations = 0;
    uint16_t lastEventId = 0;
};

// Copies both arrays so that the tests can compare them after the call has returned. Counts of
// zero are stored as empty vectors, which is how switching the filter off shows up.
void OnFilter(const uint16_t* s, uint32_t sc, const uint16_t* p, uint32_t pc, void* user)
{
    auto* c = static_cast<Calls*>(user);
    c->filterServices.emplace_back(s, s + sc);
    c->filterPids.emplace_back(p, p + pc);
}

// Counts the request but leaves lastEventId alone; only the request by event ID sets that.
int OnByTime(uint16_t, const MjdTime*, uint32_t, const char*, void* user)
{
    ++static_cast<Calls*>(user)->reservations;
    return 1;
}

int OnByEvent(uint16_t, uint16_t, uint16_t, uint16_t eventId, const char*, void* user)
{
    auto* c = static_cast<Calls*>(user);
    ++c->reservations;
    c->lastEventId = eventId;
    return 1;
}

// Follows a path of exact action texts through submenus, with ">" between the levels. For
// "次の番組>日時指定で録画予約" the first round finds the submenu and the second returns the action inside it.
// Gives null when a text is not found or when an action in the middle of the path has no submenu,
// so callers check the result.
QAction* FindAction(QMenu* menu, const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('>'));
    QMenu* current = menu;
    for (int i = 0; i < parts.size(); ++i) {
        QAction* found = nullptr;
        for (QAction* a : current->actions())
            if (a->text() == parts[i])
                found = a;
        if (!found)
            return nullptr;
        if (i + 1 == parts.size())
            return found;
        current = found->menu();
        if (!current)
            return nullptr;
    }
    return nullptr;
}

}  // namespace

class ServiceWndTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CServiceWnd> wnd;
    ScriptedUiServices ui;
    Calls calls;
    // Both lists are children of the window and go with it. The pointers are valid from init to
    // cleanup and are looked up again for each test.
    QTreeWidget* services = nullptr;
    QTreeWidget* onAir = nullptr;

    // Handlers post further calls (a new row posts its PMT cell), so a few
    // rounds are needed.
    void Drain()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    // The row must exist: topLevelItem gives null for a missing one, so tests check the row count
    // first where it is in question.
    QString Cell(QTreeWidget* list, int row, int column) { return list->topLevelItem(row)->text(column); }

    // Two services sharing PID 0x0910; the window is connected and shown.
    void TwoServices()
    {
        // 0x0400 and 0x0401 appear in the list as 1024 and 1025. The shared PID lets the filter
        // test show that a component still in use by a checked service is not dropped.
        OnProcessingThread([this] {
            wnd->OnPatEntry(0x0400, 0x1FC8);
            wnd->OnPatEntry(0x0401, 0x1FC9);
            // These arrays are gone before Drain runs, so the window has to take over the entries
            // during the call.
            const PmtEntry a[] = {{0x02, 0x0111}, {0x0F, 0x0112}, {0x0D, 0x0910}};
            const PmtEntry b[] = {{0x02, 0x0121}, {0x0F, 0x0122}, {0x0D, 0x0910}};
            wnd->OnPmtComponents(0x0400, a, 3);
            wnd->OnPmtComponents(0x0401, b, 3);
        });
        Drain();
    }

private slots:
    // Qt Test runs this before every test slot, so each one starts with a new window and empty
    // call records. If the check at the end fails, the slot itself is not run.
    void init()
    {
        calls = Calls{};
        wnd = std::make_unique<CServiceWnd>(ui, nullptr);
        wnd->SetFilterProc(OnFilter, &calls);
        wnd->SetReserveByTimeProc(OnByTime, &calls);
        wnd->SetReserveByEventProc(OnByEvent, &calls);
        WindowStart start;
        start.show = true;
        wnd->Create(start);
        // Puts the controls in the connected state; the filter button and the lists could not be
        // used by the tests otherwise.
        wnd->SetControlsEnabled(1);
        services = wnd->findChild<QTreeWidget*>(QStringLiteral("serviceList"));
        onAir = wnd->findChild<QTreeWidget*>(QStringLiteral("onAirList"));
        QVERIFY(services && onAir);
    }

    // Destroys the window after each test while ui and calls still exist. Both are declared after
    // wnd, so at the end of the class they would be destroyed before it.
    void cleanup() { wnd.reset(); }

    void aSelectedRowLooksAsInTheOtherLists()
    {
        TwoServices();
        // The expected colour comes from the palette's Active group, so the list takes the focus
        // before it is drawn.
        services->setFocus();
        services->setCurrentItem(services->topLevelItem(0));
        QCoreApplication::processEvents();
        const QImage image = services->viewport()->grab().toImage();
        const QRect row = services->visualItemRect(services->topLevelItem(0));
        // Off the text, inside the cell: the style's own selection colour.
        const QColor highlight = services->palette().color(QPalette::Active, QPalette::Highlight);
        // Samples two thirds of the way into the second column, at half the height of the row.
        // With columns 90 and 150 pixels wide that is 190 pixels from the left edge of the row. No
        // service name was sent, so this cell is empty.
        const QColor shown = image.pixelColor(row.left() + services->columnWidth(0) + 2 * services->columnWidth(1) / 3,
                                              row.center().y());
        // The style shades its selection a little.
        QVERIFY2(std::abs(shown.red() - highlight.red()) < 8 && std::abs(shown.green() - highlight.green()) < 8 &&
                     std::abs(shown.blue() - highlight.blue()) < 8,
                 qPrintable(shown.name() + " is not " + highlight.name()));
        // The grid lines are still there, under a row not selected.
        const QRect other = services->visualItemRect(services->topLevelItem(1));
        // The bottom pixel row of an unselected item carries the grid line. It is compared
        // exactly, since no selection shading touches it.
        QCOMPARE(image.pixelColor(services->columnWidth(0) + 40, other.bottom()), QColor(0xd8, 0xd8, 0xd8));
    }

    void windowTitleColumnsAndStartState()
    {
        QCOMPARE(wnd->windowTitle(), QStringLiteral("サービス情報"));
        QVERIFY(wnd->windowFlags() & Qt::Tool);
        QCOMPARE(services->columnCount(), 5);
        const QStringList heads = {"サービスID", "チャンネル名", "現在の番組", "PMT", "構成PID"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(services->headerItem()->text(i), heads[i]);
        QCOMPARE(onAir->columnCount(), 3);
        // isVisible is true only if the window itself is shown too, so this relies on start.show
        // in init.
        QVERIFY(services->isVisible());
        QVERIFY(!onAir->isVisible());
        auto* filter = wnd->findChild<QPushButton*>(QStringLiteral("filterButton"));
        QCOMPARE(filter->text(), QStringLiteral("フィルタ実行"));
    }

    void controlsFollowTheConnection()
    {
        auto* filter = wnd->findChild<QPushButton*>(QStringLiteral("filterButton"));
        auto* toggle = wnd->findChild<QCheckBox*>(QStringLiteral("onAirCheck"));
        // Switches to the on-air list first, so that disconnecting has something to undo.
        // Disabling the controls must also clear the check box and bring the service list back, or
        // the user would be left with a list that cannot be switched.
        toggle->setChecked(true);
        QVERIFY(onAir->isVisible());
        QVERIFY(!services->isVisible());
        wnd->SetControlsEnabled(0);
        QVERIFY(!filter->isEnabled());
        QVERIFY(!toggle->isEnabled());
        QVERIFY(!services->isEnabled());
        QVERIFY(!toggle->isChecked());
        QVERIFY(services->isVisible());
        QVERIFY(!onAir->isVisible());
    }

    void patRowsFromTheProcessingThread()
    {
        // Service IDs are shown in decimal and PMT PIDs as four hexadecimal digits, so 0x01F0
        // keeps its leading zero. A new row starts out checked.
        OnProcessingThread([this] {
            wnd->OnPatEntry(1024, 0x01F0);
            wnd->OnPatEntry(1025, 0x1FC9);
            wnd->OnPatEntry(1026, 0x0ABC);
        });
        Drain();
        QCOMPARE(services->topLevelItemCount(), 3);
        const char* ids[] = {"1024", "1025", "1026"};
        const char* pmts[] = {"0x01F0", "0x1FC9", "0x0ABC"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(Cell(services, i, 0), QString::fromLatin1(ids[i]));
            QCOMPARE(Cell(services, i, 3), QString::fromLatin1(pmts[i]));
            QCOMPARE(services->topLevelItem(i)->checkState(0), Qt::Checked);
        }

        // The next PAT version adds a service and drops one: one row more.
        OnProcessingThread([this] {
            // 1024 comes again and must not get a second row. 1025 and 1026 are not repeated but
            // keep their rows, and 1027 is added at the end, which makes four.
            wnd->OnPatEntry(1024, 0x01F0);
            wnd->OnPatEntry(1027, 0x01F3);
        });
        Drain();
        QCOMPARE(services->topLevelItemCount(), 4);
        QCOMPARE(Cell(services, 3, 0), QStringLiteral("1027"));
        QCOMPARE(Cell(services, 1, 0), QStringLiteral("1025"));
    }

    void twentyComponents()
    {
        // PIDs 0x0100 to 0x0113 are sent. The cell writes out the first sixteen, up to 0x010F, and
        // ends in "..." for the rest.
        OnProcessingThread([this] {
            wnd->OnPatEntry(0x0400, 0x1FC8);
            std::vector<PmtEntry> e;
            for (uint16_t i = 0; i < 20; ++i)
                e.push_back({0x1B, static_cast<uint16_t>(0x0100 + i)});
            wnd->OnPmtComponents(0x0400, e.data(), 20);
        });
        Drain();
        const QString text = Cell(services, 0, 4);
        QVERIFY(text.startsWith(QStringLiteral("0x0100(264) ")));
        QVERIFY(text.endsWith(QStringLiteral("0x010F(264) ...")));
        QCOMPARE(text.count(QStringLiteral("(264)")), 16);
        // The model has its own limit: it returns fifteen PIDs, one fewer than the cell shows.
        QCOMPARE(wnd->Model().ComponentPids(0x0400).size(), size_t{15});
    }

    void onAirListWhileHiddenAndShown()
    {
        const EventRecord other = Event(0x0500, 1, At(21, 0), 600, "他局");
        const EventRecord own = Event(0x0400, 2, At(21, 0), 600, "自局");
        // An event that arrives while the window is hidden adds no row to the on-air list.
        wnd->hide();
        OnProcessingThread([&] { wnd->OnEitEvent(0x0500, &other, 0); });
        Drain();
        QCOMPARE(onAir->topLevelItemCount(), 0);

        wnd->show();
        OnProcessingThread([&] {
            // The first event is sent again because the one from the hidden period is not made up
            // for when the window is shown.
            wnd->OnEitEvent(0x0500, &other, 0);
            wnd->OnEitEvent(0x0400, &own, 1);
            // Lives only inside this lambda and is gone before Drain, so the window must keep its
            // own copy of an event.
            const EventRecord third = Event(0x0450, 3, At(21, 0), 600, "三局");
            wnd->OnEitEvent(0x0450, &third, 0);
        });
        Drain();
        QCOMPARE(onAir->topLevelItemCount(), 3);
        // Rows are ordered by service ID and not by arrival: 0x0400, 0x0450 and 0x0500 are 1024,
        // 1104 and 1280, although 1280 came first. The event sent with 1 as its last argument gets
        // the star.
        QCOMPARE(Cell(onAir, 0, 0), QStringLiteral("1024*"));
        QCOMPARE(Cell(onAir, 1, 0), QStringLiteral("1104"));
        QCOMPARE(Cell(onAir, 2, 0), QStringLiteral("1280"));

        // 21:05 lies within the event's 21:00 to 21:10, so the programme column shows it as on
        // air.
        wnd->PostStreamTime(At(21, 5));
        Drain();
        QCOMPARE(Cell(onAir, 2, 2), QStringLiteral("21:00 - 21:10 他局"));
    }

    void filterWithOneServiceUnchecked()
    {
        TwoServices();
        services->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        auto* filter = wnd->findChild<QPushButton*>(QStringLiteral("filterButton"));
        QTest::mouseClick(filter, Qt::LeftButton);
        QCOMPARE(calls.filterServices.size(), size_t{1});
        // The callback receives what is to be removed, not what is kept. 0x0910 is missing from
        // the PIDs because the service that is still checked uses it as well.
        QCOMPARE(calls.filterServices[0], std::vector<uint16_t>{0x0401});
        QCOMPARE(calls.filterPids[0], (std::vector<uint16_t>{0x0121, 0x0122}));
        QVERIFY(filter->isChecked());
        // The list is locked while the filter runs, so the check marks cannot drift away from what
        // was handed over.
        QVERIFY(!services->isEnabled());

        // The main window turns it off when it disconnects.
        wnd->PostFilterOff();
        Drain();
        QVERIFY(!filter->isChecked());
        QVERIFY(services->isEnabled());
        // Switching off calls the callback once more, with both lists empty.
        QVERIFY(calls.filterServices.back().empty());
        QVERIFY(calls.filterPids.back().empty());
    }

    void programmesUndefinedEndVanishAndReturn()
    {
        TwoServices();
        // A duration of -1 gives the open end that is shown as 未定. The film runs 3600 seconds,
        // from 21:00 to 22:00.
        const EventRecord open = Event(0x0400, 7, At(21, 0), -1, "特番");
        const EventRecord film = Event(0x0401, 9, At(21, 0), 3600, "映画");
        OnProcessingThread([&] {
            wnd->OnEitEvent(0x0400, &open, 1);
            wnd->OnEitEvent(0x0401, &film, 1);
        });
        wnd->PostStreamTime(At(21, 30));
        Drain();
        QCOMPARE(Cell(services, 0, 2), QStringLiteral("21:00 - 未定  特番"));
        QCOMPARE(Cell(services, 1, 2), QStringLiteral("21:00 - 22:00 映画"));

        // Half an hour past the film's end, so its cell must be emptied.
        wnd->PostStreamTime(At(22, 30));
        Drain();
        QCOMPARE(Cell(services, 1, 2), QString());
        // An open end is never purged.
        QCOMPARE(Cell(services, 0, 2), QStringLiteral("21:00 - 未定  特番"));

        // The stream time goes back from 22:30 to 21:31 and the same event is sent again. The
        // window must accept it a second time, even though it had removed it as finished.
        OnProcessingThread([&] { wnd->OnEitEvent(0x0401, &film, 1); });
        wnd->PostStreamTime(At(21, 31));
        Drain();
        QCOMPARE(Cell(services, 1, 2), QStringLiteral("21:00 - 22:00 映画"));
    }

    void popupMenuCommands()
    {
        TwoServices();
        const EventRecord open = Event(0x0400, 7, At(21, 0), -1, "特番");
        OnProcessingThread([&] { wnd->OnEitEvent(0x0400, &open, 1); });
        wnd->PostStreamTime(At(21, 30));
        Drain();

        QMenu* menu = wnd->PopupMenu();
        QVERIFY(menu);
        // Looks at the top level of the menu only.
        for (QAction* a : menu->actions())
            QVERIFY(a->text() != QStringLiteral("DEBUG"));
        QAction* nextByTime = FindAction(menu, QStringLiteral("次の番組>日時指定で録画予約"));
        QAction* nextByEvent = FindAction(menu, QStringLiteral("次の番組>イベントID指定で録画予約"));
        QAction* nowByEvent = FindAction(menu, QStringLiteral("現在の番組>イベントID指定で録画予約"));
        QVERIFY(nextByTime && nextByEvent && nowByEvent);
        QVERIFY(FindAction(menu, QStringLiteral("(仮)EPG表示")));
        QVERIFY(FindAction(menu, QStringLiteral("データ放送")));

        // The commands act on the current row, so one has to be chosen before they are triggered.
        services->setCurrentItem(services->topLevelItem(0));
        nextByTime->trigger();
        nextByEvent->trigger();
        // Only a present programme was sent for this service. Both commands for the next one
        // therefore have nothing to reserve and must not reach the callbacks.
        QCOMPARE(calls.reservations, 0);
        nowByEvent->trigger();
        QCOMPARE(calls.reservations, 1);
        // 7 is the event ID of the present programme, so the menu passed on the event of the
        // selected row.
        QCOMPARE(calls.lastEventId, uint16_t{7});
    }

    void tooltipShowsBroadcastTextAsText()
    {
        TwoServices();
        // The names contain markup on purpose. A tooltip can render rich text, so broadcast text
        // has to be escaped or it would change how the tip looks.
        OnProcessingThread([this] { wnd->OnServiceName(0x0400, "<b>局</b>"); });
        const EventRecord e = Event(0x0400, 7, At(21, 0), 600, "番組 & <i>x</i>");
        OnProcessingThread([&] { wnd->OnEitEvent(0x0400, &e, 1); });
        wnd->PostStreamTime(At(21, 5));
        Drain();

        const QRect row = services->visualItemRect(services->topLevelItem(0));
        // Item views receive their tooltip requests on the viewport, so the event is sent there,
        // with the position in viewport coordinates. sendEvent returns after handling, so the text
        // can be read at once.
        QHelpEvent help(QEvent::ToolTip, row.center(), services->viewport()->mapToGlobal(row.center()));
        QCoreApplication::sendEvent(services->viewport(), &help);
        const QString shown = QToolTip::text();
        QVERIFY2(shown.contains(QStringLiteral("&lt;b&gt;局&lt;/b&gt;(1024)")), qPrintable(shown));
        // The window's own ">>" after the label is escaped too, and appears as two "&gt;".
        QVERIFY2(shown.contains(QStringLiteral("現在の番組&gt;&gt; 2008/03/20(木) 21:00 - 21:10")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("番組 &amp; &lt;i&gt;x&lt;/i&gt;")), qPrintable(shown));
        // The tooltip is shared by the whole application and would otherwise stay up for the next
        // test.
        QToolTip::hideText();
    }

    void closingOnlyHides()
    {
        TwoServices();
        // Closing must leave the window object and its rows in place, so that showing it again
        // brings back the same list without new data from the stream.
        wnd->close();
        QVERIFY(!wnd->IsWindowVisible());
        wnd->ShowWindow(true);
        QVERIFY(wnd->IsWindowVisible());
        QCOMPARE(services->topLevelItemCount(), 2);
        QCOMPARE(Cell(services, 0, 0), QStringLiteral("1024"));
    }

    void streamResetEmptiesTheLists()
    {
        TwoServices();
        // The reset comes from the processing thread like the data, and the rows disappear only
        // once the event loop has handled it.
        OnProcessingThread([this] { wnd->OnStreamReset(); });
        Drain();
        QCOMPARE(services->topLevelItemCount(), 0);
        QCOMPARE(onAir->topLevelItemCount(), 0);
    }

    void programmeGuideLinesAndResults()
    {
        // Three cases for the line format: an end on the same day (21:00 plus 54 minutes is
        // 21:54), an end after midnight, and an open end. The line shows the date of the start
        // only, so the second reads 23:30-00:30 under the 20th.
        EventRecord events[] = {
            Event(0x0400, 0x1234, At(21, 0), 54 * 60, "ニュース"),
            Event(0x0400, 0x0001, At(23, 30), 3600, "深夜"),
            Event(0x0400, 0x0002, At(0, 30, kDay + 1), -1, "未定の番組"),
        };
        CEpgDialog guide(events, 3, nullptr);
        QCOMPARE(guide.windowTitle(), QStringLiteral("仮EPG"));
        auto* list = guide.findChild<QListWidget*>(QStringLiteral("eventList"));
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(0)->text(), QStringLiteral("2008/03/20(木) 21:00-21:54 [0x1234] ニュース"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("2008/03/20(木) 23:30-00:30 [0x0001] 深夜"));
        // The open end is padded with an extra space, which keeps the event ID in line with the
        // rows above.
        QCOMPARE(list->item(2)->text(), QStringLiteral("2008/03/21(金) 00:30-未定  [0x0002] 未定の番組"));

        auto* reserve = guide.findChild<QPushButton*>(QStringLiteral("reserveButton"));
        auto* close = guide.findChild<QPushButton*>(QStringLiteral("closeButton"));
        QCOMPARE(reserve->text(), QStringLiteral("イベントIDで録画予約"));
        QCOMPARE(close->text(), QStringLiteral("閉じる"));

        guide.show();
        QTest::mouseClick(reserve, Qt::LeftButton);
        QVERIFY2(guide.isVisible(), "nothing selected: nothing happens");
        list->setCurrentRow(1);
        QTest::mouseClick(reserve, Qt::LeftButton);
        QVERIFY(!guide.isVisible());
        QCOMPARE(guide.result(), int{QDialog::Accepted});
        // The choice is the index into the events array given to the constructor, here the second
        // event.
        QCOMPARE(guide.Choice(), 1);

        CEpgDialog closed(events, 3, nullptr);
        closed.show();
        // A row is selected on purpose: after closing, Choice must still be -1, so a selection
        // alone is never taken for a reservation.
        closed.findChild<QListWidget*>(QStringLiteral("eventList"))->setCurrentRow(0);
        QTest::mouseClick(closed.findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
        QCOMPARE(closed.result(), int{QDialog::Rejected});
        QCOMPARE(closed.Choice(), -1);
    }

    void programmeGuideWithoutEventsIsDisabled()
    {
        // A null array is allowed together with a count of 0, and the empty list is then disabled.
        CEpgDialog guide(nullptr, 0, nullptr);
        auto* list = guide.findChild<QListWidget*>(QStringLiteral("eventList"));
        QCOMPARE(list->count(), 0);
        QVERIFY(!list->isEnabled());
    }
};

// Supplies main with the application object that widgets need, then runs each test slot between
// init and cleanup.
QTEST_MAIN(ServiceWndTest)
#include "ServiceWndTest.moc"
