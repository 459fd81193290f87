// The account dialog: one account's name, password, access mode and enabled switch. It has no OK
// of its own: the platform's done button ("确定", Enter) confirms it, "取消" and Escape cancel.
// Confirming refuses a name whose code-page form does not fit the account's 39 bytes (or a
// password longer than a client can send), and the dialog stays open with the input as typed.
//
// When opened to edit an account, the password field's context menu offers "清除密码": the account
// then needs no password once the dialog is confirmed (unless a new password is typed after it).
//
// Thread contract: user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/dialog.h"

class CuserDlg final : public platform::ui::Dialog {
 public:
  // The command of the password field's "清除密码" item.
  static constexpr int kClearPasswordCommand = 32790;

  explicit CuserDlg(const platform::ui::ResourceModule& module);

  // The values exchanged with the controls, in this order.
  std::u16string m_name;
  std::u16string m_password;
  int32_t m_access = 1;   // 0 read-only, 1 read/write
  int32_t m_enabled = 1;  // 0 or 1
  // Edit: offer the removal of the stored password; set when the operator chose it.
  bool m_offer_password_removal = false;
  bool m_remove_password = false;

  void OnClearPassword();

  static const platform::ui::MessageMap<CuserDlg> kMessageMap;

 protected:
  const platform::ui::MessageMapBase* message_map() const override { return &kMessageMap; }
  void DoDataExchange(platform::ui::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
};
