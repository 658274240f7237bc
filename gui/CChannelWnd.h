#pragma once
#include "app/ToolWindows.h"

#include <QDialog>
#include <memory>

namespace Ui {
class ChannelWindow;
}

namespace torvex {

class CDTV_Base;

// "チャンネル設定": tunes the device to one of its channels and sends it text
// commands, for devices that offer these capabilities.
class CChannelWnd : public QDialog, public IChannelWindow {
    Q_OBJECT

public:
    static constexpr int kCommandChars = 80;
    static constexpr uint32_t kChannelNameSize = 128;

    CChannelWnd(CDTV_Base* device, QWidget* parent = nullptr);
    ~CChannelWnd() override;

    void Create(const WindowStart& start);

    bool IsWindowVisible() const override { return isVisible(); }
    void ShowWindow(bool show) override { setVisible(show); }
    WindowPlacement DestroyWindowAndGetPlacement() override;
    void SetControlsEnabled(int connected) override;
    void PostRefresh(int empty, int32_t channel) override;
    int32_t CurrentChannel() const override { return current_; }
    void SetCurrentChannel(int32_t channel) override { current_ = channel; }

    Ui::ChannelWindow& Form() { return *form_; }

private:
    void Refresh(int empty, int32_t select);
    // Puts the name where a sorted list keeps it; returns its index.
    int InsertSorted(const QString& name, int32_t id);
    void OnChange();
    void OnSend();
    bool HasCap(uint32_t cap) const;

    CDTV_Base* device_;
    std::unique_ptr<Ui::ChannelWindow> form_;
    int32_t current_ = 0;
};

}  // namespace torvex
