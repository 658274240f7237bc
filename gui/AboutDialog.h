#pragma once
#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class AboutDialog;
}

namespace torvex {

// "バージョン情報": the program's icon, version and notice.
class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    Ui::AboutDialog& Form() { return *form_; }
    // The notice line, unscrambled from the form the program keeps it in.
    static std::string Notice();

private:
    std::unique_ptr<Ui::AboutDialog> form_;
};

}  // namespace torvex
