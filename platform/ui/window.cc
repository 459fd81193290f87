#include "platform/ui/window.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimerEvent>

#include "platform/ui/menu_template.h"
#include "platform/ui/qt/control_text.h"
#include "platform/ui/qt/edit_widget.h"
#include "platform/ui/qt/list_box_widget.h"
#include "platform/ui/qt/picture_data.h"
#include "platform/ui/qt/static_widget.h"
#include "platform/ui/qt/window_state.h"
#include "platform/ui/window_styles.h"

namespace platform::ui {
namespace {

// Check boxes, radio buttons and group boxes ask for their colours as statics do; push and
// owner-drawn buttons ask as everything else. The mask removes the style bits that do not name the
// button's kind.
ColorQuery QueryKind(const ControlRecord& control) {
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
  QPixmap pattern = color.brush ? PatternOf(*color.brush) : QPixmap();
  if (auto* scroll = qobject_cast<QAbstractScrollArea*>(control)) {
    // A list paints inside its frame: its pattern starts that far in.
    surface = scroll->viewport();
    // With a frame of 2, a 100x60 pattern is cut to the 96x56 part that starts at (2, 2), so it
    // lines up with what lies behind the control.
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
    // Widget classes draw their text with different roles, so all three get the colour.
    for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
      palette.setColor(role, ToQColor(*color.text));
    }
  }
  control->setPalette(palette);
  // Switched off again when there is no pattern, so that an earlier fill does not stay. Line edits
  // fill themselves through the base colour set above.
  surface->setAutoFillBackground(!pattern.isNull() && !qobject_cast<QLineEdit*>(control));
}

SizeType CurrentSizeType(const WindowState& state) {
  Qt::WindowStates states = state.widget->window()->windowState();
  // Tested before the full-screen flag, so that a minimised window reports it in either mode.
  if (states & Qt::WindowMinimized) return SizeType::kMinimized;
  // A window that fills the screen is in its normal state there, also when the compositor says
  // maximised (a phone's compositor maximises every window it shows).
  if (state.full_screen) return SizeType::kRestored;
  if (states & (Qt::WindowMaximized | Qt::WindowFullScreen)) return SizeType::kMaximized;
  return SizeType::kRestored;
}

// Uses the size hint, not the current height, because the bar may not have been laid out yet.
int MenuBarHeight(const WindowState& state) {
  return state.menu_bar ? state.menu_bar->sizeHint().height() : 0;
}

// Puts the bar along the bottom edge: 26 pixels of bar in a window 320 high start at 294. Raising
// it keeps it above controls that share the space.
void PlaceMenuBar(WindowState& state) {
  if (!state.menu_bar || !state.widget) return;
  int bar = MenuBarHeight(state);
  state.menu_bar->setGeometry(0, state.widget->height() - bar, state.widget->width(), bar);
  state.menu_bar->raise();
}

}  // namespace

// --- The widget ---

WindowWidget::WindowWidget(Window* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    connect(screen, &QScreen::geometryChanged, this, [this] {
      // The handlers test `owner_` because the destructor of Window disowns the widget before
      // deleting it.
      if (owner_) owner_->OnScreenGeometryChanged();
    });
  }
}

void WindowWidget::customEvent(QEvent* event) {
  if (event->type() == MessageEvent::EventType() && owner_) {
    auto* message = static_cast<MessageEvent*>(event);
    // The target hears of the delivery before the handler runs, so it is already up to date if the
    // handler posts again.
    owner_->state().target->Delivered(*message);
    owner_->OnMessage(message->message(), message->wparam(), message->lparam());
    return;
  }
  QWidget::customEvent(event);
}

void WindowWidget::timerEvent(QTimerEvent* event) {
  if (owner_) {
    // The map goes from the program's timer id to Qt's, so an expired timer is looked up by value.
    const QMap<int, int>& timers = owner_->state().timers;
    for (auto it = timers.begin(); it != timers.end(); ++it) {
      if (it.value() == event->timerId()) {
        owner_->OnTimer(it.key());
        // Leave at once: OnTimer may call SetTimer or KillTimer, which change the map this loop
        // walks.
        return;
      }
    }
  }
  QWidget::timerEvent(event);
}

void WindowWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!owner_) return;
  // The bar is placed first, so it already sits at the new bottom edge when OnSize runs.
  PlaceMenuBar(owner_->state());
  owner_->DeliverSize();
}

void WindowWidget::paintEvent(QPaintEvent*) {
  if (owner_) owner_->OnPaint();
}

void WindowWidget::keyPressEvent(QKeyEvent* event) {
  std::optional<Key> key;
  if (event->key() == Qt::Key_Escape) key = Key::kEscape;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) key = Key::kEnter;
  // A key the owner does not use goes on to Qt's own handling, as do keys other than these.
  if (owner_ && key && owner_->OnKey(*key)) return;
  QWidget::keyPressEvent(event);
}

void WindowWidget::closeEvent(QCloseEvent* event) {
  if (owner_ && !owner_->OnClose()) {
    // An ignored event makes QWidget::close() return false, which CloseModalWindowsAbove relies on
    // to notice a refusal.
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

// --- Controls ---

bool ClickFocusedPushButton(QWidget* window) {
  auto* button = window ? qobject_cast<QPushButton*>(window->focusWidget()) : nullptr;
  if (!window || !button || !window->isAncestorOf(button)) return false;
  if (!button->isVisible() || !button->isEnabled()) return false;
  // Runs the click handlers before it returns, and they may close the window, so neither pointer
  // is used afterwards.
  button->click();
  return true;
}

void AddControl(Window& window, ControlRecord record) {
  // Control handles hold an index into this list. Appending keeps the existing handles right;
  // removing or reordering records would make them point to other controls.
  window.state().controls.push_back(std::move(record));
}

// --- The window ---

Window::Window(Window* parent) : state_(std::make_unique<WindowState>()) {
  // With a parent, Qt deletes this widget together with the parent's, possibly before this object
  // ends.
  state_->widget = new WindowWidget(this, parent ? WidgetOf(*parent) : nullptr);
  state_->target = std::make_shared<PostedMessageTarget>(state_->widget.data());
}

Window::~Window() {
  // Others may still hold the shared target from message_target(), so it is cut off from the
  // widget before that is deleted.
  state_->target->Detach();
  if (WindowWidget* widget = state_->widget.data()) {
    widget->Disown();
    delete widget;
  }
}

std::shared_ptr<platform::MessageTarget> Window::message_target() const { return state_->target; }

void Window::PostMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  state_->target->Post(message, wparam, lparam);
}

void Window::MergeWaitingPosts(uint32_t message, uintptr_t wparam, int quiet_ms) {
  state_->target->MergeWaitingPosts(message, wparam, quiet_ms);
}

void Window::SendMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Handled before the call returns, without the event queue that PostMessage goes through.
  OnMessage(message, wparam, lparam);
}

void Window::OnMessage(uint32_t message, uintptr_t wparam, intptr_t /*lparam*/) {
  if (message == platform::WM_COMMAND) {
    // The low 16 bits are the id and the next 16 the notification code: 0x10065 is id 101 with
    // code 1.
    OnCommand(static_cast<int>(wparam & 0xFFFF), static_cast<int>(wparam >> 16 & 0xFFFF));
  }
}

void Window::OnCommand(int id, int code) {
  // Only code 0, a menu choice or a button click, reaches the message map; other notifications end
  // here.
  if (code != 0) return;
  if (const MessageMapBase* map = message_map()) map->DispatchCommand(*this, id);
}

void Window::OnUpdateCommand(CommandState& state) {
  if (const MessageMapBase* map = message_map()) map->UpdateCommand(*this, state);
}

void Window::SetTimer(int id, int milliseconds) {
  // Setting a running id again replaces its timer, so an id never has two Qt timers.
  KillTimer(id);
  if (!state_->widget) return;
  int qt_id = state_->widget->startTimer(milliseconds);
  // Qt returns 0 when it could not start a timer; nothing is recorded then.
  if (qt_id != 0) state_->timers.insert(id, qt_id);
}

void Window::KillTimer(int id) {
  auto it = state_->timers.find(id);
  if (it == state_->timers.end()) return;
  if (state_->widget) state_->widget->killTimer(it.value());
  // The entry goes even if the widget is gone, as its Qt timer ended with it.
  state_->timers.erase(it);
}

int Window::control_count() const { return static_cast<int>(state_->controls.size()); }

Control Window::ControlAt(int index) const {
  return index >= 0 && index < control_count() ? Control(this, index) : Control();
}

Control Window::FindControl(int id, int occurrence) const {
  for (int i = 0; i < control_count(); ++i) {
    // The count goes down only on a matching id, so occurrence 1 passes over the first match and
    // returns the second. The cast lets -1 find controls stored with id 65535.
    if (state_->controls[i].id == static_cast<uint16_t>(id) && occurrence-- == 0) {
      return Control(this, i);
    }
  }
  return {};
}

namespace {

// Gives out a typed handle only if the widget really is of that class; asking for an edit by a
// list box's id yields an empty handle. GetButton accepts check boxes and radio buttons too, since
// they share the base class.
template <class Handle, class Widget>
Handle Typed(const Window& window, int id) {
  Control control = window.GetDlgItem(id);
  if (!dynamic_cast<Widget*>(ControlWidget(control))) return {};
  return Handle(control.window(), control.index());
}

}  // namespace

Button Window::GetButton(int id) const { return Typed<Button, QAbstractButton>(*this, id); }
Edit Window::GetEdit(int id) const { return Typed<Edit, QLineEdit>(*this, id); }
Static Window::GetStatic(int id) const { return Typed<Static, StaticWidget>(*this, id); }
ListBox Window::GetListBox(int id) const { return Typed<ListBox, ListBoxWidget>(*this, id); }
ComboBox Window::GetComboBox(int id) const { return Typed<ComboBox, QComboBox>(*this, id); }

void Window::SetDlgItemText(int id, std::u16string_view text) {
  GetDlgItem(id).SetWindowText(text);
}

std::u16string Window::GetDlgItemText(int id) const { return GetDlgItem(id).GetWindowText(); }

void Window::CheckDlgButton(int id, bool checked) { GetButton(id).SetCheck(checked); }

bool Window::IsDlgButtonChecked(int id) const { return GetButton(id).GetCheck(); }

void Window::CheckRadioButton(int first, int last, int check) {
  for (const ControlRecord& control : state_->controls) {
    // Both ends of the range are included, and controls in it that are not buttons are passed
    // over.
    if (control.id < first || control.id > last) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(control.widget.data())) {
      button->setChecked(control.id == check);
    }
  }
}

void Window::SetWindowText(std::u16string_view caption) {
  if (state_->widget) {
    state_->widget->setWindowTitle(
        QString::fromUtf16(caption.data(), static_cast<qsizetype>(caption.size())));
  }
}

std::u16string Window::GetWindowText() const {
  return state_->widget ? state_->widget->windowTitle().toStdU16String() : std::u16string();
}

void Window::SetIcon(const Icon& icon) {
  if (state_->widget) state_->widget->setWindowIcon(QIconOf(icon));
}

Size Window::client_size() const {
  if (!state_->widget) return {};
  // A window lower than its menu bar has a client height of 0, not a negative one.
  return {state_->widget->width(), std::max(0, state_->widget->height() - MenuBarHeight(*state_))};
}

Size Window::window_size() const {
  return state_->widget ? FromQSize(state_->widget->size()) : Size{};
}

void Window::Resize(Size size) {
  if (state_->widget) state_->widget->resize(ToQSize(size));
}

void Window::SetMenuBar(const std::vector<MenuItem>& menu) {
  QWidget* widget = state_->widget;
  if (!widget) return;
  // Measured before the old bar is deleted, because the resize below needs the difference. A
  // client area 294 high with a first bar of 26 makes the window 320 high; swapping bars of equal
  // height changes nothing.
  int old_bar = MenuBarHeight(*state_);
  // Takes the old popups and actions along, and their connections with them.
  delete state_->menu_bar.data();
  auto* bar = new QMenuBar(widget);
  state_->menu_bar = bar;
  // Keeps the bar inside the window, where PlaceMenuBar positions it, on platforms that would move
  // it to a global menu.
  bar->setNativeMenuBar(false);
  for (const MenuItem& top : menu) {
    if (!top.is_popup()) continue;
    QMenu* popup = bar->addMenu(QString::fromStdU16String(top.text));
    for (const MenuItem& item : top.children) {
      if (item.is_separator()) {
        popup->addSeparator();
        continue;
      }
      QAction* action = popup->addAction(QString::fromStdU16String(item.text));
      int id = item.id;
      // The id travels with the action: the popup's update below and MenuItemState read it back
      // from here.
      action->setData(id);
      // Qt shows a check mark only on checkable actions, and any item may be checked later by an
      // update.
      action->setCheckable(true);
      action->setChecked(item.flags & MF_CHECKED);
      action->setEnabled(!(item.flags & MF_GRAYED));
      QObject::connect(action, &QAction::triggered, widget, [this, id] { SendCommand(id); });
    }
    // Each opening asks for the state of every item anew, starting from what the item showed last.
    QObject::connect(popup, &QMenu::aboutToShow, widget, [this, popup] {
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
  widget->resize(widget->width(), widget->height() - old_bar + MenuBarHeight(*state_));
  // Needed besides resizeEvent, which does not come when the size stays the same or the window is
  // still hidden.
  PlaceMenuBar(*state_);
  // A child added to a window already on screen stays hidden until it is shown itself.
  bar->show();
}

bool Window::has_menu_bar() const { return !state_->menu_bar.isNull(); }

int Window::menu_bar_height() const { return MenuBarHeight(*state_); }

std::optional<CommandState> Window::MenuItemState(int id) {
  if (!state_->menu_bar) return std::nullopt;
  for (QAction* top : state_->menu_bar->actions()) {
    QMenu* popup = top->menu();
    if (!popup) continue;
    for (QAction* action : popup->actions()) {
      // Separators carry no id and would read as 0, so they are ruled out before the comparison.
      if (action->isSeparator() || action->data().toInt() != id) continue;
      // What the menu would show if it opened now.
      CommandState state{id, action->isEnabled(), action->isChecked()};
      OnUpdateCommand(state);
      action->setEnabled(state.enabled);
      action->setChecked(state.checked);
      return state;
    }
  }
  return std::nullopt;
}

void Window::ShowWindow(bool show) {
  if (state_->widget) state_->widget->window()->setVisible(show);
}

bool Window::IsWindowVisible() const { return state_->widget && state_->widget->isVisible(); }

void Window::SetForegroundWindow() {
  if (!state_->widget) return;
  QWidget* top = state_->widget->window();
  top->show();
  top->raise();
  top->activateWindow();
}

void Window::RestoreWindow() {
  if (!state_->widget) return;
  QWidget* top = state_->widget->window();
  // Clears only the minimised bit, so a window that was maximised comes back maximised.
  top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
  SetForegroundWindow();
}

void Window::CloseModalWindowsAbove() {
  QWidget* own = state_->widget ? state_->widget->window() : nullptr;
  // A window that refuses to close stays; the others above it are still closed.
  QWidget* refused = nullptr;
  // Closing one window may open another, so the number of rounds is limited.
  for (int tries = 0; tries < 32; ++tries) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == own || modal == refused) return;
    if (!modal->close()) refused = modal;
  }
}

void Window::SetFullScreen(bool full_screen) {
  // The flag is kept even if the geometry cannot be set now; CurrentSizeType and the next screen
  // change use it. Turning it off leaves the window at its present size.
  state_->full_screen = full_screen;
  QWidget* widget = state_->widget;
  if (full_screen && widget && widget->isWindow()) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      widget->setGeometry(screen->availableGeometry());
    }
  }
}

bool Window::full_screen() const { return state_->full_screen; }

void Window::Invalidate() {
  if (state_->widget) state_->widget->update();
}

bool Window::SaveImage(const std::string& path) const {
  return state_->widget && state_->widget->grab().save(QString::fromStdString(path), "PNG");
}

void Window::OnScreenGeometryChanged() {
  QWidget* widget = state_->widget;
  if (!widget) return;
  // When a shown full-screen window goes from 240x320 to 320x240, its resizeEvent reports the new
  // size. A window of fixed size gets no such event and is told below.
  QSize before = widget->size();
  if (state_->full_screen && widget->isWindow()) SetFullScreen(true);
  // A resize of a shown window reports itself; a hidden or unchanged one is told here, so that
  // every turn of the screen reaches the window.
  if (widget->size() == before || !widget->isVisible()) DeliverSize();
}

void Window::DeliverSize() {
  if (!state_->widget) return;
  Size client = client_size();
  OnSize(CurrentSizeType(*state_), client.cx, client.cy);
  // A relayout may have given the window another font: the bar takes the height it needs now,
  // or it folds its items away behind its extension button.
  PlaceMenuBar(*state_);
  RefreshControlColors();
}

void Window::RefreshControlColors() {
  for (const ControlRecord& control : state_->controls) {
    // The record of a deleted widget stays in the list, so that the indexes of the others hold.
    if (!control.widget) continue;
    ApplyControlColor(control.widget, OnControlColor(QueryKind(control), control.id));
  }
}

}  // namespace platform::ui
