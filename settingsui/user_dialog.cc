/*
 * Edits one account in a modal dialog. The caller presets the public members, DoDataExchange moves
 * them to and from the controls, and OnOK closes the dialog just when both texts convert; the
 * caller then reads the members.
 */
#include "settingsui/user_dialog.h"

#include "platform/ui/control_menu.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/done_button.h"
#include "platform/ui/message_box.h"
#include "settingsui/account_table.h"
#include "settingsui/editor_texts.h"

namespace ui = platform::ui;

const ui::MessageMap<CuserDlg> CuserDlg::kMessageMap{
    {{kClearPasswordCommand, &CuserDlg::OnClearPassword}}};

CuserDlg::CuserDlg(const ui::ResourceModule& module) : Dialog(module, 140) {}

void CuserDlg::DoDataExchange(ui::DataExchange& dx) {
  ui::ExchangeText(dx, 1000, m_name);
  ui::ExchangeText(dx, 1005, m_password);
  ui::ExchangeRadio(dx, 1012, m_access);
  ui::ExchangeCheck(dx, 1014, m_enabled);
}

bool CuserDlg::OnInitDialog() {
  bool focus = Dialog::OnInitDialog();
  ui::ShowDoneButton(*this);
  if (m_offer_password_removal) {
    ui::AddContextMenuItem(GetEdit(1005), settingsui::kClearPasswordItem, kClearPasswordCommand);
  }
  return focus;
}

void CuserDlg::OnClearPassword() {
  // The flag is what tells the caller: an empty password field by itself means that the stored
  // password is kept.
  m_remove_password = true;
  SetDlgItemText(1005, u"");
  ui::SetCueBanner(GetEdit(1005), settingsui::kNoPasswordHint);
}

void CuserDlg::OnOK() {
  if (!UpdateData(true)) return;
  // A trial conversion: the members keep the text as typed, and the Users page converts it again
  // when storing.
  char id[kAccountNameBytes];
  if (!settingsui::AccountNameToAnsi(m_name, id)) {
    ui::AppMessageBox(this, settingsui::kNameTooLong, ui::kMbOk | ui::kMbIconExclamation);
    GetEdit(1000).SetFocus();
    return;
  }
  std::string password;
  if (!settingsui::AccountPasswordToAnsi(m_password, &password)) {
    ui::AppMessageBox(this, settingsui::kPasswordTooLong, ui::kMbOk | ui::kMbIconExclamation);
    GetEdit(1005).SetFocus();
    return;
  }
  EndDialog(IDOK);
}
