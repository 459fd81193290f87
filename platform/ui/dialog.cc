#include "platform/ui/dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

#include "platform/ui/control_factory.h"
#include "platform/ui/resource_loading.h"
#include "platform/ui/window_styles.h"

namespace platform::ui {

Dialog::Dialog(const ResourceModule& module, uint16_t template_id, QWidget* parent)
    : Window(parent), module_(module), template_id_(template_id) {
  if (!parent) setWindowFlags(Qt::Dialog);
}

bool Dialog::Create() {
  if (created_) return true;
  std::optional<DialogTemplate> dialog = LoadDialogTemplate(module_, template_id_);
  if (!dialog) return false;
  setFont(TemplateFont(*dialog, QApplication::font()));
  units_ = MeasureBaseUnits(font());
  setWindowTitle(QString::fromStdU16String(dialog->caption));
  BuildControls(*dialog);
  QRect client = MapDialogRect(0, 0, dialog->cx, dialog->cy);
  resize(client.size() + QSize(0, height() - client_size().height()));
  if (full_screen()) SetFullScreen(true);
  created_ = true;
  if (OnInitDialog()) {
    for (const Control& control : controls()) {
      if (control.widget->focusPolicy() & Qt::TabFocus && control.widget->isEnabled()) {
        control.widget->setFocus(Qt::TabFocusReason);
        break;
      }
    }
  }
  RefreshControlColors();
  return true;
}

void Dialog::BuildControls(const DialogTemplate& dialog) {
  QWidget* previous_focus = nullptr;
  for (const DialogItem& item : dialog.items) {
    QWidget* widget = CreateControl(item, *this, module_, units_);
    widget->setGeometry(MapDialogRect(item.x, item.y, item.cx, item.cy));
    AddControl({item.id, PredefinedClass(item), item.style, widget});
    if (widget->focusPolicy() & Qt::TabFocus) {
      if (previous_focus) setTabOrder(previous_focus, widget);
      previous_focus = widget;
    }
  }
  // The first control of the template lies on top of the others.
  for (const Control& control : controls()) control.widget->lower();
  GroupRadioButtons(dialog);
}

// A group runs from an item with the group mark to the next one; the radio buttons in it exclude
// each other.
void Dialog::GroupRadioButtons(const DialogTemplate& dialog) {
  QButtonGroup* group = nullptr;
  for (size_t i = 0; i < dialog.items.size(); ++i) {
    if (i == 0 || dialog.items[i].style & WS_GROUP) group = nullptr;
    auto* radio = dynamic_cast<QRadioButton*>(controls()[i].widget);
    if (!radio) continue;
    if (!group) {
      group = new QButtonGroup(this);
      group->setExclusive(true);
    }
    group->addButton(radio);
  }
}

int Dialog::DoModal() {
  result_.reset();
  if (!Create()) return -1;
  if (result_) return *result_;  // ended while it opened
  setWindowModality(Qt::ApplicationModal);
  show();
  QEventLoop loop;
  loop_ = &loop;
  running_ = true;
  int result = loop.exec();
  running_ = false;
  loop_ = nullptr;
  hide();
  return result;
}

void Dialog::EndDialog(int result) {
  result_ = result;
  if (loop_) loop_->exit(result);
  if (!running_) hide();
}

void Dialog::OnCommand(int id, int code) {
  if (code == 0 && message_map() && message_map()->DispatchCommand(*this, id)) return;
  if (code != 0) return;
  if (id == IDOK) OnOK();
  if (id == IDCANCEL) OnCancel();
}

void Dialog::keyPressEvent(QKeyEvent* event) {
  if (!isWindow()) {
    Window::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Escape:
      SendCommand(IDCANCEL);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->isDefault() && button->isVisible() && button->isEnabled()) {
          button->click();
          return;
        }
      }
      SendCommand(IDOK);
      return;
    default:
      Window::keyPressEvent(event);
  }
}

void Dialog::closeEvent(QCloseEvent* event) {
  if (!running_) {
    Window::closeEvent(event);
    return;
  }
  // Closing the window is Cancel; the dialog decides whether that ends it.
  SendCommand(IDCANCEL);
  if (running_ && !result_) event->ignore();
}

}  // namespace platform::ui
