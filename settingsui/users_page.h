// The Users page of the settings sheet: the account table as a list, Add, Edit and Delete through
// the account dialog (each change reaches the live table at once), and the anonymous-login switch
// (stored when the page is left).
//
// Thread contract: user-interface thread.
#pragma once

#include <functional>

#include "platform/ui/controls.h"
#include "settingsui/painted_page.h"

class CuserDlg;

class CPage1 final : public PaintedPage {
 public:
  // The page's templates and controls.
  enum : int {
    kTemplatePortrait = 134,
    kTemplateLandscape = 215,
    kColumnsLabel = 200,
    kAccessLabel = 201,
    kAccountList = 1001,
    kAddButton = 1004,
    kEditButton = 1007,
    kDeleteButton = 1009,
    kAnonymousCheck = 1010,
  };

  // `background` is the control window's picture; it may be empty.
  CPage1(const platform::ui::ResourceModule& module, const platform::ui::Bitmap& background);

  void OnAdd();
  void OnEdit();
  void OnDelete();

  // Runs each account dialog instead of DoModal (for tests); an empty hook runs it.
  using DialogRunner = std::function<int(CuserDlg&)>;
  void SetDialogRunner(DialogRunner runner) { run_dialog_ = std::move(runner); }

  static const platform::ui::MessageMap<CPage1> kMessageMap;

 protected:
  const platform::ui::MessageMapBase* message_map() const override { return &kMessageMap; }
  void DoDataExchange(platform::ui::DataExchange& dx) override;

 private:
  void FillList();
  int RunDialog(CuserDlg& dialog);
  // Stores a confirmed dialog; `kept_digest` is the stored password an empty field keeps.
  void StoreDialog(CuserDlg& dialog, const char* kept_digest);

  platform::ui::ListBox m_list;
  bool first_fill_ = true;
  DialogRunner run_dialog_;
};
