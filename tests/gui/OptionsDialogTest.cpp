/*
 * Opens OptionsDialog on a Settings object and checks what the form shows and what comes back. The
 * dialog works on the caller's object: it fills the controls from it and writes to it only when
 * accept() finds every value valid, so a refusal or a cancel must leave it equal to the copy taken
 * before. Error messages go to ScriptedUiServices, which collects them in place of showing boxes.
 * A short last test covers the about box.
 */
#include "gui/AboutDialog.h"
#include "gui/OptionsDialog.h"
#include "support/ScriptedUiServices.h"
#include "ui_AboutDialog.h"
#include "ui_OptionsDialog.h"

#include <QtTest>

using namespace torvex;

class OptionsDialogTest : public QObject {
    Q_OBJECT

private:
    // The standard resolution in milliseconds, then the lowest and highest period allowed, as the
    // texts in the first test show.
    CMainWnd::TimerCaps caps_{15.6, 1, 1000000};
    // A folder that exists, for the tests in which the path check has to pass.
    QString existing_ = QDir::tempPath();

private slots:
    void showsTheSettingsAndTheTimerFigures()
    {
        Settings s;
        s.timerPeriod = 4;
        s.recAutoFileName = 1;
        s.recAutoPath = existing_.toStdString();
        s.threadPriorityRec = 2;
        // A stored value the list has no row for is shown as the standard priority, while 2 is
        // shown as high.
        s.threadPriorityRes = 5;  // neither 0 nor 2
        s.decodePsi = 1;
        ScriptedUiServices ui;
        OptionsDialog d(s, caps_, ui);
        Ui::OptionsDialog& f = d.Form();
        QCOMPARE(d.windowTitle(), QStringLiteral("オプション"));
        QCOMPARE(f.timerPeriodEdit->text(), QStringLiteral("4"));
        QCOMPARE(f.timerStandardText->text(), QStringLiteral("標準タイマ分解能 : 15.60 ms"));
        QCOMPARE(f.timerRangeText->text(), QStringLiteral("設定可能範囲 : 1 - 1000000"));
        QVERIFY(f.autoFileNameCheck->isChecked());
        QCOMPARE(f.priorityRecList->currentText(), QStringLiteral("高"));
        QCOMPARE(f.priorityResList->currentText(), QStringLiteral("標準"));
        QCOMPARE(f.priorityProcList->count(), 2);
        // The priorities are displayed but cannot be changed by the user.
        QVERIFY(!f.priorityRecList->isEnabled());
        QVERIFY(!f.priorityGroup->isEnabled());
        QVERIFY(f.decodePsiCheck->isChecked());
        QVERIFY(!f.procEpgCheck->isChecked());
    }

    void timerPeriodValidation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        // 0 lies below the minimum of 1 but is accepted, as it asks for no period at all.
        QTest::newRow("0: no request") << "0" << true;
        QTest::newRow("1: the minimum") << "1" << true;
        QTest::newRow("the maximum") << "1000000" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("above the maximum") << "1000001" << false;
        QTest::newRow("not a number") << "abc" << false;
    }

    void timerPeriodValidation()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        Settings s;
        s.recAutoPath = existing_.toStdString();
        // The dialog changes s itself, so a copy is needed to tell whether anything was stored.
        const Settings before = s;
        ScriptedUiServices ui;
        OptionsDialog d(s, caps_, ui);
        d.Form().timerPeriodEdit->setText(text);
        // A valid change next to the period under test: it must be stored with a good period and
        // dropped with a bad one, which shows that nothing is written before all checks have
        // passed.
        d.Form().procEpgCheck->setChecked(true);
        d.accept();
        QCOMPARE(d.result() == QDialog::Accepted, accepted);
        if (accepted) {
            QCOMPARE(s.timerPeriod, text.toInt());
            QCOMPARE(s.procEpg, 1);
            QVERIFY(ui.shown.empty());
        } else {
            QVERIFY(s == before);
            QCOMPARE(ui.Messages(), std::vector<std::string>{"タイマ精度設定値が不正です"});
            QCOMPARE(ui.shown[0].caption, std::string("torvex"));
        }
    }

    void recordingFolderMustExistEvenWithoutAutomaticNames()
    {
        // An empty path is refused just like a folder that does not exist.
        for (const QString& path : {QStringLiteral("/no/such/folder"), QString()}) {
            Settings s;
            // Automatic names are off, so the folder is not needed for them, and it is still
            // checked.
            s.recAutoFileName = 0;
            s.recAutoPath = existing_.toStdString();
            const Settings before = s;
            ScriptedUiServices ui;
            OptionsDialog d(s, caps_, ui);
            d.Form().autoPathEdit->setText(path);
            d.accept();
            QVERIFY(d.result() != QDialog::Accepted);
            QVERIFY(s == before);
            QCOMPARE(ui.Messages(), std::vector<std::string>{"保存先パスは無効です"});
        }
    }

    void okStoresEveryControlAndCancelNone()
    {
        Settings s;
        // The root folder exists too but differs from existing_, so a stored path can be told from
        // the old one.
        s.recAutoPath.assign(1, '/');
        const Settings before = s;
        ScriptedUiServices ui;
        {
            // This dialog is gone before the second one opens on the same settings.
            OptionsDialog d(s, caps_, ui);
            Ui::OptionsDialog& f = d.Form();
            f.timerPeriodEdit->setText("10");
            f.autoFileNameCheck->setChecked(true);
            f.autoPathEdit->setText(existing_);
            f.priorityProcList->setCurrentIndex(1);
            f.decodePsiCheck->setChecked(true);
            f.procEpgCheck->setChecked(true);
            f.systemTimeCheck->setChecked(true);
            // Every value entered above is valid, so only the cancelling keeps them from being
            // stored.
            f.cancelButton->click();
            QCOMPARE(d.result(), int(QDialog::Rejected));
        }
        QVERIFY(s == before);

        OptionsDialog d(s, caps_, ui);
        Ui::OptionsDialog& f = d.Form();
        f.timerPeriodEdit->setText("10");
        f.autoFileNameCheck->setChecked(true);
        f.autoPathEdit->setText(existing_);
        // The row is not the stored value: row 1 is the high priority and is saved as 2.
        f.priorityProcList->setCurrentIndex(1);
        f.decodePsiCheck->setChecked(true);
        f.procEpgCheck->setChecked(true);
        f.systemTimeCheck->setChecked(true);
        QCOMPARE(f.startMarginSpin->value(), 5);  // the defaults shown
        QCOMPARE(f.maxWaitSpin->value(), 180);
        QVERIFY(f.errorLogCheck->isChecked());
        f.startMarginSpin->setValue(30);
        f.endMarginSpin->setValue(90);
        // The longest wait is entered in minutes and stored in seconds: 60 becomes 3600. The two
        // margins are stored as entered, 30 and 90.
        f.maxWaitSpin->setValue(60);
        f.errorLogCheck->setChecked(false);
        f.okButton->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(s.scheduleStartMargin, 30);
        QCOMPARE(s.scheduleEndMargin, 90);
        QCOMPARE(s.scheduleMaxWait, 3600);
        QCOMPARE(s.recErrorLog, 0);
        QCOMPARE(s.timerPeriod, 10);
        QCOMPARE(s.recAutoFileName, 1);
        QCOMPARE(QString::fromStdString(s.recAutoPath), existing_);
        QCOMPARE(s.threadPriorityProc, 2);
        QCOMPARE(s.decodePsi, 1);
        QCOMPARE(s.procEpg, 1);
        QCOMPARE(s.scheduleUseSystemTime, 1);
        QVERIFY(ui.shown.empty());
    }

    void aboutShowsVersionAndNotice()
    {
        AboutDialog about;
        QCOMPARE(about.windowTitle(), QStringLiteral("バージョン情報"));
        QCOMPARE(about.Form().versionText->text(), QStringLiteral("Torvex Version 1.2.2.2"));
        QVERIFY(about.Form().noticeText->text().startsWith(QStringLiteral("Torvex")));
        QVERIFY(!about.Form().iconLabel->pixmap().isNull());
        // The only button of interest here ends the dialog as accepted, not as rejected.
        about.Form().closeButton->click();
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(OptionsDialogTest)
#include "OptionsDialogTest.moc"
