/*
 * Maps list-box calls in UTF-16 onto QListWidget, whose items hold the lines. Row numbers are
 * checked here before they reach Qt. The first positive tab stop swaps in a delegate that paints
 * the rows and reads the distance from the list at each paint, so a later change needs only a
 * repaint.
 */
#include "platform/ui/qt/list_box_widget.h"

#include <QPainter>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTextOption>
#include <algorithm>

namespace platform::ui {
namespace {

// Draws each line as one run of text with the list's tab stops, like the device's list box.
class TabbedLineDelegate final : public QStyledItemDelegate {
 public:
  TabbedLineDelegate(const ListBoxWidget* list)
      : QStyledItemDelegate(const_cast<ListBoxWidget*>(list)), list_(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    bool selected = option.state & QStyle::State_Selected;
    QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Active : QPalette::Disabled;
    painter->save();
    if (selected) painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    QTextOption text_option(Qt::AlignLeft | Qt::AlignVCenter);
    text_option.setWrapMode(QTextOption::NoWrap);
    text_option.setTabStopDistance(list_->tab_stop_distance());
    constexpr int kMargin = 2;
    // The stops count from the indented text, not the row's edge: with stops of 40 pixels the
    // first tab ends 42 pixels into the row.
    painter->drawText(QRectF(option.rect.adjusted(kMargin, 0, 0, 0)),
                      index.data(Qt::DisplayRole).toString(), text_option);
    painter->restore();
  }

 private:
  const ListBoxWidget* list_;
};

}  // namespace

ListBoxWidget::ListBoxWidget(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ListBoxWidget::SetTabStopDistance(int pixels) {
  tab_stop_ = pixels;
  // The view does not own its delegate, so the list is made its parent and deletes it.
  if (pixels > 0 && !dynamic_cast<TabbedLineDelegate*>(itemDelegate())) {
    setItemDelegate(new TabbedLineDelegate(this));
  }
  viewport()->update();
}

int ListBoxWidget::AddString(std::u16string_view text) {
  auto* item = new QListWidgetItem(QString::fromUtf16(text.data(), text.size()));
  addItem(item);
  // Looked up, since a sorted list may place the line elsewhere than last.
  return row(item);
}

int ListBoxWidget::InsertString(int index, std::u16string_view text) {
  // With three lines, both -1 and 7 append and return 3.
  if (index < 0 || index > count()) index = count();
  insertItem(index, QString::fromUtf16(text.data(), text.size()));
  return index;
}

int ListBoxWidget::DeleteString(int index) {
  if (index < 0 || index >= count()) return -1;
  // takeItem gives up ownership of the item, so it is deleted here.
  delete takeItem(index);
  return count();
}

int ListBoxWidget::AddStrings(const std::vector<std::u16string_view>& texts) {
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(texts.size()));
  for (std::u16string_view text : texts) lines.append(QString::fromUtf16(text.data(), text.size()));
  addItems(lines);
  return count();
}

int ListBoxWidget::DeleteStrings(int first, int lines) {
  first = std::max(first, 0);
  lines = std::min(lines, count() - first);
  if (lines > 0) model()->removeRows(first, lines);
  return count();
}

void ListBoxWidget::ResetContent() { clear(); }

int ListBoxWidget::GetCurSel() const {
  // The selection is asked, not the current row, because clearSelection leaves the current row in
  // place.
  QList<QListWidgetItem*> selected = selectedItems();
  return selected.isEmpty() ? -1 : row(selected.front());
}

void ListBoxWidget::SetCurSel(int index) {
  if (index < 0 || index >= count()) {
    clearSelection();
    return;
  }
  setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  scrollToItem(item(index));
}

std::u16string ListBoxWidget::GetText(int index) const {
  if (index < 0 || index >= count()) return {};
  return item(index)->text().toStdU16String();
}

}  // namespace platform::ui
