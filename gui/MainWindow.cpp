/*
 * Presents the application object's logic as a window. The logic names controls by integer id; the
 * id is looked up in one map and the widget is cast to the type the call needs. User input goes
 * the other way: menu items, buttons and closing become command ids passed to OnCommand. The
 * constructor builds the form, map, menu and connections; Initialise then creates the tray
 * notifier and lets the logic set itself up. Tool windows made without a stored place collect in
 * unplaced_ and are set beside the main window after it is shown.
 */
#include "gui/MainWindow.h"

#include "app/CMainWnd.h"
#include "gui/AboutDialog.h"
#include "gui/CChannelWnd.h"
#include "gui/CProgrammeGridWnd.h"
#include "gui/CScheduleWnd.h"
#include "gui/CServiceWnd.h"
#include "gui/ElidedLabel.h"
#include "gui/OptionsDialog.h"
#include "gui/ToolWindowPlacement.h"
#include "gui/TrayNotifier.h"
#include "ui_MainWindow.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

namespace torvex {

namespace {

// Right edges of the status bar's parts, the last one running to the end.
constexpr int kPartEdges[] = {50, 105, 250};
constexpr int kFirstStartMargin = 24;

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

MainWindow::MainWindow(CMainWnd& app, UiServices& ui, Poster& poster, QWidget* parent)
    : QDialog(parent), app_(app), ui_(ui), poster_(poster), form_(std::make_unique<Ui::MainWindow>())
{
    form_->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/torvex.png")));
    // A modal dialog of its own, but with the buttons of a main window.
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The number fields take digits only, as their Windows counterparts do.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    for (QLineEdit* e : {form_->recTimeEdit, form_->udpPortEdit, form_->udpSizeEdit})
        e->setValidator(digits);
    // Enter must not press a button the user did not aim at (the dialog has
    // no OK button to stand for).
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);
    // Must precede ConnectControls, which finds its buttons by id through this map.
    MapControls();
    // Figures that grow with the recording or the destination must not
    // widen the window: they get the room the layout gives and show the
    // rest in their tooltip.
    for (QLabel* l : {form_->recStateText, form_->udpStateText, form_->deviceStatusText, form_->freeSpaceText}) {
        // The Ignored policy is also the mark by which SetText picks the labels whose text goes
        // into a tooltip too, so changing it here turns that off.
        l->setSizePolicy(QSizePolicy::Ignored, l->sizePolicy().verticalPolicy());
        l->setMinimumWidth(1);
    }
    BuildMenu();
    ConnectControls();
}

MainWindow::~MainWindow() { app_.OnViewDestroyed(); }

void MainWindow::Initialise()
{
    // Made before OnInitDialog, because Notify and ShowReceptionState drop their message while
    // tray_ is null.
    tray_ = new TrayNotifier(this);
    const Settings& s = app_.GetSettings();
    // Read before OnInitDialog runs, so it reflects the settings as they stood until then. Either
    // a stored position or a saved geometry rules out a first start.
    const bool firstStart = !HasStoredPosition(s.posX, s.posY) && s.mainGeometry.empty();
    app_.OnInitDialog(this);
    tray_->SetEnabled(app_.GetSettings().desktopNotify != 0);
    adjustSize();
    // On first start the main window takes the screen's top-left corner, so
    // that the tool windows have room beside it.
    if (firstStart) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().topLeft() + QPoint(kFirstStartMargin, kFirstStartMargin));
    }
}

void MainWindow::MapControls()
{
    Ui::MainWindow& f = *form_;
    // An id missing here raises no error: the setters do nothing, and the getters return an empty
    // string, false, 0 or -1. A new control needs an entry before the logic can reach it.
    controls_ = {
        {IDC_DEVICE_LIST, f.deviceList},     {IDC_CONNECT, f.connectButton},
        {IDC_RESCAN, f.rescanButton},        {IDC_EP_IN, f.epInList},
        {IDC_EP_OUT, f.epOutList},           {IDC_XFER_TIME, f.xferTimeText},
        {IDC_XFER_OK, f.xferOkText},         {IDC_XFER_FAILED, f.xferFailedText},
        {IDC_RATE, f.rateText},              {IDC_QUORVIN_INIT, f.quorvinInitCheck},
        {IDC_DEVICE_STATUS, f.deviceStatusText}, {IDC_QUEUE, f.queueText},
        {IDC_PACKET_SIZE, f.packetSizeText}, {IDC_SYNC_ERRORS, f.syncErrorsText},
        {IDC_B25, f.b25Check},               {IDC_RECORD, f.recordButton},
        {IDC_SCRAMBLED, f.scrambledText},    {IDC_STREAM_TIME, f.streamTimeText},
        {IDC_REC_STATE, f.recStateText},     {IDC_FREE_SPACE, f.freeSpaceText},
        {IDC_DISCONTINUITY, f.discontinuityText}, {IDC_SEND, f.sendButton},
        {IDC_UDP_STATE, f.udpStateText},     {IDC_REC_TIME, f.recTimeEdit},
        {IDC_PLUS10, f.plus10Button},        {IDC_UDP_ADDRESS, f.udpAddressEdit},
        {IDC_UDP_PORT, f.udpPortEdit},       {IDC_UDP_SIZE, f.udpSizeEdit},
    };
}

void MainWindow::BuildMenu()
{
    auto* bar = new QMenuBar(this);
    // The command is captured by value, since the lambda outlives this call.
    const auto add = [this](QMenu* menu, const char* text, int command) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        connect(a, &QAction::triggered, this, [this, command] { app_.OnCommand(command); });
        return a;
    };
    QMenu* file = bar->addMenu(QStringLiteral("ファイル(&F)"));
    add(file, "設定(&O)", IDM_OPTIONS);
    add(file, "クリア(&C)", IDM_CLEAR);
    file->addSeparator();
    add(file, "終了(&X)", IDM_EXIT);
    QMenu* view = bar->addMenu(QStringLiteral("表示(&V)"));
    add(view, "チャンネル(&C)", IDM_CHANNEL);
    add(view, "サービス情報(&S)", IDM_SERVICE);
    add(view, "録画予約(&R)", IDM_SCHEDULE);
    add(view, "番組表(&G)", IDM_GUIDE);
    QMenu* help = bar->addMenu(QStringLiteral("ヘルプ(&H)"));
    add(help, "バージョン情報 ...(&A)", IDM_ABOUT);
    form_->outerLayout->setMenuBar(bar);
}

void MainWindow::ConnectControls()
{
    // These ids must map to buttons in MapControls, as the cast result is used unchecked. They
    // double as the command ids for OnCommand.
    for (int id : {IDC_CONNECT, IDC_RESCAN, IDC_RECORD, IDC_SEND, IDC_PLUS10}) {
        auto* button = qobject_cast<QAbstractButton*>(Control(id));
        connect(button, &QAbstractButton::clicked, this, [this, id] { app_.OnCommand(id); });
    }
    // activated is emitted when the user picks an entry, not when code calls setCurrentIndex, so
    // filling the list or calling SelectListItem does not report a change back to the logic.
    connect(form_->deviceList, &QComboBox::activated, this, [this] { app_.OnDeviceSelectionChanged(); });
}

QWidget* MainWindow::Control(int id) const
{
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

// Gives null for a part out of range, which includes every part until CreateStatusBar has filled
// parts_.
QLabel* MainWindow::StatusPart(int part) const
{
    return part >= 0 && part < parts_.size() ? parts_[part] : nullptr;
}

void MainWindow::SetText(int id, const std::string& text)
{
    QWidget* w = Control(id);
    if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(Q(text));
        if (label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
            label->setToolTip(Q(text));
    } else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(Q(text));
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(Q(text));
}

std::string MainWindow::GetText(int id)
{
    QWidget* w = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text().toStdString();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text().toStdString();
    return {};
}

void MainWindow::SetEnabled(int id, bool enabled)
{
    if (QWidget* w = Control(id))
        w->setEnabled(enabled);
}

void MainWindow::SetVisible(int id, bool visible)
{
    if (QWidget* w = Control(id))
        w->setVisible(visible);
}

void MainWindow::SetChecked(int id, bool checked)
{
    if (auto* button = qobject_cast<QAbstractButton*>(Control(id)))
        button->setChecked(checked);
}

bool MainWindow::IsChecked(int id)
{
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    return button && button->isChecked();
}

void MainWindow::ClearList(int id)
{
    if (auto* combo = qobject_cast<QComboBox*>(Control(id)))
        combo->clear();
}

void MainWindow::AddListItem(int id, const std::string& text, uint32_t data)
{
    if (auto* combo = qobject_cast<QComboBox*>(Control(id)))
        combo->addItem(Q(text), QVariant::fromValue(data));
}

int MainWindow::ListCount(int id)
{
    auto* combo = qobject_cast<QComboBox*>(Control(id));
    return combo ? combo->count() : 0;
}

uint32_t MainWindow::ListItemData(int id, int index)
{
    auto* combo = qobject_cast<QComboBox*>(Control(id));
    // An index out of range yields an invalid QVariant and so 0, the same answer as for a stored
    // 0; compare with ListCount where the difference matters.
    return combo ? combo->itemData(index).toUInt() : 0;
}

void MainWindow::SelectListItem(int id, int index)
{
    if (auto* combo = qobject_cast<QComboBox*>(Control(id)))
        combo->setCurrentIndex(index);
}

int MainWindow::SelectedListItem(int id)
{
    auto* combo = qobject_cast<QComboBox*>(Control(id));
    return combo ? combo->currentIndex() : -1;
}

void MainWindow::CreateStatusBar()
{
    if (statusBar_)
        return;
    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(false);
    int left = 0;
    // The edges are running positions, so a part's width is the distance from the edge before: 50,
    // then 105 - 50 = 55, then 250 - 105 = 145. These become parts 0 to 2, and the stretching one
    // below is part 3.
    for (int edge : kPartEdges) {
        auto* part = new ElidedLabel(QStringLiteral(" "), statusBar_);
        part->setFixedWidth(edge - left);
        statusBar_->addWidget(part);
        parts_.push_back(part);
        left = edge;
    }
    // The last part takes what is left of the window and elides the rest;
    // a long schedule line must not widen the window.
    auto* last = new ElidedLabel(QStringLiteral(" "), statusBar_);
    last->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar_->addWidget(last, 1);
    parts_.push_back(last);
    form_->outerLayout->addWidget(statusBar_);
}

void MainWindow::SetStatusPart(int part, const std::string& text)
{
    if (auto* label = qobject_cast<ElidedLabel*>(StatusPart(part)))
        label->SetFullText(Q(text));
}

void MainWindow::GetWindowPosition(int32_t& x, int32_t& y)
{
    // For a top-level window pos() and move() both mean the corner of the outer frame, so values
    // read here can go back through MoveWindow without drifting by the title bar.
    x = pos().x();
    y = pos().y();
}

void MainWindow::MoveWindow(int32_t x, int32_t y)
{
    move(x, y);
    KeepOnScreen(this);
}

std::string MainWindow::SaveGeometry() { return SaveWindowGeometry(this); }

bool MainWindow::RestoreGeometry(const std::string& geometry) { return RestoreWindowGeometry(this, geometry); }

template <typename W>
void MainWindow::NoteUnplaced(W* w, const WindowStart& start)
{
    // A window with either a position or a saved geometry is left alone; one lacking both is
    // queued. unplaced_ holds a QPointer, so ownership stays with the caller of the Create method.
    if (start.noPosition && start.geometry.empty())
        unplaced_.push_back(w);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The zero timer puts placement after the current event, since frameGeometry() includes title
    // bar and borders only once a window has been shown. A window queued while the main window is
    // already visible waits for its next show event or a direct call of the slot.
    if (!unplaced_.isEmpty())
        QTimer::singleShot(0, this, &MainWindow::PlaceNewToolWindows);
}

void MainWindow::PlaceNewToolWindows()
{
    // The windows on screen are stacked beside the main window; the hidden
    // ones get a stack of their own there, for when they are first shown.
    QList<QWidget*> shown, hidden;
    // A QPointer turns null when its window is deleted, so a window gone before placement is
    // skipped.
    for (const QPointer<QWidget>& w : unplaced_)
        if (w)
            (w->isVisible() ? shown : hidden).push_back(w);
    // Emptying the list means a window is placed once; later show events leave it where the user
    // has moved it.
    unplaced_.clear();
    PlaceBeside(shown);
    PlaceBeside(hidden);
}

void MainWindow::PlaceBeside(const QList<QWidget*>& windows)
{
    std::vector<QSize> frames;
    for (QWidget* w : windows)
        frames.push_back(w->frameGeometry().size());
    const QScreen* s = screen();
    const QRect area = s ? s->availableGeometry() : QRect(0, 0, 1920, 1080);
    // places runs parallel to windows and is indexed unchecked, so PlacesBeside must return a
    // point for each frame size passed.
    const std::vector<QPoint> places = PlacesBeside(frameGeometry(), frames, area);
    for (qsizetype i = 0; i < windows.size(); ++i) {
        QWidget* w = windows[i];
        const QPoint at = places[static_cast<size_t>(i)];
        w->move(at);
        // A wide window (the programme grid) narrows to the room there is
        // rather than cover the main window.
        const int frameExtra = w->frameGeometry().width() - w->width();
        // right() is the last pixel inside the area, hence the + 1. With right() 1919, at.x() 1000
        // and 16 pixels of frame, room is 904: a window 1200 wide shrinks to 904, but keeps its
        // width if its minimum is larger than that.
        const int room = area.right() + 1 - at.x() - frameExtra;
        if (w->width() > room && room >= w->minimumSizeHint().width())
            w->resize(room, w->height());
        KeepOnScreen(w);
    }
}

void MainWindow::RunAbout()
{
    AboutDialog about(this);
    about.exec();
}

bool MainWindow::RunOptions()
{
    OptionsDialog options(app_.GetSettings(), app_.GetTimerCaps(), ui_, this);
    const bool accepted = options.exec() == QDialog::Accepted;
    // OK has written the new values straight into the application's settings, so the tray switch
    // is read again; after a cancel this repeats the old value.
    if (tray_)
        tray_->SetEnabled(app_.GetSettings().desktopNotify != 0);
    return accepted;
}

void MainWindow::Notify(const std::string& title, const std::string& text, bool failure)
{
    if (tray_)
        tray_->Notify(Q(title), Q(text), failure);
}

void MainWindow::ShowReceptionState(const std::string& state)
{
    if (tray_)
        tray_->SetState(Q(state));
}

std::unique_ptr<IChannelWindow> MainWindow::CreateChannelWindow(CDTV_Base* device, const WindowStart& start)
{
    auto w = std::make_unique<CChannelWnd>(device, this);
    w->Create(start);
    NoteUnplaced(w.get(), start);
    return w;
}

std::unique_ptr<IServiceWindow> MainWindow::CreateServiceWindow(const WindowStart& start)
{
    auto w = std::make_unique<CServiceWnd>(ui_, this);
    w->Create(start);
    NoteUnplaced(w.get(), start);
    return w;
}

std::unique_ptr<IScheduleWindow> MainWindow::CreateScheduleWindow(CDTV_Base* device, const WindowStart& start)
{
    auto w = std::make_unique<CScheduleWnd>(device, ui_, poster_, this);
    w->Create(start);
    NoteUnplaced(w.get(), start);
    return w;
}

std::unique_ptr<IGuideWindow> MainWindow::CreateGuideWindow(const WindowStart& start)
{
    auto w = std::make_unique<CProgrammeGridWnd>(this);
    w->Create(start);
    NoteUnplaced(w.get(), start);
    return w;
}

// done() ends the dialog without calling reject(), so the cancel command is not sent again.
void MainWindow::EndDialog() { done(0); }

// Does not call the base class: the dialog stays open until the logic answers the command, for
// instance through EndDialog.
void MainWindow::reject() { app_.OnCommand(IDCANCEL_CLOSE); }

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape closes a dialog, but this one is the program: quitting takes
    // the menu or the close box.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Without this branch QDialog::keyPressEvent would turn the key into reject() and so into
        // the cancel command.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace torvex
