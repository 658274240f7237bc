/*
 * Drives a programme grid window with a small fixed guide and checks what it paints, selects,
 * reserves and searches. Fill shows the window with three events on two services and scrolls to
 * 20:00; At turns a column and a time into a view point by its own arithmetic, so the painting and
 * hit tests do not lean on the view's own geometry. The tests then act on the viewport or the
 * window's controls and read the outcome from the view, its model, the detail text or the
 * recording callback. Boxes are found again by service and event id through FindBox, because their
 * indices belong to the current guide.
 */
#include "gui/CProgrammeGridWnd.h"
#include "gui/ProgrammeGridView.h"
#include "ui/GenreColour.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QtTest>

#include <cstring>

using namespace torvex;

namespace {

constexpr uint32_t kDay = 54545;  // 2008-03-20, a Thursday

// Builds an event on the fixed day, with its end worked out from start and length: 20:30 for 90
// minutes is 73800 + 5400 = 79200 s, which is 22:00.
EventRecord Event(uint16_t service, uint16_t id, int hour, int minute, int minutes, const char* name,
                  const char* text = "")
{
    EventRecord e{};
    e.kind = EVENTKIND_SCHEDULE_ACTUAL;
    e.serviceId = service;
    e.eventId = id;
    // The record starts zeroed and the copy stops one byte short, so a name that fills the array
    // still ends in a null.
    std::strncpy(e.name, name, sizeof e.name - 1);
    std::strncpy(e.text, text, sizeof e.text - 1);
    e.start = MjdTime{kDay, static_cast<uint32_t>(hour * 3600 + minute * 60)};
    e.durationSeconds = minutes * 60;
    const uint32_t end = e.start.seconds + static_cast<uint32_t>(minutes) * 60;
    // An end past midnight rolls into the next day: 23:30 plus an hour is 88200 s, so day + 1 and
    // 1800 s.
    e.end = MjdTime{kDay + end / 86400, end % 86400};
    return e;
}

struct Reserved {
    uint16_t service = 0, event = 0;
    std::string name;
    int calls = 0;
};

// Callback for SetReserveByEventProc; user must point to a Reserved. The name is copied into a
// string so that it can be compared after the call has returned.
int ReserveProc(uint16_t, uint16_t, uint16_t service, uint16_t event, const char* name, void* user)
{
    auto* r = static_cast<Reserved*>(user);
    r->service = service;
    r->event = event;
    r->name = name;
    ++r->calls;
    return 1;
}

// Colour expected for events without a genre, which is how Event builds them.
const QColor kUnknownGenre = QColor::fromRgb(GenreColour(0xFF));

}  // namespace

class ProgrammeGridWndTest : public QObject {
    Q_OBJECT

private:
    // Two services; 60 px per hour and 120 px columns, the window scrolled to
    // 20:00 of the first day.
    static void Fill(CProgrammeGridWnd& w)
    {
        ProgrammeGridView* v = w.View();
        v->Model().SetScale({120, 60, 8});
        w.SetGuide({{1024, "総合"}, {1025, "教育"}},
                   {Event(1024, 0x10, 20, 0, 60, "ニュース"), Event(1024, 0x11, 21, 0, 30, "天気", "全国の天気"),
                    Event(1025, 0x20, 20, 30, 90, "映画劇場", "ＮＨＫ名画座")});
        w.resize(700, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // A scroll bar clamps setValue to its range, so the guide, the size and the shown window
        // come first. At 60 px per hour a minute is one pixel, and 20:00 is 1200.
        v->verticalScrollBar()->setValue(20 * 60);
    }

    // Where a time of day on the first day and a column land in the view,
    // worked out from the scale alone.
    static QPoint At(const CProgrammeGridWnd& w, int column, int hour, int minute)
    {
        const ProgrammeGridView* v = w.View();
        // With the view scrolled to 1200, 20:45 gives 1245 - 1200 = 45 px below the header.
        const int y = hour * 60 + minute - v->verticalScrollBar()->value();
        // The extra 60 is half a column, so the point lies in the column's middle. Tests add 50 to
        // come near the right edge, clear of the text.
        return QPoint(ProgrammeGridView::kTimeColumnWidth + column * 120 + 60 - v->horizontalScrollBar()->value(),
                      ProgrammeGridView::kHeaderHeight + y);
    }

private slots:
    void boxesArePaintedWhereTheirTimesAre()
    {
        CProgrammeGridWnd w;
        Fill(w);
        ProgrammeGridView* v = w.View();
        const QImage image = v->viewport()->grab().toImage();
        const auto colourAt = [&](QPoint p) { return image.pixelColor(p); };
        // Inside the boxes, off their text: the box colour. A column's gap
        // and the time before its first programme: the background.
        QCOMPARE(colourAt(At(w, 0, 20, 45) + QPoint(50, 0)), kUnknownGenre);
        QCOMPARE(colourAt(At(w, 0, 21, 20) + QPoint(50, 0)), kUnknownGenre);
        // The weather ends at 21:30 and the film runs from 20:30 to 22:00, so 21:45 in column 0
        // and 20:15 and 22:05 in column 1 are all empty.
        QCOMPARE(colourAt(At(w, 0, 21, 45)), QColor(Qt::white));
        QCOMPARE(colourAt(At(w, 1, 20, 15)), QColor(Qt::white));
        QCOMPARE(colourAt(At(w, 1, 21, 50) + QPoint(50, 0)), kUnknownGenre);
        QCOMPARE(colourAt(At(w, 1, 22, 5)), QColor(Qt::white));

        QCOMPARE(v->BoxAtPoint(At(w, 0, 20, 30)), v->Model().FindBox(1024, 0x10));
        QCOMPARE(v->BoxAtPoint(At(w, 1, 21, 0)), v->Model().FindBox(1025, 0x20));
        QCOMPARE(v->BoxAtPoint(At(w, 0, 21, 40)), -1);
        const QRect r = v->BoxRect(v->Model().FindBox(1025, 0x20));
        // At gives the middle of the column, so 60 less is its left edge. Ninety minutes make the
        // box 90 px high.
        QCOMPARE(r.topLeft(), At(w, 1, 20, 30) - QPoint(60, 0));
        QCOMPARE(r.size(), QSize(120, 90));
    }

    void aBoxTakesTheColourOfItsGenre()
    {
        CProgrammeGridWnd w;
        Fill(w);
        EventRecord news = Event(1024, 0x10, 20, 0, 60, "ニュース");
        news.genres = {Genre{0x0, 0x1, 0}};
        w.SetGuide({{1024, "総合"}, {1025, "教育"}}, {news, Event(1025, 0x20, 20, 30, 90, "映画劇場")});
        const QImage image = w.View()->viewport()->grab().toImage();
        QCOMPARE(image.pixelColor(At(w, 0, 20, 45) + QPoint(50, 0)), QColor::fromRgb(GenreColour(0x0)));
        QCOMPARE(image.pixelColor(At(w, 1, 21, 50) + QPoint(50, 0)), kUnknownGenre);
        // Were the two colours equal, the comparisons above could not tell a genre from none.
        QVERIFY(QColor::fromRgb(GenreColour(0x0)) != kUnknownGenre);
    }

    void doubleClickAndMenuReserveTheEventAndTheDetailShowsItsText()
    {
        CProgrammeGridWnd w;
        Reserved reserved;
        w.SetReserveByEventProc(&ReserveProc, &reserved);
        Fill(w);
        ProgrammeGridView* v = w.View();
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, At(w, 0, 21, 10));
        QVERIFY(w.Detail()->toPlainText().contains(QStringLiteral("全国の天気")));
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, At(w, 1, 20, 40));
        // Still one call: the single click before it only selected, and the double click reserved.
        QCOMPARE(reserved.calls, 1);
        QCOMPARE(reserved.service, 1025);
        QCOMPARE(reserved.event, 0x20);
        QCOMPARE(reserved.name, std::string("映画劇場"));

        // The context menu's one command reserves the box under the click.
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, At(w, 0, 20, 10));
        QCOMPARE(w.BoxMenu()->actions().size(), 1);
        w.BoxMenu()->actions().front()->trigger();
        QCOMPARE(reserved.calls, 2);
        QCOMPARE(reserved.event, 0x10);

        // A reserved event is marked in its box's label.
        GridReservation mark;
        mark.byEvent = true;
        mark.serviceId = 1024;
        mark.eventId = 0x10;
        w.SetReservations({mark});
        QVERIFY(v->Model().Boxes()[static_cast<size_t>(v->Model().FindBox(1024, 0x10))].reserved);
    }

    void searchJumpsToEachMatchInTurn()
    {
        CProgrammeGridWnd w;
        Fill(w);
        ProgrammeGridView* v = w.View();
        // Back at midnight the film at 20:30 lies 1230 px down, outside the 600 px window, so the
        // search has to scroll to it.
        v->verticalScrollBar()->setValue(0);
        // The film has only full-width capitals, and only in its text, so the match must ignore
        // width and case and look beyond the name.
        w.SearchBox()->setText(QStringLiteral("nhk"));
        w.FindNext();
        const int film = v->Model().FindBox(1025, 0x20);
        QCOMPARE(v->Selected(), film);
        QVERIFY(v->viewport()->rect().contains(v->BoxRect(film).topLeft()));
        w.SearchBox()->setText(QStringLiteral("天気"));
        w.FindNext();
        QCOMPARE(v->Selected(), v->Model().FindBox(1024, 0x11));
        w.FindNext();  // only one match: it stays
        QCOMPARE(v->Selected(), v->Model().FindBox(1024, 0x11));
        w.SearchBox()->setText(QStringLiteral("野球"));
        w.FindNext();
        QVERIFY(w.Detail()->toPlainText().contains(QStringLiteral("見つかりません")));
    }

    void daysFollowTheStreamTimeAndANewGuideKeepsTheSelection()
    {
        CProgrammeGridWnd w;
        Fill(w);
        QCOMPARE(w.DaySelector()->count(), 8);
        QCOMPARE(w.DaySelector()->itemText(0), QStringLiteral("03/20(木)"));
        ProgrammeGridView* v = w.View();
        v->Select(v->Model().FindBox(1025, 0x20));
        // The same film arrives at another place in the list, so a selection kept by position
        // alone could end on the wrong event.
        w.SetGuide({{1024, "総合"}, {1025, "教育"}},
                   {Event(1025, 0x20, 20, 30, 90, "映画劇場"), Event(1024, 0x10, 20, 0, 60, "ニュース")});
        QCOMPARE(v->Selected(), v->Model().FindBox(1025, 0x20));
        w.SetNow(MjdTime{kDay + 1, 3600});
        QCOMPARE(w.DaySelector()->itemText(0), QStringLiteral("03/21(金)"));
        QCOMPARE(v->Model().FirstDay(), kDay + 1);
    }
};

QTEST_MAIN(ProgrammeGridWndTest)
#include "ProgrammeGridWndTest.moc"
