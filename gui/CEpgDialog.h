#pragma once
#include <QDialog>
#include <memory>

namespace Ui {
class CEpgDialog;
}

namespace torvex {

struct EventRecord;

// "仮EPG": lists the programmes the service window holds for one service, in
// the order given (start order), and returns the one chosen for an event-id
// reservation. The caller owns the records and makes the reservation.
class CEpgDialog : public QDialog {
    Q_OBJECT

public:
    // events may be null when count is 0; they must outlive the dialog.
    CEpgDialog(const EventRecord* events, int count, QWidget* parent = nullptr);
    ~CEpgDialog() override;

    // Runs the dialog modally: the index of the chosen record, or -1 when it
    // was closed without a choice.
    int Run();
    // The index chosen so far, -1 until "イベントIDで録画予約" picked a line.
    int Choice() const { return choice_; }

    Ui::CEpgDialog& Form() { return *form_; }

private:
    void Fill(const EventRecord* events, int count);
    void OnReserve();

    std::unique_ptr<Ui::CEpgDialog> form_;
    int choice_ = -1;
};

}  // namespace torvex
