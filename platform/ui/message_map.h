// A message map: the command handlers of one window class, found by control or menu id.
//
//   const ui::MessageMap<CMyDlg> CMyDlg::kMessageMap{
//       {{1003, &CMyDlg::OnStart}, {32771, &CMyDlg::OnSettings}},
//       {{32778, &CMyDlg::OnUpdateUserLog}}};
//   const ui::MessageMapBase* CMyDlg::message_map() const { return &kMessageMap; }
//
// Thread contract: a map is immutable; dispatching happens on the window's thread.
#pragma once

#include <initializer_list>
#include <vector>

namespace platform::ui {

class Window;

// What a menu shows for a command: asked for each item before its menu opens.
struct CommandState {
  int id = 0;
  bool enabled = true;
  bool checked = false;
};

class MessageMapBase {
 public:
  virtual ~MessageMapBase() = default;
  // True when the map (or its base map) has a handler for the command and ran it.
  virtual bool DispatchCommand(Window& window, int id) const = 0;
  virtual bool UpdateCommand(Window& window, CommandState& state) const = 0;
};

template <class W>
class MessageMap final : public MessageMapBase {
 public:
  struct Command {
    int id;
    void (W::*handler)();
  };
  struct Update {
    int id;
    void (W::*handler)(CommandState&);
  };

  // `base` is the map of the base class, consulted for ids this one does not handle.
  MessageMap(std::initializer_list<Command> commands, std::initializer_list<Update> updates = {},
             const MessageMapBase* base = nullptr)
      : commands_(commands), updates_(updates), base_(base) {}

  bool DispatchCommand(Window& window, int id) const override {
    for (const Command& entry : commands_) {
      if (entry.id == id) {
        (static_cast<W&>(window).*entry.handler)();
        return true;
      }
    }
    return base_ && base_->DispatchCommand(window, id);
  }

  bool UpdateCommand(Window& window, CommandState& state) const override {
    for (const Update& entry : updates_) {
      if (entry.id == state.id) {
        (static_cast<W&>(window).*entry.handler)(state);
        return true;
      }
    }
    return base_ && base_->UpdateCommand(window, state);
  }

 private:
  std::vector<Command> commands_;
  std::vector<Update> updates_;
  const MessageMapBase* base_;
};

}  // namespace platform::ui
