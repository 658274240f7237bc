/*
 * Drives CChannelWnd through its own form, mostly against a FakeDevice that notes what it is
 * asked, and once against CDTV_SimTuner. Each test makes the device before the window that is
 * given a pointer to it, so the window is destroyed first. PostRefresh may fill the list only once
 * the event loop runs, so the tests let events pass before they rely on the rows. Button clicks
 * act at once, and what reached the device is checked straight after.
 */
#include "MainWndFakes.h"
#include "device/CDTV_SimTuner.h"
#include "gui/CChannelWnd.h"
#include "ui_ChannelWindow.h"

#include <QtTest>

using namespace torvex;

class ChannelWindowTest : public QObject {
    Q_OBJECT

private:
    static QStringList Names(QComboBox* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->itemText(i);
        return out;
    }

    // A device listing channels 3, 1, 2 in index order.
    static void ThreeChannels(FakeDevice& d)
    {
        // Both capability bits are set, because a device with neither keeps the whole window
        // disabled.
        d.caps = DTVCAP_CHANNELS | DTVCAP_STRING;
        // Index 0 is channel 3, which sorts last, so neither a list left in device order nor a
        // default of the first row can pass the tests.
        d.channels = {{3, "CH3 テレビ三"}, {1, "CH1 テレビ一"}, {2, "CH2 テレビ二"}};
    }

private slots:
    void listIsSortedAndSelectsTheStoredChannel_data()
    {
        QTest::addColumn<int>("lastChannel");
        QTest::addColumn<int>("selectedId");
        QTest::newRow("stored channel 2") << 2 << 2;
        QTest::newRow("none stored: the channel of index 0") << -1 << 3;
        // Channel 9 is not in the list, so the choice falls back to index 0, the same as with none
        // stored.
        QTest::newRow("stored channel gone") << 9 << 3;
    }

    void listIsSortedAndSelectsTheStoredChannel()
    {
        QFETCH(int, lastChannel);
        QFETCH(int, selectedId);
        FakeDevice device;
        ThreeChannels(device);
        CChannelWnd w(&device);
        w.PostRefresh(0, lastChannel);
        w.SetControlsEnabled(1);
        QComboBox* list = w.Form().channelList;
        QTRY_COMPARE(list->count(), 3);
        QCOMPARE(Names(list), (QStringList{"CH1 テレビ一", "CH2 テレビ二", "CH3 テレビ三"}));
        // The row's data is the channel number, not its position: channel 2 sits in row 1 after
        // sorting.
        QCOMPARE(list->currentData().toInt(), selectedId);
        QVERIFY(list->isEnabled());
        QVERIFY(w.Form().commandEdit->isEnabled());

        w.PostRefresh(5, 0);  // any non-zero flag empties
        QTRY_COMPARE(list->count(), 0);
    }

    void changeSetsTheChannelOnlyWhenTheDeviceTakesIt()
    {
        FakeDevice device;
        ThreeChannels(device);
        CChannelWnd w(&device);
        w.PostRefresh(0, 1);
        w.SetControlsEnabled(1);
        QTRY_COMPARE(w.Form().channelList->count(), 3);
        w.Form().changeButton->click();
        QCOMPARE(device.setChannels, std::vector<int32_t>{1});
        QCOMPARE(w.CurrentChannel(), 1);

        // The fake still notes the request it refuses. Row 2 is channel 3 after sorting, so 3 is
        // the last one asked for while the window keeps 1.
        device.setChannelResult = false;
        w.Form().channelList->setCurrentIndex(2);
        w.Form().changeButton->click();
        QCOMPARE(device.setChannels.back(), 3);
        QCOMPARE(w.CurrentChannel(), 1);
    }

    void sendPassesTheTextCommand()
    {
        FakeDevice device;
        ThreeChannels(device);
        CChannelWnd w(&device);
        // No refresh is posted here: sending must work with an empty channel list.
        w.SetControlsEnabled(1);
        w.Form().commandEdit->setText(QStringLiteral("CH 27"));
        w.Form().sendButton->click();
        QCOMPARE(device.strings, std::vector<std::string>{"CH 27"});
        // The edit holds at most 80 characters.
        QCOMPARE(w.Form().commandEdit->maxLength(), 80);
    }

    void aTextCommandThatTunesMovesTheListAndTheChannelKept()
    {
        // The simulated tuner takes "CH <n>" and says where it is tuned.
        CDTV_SimTuner sim;
        CChannelWnd w(&sim);
        // The window's record starts at 20, so the 22 seen later can only come from the text
        // command.
        w.SetCurrentChannel(20);
        w.PostRefresh(0, 20);
        w.SetControlsEnabled(1);
        QTRY_VERIFY(w.Form().channelList->count() > 1);
        QCOMPARE(w.Form().channelList->currentData().toInt(), 20);
        w.Form().commandEdit->setText(QStringLiteral("CH 22"));
        w.Form().sendButton->click();
        QCOMPARE(w.CurrentChannel(), 22);
        QCOMPARE(w.Form().channelList->currentData().toInt(), 22);
        // A command the tuner refuses leaves both as they are.
        w.Form().commandEdit->setText(QStringLiteral("CH 99"));
        w.Form().sendButton->click();
        QCOMPARE(w.CurrentChannel(), 22);
        QCOMPARE(w.Form().channelList->currentData().toInt(), 22);
    }

    void deviceWithoutCapabilitiesKeepsEverythingDisabled()
    {
        FakeDevice device;
        device.channels = {{1, "CH1"}};
        CChannelWnd w(&device);
        w.SetControlsEnabled(1);
        w.PostRefresh(0, 1);
        // An empty list is already true before the refresh has run, so a QTRY_ wait would prove
        // nothing. The posted work is run first, then the count is read.
        QCoreApplication::processEvents();
        QCOMPARE(w.Form().channelList->count(), 0);
        for (QWidget* c : std::initializer_list<QWidget*>{w.Form().channelList, w.Form().changeButton,
                                                          w.Form().commandEdit, w.Form().sendButton})
            QVERIFY(!c->isEnabled());
        // Qt ignores click() on a disabled button, so no request may reach the device.
        w.Form().changeButton->click();
        QVERIFY(device.setChannels.empty());
    }

    void closingOnlyHidesTheWindow()
    {
        FakeDevice device;
        ThreeChannels(device);
        CChannelWnd w(&device);
        WindowStart start;
        // With noPosition off, x and y below are used, and they must come back in the placement at
        // the end.
        start.noPosition = false;
        start.x = 40;
        start.y = 50;
        start.show = true;
        w.Create(start);
        w.PostRefresh(0, 2);
        QTRY_COMPARE(w.Form().channelList->count(), 3);
        QVERIFY(w.isVisible());
        w.close();
        QVERIFY(!w.IsWindowVisible());
        w.ShowWindow(true);
        // No second refresh was posted, so the three rows are those from before the window was
        // closed.
        QCOMPARE(w.Form().channelList->count(), 3);
        const WindowPlacement p = w.DestroyWindowAndGetPlacement();
        QVERIFY(p.visible);
        QCOMPARE(p.x, 40);
        QCOMPARE(p.y, 50);
        QCOMPARE(w.windowTitle(), QStringLiteral("チャンネル設定"));
    }
};

QTEST_MAIN(ChannelWindowTest)
#include "ChannelWindowTest.moc"
