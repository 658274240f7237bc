// The schedule in the running program, on the simulated tuner: the next
// programme of the first service is reserved from the service window's menu,
// the runner records it on the broadcast's clock, and the file is read back.
#include "app/CMainWnd.h"
#include "device/CDTV_SimTuner.h"
#include "device/sim/SimChannel.h"
#include "gui/CScheduleEditDlg.h"
#include "gui/CScheduleWnd.h"
#include "gui/CServiceWnd.h"
#include "gui/MainWindow.h"
#include "gui/QtPoster.h"
#include "support/ScriptedUiServices.h"
#include "schedule/CScheduleMgr.h"
#include "ui_CScheduleEditDlg.h"
#include "ui_CScheduleWnd.h"

#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include <fstream>
#include <set>

using namespace torvex;

namespace {

// The simulated clock runs this many times as fast as the wall clock, so a
// quarter of an hour of broadcast takes half a minute.
constexpr double kSpeed = 30.0;
// The clock starts this long before the reserved programme.
constexpr JstSeconds kLead = 90;

// A programme of a quarter of an hour on the first service whose predecessor
// is on air kLead seconds before it starts.
SimEvent QuarterHourProgramme(const SimChannel& channel)
{
    const JstSeconds now = JstNow();
    SimProgramme programme(channel, now);
    const std::vector<SimEvent> events = programme.Events(0, now, now + 2 * 86400, false);
    for (size_t i = 1; i < events.size(); ++i) {
        if (events[i].duration == 15 * 60 && events[i - 1].duration > kLead)
            return events[i];
    }
    return SimEvent{};
}

QAction* FindAction(QMenu* menu, const QString& sub, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->menu() && a->text() == sub) {
            for (QAction* b : a->menu()->actions()) {
                if (b->text() == text)
                    return b;
            }
        }
    }
    return nullptr;
}

std::set<uint16_t> PidsOf(const QByteArray& ts)
{
    std::set<uint16_t> pids;
    const auto* p = reinterpret_cast<const uint8_t*>(ts.constData());
    for (qsizetype at = 0; at + 188 <= ts.size(); at += 188) {
        if (p[at] == 0x47)
            pids.insert(static_cast<uint16_t>((p[at + 1] & 0x1F) << 8 | p[at + 2]));
    }
    return pids;
}

// The tooltip a row of the list shows when the pointer rests on it.
QString ShownTip(QTreeWidget* list, int row)
{
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    QHelpEvent help(QEvent::ToolTip, rect.center(), list->viewport()->mapToGlobal(rect.center()));
    QCoreApplication::sendEvent(list->viewport(), &help);
    const QString shown = QToolTip::text();
    QToolTip::hideText();
    return shown;
}

// The programmes in which ffprobe, a reader of its own, finds streams.
std::set<int> ProgrammesWithStreams(const QString& path, bool* ran)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"),
                                            QStringLiteral("-show_entries"), QStringLiteral("program=program_id,nb_streams"),
                                            QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    std::set<int> ids;
    *ran = probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(',');
        if (parts.size() >= 2 && parts[1].toInt() > 0)
            ids.insert(parts[0].toInt());
    }
    return ids;
}

}  // namespace

class ScheduleWndSimTest : public QObject {
    Q_OBJECT

private slots:
    void nextProgrammeReservedFromTheServiceWindowIsRecorded()
    {
        const SimChannel& channel = SimChannels()[0];
        const SimService& service = channel.services[0];
        const SimEvent target = QuarterHourProgramme(channel);
        QVERIFY2(target.eventId, "no programme of a quarter of an hour in the simulated grid");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString rec = dir.filePath(QStringLiteral("rec"));
        QVERIFY(QDir().mkpath(rec));
        std::ofstream(dir.filePath(QStringLiteral("torvex.ini")).toStdString())
            << "[Torvex_M]\nREC_AUTOPATH=" << rec.toStdString()
            << "\n[Torvex_M_PSI]\nDECODE_PSI=1\nPROC_EPG=1\n[Torvex_M_SCHEDULE]\nSCHEDULE_USE_SYSTEM_TIME=0\n";

        QObject context;
        QtPoster poster(&context);
        ScriptedUiServices ui;
        CMainWnd app(ui, poster);
        app.SetConfigDir(dir.path().toStdString());
        CDTV_SimTuner* tuner = nullptr;
        const JstSeconds clockStart = target.start - kLead;
        app.SetDeviceFactory([&tuner, clockStart] {
            // The broadcaster moves nothing during this test.
            auto d = std::make_unique<CDTV_SimTuner>(clockStart, kSpeed, JstSeconds{30 * 86400});
            tuner = d.get();
            return d;
        });
        app.LoadSettings();
        MainWindow window(app, ui, poster);
        window.Initialise();
        auto* services = dynamic_cast<CServiceWnd*>(app.ServiceWindow());
        auto* schedule = dynamic_cast<CScheduleWnd*>(app.ScheduleWindow());
        QVERIFY(services && schedule);
        struct Closer {
            CMainWnd& app;
            ~Closer()
            {
                if (app.IsConnected())
                    app.OnCommand(IDC_CONNECT);
                app.OnClose();
            }
        } closer{app};
        services->ShowWindow(true);
        schedule->ShowWindow(true);

        auto* connect = window.findChild<QPushButton*>(QStringLiteral("connectButton"));
        QVERIFY(connect);
        QTest::mouseClick(connect, Qt::LeftButton);
        QVERIFY2(app.IsConnected(), ui.Messages().empty() ? "" : ui.Messages().front().c_str());
        QCOMPARE(tuner->CurrentChannel(), channel.id);

        auto* list = services->findChild<QTreeWidget*>(QStringLiteral("serviceList"));
        QVERIFY(list);
        QTRY_VERIFY_WITH_TIMEOUT(list->topLevelItemCount() > 0 && !list->topLevelItem(0)->text(2).isEmpty(), 20000);
        QCOMPARE(list->topLevelItem(0)->text(0), QString::number(service.serviceId));
        list->setCurrentItem(list->topLevelItem(0));
        QAction* nextByEvent =
            FindAction(services->PopupMenu(), QStringLiteral("次の番組"), QStringLiteral("イベントID指定で録画予約"));
        QVERIFY(nextByEvent);

        // The editor opens on the programme; OK as it stands.
        QString shownEventId;
        auto* timer = new QTimer(&context);
        QObject::connect(timer, &QTimer::timeout, &context, [&] {
            CScheduleEditDlg* d = schedule->EditDialog();
            if (!d || !d->isVisible())
                return;
            shownEventId = d->Form().eventIdEdit->text();
            QTest::mouseClick(d->Form().okButton, Qt::LeftButton);
            if (d->isVisible())
                d->reject();
        });
        timer->start(5);
        // Until the following programme is known, the menu item does nothing:
        // it is chosen once the row's tip shows that programme.
        QTRY_VERIFY_WITH_TIMEOUT(ShownTip(list, 0).contains(QStringLiteral("次の番組&gt;&gt;")), 20000);
        nextByEvent->trigger();
        timer->stop();
        QCOMPARE(shownEventId, QString::asprintf("0x%04X", target.eventId));
        QCOMPARE(schedule->Manager().GetPending().size(), size_t{1});
        const ScheduleEntry reserved = schedule->Manager().GetPending().front();
        QCOMPARE(reserved.Flag, uint32_t{SCHF_EVENT | SCHF_SERVICE});
        QCOMPARE(reserved.EventID, target.eventId);

        // A quarter of an hour of broadcast, and the lead before it.
        const int waitMs = static_cast<int>((kLead + target.duration + 60) * 1000 / kSpeed) + 30000;
        QTRY_VERIFY_WITH_TIMEOUT(schedule->Manager().GetFinished().size() == 1, waitMs);
        QTest::mouseClick(connect, Qt::LeftButton);
        QVERIFY(!app.IsConnected());

        schedule->Form().finishedRadio->click();
        QTreeWidget* rows = schedule->Form().scheduleList;
        QCOMPARE(rows->topLevelItemCount(), 1);
        // Ended; on a loaded machine the fast clock's ticks may begin it a few
        // seconds late, which the row then says.
        QVERIFY2(rows->topLevelItem(0)->text(0).startsWith(QStringLiteral("イベント[ 終了")),
                 qPrintable(rows->topLevelItem(0)->text(0)));
        QVERIFY(schedule->Manager().GetPending().empty());

        const QStringList files = QDir(rec).entryList({QStringLiteral("*.ts")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY2(files[0].contains(QString::fromStdString(SafeFileNameComponent(target.name))), qPrintable(files[0]));
        const QString path = QDir(rec).filePath(files[0]);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray ts = file.readAll();
        QVERIFY(ts.size() > 1000 * 188);
        const std::set<uint16_t> pids = PidsOf(ts);
        QVERIFY(pids.count(service.videoPid));
        QVERIFY(pids.count(service.audioPid));
        for (const SimService& other : channel.services) {
            if (other.serviceId == service.serviceId)
                continue;
            QVERIFY(!pids.count(other.videoPid));
            QVERIFY(!pids.count(other.audioPid));
        }
        bool ran = false;
        const std::set<int> programmes = ProgrammesWithStreams(path, &ran);
        if (ran)
            QCOMPARE(programmes, std::set<int>{service.serviceId});
    }
};

QTEST_MAIN(ScheduleWndSimTest)
#include "ScheduleWndSimTest.moc"
