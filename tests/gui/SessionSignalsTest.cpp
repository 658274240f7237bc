// The desktop program ended by a signal, as a logout, a service manager or
// Ctrl-C in its terminal ends it: it leaves through its own exit path, saving
// its settings, instead of dying with them unsaved.
#include <QtTest>

#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

class SessionSignalsTest : public QObject {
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
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), scratch.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("xdg")));
        torvex.setProcessEnvironment(env);
        torvex.setReadChannel(QProcess::StandardError);
        // No board here: the window comes up bare and says so on stderr once it is up.
        torvex.start(QStringLiteral(TORVEX_GUI_BIN),
                     {QStringLiteral("--device"), QStringLiteral("fx2"), QStringLiteral("--usb-id"),
                      QStringLiteral("ffff:fffe"), QStringLiteral("--config-dir"), config});
        QVERIFY(torvex.waitForStarted());
        QByteArray err;
        while (!err.contains("no tuner found") && torvex.waitForReadyRead(30000))
            err += torvex.readAllStandardError();
        QVERIFY2(err.contains("no tuner found"), err.constData());

        QCOMPARE(::kill(static_cast<pid_t>(torvex.processId()), signal), 0);
        QVERIFY(torvex.waitForFinished(30000));
        QCOMPARE(torvex.exitStatus(), QProcess::NormalExit);
        QCOMPARE(torvex.exitCode(), 0);
        QVERIFY(QFileInfo::exists(config + QStringLiteral("/torvex.ini")));
    }
};

QTEST_GUILESS_MAIN(SessionSignalsTest)
#include "SessionSignalsTest.moc"
