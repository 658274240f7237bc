#include "gui/AboutDialog.h"

#include "platform/Debug.h"
#include "ui_AboutDialog.h"

#include <QIcon>
#include <array>

namespace torvex {

namespace {

// The notice is kept scrambled in the program so that it does not show up as
// plain text in the binary; each byte is XORed with a key of its position.
constexpr char kNoticePlain[] = "Torvex: ISDB-T reception, recording and UDP streaming for FX2 tuners.";
constexpr size_t kNoticeSize = sizeof kNoticePlain;

constexpr uint8_t KeyAt(size_t i) { return static_cast<uint8_t>(0xA5 ^ (i * 29 + 7)); }

constexpr std::array<uint8_t, kNoticeSize> Scramble()
{
    std::array<uint8_t, kNoticeSize> out{};
    for (size_t i = 0; i < kNoticeSize; ++i)
        out[i] = static_cast<uint8_t>(static_cast<uint8_t>(kNoticePlain[i]) ^ KeyAt(i));
    return out;
}

constexpr std::array<uint8_t, kNoticeSize> kNoticeScrambled = Scramble();

}  // namespace

std::string AboutDialog::Notice()
{
    std::string text;
    for (size_t i = 0; i < kNoticeSize; ++i) {
        const auto b = static_cast<uint8_t>(kNoticeScrambled[i] ^ KeyAt(i));
        DebugLog("0x%02X,", b);
        if (b == 0)
            break;
        text.push_back(static_cast<char>(b));
    }
    return text;
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), form_(std::make_unique<Ui::AboutDialog>())
{
    form_->setupUi(this);
    form_->iconLabel->setPixmap(QIcon(QStringLiteral(":/torvex.png")).pixmap(48, 48));
    form_->noticeText->setText(QString::fromStdString(Notice()));
    connect(form_->closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

AboutDialog::~AboutDialog() = default;

}  // namespace torvex
