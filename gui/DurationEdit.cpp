/*
 * Keeps a duration as a plain count of seconds in a spin box and adds stepping and typing by
 * hours, minutes and seconds. The value -1 stands for no known duration and is in range only while
 * SetFloor has given it a text. Text and value are converted by FormatDurationText and
 * ParseDurationText. Stepping finds its part from the cursor, while typing remembers its part and
 * digit count between keys until another key, a mouse press or a new focus clears them.
 */
#include "gui/DurationEdit.h"

#include "schedule/ScheduleEditing.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace torvex {

namespace {

// The last second of the highest hour: a limit of 2 hours would give 2 * 3600 + 3599 = 10799, or
// 2:59:59.
constexpr int kMaxSeconds = static_cast<int>(kMaxDurationHours * 3600 + 3599);

}  // namespace

DurationEdit::DurationEdit(QWidget* parent) : QSpinBox(parent)
{
    setRange(0, kMaxSeconds);
    setAccelerated(true);
}

void DurationEdit::SetFloor(bool withSpecial, const QString& special)
{
    // Qt shows the special text for the minimum; -1 is that value here.
    setSpecialValueText(withSpecial ? special : QString());
    // The minimum and the special text change together: with the text left on and a minimum of 0,
    // zero seconds would be shown as that text.
    setMinimum(withSpecial ? -1 : 0);
}

void DurationEdit::SetDuration(uint32_t seconds)
{
    const bool undetermined = seconds == SCH_UNDETERMINED;
    // The floor has to move first, since setValue would clamp -1 to a minimum of 0.
    SetFloor(undetermined, QStringLiteral("未定"));
    setValue(undetermined ? -1 : static_cast<int>(std::min<uint32_t>(seconds, kMaxSeconds)));
}

void DurationEdit::SetNone()
{
    SetFloor(true, QStringLiteral("指定なし"));
    setValue(-1);
}

uint32_t DurationEdit::Duration() const { return value() < 0 ? SCH_UNDETERMINED : static_cast<uint32_t>(value()); }

// In "01時間30分00秒" the marks stand at 2 and 6, so a cursor at 0 to 2 steps by 3600, at 3 to 6 by 60
// and beyond that by 1. A text without these marks steps by 60.
int DurationEdit::StepUnit() const
{
    const QString text = lineEdit()->text();
    const bool allSelected = !text.isEmpty() && lineEdit()->selectedText() == text;
    const int pos = allSelected && lastStepPos_ >= 0 ? lastStepPos_ : lineEdit()->cursorPosition();
    const int hours = text.indexOf(QStringLiteral("時間"));
    const int minutes = text.indexOf(QStringLiteral("分"));
    if (hours < 0 || minutes < 0)
        return 60;
    if (pos <= hours)
        return 3600;
    return pos <= minutes ? 60 : 1;
}

void DurationEdit::stepBy(int steps)
{
    // From "未定" the first step up gives 0, the first duration there is.
    if (value() < 0) {
        if (steps > 0)
            setValue(0);
        return;
    }
    const int unit = StepUnit();
    const long long next = static_cast<long long>(value()) + static_cast<long long>(steps) * unit;
    // Stepping down stops at 0 first: 30 seconds less a minute gives 0, and only the next step
    // goes to the minimum, which is -1 if the special text is on offer. The sum is made in long
    // long so that it cannot overflow.
    setValue(next < 0 ? (value() > 0 ? 0 : minimum()) : static_cast<int>(std::min<long long>(next, maximum())));
    // Back to the same part, which may sit elsewhere once the hours have
    // gained or lost a digit.
    const QString text = lineEdit()->text();
    const QString mark = unit == 3600 ? QStringLiteral("時間") : unit == 60 ? QStringLiteral("分") : QStringLiteral("秒");
    // The special text has no marks, so the -1 from the search becomes position 0.
    lastStepPos_ = std::max(0, static_cast<int>(text.indexOf(mark)));
    lineEdit()->setCursorPosition(lastStepPos_);
}

QString DurationEdit::textFromValue(int value) const
{
    return QString::fromStdString(FormatDurationText(static_cast<uint32_t>(value)));
}

// Unreadable text and the special text both give the minimum, which is -1 exactly while a special
// text is set.
int DurationEdit::valueFromText(const QString& text) const
{
    uint32_t seconds = 0;
    if (!ParseDurationText(text.toStdString(), &seconds) || seconds == SCH_UNDETERMINED)
        return minimum();
    return static_cast<int>(seconds);
}

QValidator::State DurationEdit::validate(QString& text, int&) const
{
    if (!specialValueText().isEmpty() && text == specialValueText())
        return QValidator::Acceptable;
    uint32_t seconds = 0;
    if (ParseDurationText(text.toStdString(), &seconds) && seconds != SCH_UNDETERMINED)
        return QValidator::Acceptable;
    // Anything else may be on its way to a duration; a field left like that
    // goes back to its last duration.
    return QValidator::Intermediate;
}

namespace {

// The runs of digits of a shown duration: hours, minutes, seconds.
QList<QPair<int, int>> DigitRuns(const QString& text)
{
    QList<QPair<int, int>> runs;
    for (int i = 0; i < text.size();) {
        if (!text[i].isDigit()) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < text.size() && text[i].isDigit())
            ++i;
        runs.push_back({start, i - start});
    }
    return runs;
}

}  // namespace

void DurationEdit::focusInEvent(QFocusEvent* event)
{
    // The next digit then picks its part from the cursor again.
    typingPart_ = -1;
    QSpinBox::focusInEvent(event);
}

void DurationEdit::mousePressEvent(QMouseEvent* event)
{
    typingPart_ = -1;
    QSpinBox::mousePressEvent(event);
}

void DurationEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    if (typed.size() != 1 || !typed[0].isDigit() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        typingPart_ = -1;
        QSpinBox::keyPressEvent(event);
        return;
    }
    event->accept();
    const bool special = value() < 0;
    // Typing over the special text starts from the text of zero seconds, which has digits to
    // replace.
    QString text = special ? textFromValue(0) : lineEdit()->text();
    const QList<QPair<int, int>> runs = DigitRuns(text);
    if (runs.isEmpty())
        return;
    if (typingPart_ < 0 || typingPart_ >= runs.size()) {
        // A wholly selected field counts as a cursor at the front, so typing begins with the
        // hours.
        const int cursor = special || lineEdit()->selectedText() == lineEdit()->text() ? 0 : lineEdit()->cursorPosition();
        typingPart_ = static_cast<int>(runs.size()) - 1;
        for (int i = 0; i < runs.size(); ++i) {
            // The first part ending at or after the cursor is taken; past the last digit it stays
            // the last part.
            if (cursor <= runs[i].first + runs[i].second) {
                typingPart_ = i;
                break;
            }
        }
        typedDigits_ = 0;
    }
    const auto [start, length] = runs[typingPart_];
    const QString fresh = QString(length - 1, QLatin1Char('0')) + typed;
    // In a part of two digits, 3 first gives 03, then 0 pushes the 3 left and gives 30.
    QString digits = typedDigits_ == 0 ? fresh : text.mid(start + 1, length - 1) + typed;
    uint32_t seconds = 0;
    if (!ParseDurationText((text.left(start) + digits + text.mid(start + length)).toStdString(), &seconds)) {
        // 7 after 5 in the minutes would be 75: the digit starts the part again.
        digits = fresh;
        // Counted as the first digit again, so the part waits for one more before moving on.
        typedDigits_ = 0;
        if (!ParseDurationText((text.left(start) + digits + text.mid(start + length)).toStdString(), &seconds))
            return;
    }
    setValue(static_cast<int>(seconds));
    const bool done = ++typedDigits_ >= 2;
    if (done && typingPart_ + 1 < runs.size()) {
        ++typingPart_;
        typedDigits_ = 0;
    } else if (done) {
        // The last part has no successor, so a third digit starts it afresh.
        typedDigits_ = 0;
    }
    // setValue has rewritten the text, so the parts are looked up anew before the cursor is
    // placed: at the start of the part after a completed one, else behind the digit just typed.
    const QList<QPair<int, int>> shown = DigitRuns(lineEdit()->text());
    if (typingPart_ < shown.size())
        lineEdit()->setCursorPosition(shown[typingPart_].first + (done ? 0 : shown[typingPart_].second));
}

}  // namespace torvex
