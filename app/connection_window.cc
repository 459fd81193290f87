#include "app/connection_window.h"

#include "app/qr_modules.h"
#include "platform/tls_server.h"
#include "platform/wide_string.h"
#include "server/settings.h"

namespace ui = platform::ui;

namespace {

// Not painted: the window has the platform's plain background, in both arrangements.
ui::PaintedLookDesign ConnectionWindowLook() {
  return {CConnectionDlg::kTemplatePortrait, CConnectionDlg::kTemplateLandscape, 0, {}, {}};
}

constexpr int32_t kTlsOff = 0;
constexpr int32_t kTlsOffered = 1;
constexpr int32_t kTlsRequired = 2;

// "AB:" is one pair with its colon; eight of them make a line that fits the narrower column.
constexpr size_t kPairText = 3;
constexpr size_t kPairsPerLine = 8;

}  // namespace

const ui::MessageMap<CConnectionDlg> CConnectionDlg::kMessageMap{
    {{kRequireTlsBox, &CConnectionDlg::OnRequireTls}}};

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

CConnectionDlg::TlsState CConnectionDlg::TlsStateOf(int32_t tls_setting, bool certificate_loaded) {
  if (tls_setting == kTlsOff) return TlsState::kOff;
  if (tls_setting == kTlsRequired) {
    return certificate_loaded ? TlsState::kRequired : TlsState::kRequiredWithoutCertificate;
  }
  return certificate_loaded ? TlsState::kOffered : TlsState::kOffWithoutCertificate;
}

std::u16string CConnectionDlg::TlsStateText(TlsState state) {
  // The words of vorsendctl status and of the activity log, so that the three read alike.
  switch (state) {
    case TlsState::kOff:
      return u"FTP over TLS is off";
    case TlsState::kOffWithoutCertificate:
      return u"FTP over TLS is off: no certificate is loaded";
    case TlsState::kOffered:
      return u"FTP over TLS is offered; TLS certificate SHA-256 fingerprint";
    case TlsState::kRequired:
      return u"FTP over TLS is required; TLS certificate SHA-256 fingerprint";
    case TlsState::kRequiredWithoutCertificate:
      return u"FTP over TLS is required, but no certificate is loaded";
  }
  return {};
}

std::u16string CConnectionDlg::FingerprintLines(std::string_view fingerprint) {
  std::u16string lines;
  const size_t line = kPairText * kPairsPerLine;
  for (size_t start = 0; start < fingerprint.size(); start += line) {
    if (start > 0) lines += u'\n';
    lines += platform::Utf8ToWide(fingerprint.substr(start, line));
  }
  return lines;
}

int32_t CConnectionDlg::TlsSettingFor(int32_t current, bool required) {
  if (current == kTlsOff) return kTlsOff;
  return required ? kTlsRequired : kTlsOffered;
}

bool CConnectionDlg::OnInitDialog() {
  look_.Relayout();
  GetStatic(kQrCode).SetModules(QrModulesOf(platform::WideToUtf8(url_)));
  ShowTexts();
  return Dialog::OnInitDialog();
}

// A relayout gives the statics their templates' empty texts again.
void CConnectionDlg::OnRelaidOut(ui::SizeType) { ShowTexts(); }

void CConnectionDlg::OnRequireTls() {
  // Taken at once, as the settings sheet's pages leave their values: the running server reads
  // "tls" at each login, and the program's end writes it to the hive with the other settings.
  const int32_t tls =
      TlsSettingFor(LoadSetting(ServerSettings.tls), IsDlgButtonChecked(kRequireTlsBox));
  StoreSetting(ServerSettings.tls, tls);
  ShowTexts();
}

void CConnectionDlg::ShowTexts() {
  SetDlgItemText(kUrlText, url_);
  // The code's own text is the URL too: a screen reader names the picture by it.
  SetDlgItemText(kQrCode, url_);
  const int32_t tls = LoadSetting(ServerSettings.tls);
  const TlsState state = TlsStateOf(tls, platform::TlsServerLoaded());
  SetDlgItemText(kTlsStateText, TlsStateText(state));
  const bool certificate_shown = state == TlsState::kOffered || state == TlsState::kRequired;
  SetDlgItemText(kFingerprintText,
                 certificate_shown ? FingerprintLines(platform::TlsServerFingerprint()) : u"");
  CheckDlgButton(kRequireTlsBox, tls == kTlsRequired);
  // With TLS off no certificate is loaded: the box cannot make TLS required.
  GetButton(kRequireTlsBox).EnableWindow(tls != kTlsOff);
}
