/*
 * Shows the accounts as list lines and turns button clicks into changes of the account table. Add
 * and Edit prepare a CuserDlg, run it and, only on IDOK, hand it to StoreDialog, which converts
 * its texts, stores the account and refills the list. Delete goes to the table directly. The
 * selected line's index serves as the account's position in the table, so the list must be
 * refilled after a change.
 */
#include "settingsui/users_page.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/message_box.h"
#include "server/settings.h"
#include "settingsui/account_table.h"
#include "settingsui/editor_texts.h"
#include "settingsui/user_dialog.h"

namespace ui = platform::ui;

namespace {

void Complain(ui::Window* owner, std::u16string_view text) {
  ui::AppMessageBox(owner, text, ui::kMbOk | ui::kMbIconExclamation);
}

// Typed passwords leave no copy behind in the dialog's strings.
void Wipe(std::u16string& text) {
  std::fill(text.begin(), text.end(), u'\0');
  text.clear();
}
void Wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

}  // namespace

const ui::MessageMap<CPage1> CPage1::kMessageMap{{{kAddButton, &CPage1::OnAdd},
                                                  {kEditButton, &CPage1::OnEdit},
                                                  {kDeleteButton, &CPage1::OnDelete}}};

CPage1::CPage1(const ui::ResourceModule& module, const ui::Bitmap& background)
    : PaintedPage(module, background, kTemplatePortrait, kTemplateLandscape,
                  {kColumnsLabel, kAccessLabel, kAccountList, kAnonymousCheck}, {kAccountList}) {}

void CPage1::DoDataExchange(ui::DataExchange& dx) {
  // Bound before FillList, which writes through m_list.
  m_list = GetListBox(kAccountList);
  ui::ExchangeCheck(dx, kAnonymousCheck, ServerSettings.anonym);
  if (first_fill_) {
    // Later exchanges skip the fill, so they leave the lines and the selection alone.
    first_fill_ = false;
    FillList();
  }
}

void CPage1::FillList() {
  m_list.ResetContent();
  for (const std::u16string& line : settingsui::AccountListLines()) m_list.AddString(line);
}

int CPage1::RunDialog(CuserDlg& dialog) {
  return run_dialog_ ? run_dialog_(dialog) : dialog.DoModal();
}

void CPage1::OnAdd() {
  CuserDlg dialog(module());
  dialog.m_name.clear();
  dialog.m_password.clear();
  dialog.m_access = 1;
  dialog.m_enabled = 1;
  if (RunDialog(dialog) != IDOK) return;
  // A new account has no earlier digest to keep, hence the empty one.
  StoreDialog(dialog, "");
}

void CPage1::OnEdit() {
  const int position = m_list.GetCurSel();
  if (!settingsui::AccountInUse(position)) {
    Complain(this, settingsui::kSelectToEdit);
    return;
  }
  // This local copy must outlive the StoreDialog call below, which is given a pointer to its
  // passwd.
  UserAccount account;
  CopyAccount(position, &account);
  CuserDlg dialog(module());
  char16_t name[kAccountNameBytes];
  platform::AnsiToWide(account.id, name, kAccountNameBytes);
  dialog.m_name = name;
  dialog.m_password.clear();
  // Any nonzero flag becomes 1: a stored rw of 2 reaches the dialog as 1.
  dialog.m_access = account.rw != 0 ? 1 : 0;
  dialog.m_enabled = account.enabled != 0 ? 1 : 0;
  dialog.m_offer_password_removal = true;
  if (RunDialog(dialog) != IDOK) return;
  StoreDialog(dialog, dialog.m_remove_password ? "" : account.passwd);
}

void CPage1::StoreDialog(CuserDlg& dialog, const char* kept_digest) {
  settingsui::AccountChange change;
  char id[kAccountNameBytes];
  // The dialog has refused what does not fit; a failure here stores nothing.
  if (!settingsui::AccountNameToAnsi(dialog.m_name, id) ||
      !settingsui::AccountPasswordToAnsi(dialog.m_password, &change.password)) {
    Wipe(dialog.m_password);
    return;
  }
  // From here only change.password holds the typed text, and StoreAccount still needs it.
  Wipe(dialog.m_password);
  // The edited position is not passed on; the name alone tells StoreAccount which account is
  // meant.
  change.name = id;
  change.kept_digest = kept_digest;
  change.rw = dialog.m_access;
  change.enabled = dialog.m_enabled;
  const settingsui::AccountStore result = settingsui::StoreAccount(change);
  // Wiped before the result is examined, so the early returns below are covered too.
  Wipe(change.password);
  if (result == settingsui::AccountStore::kTableFull) {
    Complain(this, settingsui::kTableFull);
    return;
  }
  if (result == settingsui::AccountStore::kNoDigest) {
    Complain(this, settingsui::kNoDigest);
    return;
  }
  FillList();
}

void CPage1::OnDelete() {
  const int position = m_list.GetCurSel();
  // The deletion happens without a confirming question; false means nothing was deleted, and the
  // list stays as it is.
  if (!settingsui::DeleteAccount(position)) {
    Complain(this, settingsui::kSelectToDelete);
    return;
  }
  FillList();
}
