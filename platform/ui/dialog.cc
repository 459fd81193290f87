#include "platform/ui/dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "platform/ui/data_exchange.h"
#include "platform/ui/qt/control_factory.h"
#include "platform/ui/qt/dialog_font.h"
#include "platform/ui/qt/list_box_widget.h"
#include "platform/ui/qt/modal_loop.h"
#include "platform/ui/qt/static_widget.h"
#include "platform/ui/qt/window_state.h"
#include "platform/ui/resource_loading.h"
#include "platform/ui/screen.h"
#include "platform/ui/window_styles.h"

namespace platform::ui {

Dialog::Dialog(const ResourceModule& module, uint16_t template_id, Window* parent)
    : Window(parent), module_(module), template_id_(template_id) {
  if (!parent) WidgetOf(*this)->setWindowFlags(Qt::Dialog);
}

bool Dialog::Create() {
  if (created_) return true;
  std::optional<DialogTemplate> dialog = LoadDialogTemplate(module_, template_id_);
  QWidget* widget = WidgetOf(*this);
  if (!dialog || !widget) return false;
  widget->setFont(TemplateFont(*dialog, QApplication::font()));
  units_ = MeasureBaseUnits(widget->font());
  font_units_ = units_;
  font_pixels_ = widget->font().pixelSize();
  FitUnitsToScreen(*dialog);
  SetWindowText(dialog->caption);
  BuildControls(*dialog);
  ResizeClient(dialog->cx, dialog->cy);
  if (full_screen()) SetFullScreen(true);
  created_ = true;
  if (OnInitDialog()) {
    for (const ControlRecord& control : state().controls) {
      QWidget* child = control.widget;
      if (child && child->focusPolicy() & Qt::TabFocus && child->isEnabled()) {
        child->setFocus(Qt::TabFocusReason);
        break;
      }
    }
  }
  RefreshControlColors();
  return true;
}

void Dialog::ResizeClient(int cx, int cy) {
  QWidget* widget = WidgetOf(*this);
  Rect client = MapDialogRect(0, 0, cx, cy);
  widget->resize(client.width(), client.height() + widget->height() - client_size().cy);
}

void Dialog::FitTemplate(uint16_t template_id) {
  QWidget* widget = WidgetOf(*this);
  if (!widget || !widget->isWindow() || full_screen()) return;
  // The size a window manager gave a maximised window stays (a phone's compositor maximises
  // every window it shows, and would not give it back after a turn).
  if (widget->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  std::optional<DialogTemplate> dialog = LoadDialogTemplate(module_, template_id);
  if (dialog) ResizeClient(dialog->cx, dialog->cy);
}

void Dialog::BuildControls(const DialogTemplate& dialog) {
  QWidget* previous_focus = nullptr;
  for (const DialogItem& item : dialog.items) {
    QWidget* widget = CreateControl(item, *this, module_, units_);
    widget->setGeometry(ToQRect(MapDialogRect(item.x, item.y, item.cx, item.cy)));
    AddControl(*this, {item.id, PredefinedClass(item), item.style, widget});
    if (widget->focusPolicy() & Qt::TabFocus) {
      if (previous_focus) QWidget::setTabOrder(previous_focus, widget);
      previous_focus = widget;
    }
  }
  // The first control of the template lies on top of the others.
  for (const ControlRecord& control : state().controls) control.widget->lower();
  GroupRadioButtons(dialog);
  NameFieldsAfterTheirLabels(dialog);
}

// A screen reader names an edit field after the text label at its left on the same line ("状态："
// for the state field), as a sighted reader pairs them; the label's trailing colon is left out.
void Dialog::NameFieldsAfterTheirLabels(const DialogTemplate& dialog) {
  const std::vector<DialogItem>& items = dialog.items;
  for (size_t e = 0; e < items.size(); ++e) {
    if (PredefinedClass(items[e]) != CLASS_EDIT) continue;
    const DialogItem& field = items[e];
    const DialogItem* label = nullptr;
    for (const DialogItem& item : items) {
      if (PredefinedClass(item) != CLASS_STATIC || item.title.is_number() ||
          item.title.text.empty()) {
        continue;
      }
      const int middle = item.y + item.cy / 2;
      const bool same_line = middle >= field.y && middle <= field.y + field.cy;
      const bool at_left = item.x + item.cx <= field.x + 2 && item.x < field.x;
      if (same_line && at_left && (!label || item.x > label->x)) label = &item;
    }
    QWidget* widget = state().controls[e].widget.data();
    if (!label || !widget || !widget->accessibleName().isEmpty()) continue;
    QString name = QString::fromStdU16String(label->title.text).trimmed();
    while (name.endsWith(QChar(0xFF1A)) || name.endsWith(QLatin1Char(':'))) name.chop(1);
    widget->setAccessibleName(name.trimmed());
  }
}

// A group runs from an item with the group mark to the next one; the radio buttons in it exclude
// each other.
void Dialog::GroupRadioButtons(const DialogTemplate& dialog) {
  QButtonGroup* group = nullptr;
  for (size_t i = 0; i < dialog.items.size(); ++i) {
    if (i == 0 || dialog.items[i].style & WS_GROUP) group = nullptr;
    auto* radio = dynamic_cast<QRadioButton*>(state().controls[i].widget.data());
    if (!radio) continue;
    if (!group) {
      group = new QButtonGroup(WidgetOf(*this));
      group->setExclusive(true);
    }
    group->addButton(radio);
  }
}

bool Dialog::UpdateData(bool save_and_validate) {
  DataExchange dx(*this, save_and_validate);
  DoDataExchange(dx);
  return !dx.failed();
}

int Dialog::DoModal() {
  result_.reset();
  if (!Create()) return -1;
  if (result_) return *result_;  // ended while it opened
  return RunModalLoop(*this);
}

void Dialog::EndDialog(int result) {
  result_ = result;
  if (!EndModalLoop(*this, result)) ShowWindow(false);
}

void Dialog::OnCommand(int id, int code) {
  if (code == 0 && message_map() && message_map()->DispatchCommand(*this, id)) return;
  if (code != 0) return;
  if (id == IDOK) OnOK();
  if (id == IDCANCEL) OnCancel();
}

bool Dialog::OnKey(Key key) {
  QWidget* widget = WidgetOf(*this);
  if (!widget || !widget->isWindow()) return false;
  if (key == Key::kEscape) {
    SendCommand(IDCANCEL);
    return true;
  }
  if (ClickFocusedPushButton(widget)) return true;
  for (QPushButton* button : widget->findChildren<QPushButton*>()) {
    if (button->isDefault() && button->isVisible() && button->isEnabled()) {
      button->click();
      return true;
    }
  }
  SendCommand(IDOK);
  return true;
}

bool Dialog::OnClose() {
  if (!InModalLoop(*this)) return true;
  // Closing the window is Cancel; the dialog decides whether that ends it.
  SendCommand(IDCANCEL);
  return !InModalLoop(*this) || result_.has_value();
}

Size Dialog::HandheldArea() const {
  QWidget* widget = WidgetOf(*this);
  if (!IsHandheldScreen() || !widget || !widget->isWindow()) return {};
  // The size the screen (or the compositor) gave the window, which leaves out a title bar.
  return full_screen() ? FromQSize(widget->size()) : Size{};
}

void Dialog::FitUnitsToScreen(const DialogTemplate& dialog) {
  QWidget* widget = WidgetOf(*this);
  if (!widget || font_pixels_ <= 0) return;
  // A window of its own that does not fill the screen grows as the screen is larger.
  QWidget* top = widget->isWindow() ? widget : nullptr;
  double scale = top && !full_screen() ? HandheldScreenScale() : 1.0;
  const Size area = HandheldArea();
  const Rect own = DialogUnitsToPixels(font_units_, 0, 0, dialog.cx, dialog.cy);
  if (!area.empty() && own.width() > 0 && own.height() > 0) {
    // The menu bar grows with the font: its height at the font's own size is reserved.
    const double bar = menu_bar_height() / scale_;
    scale = std::min(static_cast<double>(area.cx) / own.width(),
                     static_cast<double>(area.cy) / (own.height() + bar));
    scale = std::max(1.0, scale);
  }
  scale_ = scale;
  const BaseUnits units{static_cast<int>(font_units_.x * scale),
                        static_cast<int>(font_units_.y * scale)};
  if (units == units_) return;
  units_ = units;
  const QFont before = widget->font();
  QFont font = before;
  font.setPixelSize(std::max(1, static_cast<int>(font_pixels_ * scale)));
  widget->setFont(font);
  // Controls that took the window's font for their own (the raised buttons) take the new one;
  // the tab stops are in dialog units.
  const int tab_stop = DefaultTabStopPixels(units_);
  for (const ControlRecord& control : state().controls) {
    QWidget* child = control.widget;
    if (!child) continue;
    if (child->testAttribute(Qt::WA_SetFont) && child->font() == before) child->setFont(font);
    if (auto* list = dynamic_cast<ListBoxWidget*>(child); list && list->tab_stop_distance() > 0) {
      list->SetTabStopDistance(tab_stop);
    }
    if (auto* label = dynamic_cast<StaticWidget*>(child); label && label->tab_stop_distance() > 0) {
      label->SetTabStopDistance(tab_stop);
    }
  }
}

}  // namespace platform::ui
