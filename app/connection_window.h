// The connection window: opened by a tap on the control window's address field, it shows the
// server's URL (ftp://address:port/) as a text and as a QR code that a phone's camera reads, so
// that a client on the same network connects without typing; whether FTP over TLS is off,
// offered or required, with the certificate's SHA-256 fingerprint for comparing with what a
// client shows on its first connect; and a check box that requires TLS for every login. It
// follows the screen as the control window does (its portrait and landscape templates, the
// phone's scale) and closes with 确定 or Esc.
//
// Thread contract: user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/dialog.h"
#include "platform/ui/message_map.h"
#include "platform/ui/painted_window.h"
#include "platform/ui/resource_module.h"

class CConnectionDlg : public platform::ui::Painted<platform::ui::Dialog> {
 public:
  enum : int {
    kTemplatePortrait = 150,
    kTemplateLandscape = 151,
    kUrlText = 1200,
    kTlsStateText = 1201,
    kFingerprintText = 1202,
    kQrCode = 1203,
    kRequireTlsBox = 1204,
  };

  // What the server does about TLS: the "tls" setting and whether a certificate is loaded.
  enum class TlsState {
    kOff,                         // "tls" 0
    kOffWithoutCertificate,       // "tls" 1, but no certificate could be loaded
    kOffered,                     // "tls" 1 with a certificate
    kRequired,                    // "tls" 2 with a certificate
    kRequiredWithoutCertificate,  // "tls" 2 and no certificate: no login is taken at all
  };

  // `address` is the device's address text, `port` the one served (or to be served).
  CConnectionDlg(const platform::ui::ResourceModule& module, std::u16string address, int port);

  // ftp://address:port/, ftp://[address]:port/ for IPv6
  static std::u16string UrlOf(const std::u16string& address, int port);
  static TlsState TlsStateOf(int32_t tls_setting, bool certificate_loaded);
  // The state as the window says it; with a certificate, the words that lead to its fingerprint.
  static std::u16string TlsStateText(TlsState state);
  // The fingerprint "AB:CD:..." in lines of eight pairs, each but the last ending with its colon:
  // without the line ends it is the text that openssl x509 -fingerprint writes.
  static std::u16string FingerprintLines(std::string_view fingerprint);
  // The "tls" setting that the check box makes of `current`: 2 ticked, 1 not; TLS that is off
  // stays off (the box only chooses between offered and required).
  static int32_t TlsSettingFor(int32_t current, bool required);

  const std::u16string& url() const { return url_; }

 protected:
  bool OnInitDialog() override;
  void OnRelaidOut(platform::ui::SizeType type) override;
  const platform::ui::MessageMapBase* message_map() const override { return &kMessageMap; }

 private:
  static const platform::ui::MessageMap<CConnectionDlg> kMessageMap;

  void OnRequireTls();
  // The texts and the check box from the settings and the loaded certificate as they are now.
  void ShowTexts();

  std::u16string url_;
  platform::ui::Bitmap no_picture_;
};
