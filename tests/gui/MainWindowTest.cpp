/*
 * Runs the main window with the real CMainWnd behind it and only the user dialogs and, mostly, the
 * device replaced. Program wires the pieces, the tests press controls by id, and the results are
 * read back from the controls, from the app's state and from the messages ScriptedUiServices
 * collected. The last test goes further: it records from the simulated tuner to a file and parses
 * that file again with a new CTsProcessor. The tests share one configuration directory, so
 * settings saved by one can be loaded by the next.
 */
#include "MainWndFakes.h"
#include "FolderBytes.h"
#include "app/CMainWnd.h"
#include "device/CDTV_SimTuner.h"
#include "gui/CChannelWnd.h"
#include "gui/MainWindow.h"
#include "gui/QtPoster.h"
#include "gui/TrayNotifier.h"
#include "ui_ChannelWindow.h"
#include "support/ScriptedUiServices.h"
#include "ts/CTsProcessor.h"

#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <fstream>

using namespace torvex;

namespace {

// Tries the kinds of control in turn. A missing id or another kind of widget gives an empty
// string, so a wrong id fails as a text mismatch and not as a crash.
QString Text(MainWindow& w, int id)
{
    QWidget* c = w.Control(id);
    if (auto* label = qobject_cast<QLabel*>(c))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(c))
        return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(c))
        return button->text();
    return {};
}

// A missing id or a control that is no combo box gives an empty list, the same as an empty combo.
QStringList Items(MainWindow& w, int id)
{
    auto* combo = qobject_cast<QComboBox*>(w.Control(id));
    QStringList out;
    for (int i = 0; combo && i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Null when the id is not a button's. The tests use the result unchecked, so they must pass a
// button's id.
QAbstractButton* Button(MainWindow& w, int id) { return qobject_cast<QAbstractButton*>(w.Control(id)); }

}  // namespace

// The program's pieces as main() puts them together, on a scripted UiServices.
struct Program {
    // The directory and the factory are set before LoadSettings and Initialise, so the settings
    // come from dir and the device from factory. A test that wants its own torvex.ini must write
    // it before making a Program.
    explicit Program(const QString& dir, std::function<std::unique_ptr<CDTV_Base>()> factory)
        : poster(&context), app(ui, poster)
    {
        app.SetConfigDir(dir.toStdString());
        app.SetDeviceFactory(std::move(factory));
        app.LoadSettings();
        window = std::make_unique<MainWindow>(app, ui, poster);
        window->Initialise();
    }

    // The order of these members matters: poster takes context, app takes ui and poster, and
    // window takes all but context. Destruction runs backwards, so the window goes while
    // everything it refers to still exists.
    QObject context;
    ScriptedUiServices ui;
    QtPoster poster;
    CMainWnd app;
    std::unique_ptr<MainWindow> window;
};

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // One directory for the whole run. Qt calls the test slots in the order they are declared, so
    // the test of the defaults runs before the one that saves settings.
    QTemporaryDir dir_;

    // A factory that makes a new FakeDevice at each call and lets setup change it before the app
    // sees it. The check is needed because calling an empty std::function throws.
    static std::function<std::unique_ptr<CDTV_Base>()> Fake(std::function<void(FakeDevice&)> setup = {})
    {
        return [setup] {
            auto d = std::make_unique<FakeDevice>();
            if (setup)
                setup(*d);
            return d;
        };
    }

private slots:
    void withoutTunerTheWindowIsBare()
    {
        // A device whose Open fails stands for no tuner at all.
        Program p(dir_.path(), Fake([](FakeDevice& d) { d.openResult = 0; }));
        MainWindow& w = *p.window;
        QCOMPARE(w.windowTitle(), QStringLiteral("Torvex"));
        QVERIFY(w.StatusBar() == nullptr);
        QVERIFY(p.app.ChannelWindow() == nullptr);
        QVERIFY(Items(w, IDC_DEVICE_LIST).isEmpty());
        // Recording and sending need a connection.
        QVERIFY(!w.Control(IDC_RECORD)->isEnabled());
        QVERIFY(!w.Control(IDC_SEND)->isEnabled());
        // A click toggles a checkable button by itself, so the program has to put it back when the
        // connection fails. It does so without a message.
        Button(w, IDC_CONNECT)->click();
        QVERIFY(!Button(w, IDC_CONNECT)->isChecked());
        QVERIFY(!p.app.IsConnected());
        QVERIFY(p.ui.shown.empty());
    }

    void startUpShowsListsStatusBarAndDefaults()
    {
        Program p(dir_.path(), Fake());
        MainWindow& w = *p.window;
        QCOMPARE(Items(w, IDC_EP_IN), QStringList{"0x86"});
        // The list has an entry for no endpoint ahead of the device's own, yet 0x04 is the one
        // selected at start.
        QCOMPARE(Items(w, IDC_EP_OUT), (QStringList{"なし", "0x04"}));
        QCOMPARE(qobject_cast<QComboBox*>(w.Control(IDC_EP_OUT))->currentText(), QStringLiteral("0x04"));
        QCOMPARE(Text(w, IDC_UDP_ADDRESS), QStringLiteral("localhost"));
        QCOMPARE(Text(w, IDC_UDP_PORT), QStringLiteral("1234"));
        QCOMPARE(Text(w, IDC_UDP_SIZE), QStringLiteral("32767"));
        QCOMPARE(Text(w, IDC_RECORD), QStringLiteral("録画開始"));
        QVERIFY(!w.Control(IDC_RECORD)->isEnabled());
        QVERIFY(w.StatusBar() != nullptr);
        QCOMPARE(w.StatusPart(0)->width(), 50);
        QCOMPARE(w.StatusPart(1)->width(), 55);
        QCOMPARE(w.StatusPart(2)->width(), 145);
        QVERIFY(w.StatusPart(3) != nullptr);
        QCOMPARE(p.app.ChannelWindow() != nullptr, true);
        auto* channel = dynamic_cast<CChannelWnd*>(p.app.ChannelWindow());
        // The channel window exists as soon as there is a device, but stays hidden until it is
        // asked for.
        QVERIFY(channel && !channel->isVisible());
        QCOMPARE(dynamic_cast<QWidget*>(p.app.ServiceWindow())->windowTitle(), QStringLiteral("サービス情報"));
        QCOMPARE(dynamic_cast<QWidget*>(p.app.ScheduleWindow())->windowTitle(), QStringLiteral("録画予約"));
    }

    void trayStateFollowsTheConnection()
    {
        Program p(dir_.path(), Fake());
        MainWindow& w = *p.window;
        QVERIFY(w.Tray() != nullptr);
        QCOMPARE(w.Tray()->State(), QStringLiteral("未接続"));
        QVERIFY(p.app.ConnectNow());
        // The status is refreshed by hand, so the test need not wait for a periodic update.
        p.app.RefreshStatus();
        QVERIFY2(w.Tray()->State().startsWith(QStringLiteral("受信中 ")), qPrintable(w.Tray()->State()));
        QVERIFY(w.Tray()->State().endsWith(QStringLiteral("Mbps")));
        // The connection was made without the button, and one click must still end it.
        Button(w, IDC_CONNECT)->click();
        QCOMPARE(w.Tray()->State(), QStringLiteral("未接続"));
    }

    void closeIsRefusedWhileConnectedAndSavesPlacementsAfter()
    {
        Program p(dir_.path(), Fake());
        MainWindow& w = *p.window;
        w.move(210, 130);
        w.show();
        Button(w, IDC_CONNECT)->click();
        QVERIFY(p.app.IsConnected());
        w.reject();  // the close box and Esc come here
        QVERIFY(w.isVisible());
        QCOMPARE(p.ui.Messages(), std::vector<std::string>{"接続中は終了できません。"});

        Button(w, IDC_CONNECT)->click();
        QVERIFY(!p.app.IsConnected());
        w.reject();
        QVERIFY(!w.isVisible());
        // Compared with the window's real position and not with 210, since the platform may place
        // the window elsewhere.
        QCOMPARE(p.app.GetSettings().posX, w.pos().x());
        QVERIFY(p.app.ChannelWindow() == nullptr);
        // Closing has put the placement into the settings in memory; this call writes the file
        // checked next.
        p.app.SaveSettings();
        QVERIFY(QFile::exists(dir_.filePath("torvex.ini")));
    }

    void enterInAnEditPressesNoButton()
    {
        Program p(dir_.path(), Fake());
        MainWindow& w = *p.window;
        w.show();
        auto* device = static_cast<FakeDevice*>(p.app.Device());
        // Enter in a QDialog can press a default button. A button that rebuilds the device lists
        // would show up as further device count queries, so the count is kept for comparison.
        const int rebuilds = device->deviceCountQueries;
        for (int id : {IDC_UDP_ADDRESS, IDC_REC_TIME}) {
            QWidget* edit = w.Control(id);
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_Return);
        }
        QVERIFY(!p.app.IsConnected());
        QVERIFY(w.isVisible());
        QVERIFY(p.ui.shown.empty());
        QCOMPARE(device->deviceCountQueries, rebuilds);
        QCOMPARE(Text(w, IDC_REC_TIME), QStringLiteral("0"));
    }

    void menuTogglesTheChannelWindow()
    {
        Program p(dir_.path(), Fake());
        auto* channel = dynamic_cast<CChannelWnd*>(p.app.ChannelWindow());
        QVERIFY(channel);
        p.app.OnCommand(IDM_CHANNEL);
        QVERIFY(channel->isVisible());
        channel->close();
        QVERIFY(!channel->isVisible());
        // The same pointer is used after close(), which only hides the window; the menu brings
        // that very object back.
        p.app.OnCommand(IDM_CHANNEL);
        QVERIFY(channel->isVisible());
    }

    // The whole program on the simulated tuner: connect, record ten seconds,
    // stop, disconnect; the recording must be a clean transport stream.
    void simulatedTunerRecordsACleanStream()
    {
        QTemporaryDir recDir;
        {
            // The inner scope closes the stream, so the file is complete before Program loads it.
            std::ofstream ini(dir_.filePath("torvex.ini").toStdString());
            ini << "[Torvex_M]\nREC_AUTOFILENAME=1\nREC_AUTOPATH=" << recDir.path().toStdString()
                << "\nCHWND_SHOW=1\n[Torvex_M_PSI]\nDECODE_PSI=1\nPROC_EPG=1\n";
        }
        Program p(dir_.path(), [] { return std::make_unique<CDTV_SimTuner>(); });
        MainWindow& w = *p.window;
        w.show();
        Button(w, IDC_CONNECT)->click();
        QVERIFY(p.app.IsConnected());
        QTRY_COMPARE_WITH_TIMEOUT(Text(w, IDC_PACKET_SIZE), QStringLiteral("188"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(Text(w, IDC_STREAM_TIME).startsWith(QLatin1Char('*')) ||
                                     Text(w, IDC_STREAM_TIME).startsWith(QLatin1Char(' ')),
                                 10000);
        auto* channel = dynamic_cast<CChannelWnd*>(p.app.ChannelWindow());
        // The channel list may be filled only after the connection returns, so it is waited for.
        QTRY_VERIFY(channel->Form().channelList->count() > 0);

        Button(w, IDC_RECORD)->click();
        QVERIFY(p.app.IsRecording());
        // Ten seconds of the stream reach the file (a minute's grace on a slow machine).
        QTRY_VERIFY_WITH_TIMEOUT(FolderBytes(recDir.path().toStdString()) > 10 * 1000 * 1000, 60000);
        QVERIFY(Text(w, IDC_REC_STATE).startsWith(QStringLiteral("録画中")));
        QVERIFY(Text(w, IDC_RATE) != QStringLiteral("0.00 Mbps"));
        // Pictures are saved only when the variable names a folder; a normal run skips this.
        if (const QByteArray shots = qgetenv("TORVEX_SCREENSHOT_DIR"); !shots.isEmpty()) {
            w.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("main-window.png")));
            channel->grab().save(QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("channel-window.png")));
        }
        // Recording is stopped before the file is read, so that nothing is still being written to
        // it.
        Button(w, IDC_RECORD)->click();
        QVERIFY(!p.app.IsRecording());
        Button(w, IDC_CONNECT)->click();
        QVERIFY(!p.app.IsConnected());
        QVERIFY(p.ui.shown.empty());

        // The automatic name gives cap-*.ts, and one recording must leave exactly one such file.
        const QStringList files = QDir(recDir.path()).entryList({QStringLiteral("cap-*.ts")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile f(QDir(recDir.path()).filePath(files[0]));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Ten seconds at 16 Mbit/s, give or take the start and the last block.
        QVERIFY2(bytes.size() > 10 * 1000 * 1000, qPrintable(QString::number(bytes.size())));
        // 188 bytes is one transport stream packet, so no remainder means the file does not end
        // inside a packet.
        QCOMPARE(bytes.size() % 188, 0);
        CTsProcessor engine;
        TsStats stats;
        // The whole file goes in as one block. Its length is passed in 32 bits, so this works for
        // files below 4 GiB.
        engine.ProcessBlock(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<uint32_t>(bytes.size()),
                            &stats);
        QCOMPARE(int(stats.packetSize), 188);
        QCOMPARE(stats.syncErrors, 0u);
        // A packet dropped between the tuner and the file would normally break the continuity
        // counters, which the size checks alone cannot show.
        QCOMPARE(stats.continuityErrors, 0u);
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
