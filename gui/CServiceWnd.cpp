/*
 * Shows two tree lists, a filter button, a check box and a popup menu, and hands what the user
 * does with them to model_. The model works back through the private IServiceView methods, which
 * look rows up by their present index and do nothing, or return a neutral value, for a row that is
 * not there. onAirCheck decides which of the two lists is visible. Tips and on-air service IDs are
 * stored as item data in column 0, so they go when a list is cleared. The form must be set up
 * before the lists and the connections, which use its widgets.
 */
#include "gui/CServiceWnd.h"

#include "gui/CEpgDialog.h"
#include "gui/GridLineDelegate.h"
#include "gui/ToolWindowPlacement.h"
#include "ui_CServiceWnd.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QToolTip>

#include <algorithm>

namespace torvex {

namespace {

// Row tooltips are kept with the first cell under this role and shown by the
// window itself, so that broadcast text is never taken for markup.
constexpr int kTipRole = Qt::UserRole + 1;
// Used on the rows of the on-air list, whose order and lookup go by this number and not by the
// text shown.
constexpr int kServiceIdRole = Qt::UserRole;
// Thirty seconds; without a time of its own Qt would derive one from the length of the text.
constexpr int kTipShowMs = 30000;
constexpr int kTipMaxWidth = 500;

// Popup commands, as their menu numbers.
enum : int {
    IDM_RESERVE_NOW_TIME = 32783,
    IDM_RESERVE_NEXT_TIME = 32784,
    IDM_RESERVE_NEXT_EVENT = 32789,
    IDM_RESERVE_NOW_EVENT = 32790,
    IDM_EPG = 32804,
    IDM_DATA_SAVE = 32806,
};

// The size is passed along, so a null byte inside the string does not end the text.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Plain text as tooltip markup: escaped, line breaks kept, as wide as its
// longest line but no wider than the tips' width, where it wraps.
QString TipHtml(const QString& text)
{
    // Measured with the tooltip font, since that is what the text will be drawn in.
    const QFontMetrics metrics(QToolTip::font());
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Escaping comes before the line breaks are put in; the other way round the br tags would be
    // escaped and shown as text.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // A widest line of 120 pixels gives a table of 124, one of 700 is held at 500 and wraps. The
    // text is filled in last, so a percent sign with a digit in it is not taken for a place to
    // fill.
    return QStringLiteral("<table width=\"%1\" cellspacing=\"0\" cellpadding=\"0\"><tr><td>%2</td></tr></table>")
        .arg(std::min(widest + 4, kTipMaxWidth))
        .arg(html);
}

}  // namespace

// ownUi_ is passed on as a mere reference, because the other constructor is what builds it; its
// owner is set once that has run. It is declared before model_, so it exists when the model
// receives it and outlives the model.
CServiceWnd::CServiceWnd(QWidget* parent) : CServiceWnd(ownUi_, parent) { ownUi_.SetOwner(this); }

CServiceWnd::CServiceWnd(UiServices& ui, QWidget* parent)
    : QDialog(parent), form_(std::make_unique<Ui::CServiceWnd>()), poster_(this), model_(*this, poster_, ui)
{
    form_->setupUi(this);
    SetUpLists();
    BuildPopupMenu();
    // clicked comes from user clicks and not from setChecked, so SetFilterChecked can set the
    // button without calling ToggleFilter again.
    connect(form_->filterButton, &QPushButton::clicked, this, [this] { model_.ToggleFilter(); });
    // toggled also reports changes made in code, which SetControlsEnabled relies on.
    connect(form_->onAirCheck, &QCheckBox::toggled, this, &CServiceWnd::OnOnAirToggled);
    connect(form_->serviceList, &QWidget::customContextMenuRequested, this, &CServiceWnd::OnServiceMenu);
    SetControlsEnabled(0);
}

// Defined here, where the form's class is complete, as the unique_ptr needs that to delete it.
CServiceWnd::~CServiceWnd() = default;

void CServiceWnd::SetUpLists()
{
    // The widths are those of the Windows dialog, widened where this font
    // would cut a heading or a PMT PID ("0x1FC8").
    const auto columns = [this](QTreeWidget* list, std::initializer_list<int> widths) {
        const QFontMetrics metrics(list->font());
        const int pad = 2 * metrics.horizontalAdvance(QLatin1Char('M'));
        int column = 0;
        for (int w : widths) {
            // A heading of 70 pixels with an M of 12 needs 70 + 24 = 94, so a given width of 60
            // grows to 94 while one of 100 stays.
            int fit = metrics.horizontalAdvance(list->headerItem()->text(column)) + pad;
            if (list == form_->serviceList && column == kColPmt)
                fit = std::max(fit, metrics.horizontalAdvance(QStringLiteral("0x0000")) + pad);
            list->setColumnWidth(column++, std::max(w, fit));
        }
        // The last column takes the room that is left, so its width below is only a starting
        // value.
        list->header()->setStretchLastSection(true);
        list->header()->setSectionsClickable(false);
        list->setAllColumnsShowFocus(true);
        // Grid lines, as the report views have them.
        list->setItemDelegate(new GridLineDelegate(list));
        // Tooltip events for the rows go to the viewport, not to the list itself, and eventFilter
        // compares against the viewport.
        list->viewport()->installEventFilter(this);
    };
    columns(form_->serviceList, {60, 100, 200, 50, 200});
    columns(form_->onAirList, {60, 100, 400});
    form_->onAirCheck->setChecked(false);
    form_->serviceList->show();
    form_->onAirList->hide();
}

void CServiceWnd::BuildPopupMenu()
{
    popup_ = new QMenu(this);
    const auto add = [this](QMenu* menu, const char* text, int command) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        a->setData(command);
        // The command is captured by value because the handler runs long after this call has
        // returned. The reservation calls pass no row, just false for the current programme and
        // true for the next.
        connect(a, &QAction::triggered, this, [this, command] {
            switch (command) {
            case IDM_RESERVE_NOW_TIME: model_.ReserveByTime(false); break;
            case IDM_RESERVE_NEXT_TIME: model_.ReserveByTime(true); break;
            case IDM_RESERVE_NOW_EVENT: model_.ReserveByEvent(false); break;
            case IDM_RESERVE_NEXT_EVENT: model_.ReserveByEvent(true); break;
            case IDM_EPG: model_.ShowProgrammeGuide(); break;
            case IDM_DATA_SAVE: model_.SaveDataBroadcast(); break;
            }
        });
    };
    QMenu* now = popup_->addMenu(QStringLiteral("現在の番組"));
    add(now, "日時指定で録画予約", IDM_RESERVE_NOW_TIME);
    add(now, "イベントID指定で録画予約", IDM_RESERVE_NOW_EVENT);
    QMenu* next = popup_->addMenu(QStringLiteral("次の番組"));
    add(next, "日時指定で録画予約", IDM_RESERVE_NEXT_TIME);
    add(next, "イベントID指定で録画予約", IDM_RESERVE_NEXT_EVENT);
    add(popup_, "(仮)EPG表示", IDM_EPG);
    add(popup_, "データ放送", IDM_DATA_SAVE);
}

void CServiceWnd::Create(const WindowStart& start) { PlaceToolWindow(this, start, true); }

WindowPlacement CServiceWnd::DestroyWindowAndGetPlacement()
{
    // Read before hiding, while the window is still as the user left it. The dialog object itself
    // stays alive.
    const WindowPlacement p = PlacementOf(this);
    hide();
    return p;
}

// Disabling also leaves the on-air view, through the toggled signal and OnOnAirToggled. Enabling
// later does not set the check again.
void CServiceWnd::SetControlsEnabled(int enable)
{
    form_->filterButton->setEnabled(enable != 0);
    form_->onAirCheck->setEnabled(enable != 0);
    form_->serviceList->setEnabled(enable != 0);
    if (!enable)
        form_->onAirCheck->setChecked(false);  // shows the service list again
}

void CServiceWnd::OnOnAirToggled(bool checked)
{
    form_->serviceList->setVisible(!checked);
    form_->onAirList->setVisible(checked);
}

void CServiceWnd::OnServiceMenu(const QPoint& pos)
{
    QTreeWidget* list = form_->serviceList;
    // A right click selects the row under the cursor first, as report views do.
    if (QTreeWidgetItem* item = list->itemAt(pos))
        list->setCurrentItem(item);
    // A click on empty space keeps the earlier selection, and the menu then opens for that row;
    // with nothing selected there is no menu.
    if (SelectedServiceRow() < 0)
        return;
    // The position is relative to the viewport. popup returns at once, and the choice arrives
    // later through the action's triggered signal.
    popup_->popup(list->viewport()->mapToGlobal(pos));
}

void CServiceWnd::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    model_.SetShown(true);
}

void CServiceWnd::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // A minimised window still counts as shown.
    model_.SetShown(isVisible());
}

bool CServiceWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QDialog::eventFilter(watched, event);
    const bool services = watched == form_->serviceList->viewport();
    QTreeWidget* list = services ? form_->serviceList : form_->onAirList;
    auto* help = static_cast<QHelpEvent*>(event);
    QTreeWidgetItem* item = list->itemAt(help->pos());
    const QString tip = item ? item->data(0, kTipRole).toString() : QString();
    // A row without a tip also takes down the one still showing from another row.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // The palette belongs to all tooltips, so the colour of the list concerned is set before each
    // tip is shown.
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipText, Qt::black);
    palette.setColor(QPalette::ToolTipBase, services ? QColor(255, 255, 200) : QColor(200, 255, 255));
    QToolTip::setPalette(palette);
    // The tip stays until the mouse leaves this rectangle; stretched over the full width, it
    // covers the whole row rather than just the item's own part.
    QRect row = list->visualItemRect(item);
    row.setLeft(0);
    row.setRight(list->viewport()->width());
    QToolTip::showText(help->globalPos(), TipHtml(tip), list->viewport(), row, kTipShowMs);
    return true;
}

// ---- IServiceView ----

QTreeWidget* CServiceWnd::ListOf(List list) const
{
    return list == kServiceList ? form_->serviceList : form_->onAirList;
}

QTreeWidgetItem* CServiceWnd::Item(List list, int row) const
{
    QTreeWidget* w = ListOf(list);
    // Null for a row out of range, which every caller tests for.
    return row >= 0 && row < w->topLevelItemCount() ? w->topLevelItem(row) : nullptr;
}

void CServiceWnd::ClearLists()
{
    form_->serviceList->clear();
    form_->onAirList->clear();
}

// A row past the end is appended: 7 in a list of 3 becomes 3. Qt draws the check box only once a
// check state has been set.
void CServiceWnd::InsertServiceRow(int row, const std::string& idText)
{
    QTreeWidget* list = form_->serviceList;
    auto* item = new QTreeWidgetItem(QStringList{Q(idText)});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    list->insertTopLevelItem(std::min(row, list->topLevelItemCount()), item);
}

int CServiceWnd::ServiceRowCount() { return form_->serviceList->topLevelItemCount(); }

void CServiceWnd::SetServiceChecked(int row, bool checked)
{
    if (QTreeWidgetItem* item = Item(kServiceList, row))
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

bool CServiceWnd::IsServiceChecked(int row)
{
    QTreeWidgetItem* item = Item(kServiceList, row);
    return item && item->checkState(0) != Qt::Unchecked;
}

// The lowest selected row, or -1 for none; selectedItems promises no order, so all of them are
// compared.
int CServiceWnd::SelectedServiceRow()
{
    QTreeWidget* list = form_->serviceList;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    int first = -1;
    for (QTreeWidgetItem* item : selected) {
        const int row = list->indexOfTopLevelItem(item);
        if (row >= 0 && (first < 0 || row < first))
            first = row;
    }
    return first;
}

void CServiceWnd::SetServiceListEnabled(bool enabled) { form_->serviceList->setEnabled(enabled); }

// Keeps the rows in ascending order of service ID, a repeated ID going after its equals: 1032
// added to 1024, 1032, 1040 lands at index 2. Later rows move down, so an index held from before
// may now mean another service.
void CServiceWnd::InsertOnAirRow(uint16_t serviceId, const std::string& idText)
{
    QTreeWidget* list = form_->onAirList;
    auto* item = new QTreeWidgetItem(QStringList{Q(idText)});
    item->setData(0, kServiceIdRole, serviceId);
    int at = 0;
    while (at < list->topLevelItemCount() && list->topLevelItem(at)->data(0, kServiceIdRole).toUInt() <= serviceId)
        ++at;
    list->insertTopLevelItem(at, item);
}

int CServiceWnd::OnAirRowCount() { return form_->onAirList->topLevelItemCount(); }

// 0 stands for a row that does not exist.
uint16_t CServiceWnd::OnAirRowService(int row)
{
    QTreeWidgetItem* item = Item(kOnAirList, row);
    return item ? static_cast<uint16_t>(item->data(0, kServiceIdRole).toUInt()) : 0;
}

void CServiceWnd::SetCell(List list, int row, int column, const std::string& text)
{
    QTreeWidgetItem* item = Item(list, row);
    if (!item || column < 0 || column >= ListOf(list)->columnCount())
        return;
    const QString value = Q(text);
    // An unchanged text is not set again, which spares the list a needless update.
    if (item->text(column) != value)
        item->setText(column, value);
}

std::string CServiceWnd::RowTip(List list, int row)
{
    QTreeWidgetItem* item = Item(list, row);
    return item ? item->data(0, kTipRole).toString().toStdString() : std::string();
}

void CServiceWnd::SetRowTip(List list, int row, const std::string& text)
{
    if (QTreeWidgetItem* item = Item(list, row))
        item->setData(0, kTipRole, Q(text));
}

void CServiceWnd::SetFilterChecked(bool checked) { form_->filterButton->setChecked(checked); }

int CServiceWnd::RunEpgDialog(const EventRecord* events, int count)
{
    CEpgDialog dialog(events, count, this);
    return dialog.Run();
}

}  // namespace torvex
