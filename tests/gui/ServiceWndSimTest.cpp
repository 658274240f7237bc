// The service information window in the running program, on the simulated
// tuner: connect, see the channel's services with names and programmes, then
// record with one service filtered out.
#include "FolderBytes.h"
#include "app/CMainWnd.h"
#include "device/CDTV_SimTuner.h"
#include "device/sim/SimChannel.h"
#include "gui/CServiceWnd.h"
#include "gui/MainWindow.h"
#include "gui/QtPoster.h"
#include "support/ScriptedUiServices.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <fstream>
#include <set>

using namespace torvex;

namespace {

// The PIDs of a recorded file and the programme numbers its PATs announce,
// read packet by packet from the bytes as 13818-1 lays them out.
struct Recorded {
    std::set<uint16_t> pids;
    std::set<uint16_t> patPrograms;
    size_t packets = 0;
};

// Returns what the readable packets hold. A file that cannot be opened gives an empty result, on
// which the "not recorded" checks would pass, so the caller tests the packet count first.
Recorded ReadRecording(const QString& path)
{
    Recorded r;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return r;
    const QByteArray all = f.readAll();
    const auto* p = reinterpret_cast<const uint8_t*>(all.constData());
    // Steps by whole packets from the first byte and never searches for the sync byte, so the
    // count grows only while the file stays aligned. An incomplete packet at the end is left out.
    for (qsizetype at = 0; at + 188 <= all.size(); at += 188) {
        const uint8_t* pk = p + at;
        if (pk[0] != 0x47)
            continue;
        ++r.packets;
        // The PID is 13 bits wide: the low five bits of the second byte, then the third. Bytes
        // 0x41 0x11 give 0x0111.
        const uint16_t pid = static_cast<uint16_t>((pk[1] & 0x1F) << 8 | pk[2]);
        r.pids.insert(pid);
        // A PAT that starts in this packet without adaptation field.
        if (pid != 0 || !(pk[1] & 0x40) || (pk[3] & 0x30) != 0x10)
            continue;
        const int pointer = pk[4];
        const uint8_t* s = pk + 5 + pointer;
        // The pointer byte can move the section start to the end of the packet or past it. The
        // bound is tested first, so s[0] is read only when the eight header bytes fit.
        if (5 + pointer + 8 > 188 || s[0] != 0x00)
            continue;
        const int length = (s[1] & 0x0F) << 8 | s[2];
        // The section length counts from after its third byte and includes the four CRC bytes. Two
        // programmes give length 17, so end is 16 and the loop reads entries at 8 and 12. The
        // second bound stops at the packet's edge, as a continued section is not joined.
        const int end = std::min(3 + length - 4, 188 - 5 - pointer);
        for (int i = 8; i + 4 <= end; i += 4) {
            const uint16_t program = static_cast<uint16_t>(s[i] << 8 | s[i + 1]);
            // Number 0 points to the network information table and is no service.
            if (program != 0)
                r.patPrograms.insert(program);
        }
    }
    return r;
}

}  // namespace

class ServiceWndSimTest : public QObject {
    Q_OBJECT

private slots:
    // A failed QVERIFY or QCOMPARE returns from the slot at once, so each step may rely on the
    // ones before it.
    void servicesListedAndFilteredRecording()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString rec = dir.filePath(QStringLiteral("rec"));
        QVERIFY(QDir().mkpath(rec));
        // The temporary stream is closed at the end of this statement, so the settings are on disk
        // before LoadSettings runs.
        std::ofstream(dir.filePath(QStringLiteral("torvex.ini")).toStdString())
            << "[Torvex_M]\nREC_AUTOFILENAME=1\nREC_AUTOPATH=" << rec.toStdString()
            << "\n[Torvex_M_PSI]\nDECODE_PSI=1\nPROC_EPG=1\n";

        // Locals are destroyed in reverse order: the window goes before app, and app before the
        // poster, the scripted UI and this context.
        QObject context;
        QtPoster poster(&context);
        ScriptedUiServices ui;
        CMainWnd app(ui, poster);
        app.SetConfigDir(dir.path().toStdString());
        CDTV_SimTuner* tuner = nullptr;
        // The device is handed over to the caller and only a plain pointer is kept here. It stays
        // null until the factory has run, so it is read only after connecting.
        app.SetDeviceFactory([&tuner] {
            auto d = std::make_unique<CDTV_SimTuner>();
            tuner = d.get();
            return d;
        });
        app.LoadSettings();
        MainWindow window(app, ui, poster);
        window.Initialise();
        auto* wnd = dynamic_cast<CServiceWnd*>(app.ServiceWindow());
        QVERIFY(wnd);
        // Whatever fails below, the program is disconnected and closed before
        // its windows go, as the program itself does it.
        struct Closer {
            CMainWnd& app;
            ~Closer()
            {
                // On the passing path the test has already disconnected, and the command would
                // then act on a closed connection. OnClose simply runs a second time.
                if (app.IsConnected())
                    app.OnCommand(IDC_CONNECT);
                app.OnClose();
            }
        } closer{app};
        wnd->ShowWindow(true);
        auto* connect = window.findChild<QPushButton*>(QStringLiteral("connectButton"));
        auto* record = window.findChild<QPushButton*>(QStringLiteral("recordButton"));
        QVERIFY(connect && record);

        QTest::mouseClick(connect, Qt::LeftButton);
        QVERIFY2(app.IsConnected(), ui.Messages().empty() ? "" : ui.Messages().front().c_str());
        const int32_t channelId = tuner->CurrentChannel();
        const SimChannel* channel = nullptr;
        for (const SimChannel& c : SimChannels())
            if (c.id == channelId)
                channel = &c;
        QVERIFY(channel);
        const size_t count = channel->services.size();

        // Every service of the channel, with its name and the programme on air.
        auto* services = wnd->findChild<QTreeWidget*>(QStringLiteral("serviceList"));
        // The row count is compared first, so a partly filled list is never taken for complete.
        // Names and programmes fill in while the stream runs, hence the polling below.
        const auto allListed = [&] {
            if (services->topLevelItemCount() != static_cast<int>(count))
                return false;
            for (int i = 0; i < services->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* item = services->topLevelItem(i);
                if (item->text(1).isEmpty() || item->text(2).isEmpty())
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(allListed(), 20000);
        // Row i must be service i of the channel, because the filter step below picks its services
        // by row number.
        for (size_t i = 0; i < count; ++i) {
            const SimService& s = channel->services[i];
            QCOMPARE(services->topLevelItem(static_cast<int>(i))->text(0), QString::number(s.serviceId));
            QCOMPARE(services->topLevelItem(static_cast<int>(i))->text(1), QString::fromStdString(s.name));
        }

        // Filter the second service out and record for a few seconds.
        const SimService& dropped = channel->services[1];
        const SimService& kept = channel->services[0];
        services->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        QTest::mouseClick(wnd->findChild<QPushButton*>(QStringLiteral("filterButton")), Qt::LeftButton);
        QVERIFY(wnd->Model().FilterActive());
        QTest::mouseClick(record, Qt::LeftButton);
        QVERIFY(app.IsRecording());
        // A few seconds of the filtered stream reach the file.
        QTRY_VERIFY_WITH_TIMEOUT(FolderBytes(rec.toStdString()) >= 2 * 1048576, 60000);
        QTest::mouseClick(record, Qt::LeftButton);
        QVERIFY(!app.IsRecording());
        QTest::mouseClick(connect, Qt::LeftButton);
        QVERIFY(!app.IsConnected());
        // Polled with the event loop running, because the filter can be switched off by a posted
        // call that arrives after the disconnect.
        QTRY_VERIFY(!wnd->Model().FilterActive());
        QVERIFY(app.OnClose());

        const QStringList files = QDir(rec).entryList({QStringLiteral("*.ts")}, QDir::Files);
        // One start and one stop must leave exactly one file. It is read only after recording has
        // ended.
        QCOMPARE(files.size(), 1);
        const Recorded r = ReadRecording(QDir(rec).filePath(files[0]));
        QVERIFY(r.packets > 1000);
        QVERIFY(r.pids.count(kept.videoPid));
        QVERIFY(r.pids.count(kept.audioPid));
        // The dropped service must be gone both from the packets and, further down, from the
        // programme list of the PAT.
        QVERIFY(!r.pids.count(dropped.videoPid));
        QVERIFY(!r.pids.count(dropped.audioPid));
        QVERIFY(r.patPrograms.count(kept.serviceId));
        QVERIFY(!r.patPrograms.count(dropped.serviceId));
    }
};

QTEST_MAIN(ServiceWndSimTest)
#include "ServiceWndSimTest.moc"
