/*
 * Starts one Qt application for the whole test run and builds binary templates and .res images
 * byte by byte. Both builders append to their own vector through the same little-endian helpers,
 * so the order of calls is the order of the bytes. Screen changes go through the platform's native
 * interface and then drain the event queue, so callers see the result on return.
 */
#include "tests/ui/ui_test_support.h"

#include <gtest/gtest.h>
#include <qpa/qplatformnativeinterface.h>

#include <QApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>

#include "platform/ui/window_system.h"
#include "resources/program_resources.h"

namespace ui_test {
namespace {

class QtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    // QApplication keeps references to argc and argv, so both must outlive it; hence the statics.
    static int argc = 1;
    static char name[] = "vorsend-ui-test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    platform::ui::InitWindowSystem();
  }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  QApplication* app_ = nullptr;
};

// Registered during static initialisation, so SetUp runs before the first test; googletest owns
// and deletes the object.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Low byte first: 0x1234 is stored as 34 12.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, static_cast<uint16_t>(v));
  PutU16(out, static_cast<uint16_t>(v >> 16));
}

// Pads relative to the start of the buffer, so 38 bytes grow to 40 and 40 stay as they are.
void Pad4(std::vector<uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}

}  // namespace

const platform::ui::ResourceModule& ProgramModule() {
  static const platform::ui::ResourceModule module(resources::ProgramResources());
  return module;
}

void Settle() {
  // Repeated because handling one event may post others.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// The offscreen platform takes a new configuration through its native interface; this entry point
// is private to Qt and tied to its version, which is why it lives in test code only.
void SetScreenSize(int width, int height) {
  using SetConfiguration = void (*)(const QJsonObject&, QPlatformNativeInterface*);
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  // A failed ASSERT returns from this function only; the calling test carries on unless it checks
  // for fatal failures.
  ASSERT_NE(native, nullptr);
  auto set = reinterpret_cast<SetConfiguration>(
      native->nativeResourceForIntegration(QByteArrayLiteral("setConfiguration")));
  ASSERT_NE(set, nullptr);
  QJsonObject screen{{"name", "main"},       {"x", 0},           {"y", 0},
                     {"width", width},       {"height", height}, {"logicalDpi", 96},
                     {"logicalBaseDpi", 96}, {"dpr", 1.0}};
  set(QJsonObject{{"windowFrameMargins", false}, {"screens", QJsonArray{screen}}}, native);
  Settle();
}

TemplateBuilder& TemplateBuilder::Header(uint32_t style, uint16_t count, int16_t cx, int16_t cy,
                                         const Field& menu, const Field& window_class,
                                         const Field& title) {
  // count is written as given, not derived, so it must match the number of Item calls that follow.
  U32(style);
  U32(0);
  U16(count);
  U16(0);
  U16(0);
  U16(static_cast<uint16_t>(cx));
  U16(static_cast<uint16_t>(cy));
  Put(menu);
  Put(window_class);
  Put(title);
  return *this;
}

TemplateBuilder& TemplateBuilder::Font(uint16_t points, const std::u16string& face) {
  // Belongs between Header and the first Item, since the fields are simply appended.
  U16(points);
  Put(face);
  return *this;
}

TemplateBuilder& TemplateBuilder::Item(uint32_t style, int16_t x, int16_t y, int16_t cx, int16_t cy,
                                       uint16_t id, const Field& window_class, const Field& title,
                                       std::vector<uint8_t> creation_data) {
  // Each item starts on a 4-byte boundary, while the strings before it may end on any even offset.
  Pad4(bytes_);
  U32(style);
  U32(0);
  for (int16_t v : {x, y, cx, cy}) U16(static_cast<uint16_t>(v));
  U16(id);
  Put(window_class);
  Put(title);
  // The size word counts itself: 3 data bytes give 5, and no data gives 0.
  U16(creation_data.empty() ? 0 : static_cast<uint16_t>(creation_data.size() + 2));
  bytes_.insert(bytes_.end(), creation_data.begin(), creation_data.end());
  return *this;
}

void TemplateBuilder::U16(uint16_t v) { PutU16(bytes_, v); }
void TemplateBuilder::U32(uint32_t v) { PutU32(bytes_, v); }

// Nothing becomes one zero word, the number 0x80 becomes FF FF 80 00, and a string its UTF-16
// units plus a terminating zero.
void TemplateBuilder::Put(const Field& field) {
  if (std::holds_alternative<std::monostate>(field)) {
    U16(0);
  } else if (auto* number = std::get_if<uint16_t>(&field)) {
    U16(0xFFFF);
    U16(*number);
  } else {
    for (char16_t c : std::get<std::u16string>(field)) U16(c);
    U16(0);
  }
}

ResBuilder::ResBuilder() {
  static const uint8_t kMarker[] = {0, 0, 0, 0, 0x20, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};
  bytes_.assign(std::begin(kMarker), std::end(kMarker));
  bytes_.resize(32, 0);
}

ResBuilder& ResBuilder::Add(uint16_t type, uint16_t name, std::span<const uint8_t> data) {
  // The size excludes the padding added at the end: 6 data bytes record 6 but take up 8.
  PutU32(bytes_, static_cast<uint32_t>(data.size()));
  // The header is always 32 bytes because type and name are written as numbers, never as strings
  // of varying length.
  PutU32(bytes_, 32);
  for (uint16_t v : {uint16_t{0xFFFF}, type, uint16_t{0xFFFF}, name}) PutU16(bytes_, v);
  PutU32(bytes_, 0);
  PutU16(bytes_, 0x30);
  PutU16(bytes_, 0x804);
  PutU32(bytes_, 0);
  PutU32(bytes_, 0);
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  Pad4(bytes_);
  return *this;
}

}  // namespace ui_test
