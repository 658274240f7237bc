/*
 * Checks which window owns each message box that QtUiServices opens, along with its icon and
 * wording. Dialogs are handed the program's services, whose owner is the main window, yet their
 * own errors and questions must have the dialog as parent. A box blocks its caller until it is
 * answered, so each test starts AnswerNextBox first, then triggers the box, and reads SeenBox once
 * the call has returned.
 */
#include "gui/CScheduleEditDlg.h"
#include "gui/CScheduleWnd.h"
#include "gui/OptionsDialog.h"
#include "gui/QtPoster.h"
#include "gui/QtUiServices.h"
#include "schedule/CScheduleMgr.h"
#include "ui_OptionsDialog.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace torvex;

namespace {

// What the message box that opened looked like; it is closed at once.
struct SeenBox {
    // Kept for comparing addresses after the box has gone.
    QWidget* owner = nullptr;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int boxes = 0;
};

// Watches for the next modal message box, notes it and answers it with its
// escape button (No for a question, OK for a message).
void AnswerNextBox(SeenBox& seen)
{
    // Polling works because a modal box runs its own event loop, in which this timer still fires.
    // The watch must start before the call that opens the box, and seen must live until a box has
    // been answered, as the lambda holds a reference to it.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No modal window yet, or one that is not a message box: look again in 5 ms.
        if (!box)
            return;
        ++seen.boxes;
        seen.owner = box->parentWidget();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        // Ends the box's loop with No as the result, which the overlap question takes as a
        // refusal.
        box->done(QMessageBox::No);
        // The timer is in the middle of its own signal, so it is deleted later and not here. Each
        // call therefore answers one box.
        timer->deleteLater();
    });
    timer->start();
}

// An entry that is complete but for the folder, so a test can provoke a path error through dir
// alone.
ScheduleEntry DateEntry(uint32_t mjd, uint32_t seconds, const std::string& dir)
{
    ScheduleEntry e;
    e.Flag = SCHF_DATE;
    e.StartDateMJD = mjd;
    e.StartTimeSec = seconds;
    e.RecordSec = 1800;
    e.Dir = dir;
    e.File = "a";
    e.Ext = ".ts";
    return e;
}

}  // namespace

class MessageOwnerTest : public QObject {
    Q_OBJECT

private:
    QtUiServices programUi_;  // the program's own dialogs, owned by the main window
    QWidget mainWindow_;
    QTemporaryDir dir_;

private slots:
    // Qt Test calls this once, before the first test.
    void initTestCase() { programUi_.SetOwner(&mainWindow_); }

    void theEditorsPathErrorBelongsToTheEditor()
    {
        ScheduleEntry e = DateEntry(60000, 3600, "/no/such/folder");
        CScheduleEditDlg dialog(e, nullptr, programUi_, &mainWindow_);
        SeenBox seen;
        AnswerNextBox(seen);
        dialog.accept();
        QCOMPARE(seen.boxes, 1);
        QCOMPARE(seen.owner, &dialog);
        QCOMPARE(seen.text, QStringLiteral("無効なパスです。"));
        QCOMPARE(seen.title, QString());
        QCOMPARE(seen.icon, QMessageBox::Critical);
    }

    void theOverlapQuestionBelongsToTheScheduleWindow()
    {
        QObject context;
        QtPoster poster(&context);
        CScheduleWnd window(nullptr, programUi_, poster, &mainWindow_);
        const std::string folder = dir_.path().toStdString();
        // Index -1 adds a new entry. It covers seconds 3600 to 5400 of its day, and the next one
        // starts at 4500, inside that span.
        QCOMPARE(window.Manager().PutEntry(DateEntry(60000, 3600, folder), -1), 1);
        SeenBox seen;
        AnswerNextBox(seen);
        // Half an hour later, overlapping the first: asked, and refused.
        QCOMPARE(window.Manager().PutEntry(DateEntry(60000, 3600 + 900, folder), -1), 0);
        QCOMPARE(seen.boxes, 1);
        QCOMPARE(seen.owner, &window);
        QCOMPARE(seen.title, QStringLiteral("録画予約"));
        QCOMPARE(seen.icon, QMessageBox::Question);
        // The refused entry must not be kept.
        QCOMPARE(window.Manager().GetPending().size(), size_t{1});
    }

    void theOptionsErrorsBelongToTheOptionsDialog()
    {
        Settings s;
        s.recAutoPath = "/no/such/folder";
        OptionsDialog dialog(s, CMainWnd::TimerCaps{}, programUi_, &mainWindow_);
        SeenBox seen;
        AnswerNextBox(seen);
        dialog.accept();
        QCOMPARE(seen.owner, &dialog);
        QCOMPARE(seen.title, QStringLiteral("torvex"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
    }

    void messagesOfTheMainWindowKeepItAsOwnerWithTheirIcons()
    {
        const struct {
            void (QtUiServices::*show)(const std::string&, const std::string&);
            QMessageBox::Icon icon;
        } cases[] = {
            {&QtUiServices::ShowError, QMessageBox::Critical},
            {&QtUiServices::ShowWarning, QMessageBox::Warning},
            {&QtUiServices::ShowMessage, QMessageBox::Information},
        };
        for (const auto& c : cases) {
            // A new record and a new watch for each round, since a watch ends with its first box.
            SeenBox seen;
            AnswerNextBox(seen);
            (programUi_.*c.show)("開始に失敗しました", "torvex");
            QCOMPARE(seen.owner, &mainWindow_);
            QCOMPARE(seen.icon, c.icon);
        }
    }
};

QTEST_MAIN(MessageOwnerTest)
#include "MessageOwnerTest.moc"
