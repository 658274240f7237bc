// torvex: the desktop program.
#include "app/CMainWnd.h"
#include "app/DeviceChoice.h"
#include "device/CDTV_Base.h"
#include "gui/MainWindow.h"
#include "gui/QtPoster.h"
#include "gui/QtUiServices.h"
#include "ts/CB25Host.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <cstdio>
#include <ctime>

namespace {

// The clock-interrupt step the system reports, as the "standard" timer
// resolution the options dialog shows.
double StandardTimerResolutionMs()
{
    timespec res{};
    if (clock_getres(CLOCK_REALTIME_COARSE, &res) != 0)
        return 1.0;
    return static_cast<double>(res.tv_sec) * 1000.0 + static_cast<double>(res.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("torvex"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/torvex.png")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("ISDB-T receiver and recorder for EZ-USB FX2 tuners"));
    parser.addHelpOption();
    const QCommandLineOption deviceOption(QStringLiteral("device"),
                                          QStringLiteral("Device: fx2 (default), sim or file:PATH."),
                                          QStringLiteral("name"), QStringLiteral("fx2"));
    const QCommandLineOption configOption(QStringLiteral("config-dir"),
                                          QStringLiteral("Folder of torvex.ini and schedule.ini "
                                                         "(default: the current directory)."),
                                          QStringLiteral("dir"));
    const QCommandLineOption b25Option(QStringLiteral("b25"),
                                       QStringLiteral("Descrambler library (default: B25Decoder.so "
                                                      "beside the program)."),
                                       QStringLiteral("path"));
    const QCommandLineOption usbIdOption(QStringLiteral("usb-id"),
                                         QStringLiteral("USB ids of the board, VVVV:PPPP[,VVVV:PPPP...] in hex."),
                                         QStringLiteral("ids"));
    const QCommandLineOption connectOption(QStringLiteral("connect"),
                                           QStringLiteral("Connect to the device at start."));
    const QCommandLineOption epgOption(QStringLiteral("epg"),
                                       QStringLiteral("PSI and EPG processing on for this run "
                                                      "(the saved options stay as they are)."));
    parser.addOptions({deviceOption, configOption, b25Option, usbIdOption, connectOption, epgOption});
    parser.process(app);

    std::string error;
    const std::string deviceName = parser.value(deviceOption).toStdString();
    if (!CreateDeviceByName(deviceName, error)) {
        std::fprintf(stderr, "torvex: %s\n", error.c_str());
        return 1;
    }

    QObject postContext;
    QtPoster poster(&postContext);
    QtUiServices ui;
    CMainWnd mainWnd(ui, poster);
    if (parser.isSet(configOption))
        mainWnd.SetConfigDir(QDir(parser.value(configOption)).absolutePath().toStdString());
    mainWnd.SetDeviceFactory([deviceName] {
        std::string ignored;
        return CreateDeviceByName(deviceName, ignored);
    });
    mainWnd.SetB25LibraryPath(parser.isSet(b25Option)
                                  ? QFileInfo(parser.value(b25Option)).absoluteFilePath().toStdString()
                                  : DefaultB25Path());
    mainWnd.SetDeviceIds(parser.value(usbIdOption).toStdString());
    CMainWnd::TimerCaps caps;
    caps.standardMs = StandardTimerResolutionMs();
    mainWnd.SetTimerCaps(caps);

    if (parser.isSet(epgOption))
        mainWnd.SetRunOverrides(1, 1);
    mainWnd.LoadSettings();
    {
        MainWindow window(mainWnd, ui, poster);
        ui.SetOwner(&window);
        window.Initialise();
        if (!mainWnd.IsDeviceOpen())
            std::fprintf(stderr, "torvex: no tuner found\n");
        else if (parser.isSet(connectOption))
            mainWnd.ConnectNow();
        window.exec();
    }
    mainWnd.SaveSettings();
    return 0;
}
