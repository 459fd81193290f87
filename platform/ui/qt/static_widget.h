// Private to the window layer.
// A static control: text (left, centred or right, wrapped at words or
// not, tabs expanded at fixed stops), an icon or bitmap drawn at its top-left corner, or a module
// matrix (a QR code) painted square and centred. With the notify style a tap on it is reported.
//
// Thread contract: user-interface thread.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

#include "platform/ui/module_matrix.h"

class QAccessibleInterface;
class QPainter;

namespace platform::ui {

class StaticWidget final : public QWidget {
 public:
  explicit StaticWidget(QWidget* parent = nullptr);

  void SetText(const QString& text);
  const QString& text() const { return text_; }
  void SetAlignment(Qt::Alignment alignment);
  void SetWordWrap(bool wrap);
  void SetTabStopDistance(qreal pixels);
  // Shows the picture instead of the text.
  void SetImage(const QPixmap& image);
  const QPixmap& image() const { return image_; }
  // Paints the modules instead of the text (module_matrix.h).
  void SetModules(const ModuleMatrix& modules);
  bool has_modules() const { return !modules_.empty(); }
  void SetOnClick(std::function<void()> on_click) { on_click_ = std::move(on_click); }
  qreal tab_stop_distance() const { return tab_stop_; }
  bool clickable() const { return static_cast<bool>(on_click_); }
  // What a tap does (also the accessible press action).
  void Click();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void PaintModules(QPainter& painter);

  QString text_;
  QPixmap image_;
  ModuleMatrix modules_;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  bool word_wrap_ = true;
  qreal tab_stop_ = 0;
  std::function<void()> on_click_;
};

// The accessibility factory for static controls (installed once by the window system): a text
// static is a label whose name is its text, a picture static a graphic; one that reports taps can
// be pressed.
QAccessibleInterface* StaticAccessibleFactory(const QString& class_name, QObject* object);

}  // namespace platform::ui
