// Data exchange between a dialog's controls and the values bound to them, in one direction at a
// time: loading puts the values into the controls, storing reads the controls back with
// validation. The first field that fails is reported (an exclamation box in front of the window,
// then the focus in that field) and ends the exchange: every later exchange and check does nothing.
//
//   void CMyPage::DoDataExchange(ui::DataExchange& dx) {
//     ui::ExchangeInt(dx, 1000, port);
//     ui::CheckIntRange(dx, 1000, port, 1, 65535);
//   }
//
// Integer values are read and written as whole 32-bit words, so they may be fields that other
// threads read at the same time.
//
// Thread contract: user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::ui {

class Window;

class DataExchange {
 public:
  DataExchange(Window& window, bool save_and_validate)
      : window_(window), saving_(save_and_validate) {}
  DataExchange(const DataExchange&) = delete;
  DataExchange& operator=(const DataExchange&) = delete;

  Window& window() const { return window_; }
  // True while storing (controls into values), false while loading.
  bool saving() const { return saving_; }
  bool failed() const { return failed_; }
  // Reports control `id` as failing with `message` and ends the exchange.
  void Fail(int id, std::u16string_view message);

 private:
  Window& window_;
  bool saving_;
  bool failed_ = false;
};

// The control's whole text.
void ExchangeText(DataExchange& dx, int id, std::u16string& value);
// Decimal text; storing reads the first 63 characters (ParseFieldInteger) and fails with "Please
// enter an integer." when they hold no number.
void ExchangeInt(DataExchange& dx, int id, int32_t& value);
// Storing only: fails with "Please enter an integer between <low> and <high>." when `value` lies
// outside low..high; the focus goes to control `id`.
void CheckIntRange(DataExchange& dx, int id, int32_t value, int32_t low, int32_t high);
// A check box: 0 clear, 1 checked (2 shows checked, or grey in a three-state box). Loading a
// value outside 0..2 first sets the value itself to 0.
void ExchangeCheck(DataExchange& dx, int id, int32_t& value);
// A group of radio buttons that starts at `first_id` and runs, in template order, to the next
// control with the group mark: the position of the checked one, -1 when none is checked.
void ExchangeRadio(DataExchange& dx, int first_id, int32_t& value);

// A box with the program's name as caption (the framework's own message boxes), in front of
// `owner`'s top-level window.
int AppMessageBox(Window* owner, std::u16string_view text, unsigned type);

}  // namespace platform::ui
