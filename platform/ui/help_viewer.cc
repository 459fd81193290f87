/*
 * Finds a data file by trying a list of folders in order and hands the first regular file of that
 * name to the desktop to open. A hook held in a function-local static can take the place of the
 * opening, but not of the search.
 */
#include "platform/ui/help_viewer.h"

#include <unistd.h>

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform::ui {
namespace {

HelpViewerHook& Hook() {
  static HelpViewerHook hook;
  return hook;
}

std::filesystem::path ExecutableFolder() {
  std::error_code error;
  // If the link cannot be read the path is empty, and DataFolders leaves out both folders derived
  // from it.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe.parent_path();
}

// The folders that may hold the program's data, in the order they are tried.
std::vector<std::filesystem::path> DataFolders() {
  std::vector<std::filesystem::path> folders;
  std::filesystem::path exe = ExecutableFolder();
  if (!exe.empty()) {
    folders.push_back(exe);
    // For an executable in /usr/bin this is /usr/share/vorsend.
    folders.push_back(exe.parent_path() / "share" / "vorsend");
  }
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home && *home) folders.push_back(std::filesystem::path(home) / "vorsend");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  // Empty entries are skipped, so "/a::/b" gives two folders. At the last entry end is the list's
  // size, and start then passes it and ends the loop.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start)
      folders.push_back(std::filesystem::path(list.substr(start, end - start)) / "vorsend");
    start = end + 1;
  }
  return folders;
}

}  // namespace

std::string FindProgramDataFile(std::string_view name) {
  // A name with a slash could lead out of the folders, so it counts as not found.
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  for (const std::filesystem::path& folder : DataFolders()) {
    std::filesystem::path file = folder / name;
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error)) return file.string();
  }
  return {};
}

void StartHelpViewer(std::string_view name) {
  std::string path = FindProgramDataFile(name);
  if (path.empty()) return;
  // The hook is reached only once the file has been found, so a missing file never calls it.
  if (Hook()) {
    Hook()(path);
    return;
  }
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
  // The desktop's services start the handler detached; where the window platform has none
  // (offscreen), xdg-open is started the same way. A missing handler is not reported.
  if (QDesktopServices::openUrl(url)) return;
  QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString()});
}

void SetHelpViewerHook(HelpViewerHook hook) { Hook() = std::move(hook); }

}  // namespace platform::ui
