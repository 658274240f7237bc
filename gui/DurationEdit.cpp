#include "gui/DurationEdit.h"

#include "schedule/ScheduleEditing.h"

#include <QLineEdit>

#include <algorithm>

namespace {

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
    setMinimum(withSpecial ? -1 : 0);
}

void DurationEdit::SetDuration(uint32_t seconds)
{
    const bool undetermined = seconds == SCH_UNDETERMINED;
    SetFloor(undetermined, QStringLiteral("未定"));
    setValue(undetermined ? -1 : static_cast<int>(std::min<uint32_t>(seconds, kMaxSeconds)));
}

void DurationEdit::SetNone()
{
    SetFloor(true, QStringLiteral("指定なし"));
    setValue(-1);
}

uint32_t DurationEdit::Duration() const { return value() < 0 ? SCH_UNDETERMINED : static_cast<uint32_t>(value()); }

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
    setValue(next < 0 ? (value() > 0 ? 0 : minimum()) : static_cast<int>(std::min<long long>(next, maximum())));
    // Back to the same part, which may sit elsewhere once the hours have
    // gained or lost a digit.
    const QString text = lineEdit()->text();
    const QString mark = unit == 3600 ? QStringLiteral("時間") : unit == 60 ? QStringLiteral("分") : QStringLiteral("秒");
    lastStepPos_ = std::max(0, static_cast<int>(text.indexOf(mark)));
    lineEdit()->setCursorPosition(lastStepPos_);
}

QString DurationEdit::textFromValue(int value) const
{
    return QString::fromStdString(FormatDurationText(static_cast<uint32_t>(value)));
}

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
