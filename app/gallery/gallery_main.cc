// vorsend-gallery DIR: opens every dialog of the program's resources on a portrait and on a
// landscape screen of the offscreen platform and writes one PNG per dialog and orientation into
// DIR, so that the windows can be looked at without a device.
//
// Each orientation runs in a child process of its own, since the offscreen screen is fixed when
// the platform starts.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <cstdio>

#include "app/gallery/gallery_render.h"
#include "platform/ui/window_system.h"

namespace {

struct Orientation {
  const char* name;
  int width;
  int height;
};
constexpr Orientation kOrientations[] = {{"portrait", 240, 320}, {"landscape", 320, 240}};

int RenderOne(int argc, char** argv, const QString& dir, const QString& orientation) {
  QApplication app(argc, argv);
  platform::ui::InitWindowSystem();
  return gallery::RenderAllWindows(dir, orientation) ? 0 : 1;
}

bool WriteScreenConfig(const QString& path, const Orientation& o) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file.write(QStringLiteral("{\"windowFrameMargins\":false,\"screens\":[{\"name\":\"main\","
                            "\"width\":%1,\"height\":%2,\"logicalDpi\":96,\"dpr\":1.0}]}")
                 .arg(o.width)
                 .arg(o.height)
                 .toUtf8());
  return true;
}

int RenderBoth(int argc, char** argv, const QString& dir) {
  QCoreApplication app(argc, argv);
  bool ok = true;
  for (const Orientation& o : kOrientations) {
    QString config = QDir(dir).absoluteFilePath(QStringLiteral(".screen-%1.json").arg(o.name));
    if (!WriteScreenConfig(config, o)) {
      std::fprintf(stderr, "vorsend-gallery: cannot write %s\n", qPrintable(config));
      return 1;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--orientation=%1").arg(o.name), dir});
    bool finished = child.waitForFinished(120000);
    ok = ok && finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    QFile::remove(config);
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  QString orientation;
  if (!args.isEmpty() && args.front().startsWith(QStringLiteral("--orientation="))) {
    orientation = args.takeFirst().section(u'=', 1);
  }
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: vorsend-gallery DIR\n");
    return 2;
  }
  QString dir = args.front();
  if (!QDir().mkpath(dir)) {
    std::fprintf(stderr, "vorsend-gallery: cannot create %s\n", qPrintable(dir));
    return 1;
  }
  return orientation.isEmpty() ? RenderBoth(argc, argv, dir)
                               : RenderOne(argc, argv, dir, orientation);
}
