/*
 * Checks where the main window and its tool windows come up: at the stored place, back on a screen
 * when that place lies outside it, or beside the main window when none is stored. The window cases
 * build a Run on a temporary folder, show it and read frame geometries. Closing a Run writes the
 * settings there, and a later Run on the same folder loads them. The table-driven case needs no
 * window and hands plain rectangles to PlacesBeside.
 */
#include "MainWndFakes.h"
#include "app/CMainWnd.h"
#include "gui/CChannelWnd.h"
#include "gui/MainWindow.h"
#include "gui/QtPoster.h"
#include "gui/ToolWindowPlacement.h"
#include "support/ScriptedUiServices.h"

#include <QLabel>
#include <QScreen>
#include <QtTest>

#include <fstream>

using namespace torvex;

namespace {

// The program as main() assembles it, on a settings folder, shown.
struct Run {
    // The folder and the device factory are set before the settings load, and the window is built
    // only afterwards, so Initialise runs with the loaded settings already in app.
    explicit Run(const QString& dir) : poster(&context), app(ui, poster)
    {
        app.SetConfigDir(dir.toStdString());
        app.SetDeviceFactory([] { return std::make_unique<FakeDevice>(); });
        app.LoadSettings();
        window = std::make_unique<MainWindow>(app, ui, poster);
        window->Initialise();
    }
    void Show()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // Closes as the user does and writes the settings, as main() does.
    void Close()
    {
        window->reject();
        app.SaveSettings();
    }
    // Null if the object behind the app's channel window pointer is not a QWidget.
    QWidget* Channel() { return dynamic_cast<QWidget*>(app.ChannelWindow()); }

    // The order of these members matters. poster takes the address of context, app takes ui and
    // poster, and window takes all three, so window has to be destroyed first and context last.
    QObject context;
    ScriptedUiServices ui;
    QtPoster poster;
    CMainWnd app;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void geometryComesBackTheSameRunAfterRun()
    {
        QTemporaryDir dir;
        QRect mainFrame, channelFrame;
        {
            // The inner scope destroys the first program completely before another starts on the
            // same folder.
            Run first(dir.path());
            first.window->move(230, 140);
            first.Show();
            first.app.OnCommand(IDM_CHANNEL);
            first.Channel()->move(700, 90);
            QTRY_VERIFY(first.Channel()->isVisible());
            mainFrame = first.window->frameGeometry();
            channelFrame = first.Channel()->frameGeometry();
            first.Close();
        }
        // Run 3 starts from what run 2 saved, so an offset added at each restore, such as the
        // height of a title bar, would show as drift.
        for (int run = 2; run <= 3; ++run) {
            qInfo("run %d", run);
            Run next(dir.path());
            next.Show();
            QTRY_VERIFY(next.Channel()->isVisible());
            QCOMPARE(next.window->frameGeometry(), mainFrame);
            QCOMPARE(next.Channel()->frameGeometry(), channelFrame);
            next.Close();
        }
    }

    void aWindowStoredOffEveryScreenComesBackOnOne()
    {
        QTemporaryDir dir;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // Run reads it.
        std::ofstream((dir.path() + "/torvex.ini").toStdString())
            << "[Torvex_M]\nPOS_X=-9000\nPOS_Y=-9000\nCHWND_SHOW=1\nCHWND_POS_X=20000\nCHWND_POS_Y=300\n";
        Run run(dir.path());
        run.Show();
        // Only the top left corner has to lie on the available area; the rest of a window may
        // reach past it.
        const QRect screen = run.window->screen()->availableGeometry();
        QVERIFY(screen.contains(run.window->frameGeometry().topLeft()));
        QVERIFY(screen.contains(run.Channel()->frameGeometry().topLeft()));
    }

    void toolWindowsWithoutAPlaceOpenBesideTheMainWindow()
    {
        QTemporaryDir dir;
        // Both tool windows are marked as shown but have no stored position, which is what calls
        // for a place beside the main window.
        std::ofstream((dir.path() + "/torvex.ini").toStdString())
            << "[Torvex_M]\nPOS_X=10\nPOS_Y=10\nCHWND_SHOW=1\nSCHEDULE_SHOW=1\n";
        Run run(dir.path());
        run.Show();
        QWidget* channel = run.Channel();
        auto* schedule = dynamic_cast<QWidget*>(run.app.ScheduleWindow());
        const QRect main = run.window->frameGeometry();
        QTRY_VERIFY(channel->frameGeometry().left() > main.right());
        QCOMPARE(channel->frameGeometry().top(), main.top());
        // The next one below it, not on top of it.
        QCOMPARE(schedule->frameGeometry().left(), channel->frameGeometry().left());
        QVERIFY(schedule->frameGeometry().top() > channel->frameGeometry().bottom());
    }

    void placesBesideFollowTheRoomOnTheScreen_data()
    {
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QList<QPoint>>("places");
        // The main window covers x 0 to 400, so the column starts at 401. Tops go 0, 300, 600; a
        // fourth frame at 900 would end at 1200, below the 1000 high screen, so it opens a column
        // at 701.
        const QList<QPoint> right = {QPoint(401, 0), QPoint(401, 300), QPoint(401, 600), QPoint(701, 0)};
        QTest::newRow("room on the right, a new column at the bottom") << QRect(0, 0, 401, 500) << right;
        // The main window ends at the screen's right edge, so columns go left from 1500: 1500 -
        // 300 = 1200, then 900.
        QTest::newRow("no room on the right: to the left")
            << QRect(1500, 0, 420, 500) << QList<QPoint>{{1200, 0}, {1200, 300}, {1200, 600}, {900, 0}};
    }

    void placesBesideFollowTheRoomOnTheScreen()
    {
        QFETCH(QRect, main);
        QFETCH(QList<QPoint>, places);
        const std::vector<QSize> frames(4, QSize(300, 300));
        const std::vector<QPoint> got = PlacesBeside(main, frames, QRect(0, 0, 1920, 1000));
        QCOMPARE(QList<QPoint>(got.begin(), got.end()), places);
    }

    void escapeDoesNotQuitAndLongStatusTextDoesNotWidenTheWindow()
    {
        QTemporaryDir dir;
        Run run(dir.path());
        run.Show();
        // Escape makes a QDialog call reject(), which is also how Run::Close shuts the window;
        // here the key must leave it open.
        QTest::keyClick(run.window.get(), Qt::Key_Escape);
        QVERIFY(run.window->isVisible());

        const int width = run.window->width();
        const std::string line(300, 'x');
        run.window->SetStatusPart(3, line);
        run.window->SetText(IDC_UDP_STATE, "送信中(127.0.0.1) 123456789012345 MByte " + line);
        // Lets pending layout work run first, since a wider minimum size would take effect only
        // then.
        QApplication::processEvents();
        QCOMPARE(run.window->width(), width);
        QCOMPARE(run.window->StatusPart(3)->toolTip(), QString::fromStdString(line));
        QVERIFY(run.window->StatusPart(3)->width() < width);
    }
};

QTEST_MAIN(WindowPlacementTest)
#include "WindowPlacementTest.moc"
