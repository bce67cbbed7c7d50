// The result dialog drawn offscreen: the word in the colour passed, the message in black, and
// Close ends the modal call.
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "WindowTestSupport.h"
#include "app/window/TfrmMessage.h"

using kestra::window::TfrmMessage;

namespace {

// The colours of the pixels inside the label that are not its background.
std::set<QRgb> inkOf(QLabel* label) {
  const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb background = label->palette().color(QPalette::Window).rgb();
  std::set<QRgb> ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != background) ink.insert(image.pixel(x, y));
  return ink;
}

// The colour most of the glyphs' pixels have: anti-aliased edges blend towards the background.
QRgb darkestInk(const std::set<QRgb>& ink) {
  return *std::min_element(ink.begin(), ink.end(),
                           [](QRgb a, QRgb b) { return qGray(a) < qGray(b); });
}

TEST(MessageDialog, HasTheDesignGeometryAndFonts) {
  windowtest::application();
  TfrmMessage dialog;
  EXPECT_EQ(dialog.size(), QSize(378, 200));
  EXPECT_EQ(dialog.lblMessage1->geometry(), QRect(0, 0, 377, 65));
  EXPECT_EQ(dialog.lblMessage2->geometry(), QRect(0, 72, 377, 57));
  EXPECT_EQ(dialog.btnClose->geometry(), QRect(120, 136, 137, 41));
  EXPECT_EQ(dialog.lblMessage1->font().pixelSize(), 32);
  EXPECT_TRUE(dialog.lblMessage1->font().bold());
  EXPECT_EQ(dialog.lblMessage2->font().pixelSize(), 16);
  EXPECT_EQ(dialog.btnClose->font().pixelSize(), 13);
}

TEST(MessageDialog, WordInItsColourMessageInBlackAndCloseReturns) {
  windowtest::application();
  for (const QColor& word : {QColor(0, 128, 128), QColor(255, 0, 0)}) {
    std::set<QRgb> wordInk, messageInk;
    QString caption;
    QTimer::singleShot(0, [&] {
      auto* dialog = dynamic_cast<TfrmMessage*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      caption = dialog->windowTitle();
      wordInk = inkOf(dialog->lblMessage1);
      messageInk = inkOf(dialog->lblMessage2);
      dialog->btnClose->click();
    });
    kestra::window::showCustomMessage(word, QColor(0, 0, 0), Varnu::Str(u"Programming Result"), Varnu::Str(u"OK"),
                                      Varnu::Str(u"Download finished"));
    EXPECT_EQ(caption, "Programming Result");
    ASSERT_FALSE(wordInk.empty());
    EXPECT_TRUE(wordInk.count(word.rgb())) << "glyph pixels in " << word.name().toStdString();
    EXPECT_EQ(darkestInk(messageInk), QColor(0, 0, 0).rgb());
  }
}

}  // namespace
