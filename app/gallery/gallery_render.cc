/*
 * Opens each window of a fixed table in turn, fills it with sample values and saves its picture as
 * a PNG named after the entry and the orientation. An entry joins a window's templates and look to
 * a fill function, which is handed to the gallery window when that is built. RenderAllWindows
 * takes the arrangement from the running screen, while its orientation argument only goes into the
 * file names. It needs the application object and the window system to be up already, as RenderOne
 * sets them up.
 */
#include "app/gallery/gallery_render.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <memory>

#include "app/ftp_dlg.h"
#include "app/gallery/gallery_window.h"
#include "platform/ui/resource_loading.h"
#include "platform/ui/screen.h"
#include "resources/program_resources.h"
#include "session/window_notice.h"
#include "settingsui/network_page.h"
#include "settingsui/other_page.h"
#include "settingsui/painted_page.h"
#include "settingsui/users_page.h"

namespace gallery {
namespace {

using Fill = std::function<void(GalleryWindow&)>;

// The three flags are independent: only the control window has a menu bar, and the About box and
// the account dialog are neither painted nor full screen.
struct GalleryEntry {
  const char* name;
  platform::ui::PaintedLookDesign look;
  bool painted;
  bool full_screen;
  bool menu;
  // Empty for the About box; calling an empty std::function throws, so it has to be tested first.
  Fill fill;
};

// Adds the lines only to a list that exists and is still empty, so filling the same window again
// doesn't double its rows.
void FillList(GalleryWindow& window, int id, std::initializer_list<const char16_t*> lines) {
  platform::ui::ListBox list = window.GetListBox(id);
  if (!list || list.GetCount() > 0) return;
  for (const char16_t* line : lines) list.AddString(line);
}

// Control ids are unique only within a template: 1000 takes the address here, but the port on the
// network page and the user name in the account dialog.
void FillControlWindow(GalleryWindow& w) {
  w.SetDlgItemText(1000, u"192.168.1.20");
  w.SetDlgItemText(1008, u"在线");
  w.SetDlgItemText(1005, u"1.2 MB");
  w.SetDlgItemText(1006, u"356 KB");
  w.SetDlgItemText(1003, u"停止");
  w.SetDlgItemText(206, kAnonymousLoginNotice);
  w.CheckRadioButton(1012, 1013, 1012);
  FillList(w, 1001,
           {u"192.168.1.20 已就绪", u"Server started on port 21", u"192.168.1.33: USER bob",
            u"192.168.1.33: 230 User logged in.", u"192.168.1.33: RETR 报告.doc",
            u"192.168.1.33: 226 Transfer complete."});
}

void FillUsersPage(GalleryWindow& w) {
  w.CheckDlgButton(1010, true);
  FillList(w, 1001, {u"[on]\tRW\t****\tbob", u"[on]\tR\tnone\tguest", u"[off]\tRW\t****\talice"});
}

void FillNetworkPage(GalleryWindow& w) {
  // Field 1000 stands for the whole page: once it has text, the other values are left alone too.
  if (w.GetDlgItemText(1000).empty()) {
    w.SetDlgItemText(1000, u"21");
    w.SetDlgItemText(1005, u"60");
    w.CheckDlgButton(1010, true);
  }
}

void FillOtherPage(GalleryWindow& w) {
  if (w.GetDlgItemText(1000).empty()) {
    w.SetDlgItemText(1000, u"\\My Documents");
    w.SetDlgItemText(1005, u"Brivo FTP Server");
    w.SetDlgItemText(1006, u"100");
  }
}

void FillAccountDialog(GalleryWindow& w) {
  w.SetDlgItemText(1000, u"bob");
  w.SetDlgItemText(1005, u"secret");
  w.CheckRadioButton(1012, 1013, 1013);
  w.CheckDlgButton(1014, true);
}

// Built once, at the first call. ControlWindowLook in app/ftp_dlg.cc is local to that file, so the
// control window's ids are repeated here and a change to either list must be made in both.
const std::vector<GalleryEntry>& Entries() {
  static const std::vector<GalleryEntry> entries = {
      {"control-window",
       {CftpDlg::kTemplatePortrait,
        CftpDlg::kTemplateLandscape,
        0,
        {CftpDlg::kStatusGroup, CftpDlg::kSentLabel, CftpDlg::kAddressLabel,
         CftpDlg::kReceivedLabel, CftpDlg::kStateLabel, CftpDlg::kAddressField, CftpDlg::kSentField,
         CftpDlg::kReceivedField, CftpDlg::kStateField, CftpDlg::kLogList,
         CftpDlg::kActivityLogRadio, CftpDlg::kUserLogRadio, CftpDlg::kNoticeLine},
        {CftpDlg::kAddressField, CftpDlg::kSentField, CftpDlg::kReceivedField, CftpDlg::kStateField,
         CftpDlg::kLogList}},
       true,
       true,
       true,
       FillControlWindow},
      {"users-page",
       {CPage1::kTemplatePortrait,
        CPage1::kTemplateLandscape,
        kPageBrushOffset,
        {CPage1::kColumnsLabel, CPage1::kAccessLabel, CPage1::kAccountList,
         CPage1::kAnonymousCheck},
        {CPage1::kAccountList}},
       true,
       true,
       false,
       FillUsersPage},
      {"network-page",
       {CPage2::kTemplatePortrait,
        CPage2::kTemplateLandscape,
        kPageBrushOffset,
        {CPage2::kPortLabel, CPage2::kTimeoutLabel, CPage2::kNoTimeoutLabel, CPage2::kPortField,
         CPage2::kTimeoutField, CPage2::kAutoListenCheck, CPage2::kPowerOnCheck},
        {CPage2::kPortField, CPage2::kTimeoutField}},
       true,
       true,
       false,
       FillNetworkPage},
      {"other-page",
       {CPage3::kTemplatePortrait,
        CPage3::kTemplateLandscape,
        kPageBrushOffset,
        {CPage3::kFolderLabel, CPage3::kWelcomeLabel, CPage3::kLogSizeLabel, CPage3::kFolderField,
         CPage3::kWelcomeField, CPage3::kLogSizeField},
        {CPage3::kFolderField, CPage3::kWelcomeField, CPage3::kLogSizeField}},
       true,
       true,
       false,
       FillOtherPage},
      {"about-box", {100, 101, 0, {}, {}}, false, false, false, nullptr},
      {"account-dialog", {140, 0, 0, {}, {}}, false, false, false, FillAccountDialog},
  };
  return entries;
}

// Lets the events that opening has queued, and those that they queue in turn, run before the
// picture is taken; the fixed number of passes keeps the wait bounded.
void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace

bool RenderAllWindows(const QString& dir, const QString& orientation) {
  static const platform::ui::ResourceModule module(resources::ProgramResources());
  static const platform::ui::Bitmap picture = platform::ui::LoadBitmap(module, 133);
  // A missing picture is only reported: the windows are still rendered and the result stays true.
  if (picture.empty()) std::fprintf(stderr, "vorsend-gallery: bitmap 133 did not load\n");
  bool portrait = platform::ui::ScreenOrientation() == 1;
  bool ok = true;
  for (const GalleryEntry& entry : Entries()) {
    // Windows that relayout open on their portrait template and switch at their first size
    // change; the About box picks its arrangement when it opens.
    uint16_t id = entry.look.portrait_template;
    if (std::string_view(entry.name) == "about-box" && !portrait)
      id = entry.look.landscape_template;
    platform::ui::PaintedLookDesign look = entry.look;
    // With its template already chosen (101 on a landscape screen, else 100), the About box gets a
    // look that names no second one to switch to.
    if (std::string_view(entry.name) == "about-box") look.landscape_template = 0;
    auto window =
        std::make_unique<GalleryWindow>(module, id, look, entry.painted, picture, entry.fill);
    // Size and menu bar first, so that the brushes are cut for the final client area.
    if (entry.menu) {
      if (auto menu = platform::ui::LoadMenu(module, 129)) window->SetMenuBar(*menu);
    }
    window->SetFullScreen(entry.full_screen);
    window->SetIcon(platform::ui::LoadIcon(module, 128));
    if (!window->Create()) {
      std::fprintf(stderr, "vorsend-gallery: template %u did not open\n", id);
      ok = false;
      // One failure doesn't stop the run: the remaining windows are still rendered, and the false
      // result becomes exit status 1.
      continue;
    }
    window->ShowWindow(true);
    Settle();
    QString file = QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(entry.name, orientation));
    if (!window->SaveImage(file.toStdString())) {
      std::fprintf(stderr, "vorsend-gallery: cannot write %s\n", qPrintable(file));
      ok = false;
    }
  }
  return ok;
}

}  // namespace gallery
