// The connection window: opened by a tap on the control window's address field, it shows the
// server's URL (ftp://address:port/) as a text and as a QR code that a phone's camera reads, so
// that a client on the same network connects without typing. It follows the screen as the
// control window does (its portrait and landscape templates, the phone's scale) and closes with
// 确定 or Esc.
//
// Thread contract: user-interface thread.
#pragma once

#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/painted_window.h"
#include "platform/ui/resource_module.h"

class CConnectionDlg : public platform::ui::Painted<platform::ui::Dialog> {
 public:
  enum : int {
    kTemplatePortrait = 150,
    kTemplateLandscape = 151,
    kUrlText = 1200,
    kQrCode = 1203,
  };

  // `address` is the device's address text, `port` the one served (or to be served).
  CConnectionDlg(const platform::ui::ResourceModule& module, std::u16string address, int port);

  // ftp://address:port/, ftp://[address]:port/ for IPv6
  static std::u16string UrlOf(const std::u16string& address, int port);
  const std::u16string& url() const { return url_; }

 protected:
  bool OnInitDialog() override;
  void OnRelaidOut(platform::ui::SizeType type) override;

 private:
  void ShowTexts();

  std::u16string url_;
  platform::ui::Bitmap no_picture_;
};
