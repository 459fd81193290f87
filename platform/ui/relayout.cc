/*
 * Applies another template to an existing dialog in two passes: the first pairs items with
 * controls, works out the new rectangles and hands over titles, the second moves the controls
 * together. Selections are handled last, once the lists have their final size. No control is
 * created or destroyed here.
 */
#include "platform/ui/relayout.h"

#include <QComboBox>
#include <QMap>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/qt/control_text.h"
#include "platform/ui/qt/list_box_widget.h"
#include "platform/ui/qt/picture_data.h"
#include "platform/ui/qt/window_state.h"
#include "platform/ui/resource_loading.h"
#include "platform/ui/window_styles.h"

namespace platform::ui {
namespace {

// Texts and pictures come back only for the predefined classes stored as class numbers.
void TakeOverTitle(const ResourceModule& module, QWidget* control, const DialogItem& item) {
  std::optional<uint16_t> kind = item.window_class.number;
  // A class stored by name leaves `kind` empty, which differs from both constants, so such a
  // control keeps its title.
  if (kind != CLASS_BUTTON && kind != CLASS_STATIC) return;
  if (!item.title.is_number()) {
    SetControlText(control, QString::fromStdU16String(item.title.text));
  } else if ((item.style & 3) == 3) {
    // Numbered titles are told apart by style: 0x0E & 3 is 2, so a bitmap static fails this test
    // and reaches the next one.
    SetControlIcon(control, QIconOf(LoadIcon(module, *item.title.number)));
  } else if ((item.style & 0xE) == 0xE) {
    SetControlBitmap(control, QPixmap::fromImage(ImageOf(LoadBitmap(module, *item.title.number))));
  }
}

void KeepSelectionInView(QWidget* control, const DialogItem& item) {
  std::optional<uint16_t> kind = item.window_class.number;
  if (kind == CLASS_LISTBOX) {
    if (auto* list = dynamic_cast<ListBoxWidget*>(control)) {
      // A negative index means no selection, so there is nothing to bring into view.
      if (int selected = list->GetCurSel(); selected >= 0) list->SetCurSel(selected);
    }
  } else if (kind == CLASS_COMBOBOX) {
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
      if (int current = combo->currentIndex(); current >= 0) combo->setCurrentIndex(current);
    }
  }
}

}  // namespace

void RelayoutFromTemplate(const ResourceModule& module, Dialog& window, uint16_t template_id) {
  std::optional<DialogTemplate> dialog = LoadDialogTemplate(module, template_id);
  if (!dialog) return;
  window.FitUnitsToScreen(*dialog);
  struct Move {
    QWidget* control;
    QRect place;
    // Points into the loaded template, which stays unchanged until the function ends.
    const DialogItem* item;
  };
  std::vector<Move> moves;
  moves.reserve(dialog->items.size());
  QMap<uint16_t, int> seen;
  for (const DialogItem& item : dialog->items) {
    // The count starts at 0 for a new id and rises even when no control is found: three items with
    // id 65535 ask for occurrences 0, 1 and 2.
    QWidget* control = ControlWidget(window.FindControl(item.id, seen[item.id]++));
    if (!control) continue;
    moves.push_back(
        {control, ToQRect(window.MapDialogRect(item.x, item.y, item.cx, item.cy)), &item});
    TakeOverTitle(module, control, item);
  }
  // One batch: nothing is drawn until every control is in its new place.
  QWidget* widget = WidgetOf(window);
  if (!widget) return;
  widget->setUpdatesEnabled(false);
  for (const Move& move : moves) move.control->setGeometry(move.place);
  widget->setUpdatesEnabled(true);
  // After the moves, so that the selection is in view at the list's new size.
  for (const Move& move : moves) KeepSelectionInView(move.control, *move.item);
}

}  // namespace platform::ui
