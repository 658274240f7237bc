/*
 * Checks two input fields by real key and mouse events: a duration field that takes typed digits
 * part by part, and a date field whose drop-down opens a calendar. The duration test runs once for
 * each row of its data function, from 01:30:00 or from no value.
 */
#include "gui/CalendarDateEdit.h"
#include "gui/DurationEdit.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QtTest>

using namespace torvex;

class ReservationFieldsTest : public QObject {
    Q_OBJECT

private slots:
    void typedDigitsFillThePartUnderTheCursor_data()
    {
        QTest::addColumn<bool>("none");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("seconds");
        QTest::newRow("hours then minutes") << false << "0230" << 2 * 3600 + 30 * 60;
        QTest::newRow("all three parts") << false << "000545" << 5 * 60 + 45;
        // The 3 replaces the hours alone; the 30 minutes of the starting value stay.
        QTest::newRow("one digit is a whole part") << false << "3" << 3 * 3600 + 30 * 60;
        QTest::newRow("from 指定なし") << true << "1" << 3600;
        // 00 fills the hours and 7 starts the minutes; as 75 is out of range, the 5 replaces the 7
        // and gives 5 minutes.
        QTest::newRow("75 minutes cannot be: the 5 starts again") << false << "0075" << 5 * 60;
    }

    void typedDigitsFillThePartUnderTheCursor()
    {
        QFETCH(bool, none);
        QFETCH(QString, keys);
        QFETCH(int, seconds);
        DurationEdit edit;
        if (none)
            edit.SetNone();
        else
            edit.SetDuration(5400);  // 01時間30分00秒
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setFocus();
        // Typing begins at the hours only if the cursor stands there.
        edit.findChild<QLineEdit*>()->setCursorPosition(0);
        QTest::keyClicks(&edit, keys);
        // Right away, not only once focus leaves.
        QCOMPARE(edit.Duration(), static_cast<uint32_t>(seconds));
        QVERIFY(!edit.findChild<QLineEdit*>()->text().startsWith(QStringLiteral("000")));
    }

    void aClickAnywhereOnTheDropDownPartOpensTheCalendar()
    {
        CalendarDateEdit date;
        date.setCalendarPopup(true);
        date.setDisplayFormat(QStringLiteral("yyyy年MM月dd日"));
        date.setDate(QDate(2008, 3, 20));
        date.resize(180, 26);
        date.show();
        QVERIFY(QTest::qWaitForWindowExposed(&date));
        // One pixel inside the top right corner, the outermost part of the drop-down area.
        QTest::mouseClick(&date, Qt::LeftButton, {}, QPoint(date.width() - 1, 1));
        QTRY_VERIFY(date.calendarWidget()->isVisible());
        QCOMPARE(date.date(), QDate(2008, 3, 20));
    }
};

QTEST_MAIN(ReservationFieldsTest)
#include "ReservationFieldsTest.moc"
