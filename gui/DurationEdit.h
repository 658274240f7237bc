#pragma once
#include <QSpinBox>
#include <cstdint>

namespace torvex {

// The reservation editor's duration field: seconds shown as "HH時間mm分ss秒".
// A time-of-day picker stops at 23:59:59; a recording may be longer, and a
// programme's duration may not be announced at all ("未定"). The arrows and
// the up/down keys step the part under the cursor.
class DurationEdit : public QSpinBox {
    Q_OBJECT

public:
    explicit DurationEdit(QWidget* parent = nullptr);

    // Shows seconds, or "未定" for SCH_UNDETERMINED. An undetermined duration
    // stays one of the values to choose from, below 0 seconds.
    void SetDuration(uint32_t seconds);
    // No duration to show ("指定なし"), for an entry whose start is not known.
    void SetNone();
    // The shown duration; SCH_UNDETERMINED for "未定" and "指定なし".
    uint32_t Duration() const;

    void stepBy(int steps) override;

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
    // Digits fill the part under the cursor as in a time field: the first
    // digit starts the part afresh, the second completes it and moves on.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Seconds per step of the part of the text under the cursor.
    int StepUnit() const;
    void SetFloor(bool withSpecial, const QString& special);

    // Where the cursor was at the last step: the style may select the whole
    // text after a step, and the next step should stay with the same part.
    int lastStepPos_ = -1;
    // The part being typed into and how many digits it got; -1 for none.
    int typingPart_ = -1;
    int typedDigits_ = 0;
};

}  // namespace torvex
