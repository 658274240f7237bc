// The desktop program run as a user runs it, as its own process on Qt's
// offscreen platform: what it says at start, and how it ends on a signal.
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {

// torvex started with args in a scratch home; false when it did not come up.
bool Start(QProcess& torvex, const QTemporaryDir& scratch, const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), scratch.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("xdg")));
    torvex.setProcessEnvironment(env);
    torvex.setReadChannel(QProcess::StandardError);
    torvex.start(QStringLiteral(TORVEX_GUI_BIN), args);
    return torvex.waitForStarted();
}

// Everything said on stderr until text appears (the program is up once it
// says how its device is), or until it goes quiet for long.
QByteArray WaitForError(QProcess& torvex, const char* text)
{
    QByteArray err;
    while (!err.contains(text) && torvex.waitForReadyRead(30000))
        err += torvex.readAllStandardError();
    return err;
}

}  // namespace

class DesktopProgramTest : public QObject {
    Q_OBJECT

private slots:
    void EndsThroughItsExitPathAndSavesTheSettings_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int{SIGTERM};
        QTest::newRow("SIGINT") << int{SIGINT};
        QTest::newRow("SIGHUP") << int{SIGHUP};
    }

    void EndsThroughItsExitPathAndSavesTheSettings()
    {
        QFETCH(int, signal);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString config = scratch.filePath(QStringLiteral("config"));
        QProcess torvex;
        // No board here: the window comes up bare and says so on stderr once it is up.
        QVERIFY(Start(torvex, scratch,
                      {QStringLiteral("--device"), QStringLiteral("fx2"), QStringLiteral("--usb-id"),
                       QStringLiteral("ffff:fffe"), QStringLiteral("--config-dir"), config}));
        const QByteArray err = WaitForError(torvex, "no tuner found");
        QVERIFY2(err.contains("no tuner found"), err.constData());

        QCOMPARE(::kill(static_cast<pid_t>(torvex.processId()), signal), 0);
        QVERIFY(torvex.waitForFinished(30000));
        QCOMPARE(torvex.exitStatus(), QProcess::NormalExit);
        QCOMPARE(torvex.exitCode(), 0);
        QVERIFY(QFileInfo::exists(config + QStringLiteral("/torvex.ini")));
    }

    // A replay that cannot open names its file and the reason, not a tuner.
    void AReplayThatCannotOpenNamesTheFileAndTheReason()
    {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString missing = scratch.filePath(QStringLiteral("missing.ts"));
        QProcess torvex;
        QVERIFY(Start(torvex, scratch, {QStringLiteral("--device"), QStringLiteral("file:") + missing}));
        const QByteArray expected = ("cannot open '" + missing + "': No such file or directory").toUtf8();
        const QByteArray err = WaitForError(torvex, expected.constData());
        QVERIFY2(err.contains(expected), err.constData());
        QVERIFY(!err.contains("no tuner found"));
        ::kill(static_cast<pid_t>(torvex.processId()), SIGTERM);
        QVERIFY(torvex.waitForFinished(30000));
    }

    // Asked over ssh, in a build or by a packaging script, where no display
    // is: the answer comes on stdout, and the window system is never reached.
    void HelpAndVersionNeedNoDisplay_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("expected");  // a pattern of the output
        QTest::newRow("--help") << QStringLiteral("--help")
                                << QStringLiteral(R"(^Usage: \S*torvex \[options\]\n[\s\S]*\n  --device <name> )");
        QTest::newRow("-h") << QStringLiteral("-h") << QStringLiteral(R"(^Usage: [\s\S]*\n  --config-dir <dir> )");
        QTest::newRow("--version") << QStringLiteral("--version") << QStringLiteral(R"(^torvex \d+\.\d+\.\d+\n$)");
    }

    void HelpAndVersionNeedNoDisplay()
    {
        QFETCH(QString, option);
        QFETCH(QString, expected);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        QProcess torvex;
        torvex.setProcessEnvironment(env);
        torvex.start(QStringLiteral(TORVEX_GUI_BIN), {option});
        QVERIFY(torvex.waitForFinished(30000));
        const QString out = QString::fromUtf8(torvex.readAllStandardOutput());
        const QByteArray err = torvex.readAllStandardError();
        QCOMPARE(torvex.exitStatus(), QProcess::NormalExit);
        QVERIFY2(torvex.exitCode() == 0, err.constData());
        QVERIFY2(QRegularExpression(expected).match(out).hasMatch(), qPrintable(out));
        QVERIFY2(err.isEmpty(), err.constData());
    }
};

QTEST_GUILESS_MAIN(DesktopProgramTest)
#include "DesktopProgramTest.moc"
