#include "app/connection_window.h"

#include "app/qr_modules.h"
#include "platform/wide_string.h"

namespace ui = platform::ui;

namespace {

// Not painted: the window has the platform's plain background, in both arrangements.
ui::PaintedLookDesign ConnectionWindowLook() {
  return {CConnectionDlg::kTemplatePortrait, CConnectionDlg::kTemplateLandscape, 0, {}, {}};
}

}  // namespace

CConnectionDlg::CConnectionDlg(const ui::ResourceModule& module, std::u16string address, int port)
    : Painted(no_picture_, ConnectionWindowLook(), module, kTemplatePortrait),
      url_(UrlOf(address, port)) {}

std::u16string CConnectionDlg::UrlOf(const std::u16string& address, int port) {
  // An IPv6 address is bracketed, as a URL's host (RFC 3986).
  const bool ipv6 = address.find(u':') != std::u16string::npos;
  std::u16string url = ipv6 ? u"ftp://[" + address + u"]:" : u"ftp://" + address + u":";
  for (char c : std::to_string(port & 0xFFFF)) url += static_cast<char16_t>(c);
  return url + u"/";
}

bool CConnectionDlg::OnInitDialog() {
  look_.Relayout();
  GetStatic(kQrCode).SetModules(QrModulesOf(platform::WideToUtf8(url_)));
  ShowTexts();
  return Dialog::OnInitDialog();
}

// A relayout gives the statics their templates' empty texts again.
void CConnectionDlg::OnRelaidOut(ui::SizeType) { ShowTexts(); }

void CConnectionDlg::ShowTexts() {
  SetDlgItemText(kUrlText, url_);
  // The code's own text is the URL too: a screen reader names the picture by it.
  SetDlgItemText(kQrCode, url_);
}
