// vorsend-gallery writes one picture per dialog and orientation, each window at its screen's
// size (full-screen windows) or its template's size.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/ui/ui_test_support.h"

namespace {

// Runs the gallery program as a child process with a temporary directory as its only argument,
// then reads the pictures back and compares their pixel sizes. Its output is forwarded, so its own
// messages appear in the test log.
TEST(GalleryTest, WritesEveryDialogInBothOrientations) {
  ui_test::Settle();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QProcess gallery;
  gallery.setProcessChannelMode(QProcess::ForwardedChannels);
  gallery.start(QStringLiteral(VORSEND_GALLERY), {dir.path()});
  // The limit is in milliseconds, so five minutes; a program that could not be started fails here
  // too.
  ASSERT_TRUE(gallery.waitForFinished(300000));
  ASSERT_EQ(gallery.exitCode(), 0);
  struct Case {
    const char* file;
    QSize size;
  };
  const Case cases[] = {
      {"control-window-portrait", {240, 320}}, {"control-window-landscape", {320, 240}},
      {"users-page-portrait", {240, 320}},     {"users-page-landscape", {320, 240}},
      {"network-page-portrait", {240, 320}},   {"network-page-landscape", {320, 240}},
      {"other-page-portrait", {240, 320}},     {"other-page-landscape", {320, 240}},
      {"about-box-portrait", {225, 130}},      {"about-box-landscape", {300, 81}},
      {"account-dialog-portrait", {231, 145}}, {"account-dialog-landscape", {231, 145}},
  };
  for (const Case& c : cases) {
    // A missing or unreadable picture loads as a null image of size 0x0 and fails the comparison
    // under its name.
    QImage image(QDir(dir.path()).filePath(QStringLiteral("%1.png").arg(c.file)));
    EXPECT_EQ(image.size(), c.size) << c.file;
  }
  // Six dialogs in two orientations; a picture without a row above fails here.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 12);
}

}  // namespace
