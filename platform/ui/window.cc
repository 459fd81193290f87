#include "platform/ui/window.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QTimerEvent>

#include "platform/ui/control_text.h"
#include "platform/ui/menu_template.h"
#include "platform/ui/window_styles.h"

namespace platform::ui {
namespace {

ColorQuery QueryKind(const Control& control) {
  if (control.class_number == CLASS_STATIC) return ColorQuery::kStatic;
  if (control.class_number == CLASS_BUTTON) {
    uint32_t kind = control.style & BS_TYPEMASK;
    bool push = kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_OWNERDRAW;
    return push ? ColorQuery::kOther : ColorQuery::kStatic;
  }
  return ColorQuery::kOther;
}

// The palette a control gets from a colour answer, starting from its class's default each time
// so that a withdrawn brush or colour is withdrawn for real.
void ApplyControlColor(QWidget* control, const ControlColor& color) {
  QPalette palette = QApplication::palette(control);
  QWidget* surface = control;
  QPixmap pattern = color.brush && !color.brush->empty() ? color.brush->pattern() : QPixmap();
  if (auto* scroll = qobject_cast<QAbstractScrollArea*>(control)) {
    // A list paints inside its frame: its pattern starts that far in.
    surface = scroll->viewport();
    int frame = scroll->frameWidth();
    if (!pattern.isNull() && frame > 0) {
      pattern =
          pattern.copy(frame, frame, pattern.width() - 2 * frame, pattern.height() - 2 * frame);
    }
  }
  if (!pattern.isNull()) {
    QBrush brush(pattern);
    palette.setBrush(surface->backgroundRole(), brush);
    // Edits fill their inside with the base colour whatever their background role.
    if (qobject_cast<QLineEdit*>(control)) palette.setBrush(QPalette::Base, brush);
  }
  if (color.text) {
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
      palette.setColor(role, *color.text);
    }
  }
  control->setPalette(palette);
  surface->setAutoFillBackground(!pattern.isNull() && !qobject_cast<QLineEdit*>(control));
}

}  // namespace

Window::Window(QWidget* parent)
    : QWidget(parent), target_(std::make_shared<PostedMessageTarget>(this)) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    connect(screen, &QScreen::geometryChanged, this, [this] { OnScreenGeometryChanged(); });
  }
}

Window::~Window() { target_->Detach(); }

void Window::PostMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  target_->Post(message, wparam, lparam);
}

void Window::SendMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  OnMessage(message, wparam, lparam);
}

void Window::OnMessage(uint32_t message, uintptr_t wparam, intptr_t /*lparam*/) {
  if (message == platform::WM_COMMAND) {
    OnCommand(static_cast<int>(wparam & 0xFFFF), static_cast<int>(wparam >> 16 & 0xFFFF));
  }
}

void Window::OnCommand(int id, int code) {
  if (code != 0) return;
  if (const MessageMapBase* map = message_map()) map->DispatchCommand(*this, id);
}

void Window::OnUpdateCommand(CommandState& state) {
  if (const MessageMapBase* map = message_map()) map->UpdateCommand(*this, state);
}

void Window::customEvent(QEvent* event) {
  if (event->type() == MessageEvent::EventType()) {
    auto* message = static_cast<MessageEvent*>(event);
    OnMessage(message->message(), message->wparam(), message->lparam());
    return;
  }
  QWidget::customEvent(event);
}

void Window::SetTimer(int id, int milliseconds) {
  KillTimer(id);
  int qt_id = startTimer(milliseconds);
  if (qt_id != 0) timers_.insert(id, qt_id);
}

void Window::KillTimer(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  killTimer(it.value());
  timers_.erase(it);
}

void Window::timerEvent(QTimerEvent* event) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it.value() == event->timerId()) {
      OnTimer(it.key());
      return;
    }
  }
  QWidget::timerEvent(event);
}

QWidget* Window::FindControl(int id, int occurrence) const {
  for (const Control& control : controls_) {
    if (control.id == static_cast<uint16_t>(id) && occurrence-- == 0) return control.widget;
  }
  return nullptr;
}

const Control* Window::FindControlInfo(const QWidget* widget) const {
  for (const Control& control : controls_) {
    if (control.widget == widget) return &control;
  }
  return nullptr;
}

void Window::SetDlgItemText(int id, std::u16string_view text) {
  if (QWidget* control = GetDlgItem(id)) {
    SetControlText(control, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  }
}

std::u16string Window::GetDlgItemText(int id) const {
  QWidget* control = GetDlgItem(id);
  return control ? ControlText(control).toStdU16String() : std::u16string();
}

void Window::CheckDlgButton(int id, bool checked) {
  if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id))) button->setChecked(checked);
}

bool Window::IsDlgButtonChecked(int id) const {
  auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
  return button && button->isChecked();
}

void Window::CheckRadioButton(int first, int last, int check) {
  for (const Control& control : controls_) {
    if (control.id < first || control.id > last) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(control.widget)) {
      button->setChecked(control.id == check);
    }
  }
}

QSize Window::client_size() const {
  int bar = menu_bar_ ? menu_bar_->sizeHint().height() : 0;
  return QSize(width(), std::max(0, height() - bar));
}

void Window::SetMenuBar(const std::vector<MenuItem>& menu) {
  int old_bar = menu_bar_ ? menu_bar_->sizeHint().height() : 0;
  delete menu_bar_;
  menu_bar_ = new QMenuBar(this);
  menu_bar_->setNativeMenuBar(false);
  for (const MenuItem& top : menu) {
    if (!top.is_popup()) continue;
    QMenu* popup = menu_bar_->addMenu(QString::fromStdU16String(top.text));
    for (const MenuItem& item : top.children) {
      if (item.is_separator()) {
        popup->addSeparator();
        continue;
      }
      QAction* action = popup->addAction(QString::fromStdU16String(item.text));
      int id = item.id;
      action->setData(id);
      action->setCheckable(true);
      action->setChecked(item.flags & MF_CHECKED);
      action->setEnabled(!(item.flags & MF_GRAYED));
      connect(action, &QAction::triggered, this, [this, id] { SendCommand(id); });
    }
    connect(popup, &QMenu::aboutToShow, this, [this, popup] {
      for (QAction* action : popup->actions()) {
        if (action->isSeparator()) continue;
        CommandState state{action->data().toInt(), action->isEnabled(), action->isChecked()};
        OnUpdateCommand(state);
        action->setEnabled(state.enabled);
        action->setChecked(state.checked);
      }
    });
  }
  // The client area keeps its size: the window grows by the bar.
  resize(width(), height() - old_bar + menu_bar_->sizeHint().height());
  PlaceMenuBar();
  menu_bar_->show();
}

void Window::PlaceMenuBar() {
  if (!menu_bar_) return;
  int bar = menu_bar_->sizeHint().height();
  menu_bar_->setGeometry(0, height() - bar, width(), bar);
  menu_bar_->raise();
}

void Window::ShowWindow(bool show) { window()->setVisible(show); }

void Window::SetFullScreen(bool full_screen) {
  full_screen_ = full_screen;
  if (full_screen_ && isWindow()) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      setGeometry(screen->availableGeometry());
    }
  }
}

void Window::OnScreenGeometryChanged() {
  QSize before = size();
  if (full_screen_ && isWindow()) SetFullScreen(true);
  // A resize of a shown window reports itself; a hidden or unchanged one is told here, so that
  // every turn of the screen reaches the window.
  if (size() == before || !isVisible()) DeliverSize();
}

SizeType Window::CurrentSizeType() const {
  Qt::WindowStates states = window()->windowState();
  if (states & Qt::WindowMinimized) return SizeType::kMinimized;
  if (states & (Qt::WindowMaximized | Qt::WindowFullScreen)) return SizeType::kMaximized;
  return SizeType::kRestored;
}

void Window::DeliverSize() {
  QSize client = client_size();
  OnSize(CurrentSizeType(), client.width(), client.height());
  RefreshControlColors();
}

void Window::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceMenuBar();
  DeliverSize();
}

void Window::paintEvent(QPaintEvent*) { OnPaint(); }

void Window::RefreshControlColors() {
  for (const Control& control : controls_) {
    ApplyControlColor(control.widget,
                      OnControlColor(QueryKind(control), control.id, control.widget));
  }
}

}  // namespace platform::ui
