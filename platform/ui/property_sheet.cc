#include "platform/ui/property_sheet.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/qt/dialog_font.h"
#include "platform/ui/qt/modal_loop.h"
#include "platform/ui/qt/window_state.h"
#include "platform/ui/resource_loading.h"
#include "platform/ui/screen.h"

namespace platform::ui {
namespace {

// A screen is handheld-sized when both its sides are under 800 logical pixels.
constexpr int kHandheldSide = 800;

bool HandheldScreen() {
  Size screen = ScreenSize();
  return screen.cx > 0 && screen.cx < kHandheldSide && screen.cy < kHandheldSide;
}

// The size a page's template asks for, in the pixels of the template's own font.
QSize TemplateSize(const ResourceModule& module, uint16_t template_id) {
  std::optional<DialogTemplate> dialog = LoadDialogTemplate(module, template_id);
  if (!dialog) return {};
  BaseUnits units = MeasureBaseUnits(TemplateFont(*dialog, QApplication::font()));
  return ToQRect(DialogUnitsToPixels(units, 0, 0, dialog->cx, dialog->cy)).size();
}

// The tabs' and buttons' font grown as the screen is larger (pages make their own fonts).
void ScaleFontToScreen(QWidget* widget) {
  const double scale = HandheldScreenScale();
  QFont font = widget->font();
  if (font.pixelSize() > 0) {
    font.setPixelSize(static_cast<int>(font.pixelSize() * scale));
  } else {
    font.setPointSizeF(font.pointSizeF() * scale);
  }
  widget->setFont(font);
}

// Tells a page its size again, also when it did not change (the screen turned under it).
void TellSize(PropertyPage& page) {
  QWidget* widget = WidgetOf(page);
  if (!widget) return;
  QResizeEvent event(widget->size(), widget->size());
  QCoreApplication::sendEvent(widget, &event);
}

}  // namespace

PropertyPage::PropertyPage(const ResourceModule& module, uint16_t template_id,
                           uint16_t other_template)
    : Dialog(module, template_id), other_template_(other_template) {
  if (std::optional<DialogTemplate> dialog = LoadDialogTemplate(module, template_id)) {
    title_ = dialog->caption;
  }
}

Size PropertyPage::HandheldArea() const {
  if (!sheet_ || !IsHandheldScreen()) return {};
  const Rect area = sheet_->PageArea();
  return {area.width(), area.height()};
}

bool PropertyPage::OnInitDialog() {
  if (sheet_) {
    if (QWidget* widget = WidgetOf(*this)) widget->setGeometry(ToQRect(sheet_->PageArea()));
  }
  return Dialog::OnInitDialog();
}

struct PropertySheet::Parts {
  QTabBar* tabs = nullptr;
  QStackedWidget* stack = nullptr;
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  std::vector<bool> size_pending;  // a page that was hidden while the sheet's size changed
};

PropertySheet::PropertySheet(std::u16string_view caption) : parts_(std::make_unique<Parts>()) {
  QWidget* widget = WidgetOf(*this);
  widget->setWindowFlags(Qt::Dialog);
  SetWindowText(caption);
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  parts_->tabs = new QTabBar(widget);
  parts_->tabs->setExpanding(false);
  parts_->tabs->setDrawBase(true);
  parts_->stack = new QStackedWidget(widget);
  const bool bottom = HandheldScreen();
  parts_->tabs->setShape(bottom ? QTabBar::RoundedSouth : QTabBar::RoundedNorth);
  if (!bottom) layout->addWidget(parts_->tabs);
  layout->addWidget(parts_->stack, 1);
  if (bottom) layout->addWidget(parts_->tabs);

  // The handheld's caption OK, and a Cancel beside it.
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(4, 4, 4, 4);
  buttons->addStretch(1);
  parts_->ok = new QPushButton(QStringLiteral("确定"), widget);
  parts_->cancel = new QPushButton(QStringLiteral("取消"), widget);
  parts_->ok->setDefault(true);
  parts_->ok->setAutoDefault(false);
  parts_->cancel->setAutoDefault(false);
  buttons->addWidget(parts_->ok);
  buttons->addWidget(parts_->cancel);
  layout->addLayout(buttons);

  QObject::connect(parts_->ok, &QPushButton::clicked, widget, [this] { SendCommand(IDOK); });
  QObject::connect(parts_->cancel, &QPushButton::clicked, widget,
                   [this] { SendCommand(IDCANCEL); });
  QObject::connect(parts_->tabs, &QTabBar::currentChanged, widget, [this](int index) {
    if (index == active_) return;
    const int before = active_;
    if (!SetActivePage(index)) {
      QSignalBlocker block(parts_->tabs);
      parts_->tabs->setCurrentIndex(before);
    }
  });
}

// Pages that are members of a derived sheet are gone by now (their windows with them); any other
// page loses its window with the sheet's.
PropertySheet::~PropertySheet() = default;

void PropertySheet::AddPage(PropertyPage* page) {
  page->sheet_ = this;
  pages_.push_back(page);
  parts_->size_pending.push_back(false);
  QWidget* widget = WidgetOf(*page);
  // The sheet tells its pages of the screen turning, once it has given them their new size.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QObject::disconnect(screen, &QScreen::geometryChanged, widget, nullptr);
  }
  parts_->stack->addWidget(widget);
  QSignalBlocker block(parts_->tabs);
  parts_->tabs->addTab(QString::fromStdU16String(page->title()));
}

PropertyPage* PropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? pages_[index] : nullptr;
}

std::vector<std::u16string> PropertySheet::TabTitles() const {
  std::vector<std::u16string> titles;
  for (int i = 0; i < parts_->tabs->count(); ++i) {
    titles.push_back(parts_->tabs->tabText(i).toStdU16String());
  }
  return titles;
}

bool PropertySheet::tabs_at_bottom() const {
  return parts_->tabs->shape() == QTabBar::RoundedSouth;
}

bool PropertySheet::SetActivePage(int index) {
  if (!GetPage(index)) return false;
  if (index == active_) return true;
  if (PropertyPage* front = GetActivePage(); front && !front->OnKillActive()) return false;
  return Activate(index);
}

bool PropertySheet::Activate(int index) {
  PropertyPage* page = pages_[index];
  // Made at its final size, so that its first brushes fit.
  QWidget* widget = WidgetOf(*page);
  if (!page->created()) {
    if (!page->Create()) return false;
    widget->setGeometry(parts_->stack->contentsRect());
  }
  active_ = index;
  {
    QSignalBlocker block(parts_->tabs);
    parts_->tabs->setCurrentIndex(index);
  }
  parts_->stack->setCurrentWidget(widget);
  if (parts_->size_pending[index]) {
    parts_->size_pending[index] = false;
    TellSize(*page);
  }
  page->OnSetActive();
  return true;
}

bool PropertySheet::Create() {
  if (created_) return active_ >= 0;
  created_ = true;
  QWidget* widget = WidgetOf(*this);
  QSize largest;
  for (PropertyPage* page : pages_) {
    largest = largest.expandedTo(TemplateSize(page->module(), page->template_id()));
    if (page->other_template() != 0) {
      largest = largest.expandedTo(TemplateSize(page->module(), page->other_template()));
    }
  }
  if (HandheldScreen()) {
    // The screen decides; the pages follow it with the arrangement that fits, and the tabs and
    // buttons grow as the pages' texts do.
    ScaleFontToScreen(widget);
    SetFullScreen(true);
  } else {
    parts_->stack->setMinimumSize(largest);
    widget->adjustSize();
  }
  // Lays the sheet out now, so that the first page is made at its final size.
  widget->layout()->activate();
  return !pages_.empty() && Activate(0);
}

int PropertySheet::DoModal() {
  result_ = IDCANCEL;
  if (!Create()) return -1;
  RunModalLoop(*this);
  return result_;
}

Rect PropertySheet::PageArea() const { return FromQRect(parts_->stack->contentsRect()); }

void PropertySheet::EndDialog(int result) {
  result_ = result;
  if (!EndModalLoop(*this, result)) ShowWindow(false);
}

void PropertySheet::OnCommand(int id, int code) {
  if (code != 0) return;
  if (id == IDOK) {
    if (PropertyPage* front = GetActivePage(); front && !front->OnKillActive()) return;
    EndDialog(IDOK);
  } else if (id == IDCANCEL) {
    EndDialog(IDCANCEL);
  } else {
    Window::OnCommand(id, code);
  }
}

bool PropertySheet::OnKey(Key key) {
  if (key == Key::kEnter && ClickFocusedPushButton(WidgetOf(*this))) return true;
  SendCommand(key == Key::kEscape ? IDCANCEL : IDOK);
  return true;
}

bool PropertySheet::OnClose() {
  EndDialog(IDCANCEL);
  return true;
}

void PropertySheet::OnSize(SizeType /*type*/, int /*cx*/, int /*cy*/) {
  // Every page gets the new size: the one in front now, the others when they come to the front.
  const QRect area = parts_->stack->contentsRect();
  for (int i = 0; i < GetPageCount(); ++i) {
    PropertyPage* page = pages_[i];
    if (!page->created()) continue;
    QWidget* widget = WidgetOf(*page);
    widget->setGeometry(area);
    if (i == active_) {
      TellSize(*page);
    } else {
      parts_->size_pending[i] = true;
    }
  }
}

}  // namespace platform::ui
