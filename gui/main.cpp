// torvex: the desktop program.
#include "app/CMainWnd.h"
#include "app/ConfigPaths.h"
#include "app/Settings.h"
#include "app/DeviceFactory.h"
#include "device/CDTV_Base.h"
#include "platform/ExecutablePath.h"
#include "gui/MainWindow.h"
#include "gui/QtPoster.h"
#include "gui/QtUiServices.h"
#include "gui/QtTranslations.h"
#include "gui/SessionSignals.h"

#include <torvex/Version.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace torvex {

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

std::string CurrentFolder()
{
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::current_path(ec);
    return ec ? std::string() : dir.string();
}

// The recording folder of a first start is made, so that the first automatic
// recording does not fail on a folder nobody created.
void MakeDefaultRecordingFolder(const Settings& settings, const std::string& folder)
{
    std::error_code ec;
    if (!folder.empty() && settings.recAutoPath == folder && !std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec)
            std::fprintf(stderr, "torvex: cannot create the recording folder '%s': %s\n", folder.c_str(),
                         ec.message().c_str());
    }
}

// --help and --version answered before the window system is reached: they
// print on stdout and end the program even where no display is (over ssh,
// in a build, from a packaging script). Anything else, a bad option too,
// is left to the full parse once the application is up, which knows the
// window system's own options.
void AnswerHelpOrVersion(int argc, char** argv, QCommandLineParser& parser, const QCommandLineOption& help,
                         const QCommandLineOption& version)
{
    QCoreApplication core(argc, argv);
    LoadQtTranslations(core, QLocale());
    if (!parser.parse(QCoreApplication::arguments()))
        return;
    if (parser.isSet(version))
        parser.showVersion();
    if (parser.isSet(help))
        parser.showHelp();
}

}  // namespace

}  // namespace torvex

using namespace torvex;

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("torvex"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TORVEX_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("ISDB-T receiver and recorder for EZ-USB FX2 tuners"));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption deviceOption(QStringLiteral("device"),
                                          QStringLiteral("Device: fx2 (default), sim or file:PATH."),
                                          QStringLiteral("name"), QStringLiteral("fx2"));
    const QCommandLineOption configOption(QStringLiteral("config-dir"),
                                          QStringLiteral("Folder of torvex.ini and schedule.ini, made when "
                                                         "missing (default: $XDG_CONFIG_HOME/torvex)."),
                                          QStringLiteral("dir"));
    const QCommandLineOption b25Option(QStringLiteral("b25"),
                                       QStringLiteral("Descrambler library (default: B25Decoder.so in "
                                                      "$XDG_CONFIG_HOME/torvex, the library folder, or beside "
                                                      "the program)."),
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
    AnswerHelpOrVersion(argc, argv, parser, helpOption, versionOption);

    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/torvex.png")));
    LoadQtTranslations(app, QLocale());
    parser.process(app);

    std::string error;
    const ConfigPaths paths;
    std::string notice;
    const std::optional<std::string> configDir = paths.ResolveConfigDir(
        parser.value(configOption).toStdString(), CurrentFolder(), error, notice);
    if (!configDir) {
        // Started from the menu nobody sees stderr: the refusal is shown too.
        std::fprintf(stderr, "torvex: %s\n", error.c_str());
        QMessageBox::critical(nullptr, QStringLiteral("torvex"), QString::fromStdString(error));
        return 1;
    }
    if (!notice.empty())
        std::fprintf(stderr, "torvex: %s\n", notice.c_str());
    DeviceOptions device;
    device.name = parser.value(deviceOption).toStdString();
    if (!CreateDevice(device, error)) {
        std::fprintf(stderr, "torvex: %s\n", error.c_str());
        return 1;
    }

    QObject postContext;
    QtPoster poster(&postContext);
    QtUiServices ui;
    CMainWnd mainWnd(ui, poster);
    mainWnd.SetConfigDir(*configDir);
    mainWnd.SetDefaultRecordingDir(paths.RecordingsDir());
    mainWnd.SetDeviceFactory([device] {
        std::string ignored;
        return CreateDevice(device, ignored);
    });
    mainWnd.SetB25LibraryPath(parser.isSet(b25Option)
                                  ? QFileInfo(parser.value(b25Option)).absoluteFilePath().toStdString()
                                  : FindDescrambler(paths.DescramblerCandidates(TORVEX_INSTALL_LIBDIR,
                                                                                ExecutableFolder())));
    mainWnd.SetDeviceIds(parser.value(usbIdOption).toStdString());
    CMainWnd::TimerCaps caps;
    caps.standardMs = StandardTimerResolutionMs();
    mainWnd.SetTimerCaps(caps);

    if (parser.isSet(epgOption))
        mainWnd.SetRunOverrides(1, 1);
    mainWnd.LoadSettings();
    MakeDefaultRecordingFolder(mainWnd.GetSettings(), paths.RecordingsDir());
    {
        MainWindow window(mainWnd, ui, poster);
        const SessionSignals sessionSignals([&mainWnd] { mainWnd.OnSessionEnd(); });
        ui.SetOwner(&window);
        window.Initialise();
        if (!mainWnd.IsDeviceOpen()) {
            // Said in a message too: started from the menu nobody sees stderr.
            const std::string why = DeviceOpenFailure(device.name, mainWnd.Device());
            std::fprintf(stderr, "torvex: %s\n", why.c_str());
            // Opened without a loop of its own, so that the window's exit (a
            // signal's too) still ends the program while the message is up.
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("torvex"), QString::fromStdString(why),
                                        QMessageBox::Ok, &window);
            box->setAttribute(Qt::WA_DeleteOnClose);
            QTimer::singleShot(0, box, [box] { box->open(); });
        } else if (parser.isSet(connectOption)) {
            mainWnd.ConnectNow();
        }
        window.exec();
    }
    mainWnd.SaveSettings();
    return 0;
}
