/*
 * Turns one item of a dialog template into a Qt widget inside the owner window. CreateControl
 * picks a builder by the item's predefined class; the builder reads the style bits for the
 * variant, fills in the title where the control takes one and connects the signals, and
 * CreateControl then applies the focus, enabled and visible styles common to all. What the user
 * does travels back as SendCommand with the item's id and a notification code. Position and size
 * are not set here.
 */
#include "platform/ui/qt/control_factory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "platform/ui/qt/control_text.h"
#include "platform/ui/qt/edit_widget.h"
#include "platform/ui/qt/list_box_widget.h"
#include "platform/ui/qt/picture_data.h"
#include "platform/ui/qt/static_widget.h"
#include "platform/ui/qt/window_state.h"
#include "platform/ui/resource_loading.h"
#include "platform/ui/window_styles.h"

namespace platform::ui {
namespace {

QString TitleText(const DialogItem& item) { return QString::fromStdU16String(item.title.text); }

QWidget* CreateButton(const DialogItem& item, Window& owner) {
  QAbstractButton* button = nullptr;
  switch (item.style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
      button = new QCheckBox(WidgetOf(owner));
      break;
    case BS_3STATE:
    case BS_AUTO3STATE: {
      auto* box = new QCheckBox(WidgetOf(owner));
      box->setTristate(true);
      button = box;
      break;
    }
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
      auto* radio = new QRadioButton(WidgetOf(owner));
      // Groups follow the template's group marks, not the common parent: the dialog puts each run
      // into an exclusive button group, which takes over from the parent. Exclusive, the button
      // is a radio button to screen readers too (not a check box).
      radio->setAutoExclusive(true);
      button = radio;
      break;
    }
    case BS_GROUPBOX: {
      // Returned at once because a QGroupBox is no QAbstractButton: it cannot take the text and
      // click connection below, and it sends no command.
      auto* group = new QGroupBox(TitleText(item), WidgetOf(owner));
      return group;
    }
    default: {  // push buttons, default push buttons and owner-drawn push buttons
      auto* push = new QPushButton(WidgetOf(owner));
      // In a QDialog, Qt would otherwise let a button with autoDefault become the default one on
      // getting the focus, in place of the one the template marks.
      push->setAutoDefault(false);
      push->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      button = push;
      break;
    }
  }
  button->setText(TitleText(item));
  int id = item.id;
  // clicked comes from the mouse, the keyboard and click(), which the screen reader's press uses,
  // but not from setChecked(), so setting a check mark from code sends no command.
  QObject::connect(button, &QAbstractButton::clicked, WidgetOf(owner),
                   [&owner, id] { owner.SendCommand(id, kClicked); });
  return button;
}

QWidget* CreateEdit(const DialogItem& item, Window& owner) {
  auto* edit = new EditWidget(WidgetOf(owner));
  // A value field reports taps. Before anything a screen reader may hear of: its view of the
  // field is made at the first.
  if (item.style & ES_READONLY) {
    // Shares kClicked with the buttons, so the owner tells a tap on a field from a button press by
    // the id alone.
    edit->SetOnTap([&owner, id = item.id] { owner.SendCommand(id, kClicked); });
  }
  edit->setFrame(item.style & WS_BORDER);
  edit->setReadOnly(item.style & ES_READONLY);
  edit->SetDigitsOnly(item.style & ES_NUMBER);
  if (item.style & ES_PASSWORD) edit->setEchoMode(QLineEdit::Password);
  int align = item.style & 3;
  edit->setAlignment(align == ES_CENTER  ? Qt::AlignHCenter
                     : align == ES_RIGHT ? Qt::AlignRight
                                         : Qt::AlignLeft);
  edit->setText(TitleText(item));
  int id = item.id;
  // Connected after the title is set, so the initial text sends no kEditChange. Later calls of
  // setText() that change the text do send it, as typing does.
  QObject::connect(edit, &QLineEdit::textChanged, WidgetOf(owner),
                   [&owner, id] { owner.SendCommand(id, kEditChange); });
  return edit;
}

QWidget* CreateStatic(const DialogItem& item, Window& owner, const ResourceModule& module,
                      BaseUnits units) {
  auto* label = new StaticWidget(WidgetOf(owner));
  uint32_t kind = item.style & SS_TYPEMASK;
  label->SetAlignment(kind == SS_CENTER  ? Qt::AlignHCenter
                      : kind == SS_RIGHT ? Qt::AlignRight
                                         : Qt::AlignLeft);
  label->SetWordWrap(kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT);
  label->SetTabStopDistance(DefaultTabStopPixels(units));
  // A numeric title names a resource in the module and is not shown as text. With a kind other
  // than icon or bitmap the number is ignored and the label stays empty.
  if (item.title.is_number()) {
    if (kind == SS_ICON) SetControlIcon(label, QIconOf(LoadIcon(module, *item.title.number)));
    if (kind == SS_BITMAP) {
      SetControlBitmap(label, QPixmap::fromImage(ImageOf(LoadBitmap(module, *item.title.number))));
    }
  } else {
    label->SetText(TitleText(item));
  }
  if (item.style & SS_NOTIFY) {
    int id = item.id;
    label->SetOnClick([&owner, id] { owner.SendCommand(id, kClicked); });
  }
  return label;
}

QWidget* CreateListBox(const DialogItem& item, Window& owner, BaseUnits units) {
  auto* list = new ListBoxWidget(WidgetOf(owner));
  if (item.style & WS_BORDER) {
    // A plain one-pixel line, so that the list's inside starts one pixel in.
    list->setFrameStyle(QFrame::Box | QFrame::Plain);
    list->setLineWidth(1);
  } else {
    list->setFrameStyle(QFrame::NoFrame);
  }
  list->setVerticalScrollBarPolicy(item.style & WS_VSCROLL ? Qt::ScrollBarAsNeeded
                                                           : Qt::ScrollBarAlwaysOff);
  // When sorting is on, Qt moves a new item to its sorted place, so its row may differ from the
  // one it was added at.
  list->setSortingEnabled(item.style & LBS_SORT);
  if (item.style & LBS_USETABSTOPS) list->SetTabStopDistance(DefaultTabStopPixels(units));
  if (item.style & LBS_NOTIFY) {
    int id = item.id;
    QObject::connect(list, &QListWidget::currentRowChanged, WidgetOf(owner),
                     [&owner, id] { owner.SendCommand(id, kSelectionChange); });
    // A double click on a row that is not current sends kSelectionChange first, from the press,
    // and then kDoubleClick.
    QObject::connect(list, &QListWidget::itemDoubleClicked, WidgetOf(owner),
                     [&owner, id] { owner.SendCommand(id, kDoubleClick); });
  }
  return list;
}

QWidget* CreateComboBox(const DialogItem& item, Window& owner) {
  auto* combo = new QComboBox(WidgetOf(owner));
  combo->setEditable((item.style & 3) != CBS_DROPDOWNLIST);
  int id = item.id;
  // The index is not passed on, so the owner has to ask the box for it. Qt emits this signal for
  // changes made by code too.
  QObject::connect(combo, &QComboBox::currentIndexChanged, WidgetOf(owner),
                   [&owner, id] { owner.SendCommand(id, kSelectionChange); });
  return combo;
}

}  // namespace

// A horizontal dialog unit is a quarter of units.x, so 32 of them make eight times units.x: 7
// gives 56 pixels.
int DefaultTabStopPixels(BaseUnits units) { return MulDiv(32, units.x, 4); }

// The owner's widget must exist before the call: it becomes the parent, which deletes the control,
// and the context of the signal connections, which end with it.
QWidget* CreateControl(const DialogItem& item, Window& owner, const ResourceModule& module,
                       BaseUnits units) {
  std::optional<uint16_t> kind = PredefinedClass(item);
  QWidget* control = nullptr;
  switch (kind.value_or(0)) {
    case CLASS_BUTTON:
      control = CreateButton(item, owner);
      break;
    case CLASS_EDIT:
      control = CreateEdit(item, owner);
      break;
    case CLASS_STATIC:
      control = CreateStatic(item, owner, module, units);
      break;
    case CLASS_LISTBOX:
      control = CreateListBox(item, owner, units);
      break;
    case CLASS_COMBOBOX:
      control = CreateComboBox(item, owner);
      break;
    // Any other class gets a bare QWidget, which still takes the common styles below but sends no
    // command.
    default:
      control = new QWidget(WidgetOf(owner));
      break;
  }
  bool tab_stop = item.style & WS_TABSTOP;
  bool is_static =
      kind == CLASS_STATIC || (kind == CLASS_BUTTON && (item.style & BS_TYPEMASK) == BS_GROUPBOX);
  // WS_TABSTOP is tested first, so even a static control with that style takes the focus. A radio
  // button without it can be focused by a click but is skipped by Tab.
  control->setFocusPolicy(tab_stop ? Qt::StrongFocus : is_static ? Qt::NoFocus : Qt::ClickFocus);
  control->setEnabled(!(item.style & WS_DISABLED));
  // Set explicitly either way: a child hidden here stays hidden when its parent is shown, and one
  // added to a parent already on screen would not appear by itself.
  control->setVisible(item.style & WS_VISIBLE);
  return control;
}

}  // namespace platform::ui
