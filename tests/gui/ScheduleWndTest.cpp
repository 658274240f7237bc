// The schedule window and the reservation editor on Qt's offscreen platform,
// with scripted message boxes and the posted calls drained by hand.
#include "MainWndFakes.h"
#include "TsFixtures.h"
#include "../schedule/ScheduleTestUtil.h"
#include "gui/CScheduleEditDlg.h"
#include "gui/CScheduleWnd.h"
#include "platform/ManualPoster.h"
#include "support/ScriptedUiServices.h"
#include "schedule/CScheduleMgr.h"
#include "ui_CScheduleEditDlg.h"
#include "ui_CScheduleWnd.h"

#include <QTimer>
#include <QtTest>

#include <functional>

using namespace torvex;

using namespace schedtest;

namespace {

const MjdTime k2100 = At(2008, 3, 20, 21, 0, 0);  // a Thursday
// Message expected when a change is refused because the entry is already being prepared or
// recorded.
const char kBusy[] = "録画中のアイテムは編集できません。";

// MjdTimeAdd changes its argument in place; taking t by value leaves constants such as k2100
// untouched. Negative seconds go back: -29 from 21:00:00 is 20:59:31.
MjdTime Plus(MjdTime t, int64_t seconds)
{
    MjdTimeAdd(&t, seconds);
    return t;
}

// The window with its manager, a tuner without channel selection unless a
// test gives it channels, and a folder to record into.
struct Harness {
    FakeDevice device;
    ScriptedUiServices ui;
    ManualPoster poster;
    TempDir folder;
    // Declared after the device, services and poster it is given, so they exist before it is built
    // and are destroyed after it.
    CScheduleWnd wnd{&device, ui, poster};

    // Gives new reservations a folder that exists, so the editor's path check lets them through
    // unless a test changes the path.
    Harness() { wnd.SetDefaultFolder(folder.str()); }

    CScheduleMgr& mgr() { return wnd.Manager(); }
    Ui::CScheduleWnd& form() { return wnd.Form(); }
    // Runs the calls posted so far. After a Tick or a stored entry the list is read only once this
    // has run.
    void Drain() { poster.Drain(); }

    // Stores an entry in the folder, as the editor would, and shows the list.
    void Put(ScheduleEntry e)
    {
        e.Dir = folder.str();
        // Index -1 adds a new entry instead of replacing one.
        QVERIFY(mgr().PutEntry(e, -1));
        Drain();
    }
    // Returns the four column texts of a row, or an empty list if there is no such row.
    QStringList Row(int row)
    {
        QStringList texts;
        QTreeWidgetItem* item = form().scheduleList->topLevelItem(row);
        for (int c = 0; item && c < 4; ++c)
            texts << item->text(c);
        return texts;
    }
    int Rows() { return form().scheduleList->topLevelItemCount(); }
    // The row must exist, since topLevelItem gives null past the end.
    void Select(int row) { form().scheduleList->topLevelItem(row)->setSelected(true); }
    void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    // Runs action on the editor as soon as it is open, then closes it if the
    // action left it open, so that no test waits on it. Returns a flag that
    // tells whether it opened.
    std::shared_ptr<bool> WithEditor(std::function<void(CScheduleEditDlg&)> action)
    {
        // Call this before the click or reservation that opens the editor: that call blocks in the
        // modal dialog, and the timer fires in the dialog's own event loop. The flag and the poll
        // count are shared because the timer outlives this function; the flag is meaningful only
        // after the opening call has returned.
        auto opened = std::make_shared<bool>(false);
        auto* timer = new QTimer(&wnd);
        auto polls = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, &wnd, [this, timer, action, opened, polls] {
            CScheduleEditDlg* d = wnd.EditDialog();
            if (!d || !d->isVisible()) {
                // Gives up after 400 polls of 5 ms, about two seconds of running event loop, so a
                // timer whose editor never opens does not linger.
                if (++*polls > 400)
                    timer->deleteLater();
                return;
            }
            // deleteLater acts only once control is back in an event loop, so the captures stay
            // valid while the action runs. Stopping as well keeps a second timeout from starting
            // the action again if it handles events.
            timer->deleteLater();
            timer->stop();
            *opened = true;
            action(*d);
            if (d->isVisible())
                d->reject();
        });
        timer->start(5);
        return opened;
    }
};

// The file name the editor proposes for a start time: 2008-03-20 21:00 gives 20080320-2100.
QString Stamp(const QDate& d, const QTime& t)
{
    return d.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('-') + t.toString(QStringLiteral("HHmm"));
}

}  // namespace

// Each test has a Harness of its own, so entries, messages and files do not carry over. The runner
// is moved on by the times handed to Tick, which lets a recording of ten minutes pass at once.
class ScheduleWndTest : public QObject {
    Q_OBJECT

private slots:
    void radioCountsAndTheFinishedView()
    {
        Harness h;
        // Five starts an hour apart, 21:00 to 01:00; the fourth and fifth fall on the next day.
        for (int i = 0; i < 5; ++i)
            h.Put(DateEntry(Plus(k2100, i * 3600), 600));
        // The first call takes the 21:00 entry off the pending list, so index 0 in the second
        // means the 22:00 one. That leaves three pending and two finished, listed in the order
        // they ended.
        QVERIFY(h.mgr().FinishEntry(SCHS_ENDED, 0));
        QVERIFY(h.mgr().FinishEntry(SCHS_ERROR, 0));
        h.Drain();
        QCOMPARE(h.form().pendingRadio->text(), QStringLiteral("録画予約(3件)"));
        QCOMPARE(h.form().finishedRadio->text(), QStringLiteral("録画終了(2件)"));
        QCOMPARE(h.Rows(), 3);
        QVERIFY(h.form().pendingRadio->isChecked());

        // The view switches within the click itself, without a Drain.
        h.form().finishedRadio->click();
        QVERIFY(h.wnd.FinishedView());
        QCOMPARE(h.Rows(), 2);
        QCOMPARE(h.Row(0).front(), QStringLiteral("日付[ 終了 ]"));
        QCOMPARE(h.Row(1).front(), QStringLiteral("日付[ エラー ]"));
        QCOMPARE(h.Row(0)[1], QStringLiteral("2008年03月20日(木) 21時00分00秒"));
        // Change and Delete act on pending entries only.
        QVERIFY(!h.form().changeButton->isEnabled());
        QVERIFY(!h.form().deleteButton->isEnabled());

        // Clear empties the finished list alone; the three pending entries must survive it.
        h.Click(h.form().clearButton);
        h.Drain();
        QCOMPARE(h.Rows(), 0);
        QCOMPARE(h.form().finishedRadio->text(), QStringLiteral("録画終了(0件)"));
        QCOMPARE(h.mgr().GetPending().size(), size_t{3});

        h.form().pendingRadio->click();
        QCOMPARE(h.Rows(), 3);
        QVERIFY(h.form().changeButton->isEnabled());
    }

    void rowTexts()
    {
        Harness h;
        ScheduleEntry daily = DateEntry(k2100, 5400, SCHF_DAILY | SCHF_SERVICE);
        daily.EnableServiceID = "1024";
        // Has neither start nor length, so its row shows the ids in their place: network, stream,
        // service and event in hexadecimal. The service limit in the last column is decimal, 1024
        // for 0x0400.
        ScheduleEntry waiting = EventEntry(0x0400, 0x1234, SCHF_SERVICE);
        ScheduleEntry open = EventEntry(0x0400, 0x1235, SCHF_SERVICE);
        open.StartDateMJD = k2100.mjd + 1;
        open.StartTimeSec = 23 * 3600;
        open.RecordSec = SCH_UNDETERMINED;
        // Stored out of order on purpose. The rows come sorted by start, 21:00 on the 20th before
        // 23:00 on the 21st, with the entry of unknown start last.
        h.Put(waiting);
        h.Put(open);
        h.Put(daily);
        QCOMPARE(h.Rows(), 3);
        QCOMPARE(h.Row(0), (QStringList{"日付", "2008年03月20日(木) 21時00分00秒", "01 時間 30 分 00 秒",
                                        "[毎日][サービスID=1024]"}));
        QCOMPARE(h.Row(1), (QStringList{"イベント", "2008年03月21日(金) 23時00分00秒", "未定", "[サービスID=1024]"}));
        QCOMPARE(h.Row(2), (QStringList{"イベント", "不明(ID=0000:0000:0400:1234)", "不明", "[サービスID=1024]"}));
        QCOMPARE(h.form().scheduleList->headerItem()->text(3), QStringLiteral("詳細"));
    }

    void addOpensWithTodaysHalfHour()
    {
        Harness h;
        // These checks run later, inside the click on the Add button, while the editor is open.
        const auto opened = h.WithEditor([&](CScheduleEditDlg& d) {
            Ui::CScheduleEditDlg& f = d.Form();
            QCOMPARE(d.windowTitle(), QStringLiteral("録画予約編集"));
            QCOMPARE(f.typeCombo->currentText(), QStringLiteral("日時指定"));
            QVERIFY(!f.typeCombo->isEnabled());
            QCOMPARE(f.startDate->date(), QDate::currentDate());
            // The editor took the current time as it opened, a moment before this line, so a few
            // seconds of difference are allowed.
            QVERIFY(qAbs(f.startTime->time().secsTo(QTime::currentTime())) < 5);
            QCOMPARE(f.startDate->text(), QDate::currentDate().toString(QStringLiteral("yyyy年MM月dd日")));
            QCOMPARE(f.durationEdit->text(), QStringLiteral("00時間30分00秒"));
            QCOMPARE(f.dirEdit->text(), QString::fromStdString(h.folder.str()));
            // The name is proposed from the start, but with its box unchecked it is not fixed: the
            // stored entry below carries no SCHF_FILE.
            QCOMPARE(f.fileEdit->text(), Stamp(f.startDate->date(), f.startTime->time()));
            QVERIFY(!f.fileCheck->isChecked());
            QCOMPARE(f.extEdit->text(), QStringLiteral(".ts"));
            QCOMPARE(f.repeatCombo->currentText(), QStringLiteral("予約削除"));
            QCOMPARE(f.repeatCombo->count(), 3);
            // The fake device offers no channel selection here, so the list holds just the
            // disabled entry.
            QCOMPARE(f.channelCombo->count(), 1);
            QCOMPARE(f.channelCombo->currentText(), QStringLiteral("無効"));
            QVERIFY(!f.channelCombo->isEnabled());
            QCOMPARE(f.channelString->text(), QStringLiteral("無効"));
            QVERIFY(!f.channelString->isEnabled());
            QCOMPARE(f.idsEdit->text(), QStringLiteral("0x0000/0x0000/0x0000"));
            QVERIFY(!f.eventIdEdit->isEnabled());
            QVERIFY(!f.serviceCheck->isChecked());
            QTest::mouseClick(f.okButton, Qt::LeftButton);
        });
        h.Click(h.form().addButton);
        // Had the editor never opened, none of the checks in the action would have run and the
        // test would prove nothing.
        QVERIFY(*opened);
        QVERIFY(!h.wnd.EditDialog());
        const std::vector<ScheduleEntry> pending = h.mgr().GetPending();
        QCOMPARE(pending.size(), size_t{1});
        // The date flag alone: no file name, channel, service or repetition was chosen. The 30
        // minutes shown are stored as 1800 s.
        QCOMPARE(pending[0].Flag, uint32_t{SCHF_DATE});
        QCOMPARE(pending[0].RecordSec, 1800u);
        QCOMPARE(pending[0].Dir, h.folder.str());
        QCOMPARE(pending[0].Ext, std::string(".ts"));

        // Cancel stores nothing.
        h.WithEditor([](CScheduleEditDlg& d) { QTest::mouseClick(d.Form().cancelButton, Qt::LeftButton); });
        h.Click(h.form().addButton);
        QCOMPARE(h.mgr().GetPending().size(), size_t{1});
    }

    void editingAWeeklyEntryKeepsItAndLongDurationsEdit()
    {
        Harness h;
        // With both capabilities the channel list and the channel text can be used; the two
        // channels and the entry for none make three items.
        h.device.caps = DTVCAP_CHANNELS | DTVCAP_STRING;
        h.device.channels = {{20, "みなと放送"}, {22, "さくらテレビ"}};
        // 25 hours is longer than a day, which a plain time-of-day field could not hold.
        ScheduleEntry weekly = DateEntry(k2100, 25 * 3600, SCHF_WEEKLY | SCHF_CHVAL | SCHF_CHSTR);
        weekly.ChVal = 22;
        weekly.ChStr = "CH 22";
        weekly.File = "20080320-2100";
        h.Put(weekly);
        // Taken from the manager rather than from weekly, so the comparison after OK is with the
        // entry as it was stored.
        const ScheduleEntry stored = h.mgr().GetPending().front();

        h.Select(0);
        h.WithEditor([&](CScheduleEditDlg& d) {
            Ui::CScheduleEditDlg& f = d.Form();
            QCOMPARE(f.repeatCombo->currentText(), QStringLiteral("翌週の同じ時間帯に予約"));
            QCOMPARE(f.startDate->text(), QStringLiteral("2008年03月20日"));
            QCOMPARE(f.startTime->text(), QStringLiteral("21時00分00秒"));
            QCOMPARE(f.durationEdit->text(), QStringLiteral("25時間00分00秒"));
            QCOMPARE(f.channelCombo->count(), 3);
            QCOMPARE(f.channelCombo->itemText(0), QStringLiteral("なし"));
            QCOMPARE(f.channelCombo->currentText(), QStringLiteral("さくらテレビ"));
            QCOMPARE(f.channelString->text(), QStringLiteral("CH 22"));
            QTest::mouseClick(f.okButton, Qt::LeftButton);
        });
        h.Click(h.form().changeButton);
        // OK without a change must give back the same entry in every field.
        QCOMPARE(h.mgr().GetPending(), std::vector<ScheduleEntry>{stored});

        // The arrows step the part under the cursor, past 24 hours and down
        // to the minutes.
        h.Drain();
        h.Select(0);
        h.WithEditor([&](CScheduleEditDlg& d) {
            DurationEdit* duration = d.Form().durationEdit;
            duration->setFocus();
            // Position 0 is in the hours, so Up turns 25 into 26.
            duration->findChild<QLineEdit*>()->setCursorPosition(0);
            QTest::keyClick(duration, Qt::Key_Up);
            QCOMPARE(duration->text(), QStringLiteral("26時間00分00秒"));
            // In the minutes, Down from 00 borrows an hour: 26:00 becomes 25:59.
            duration->findChild<QLineEdit*>()->setCursorPosition(duration->text().indexOf(QStringLiteral("分")));
            QTest::keyClick(duration, Qt::Key_Down);
            QCOMPARE(duration->text(), QStringLiteral("25時間59分00秒"));
            d.Form().channelCombo->setCurrentIndex(0);  // なし
            d.Form().channelString->clear();
            QTest::mouseClick(d.Form().okButton, Qt::LeftButton);
        });
        h.Click(h.form().changeButton);
        const ScheduleEntry edited = h.mgr().GetPending().front();
        QCOMPARE(edited.RecordSec, uint32_t{25 * 3600 + 59 * 60});
        // No channel, and an empty text is no command to send.
        QCOMPARE(edited.Flag, uint32_t{SCHF_DATE | SCHF_WEEKLY});
    }

    void okChecksThePathAndStaysOpen()
    {
        Harness h;
        const auto opened = h.WithEditor([&](CScheduleEditDlg& d) {
            Ui::CScheduleEditDlg& f = d.Form();
            f.dirEdit->setText(QString::fromStdString(h.folder.str() + "/missing"));
            QTest::mouseClick(f.okButton, Qt::LeftButton);
            QVERIFY(d.isVisible());
            // The refused OK showed one message and left the editor open, so the same dialog can
            // be corrected and tried again below.
            QCOMPARE(h.ui.Messages(), std::vector<std::string>{"無効なパスです。"});
            QCOMPARE(h.ui.shown.back().caption, std::string());

            // 200 and 60 characters make 260 before separator and extension. This folder does not
            // exist either, yet only the length message comes, so the length is checked first.
            f.dirEdit->setText(QString(200, QLatin1Char('d')));
            f.fileEdit->setText(QString(60, QLatin1Char('f')));
            QTest::mouseClick(f.okButton, Qt::LeftButton);
            QVERIFY(d.isVisible());
            QCOMPARE(h.ui.Messages().back(), std::string("パス名が長すぎます"));

            f.dirEdit->setText(QString::fromStdString(h.folder.str()));
            f.fileEdit->setText(QStringLiteral("番組"));
            // The tick makes the typed name part of the reservation, which SCHF_FILE then records.
            f.fileCheck->setChecked(true);
            QTest::mouseClick(f.okButton, Qt::LeftButton);
            QVERIFY(!d.isVisible());
        });
        h.Click(h.form().addButton);
        QVERIFY(*opened);
        // Two refusals gave two messages; the third OK gave none.
        QCOMPARE(h.ui.Messages().size(), size_t{2});
        const std::vector<ScheduleEntry> pending = h.mgr().GetPending();
        QCOMPARE(pending.size(), size_t{1});
        QCOMPARE(pending[0].Flag, uint32_t{SCHF_DATE | SCHF_FILE});
        QCOMPARE(pending[0].File, std::string("番組"));
    }

    void eventReservationAndItsEventId()
    {
        Harness h;
        // No button is clicked in this test: ReserveByEvent opens the editor itself and returns
        // when it is closed.
        h.WithEditor([&](CScheduleEditDlg& d) {
            Ui::CScheduleEditDlg& f = d.Form();
            QCOMPARE(f.typeCombo->currentText(), QStringLiteral("イベント指定"));
            QCOMPARE(f.idsEdit->text(), QStringLiteral("0x0000/0x0000/0x0400"));
            QVERIFY(!f.idsEdit->isEnabled());
            QCOMPARE(f.eventIdEdit->text(), QStringLiteral("0x1234"));
            QVERIFY(f.eventIdEdit->isEnabled());
            QVERIFY(!f.convertButton->isEnabled());  // no start known yet
            QVERIFY(!f.startDate->isEnabled());
            QCOMPARE(f.startDate->text(), QStringLiteral("指定なし"));
            QCOMPARE(f.startTime->text(), QStringLiteral("指定なし"));
            QCOMPARE(f.durationEdit->text(), QStringLiteral("指定なし"));
            QVERIFY(f.serviceCheck->isChecked());
            QVERIFY(!f.serviceCheck->isEnabled());
            QCOMPARE(f.serviceIdEdit->text(), QStringLiteral("1024"));
            // The slash of the programme name cannot stand in a file name and has become an
            // underscore.
            QCOMPARE(f.fileEdit->text(), QStringLiteral("ニュース_正午"));
            QVERIFY(!f.fileCheck->isChecked());

            // Text that is no event id keeps the dialog open, without a box.
            f.eventIdEdit->setText(QStringLiteral("0x12g"));
            // The g is no hexadecimal digit, so OK neither stores nor closes.
            QTest::mouseClick(f.okButton, Qt::LeftButton);
            QVERIFY(d.isVisible());
            QVERIFY(h.ui.shown.empty());
            f.eventIdEdit->setText(QStringLiteral("1235"));  // hexadecimal without the prefix
            QTest::mouseClick(f.okButton, Qt::LeftButton);
        });
        // Returns 1 once OK has stored the entry. The id found below is the edited 0x1235, not the
        // 0x1234 passed in.
        QCOMPARE(h.wnd.ReserveByEvent(0, 0, 0x0400, 0x1234, std::string("ニュース/正午")), 1);
        const std::vector<ScheduleEntry> pending = h.mgr().GetPending();
        QCOMPARE(pending.size(), size_t{1});
        QCOMPARE(pending[0].Flag, uint32_t{SCHF_EVENT | SCHF_SERVICE});
        QCOMPARE(pending[0].EventID, uint16_t{0x1235});
        QCOMPARE(pending[0].ServiceID, uint16_t{0x0400});
        // A day of 0 stands for a start that is not known yet.
        QCOMPARE(pending[0].StartDateMJD, 0u);
        QCOMPARE(pending[0].EnableServiceID, std::string("1024"));
    }

    void convertingAnEventEntryToADateEntry()
    {
        Harness h;
        ScheduleEntry found = EventEntry(0x0400, 0x1234, SCHF_SERVICE);
        found.NetworkID = 0x7FE0;
        found.StreamID = 0x7FE0;
        // With a start known the entry can be turned into one by date, unlike the reservation in
        // the test before.
        found.StartDateMJD = k2100.mjd;
        found.StartTimeSec = k2100.seconds;
        found.RecordSec = SCH_UNDETERMINED;
        found.EventKind = 3;
        found.EventName = "映画";
        h.Put(found);
        h.Select(0);
        h.WithEditor([&](CScheduleEditDlg& d) {
            Ui::CScheduleEditDlg& f = d.Form();
            QVERIFY(f.convertButton->isEnabled());
            QVERIFY(!f.durationEdit->isEnabled());
            QCOMPARE(f.durationEdit->text(), QStringLiteral("未定"));
            QTest::mouseClick(f.convertButton, Qt::LeftButton);
            QCOMPARE(f.typeCombo->currentText(), QStringLiteral("日時指定"));
            QVERIFY(!f.eventIdEdit->isEnabled());
            QVERIFY(!f.convertButton->isEnabled());
            // As an event entry these fields came from the broadcast or were fixed; by date they
            // are the user's to set.
            for (QWidget* w : std::initializer_list<QWidget*>{f.startDate, f.startTime, f.durationEdit,
                                                              f.serviceCheck, f.serviceIdEdit, f.repeatCombo})
                QVERIFY(w->isEnabled());
            QCOMPARE(f.startTime->text(), QStringLiteral("21時00分00秒"));
            // An undetermined duration is shown as such and steps to a real one.
            QCOMPARE(f.durationEdit->text(), QStringLiteral("未定"));
            f.durationEdit->setFocus();
            QTest::keyClick(f.durationEdit, Qt::Key_Up);
            QCOMPARE(f.durationEdit->text(), QStringLiteral("00時間00分00秒"));
            // Replaces the zero length reached by the key with 90 minutes, the 5400 s checked in
            // the stored entry.
            f.durationEdit->SetDuration(5400);
            QTest::mouseClick(f.okButton, Qt::LeftButton);
        });
        h.Click(h.form().changeButton);
        const std::vector<ScheduleEntry> pending = h.mgr().GetPending();
        QCOMPARE(pending.size(), size_t{1});
        const ScheduleEntry& e = pending[0];
        // The event flag has given way to the date flag, while the limit to service 1024 stays.
        QCOMPARE(e.Flag, uint32_t{SCHF_DATE | SCHF_SERVICE});
        QCOMPARE(e.StartDateMJD, k2100.mjd);
        QCOMPARE(e.StartTimeSec, k2100.seconds);
        QCOMPARE(e.RecordSec, 5400u);
        QCOMPARE(e.EnableServiceID, std::string("1024"));
        // The ids are unsigned, so the sum is 0 only if each of them is: nothing ties the entry to
        // its event any more.
        QCOMPARE(e.NetworkID + e.StreamID + e.ServiceID + e.EventID, 0);
        QCOMPARE(e.EventName, std::string());
    }

    void changeRefusedAndDeleteEndsTheRecording()
    {
        Harness h;
        h.Put(DateEntry(k2100, 600));
        // 20:59:31, within the time before the start in which the runner gets the recording ready.
        h.mgr().Tick(Plus(k2100, -29));  // prepared
        h.Drain();
        QCOMPARE(h.Row(0).front(), QStringLiteral("日付[ 録画準備中 ]"));
        h.Select(0);
        // An empty action is enough: the flag tells whether the editor opened during either of the
        // two clicks on Change.
        auto opened = h.WithEditor([](CScheduleEditDlg&) {});
        h.Click(h.form().changeButton);
        QCOMPARE(h.ui.Messages(), std::vector<std::string>{kBusy});
        QCOMPARE(h.ui.shown.back().caption, std::string());

        h.mgr().Tick(Plus(k2100, -4));  // recording
        h.Drain();
        QCOMPARE(h.Row(0).front(), QStringLiteral("日付[ 録画中 ]"));
        // Selected again, as the list has been refreshed by the Drain.
        h.Select(0);
        h.Click(h.form().changeButton);
        QCOMPARE(h.ui.Messages().size(), size_t{2});
        // The editor is modal: had it opened, the click would have returned
        // only once the watcher had closed it again.
        QVERIFY(!*opened);

        h.Select(0);
        // Deleting an entry that is recording only asks for its end; the runner carries it out on
        // its ticks. The run is still there at 21:00:01 and the entry has gone at 21:00:02.
        h.Click(h.form().deleteButton);
        QCOMPARE(h.mgr().GetPending().size(), size_t{1});  // still recording
        h.mgr().Tick(Plus(k2100, 1));
        QVERIFY(!h.mgr().GetRunPath().empty());
        h.mgr().Tick(Plus(k2100, 2));
        h.Drain();
        QCOMPARE(h.Rows(), 0);
        // The planned end was 21:10:00, so 598 s are missing; 598 / 60 counted in whole minutes
        // gives the 9 in the row's text.
        h.form().finishedRadio->click();
        // Cut by the user 598 s before its end: the row says so.
        QCOMPARE(h.Row(0).front(), QStringLiteral("日付[ 終了(終了早まり 9分) ]"));
        QCOMPARE(h.form().finishedRadio->text(), QStringLiteral("録画終了(1件)"));
    }

    void finishedRowShowsErrorsAndItsLogOpens()
    {
        Harness h;
        h.Put(DateEntry(k2100, 60));
        h.mgr().Tick(Plus(k2100, -4));
        // One 188-byte transport packet marked as scrambled, fed to the running recording, is
        // counted as its single error.
        const Bytes packet = Packet(0x0000, 0, {}, false, 2);  // scrambled
        h.mgr().OnRunData(packet.data(), 188, 0);
        // Two seconds past the end of the 60 s recording, which closes it.
        h.mgr().Tick(Plus(k2100, 62));
        h.Drain();
        h.form().finishedRadio->click();
        QVERIFY(h.Row(0).at(3).contains(QStringLiteral("[エラー 1件]")));
        // The list's one action opens the log and needs a selected row, so it starts out disabled.
        auto actions = h.form().scheduleList->actions();
        QCOMPARE(actions.size(), 1);
        QVERIFY(!actions[0]->isEnabled());
        h.Select(0);
        QVERIFY(actions[0]->isEnabled());
        actions[0]->trigger();
        QCOMPARE(h.ui.shown.back().kind, std::string("open"));
        // The log lies beside the recording and is named after it, with .err added to the full
        // file name.
        QCOMPARE(h.ui.shown.back().text, (h.folder.path() / "20080320-2100.ts.err").string());
    }

    void deletingAPreparedEntryDropsItWithItsPreparation()
    {
        Harness h;
        h.Put(DateEntry(k2100, 600));
        h.mgr().Tick(Plus(k2100, -29));
        h.Drain();
        h.Select(0);
        // Only prepared, not yet recording, so unlike a running entry it goes at once, without
        // another Tick.
        h.Click(h.form().deleteButton);
        h.Drain();
        QCOMPARE(h.Rows(), 0);
        QVERIFY(h.mgr().GetRunPath().empty());
        // The time at which recording would have begun. Nothing may start, and the folder must
        // stay empty.
        h.mgr().Tick(Plus(k2100, -4));
        QVERIFY(h.mgr().GetFinished().empty());
        QVERIFY(std::filesystem::is_empty(h.folder.path()));  // nothing recorded
    }

    void reservationRefusedWhileTheEditorIsOpen()
    {
        Harness h;
        int byTime = -1, byEvent = -1;
        // Runs inside the ReserveByTime call further down, so both reservations are tried while
        // its editor is open. The starting values of -1 show that they were really made.
        h.WithEditor([&](CScheduleEditDlg& d) {
            byEvent = h.wnd.ReserveByEvent(0, 0, 0x0400, 0x1234, std::string("番組"));
            byTime = h.wnd.ReserveByTime(0x0400, k2100, 600, std::string("番組"));
            // Still the same dialog: the refused calls neither replaced nor closed it.
            QCOMPARE(h.wnd.EditDialog(), &d);
            QTest::mouseClick(d.Form().okButton, Qt::LeftButton);
        });
        // With no service, times or name the editor still opens, and OK stores the entry.
        QCOMPARE(h.wnd.ReserveByTime(0, 0, nullptr, 0, nullptr), 1);
        // 0 means refused. The one pending entry is that of the outer call.
        QCOMPARE(byEvent, 0);
        QCOMPARE(byTime, 0);
        QCOMPARE(h.mgr().GetPending().size(), size_t{1});

        // Once it is closed, a programme of the service window is reserved
        // by its times, limited to its service, named after it.
        h.WithEditor([](CScheduleEditDlg& d) { QTest::mouseClick(d.Form().okButton, Qt::LeftButton); });
        QCOMPARE(h.wnd.ReserveByTime(0x0400, k2100, 600, std::string("番組")), 1);
        const ScheduleEntry e = h.mgr().GetPending().front();
        QCOMPARE(e.Flag, uint32_t{SCHF_DATE | SCHF_SERVICE | SCHF_FILE});
        // The start stamp comes first, then the programme name, joined by a hyphen.
        QCOMPARE(e.File, std::string("20080320-2100-番組"));
        QCOMPARE(e.EnableServiceID, std::string("1024"));
    }

    void editStaysWithItsEntryWhenTicksReorderTheList()
    {
        Harness h;
        FakeEngine engine;
        // Lets the runner look events up in the fake engine, which knows none until the action
        // adds one.
        h.mgr().SetEventByIdProc(&FakeEngine::ById, &engine);
        h.Put(DateEntry(k2100, 600));
        h.Put(EventEntry(0x0400, 0x0001, SCHF_SERVICE));
        h.Put(EventEntry(0x0400, 0x0002, SCHF_SERVICE));
        // The order is now date entry, 0x0001, 0x0002, so the edited event is at index 2.
        h.Select(2);  // event 0x0002
        h.WithEditor([&](CScheduleEditDlg& d) {
            // Meanwhile the runner finds event 0x0002 before the date entry.
            engine.events[{0x0400, 0x0002}] =
                FakeEngine::Event(0x0400, 0x0002, 3, 1, Plus(k2100, -3600), 1800, "朝のニュース");
            // At 19:00 the lookup gives event 0x0002 a start of 20:00. It moves ahead of the 21:00
            // entry, which leaves 0x0001 at index 2: an OK that stored by the old index would
            // overwrite the wrong entry.
            h.mgr().Tick(Plus(k2100, -7200));
            QCOMPARE(h.mgr().GetPending()[0].EventID, uint16_t{0x0002});
            d.Form().serviceIdEdit->setText(QStringLiteral("1025"));
            // The new event has no known start, so the edited entry goes back behind the date
            // entry.
            d.Form().eventIdEdit->setText(QStringLiteral("0x0003"));
            QTest::mouseClick(d.Form().okButton, Qt::LeftButton);
        });
        h.Click(h.form().changeButton);
        const std::vector<ScheduleEntry> pending = h.mgr().GetPending();
        QCOMPARE(pending.size(), size_t{3});
        std::vector<uint16_t> events;
        for (const ScheduleEntry& e : pending)
            events.push_back(e.EventID);
        // The date entry, then the two waiting events: 0x0001 untouched, the
        // edited one in place of 0x0002.
        QCOMPARE(events, (std::vector<uint16_t>{0, 0x0001, 0x0003}));
        // Only the edited entry has the new service limit; its neighbour keeps 1024.
        QCOMPARE(pending[1].EnableServiceID, std::string("1024"));
        QCOMPARE(pending[2].EnableServiceID, std::string("1025"));
    }

    void editOfAnEntryPreparedMeanwhileIsNotStored()
    {
        Harness h;
        h.Put(DateEntry(k2100, 600));
        h.Select(0);
        h.WithEditor([&](CScheduleEditDlg& d) {
            // The entry was free when Change was clicked, but this tick starts its preparation, so
            // the state has to be checked again on OK.
            h.mgr().Tick(Plus(k2100, -29));
            d.Form().durationEdit->SetDuration(1200);
            QTest::mouseClick(d.Form().okButton, Qt::LeftButton);
        });
        h.Click(h.form().changeButton);
        QCOMPARE(h.ui.Messages(), std::vector<std::string>{kBusy});
        const std::vector<ScheduleEntry> pending = h.mgr().GetPending();
        QCOMPARE(pending.size(), size_t{1});
        // Still 600, not the 1200 set in the editor: the refusal left entry and preparation as
        // they were.
        QCOMPARE(pending[0].RecordSec, 600u);
        QCOMPARE(GetState(pending[0]), uint32_t{SCHS_PREPARING});
    }

    void closingHidesTheWindow()
    {
        Harness h;
        h.wnd.ShowWindow(true);
        QVERIFY(h.wnd.IsWindowVisible());
        // Closing must not destroy the window or stop its manager; the entry stored afterwards
        // still reaches the list.
        h.wnd.close();
        QVERIFY(!h.wnd.IsWindowVisible());
        h.Put(DateEntry(k2100, 600));
        QCOMPARE(h.Rows(), 1);  // still alive and listing
    }
};

// Supplies main with a QApplication. The class is declared in this source file, so its moc output
// is included right below.
QTEST_MAIN(ScheduleWndTest)
#include "ScheduleWndTest.moc"
