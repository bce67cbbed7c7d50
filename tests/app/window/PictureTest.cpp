// Product pictures: JPEG through libjpeg, whose failures raise instead of ending the process.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "WindowTestSupport.h"
#include "app/window/Picture.h"
#include "framework/Excpt.h"
#include "platform/Utf8.h"

using kestra::window::decodeJpeg;

namespace {

// A small baseline JPEG of a red-to-blue gradient, written with libjpeg itself.
std::string gradientJpeg(int width, int height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error handler has to be set before jpeg_create_compress, which may already report through
  // it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one with malloc and enlarges it as needed. The pointer
  // and size are final only after jpeg_finish_compress, and the caller frees the buffer.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> line(size_t(width) * 3);
  // jpeg_write_scanlines advances next_scanline, which ends the loop. Every row is the same line,
  // whose green bytes stay zero.
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < width; ++x) {
      line[size_t(x) * 3] = static_cast<unsigned char>(255 - x * 255 / width);
      line[size_t(x) * 3 + 2] = static_cast<unsigned char>(x * 255 / width);
    }
    JSAMPROW row = line.data();
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The size is given because JPEG data holds zero bytes; the copy must be made before the buffer
  // is freed.
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return bytes;
}

TEST(Picture, DecodesAJpegToItsSize) {
  const QImage image = decodeJpeg(gradientJpeg(200, 100));
  EXPECT_EQ(image.size(), QSize(200, 100));
  // At width 200, column 2 is written with red 255 - 510 / 200 = 253 and column 197 with blue
  // 50235 / 200 = 251. The bound of 200 leaves room for the lossy compression.
  EXPECT_GT(qRed(image.pixel(2, 50)), 200);
  EXPECT_GT(qBlue(image.pixel(197, 50)), 200);
}

TEST(Picture, BrokenJpegsRaise) {
  const std::string good = gradientJpeg(64, 64);
  std::string corrupt = good;
  // The 40 bytes stay inside the string if it has at least 80, which the two quantisation tables
  // of 64 entries alone exceed.
  for (size_t i = good.size() / 2; i < good.size() / 2 + 40; ++i) corrupt[i] = char(0xFF);
  const std::vector<std::pair<const char*, std::string>> cases{
      {"truncated", good.substr(0, good.size() / 2)},
      {"corrupt scan", corrupt},
      {"no header", std::string("\xFF\xD8\xFF", 3)},
      {"empty", ""},
      {"not a JPEG", "GIF89a........"},
  };
  // For libjpeg itself an early end or damaged scan data is only a warning, after which it goes on
  // with made-up pixels; here these must raise like the fatal errors.
  for (const auto& [name, bytes] : cases) EXPECT_THROW(decodeJpeg(bytes), Varnu::DataError) << name;
}

TEST(Picture, PngAndBmpGoThroughQtAndAMissingFileRaises) {
  windowtest::application();
  testsupport::TempFolder folder;
  QImage image(30, 20, QImage::Format_RGB32);
  image.fill(Qt::green);
  for (const char* name : {"p.png", "p.bmp"}) {
    ASSERT_TRUE(image.save(QString::fromStdString((folder / name).string())));
    EXPECT_EQ(kestra::window::loadPicture(windowtest::str((folder / name).string())).size(), QSize(30, 20));
  }
  // A folder named in Latin-1: the picture is read by the path's bytes.
  const std::filesystem::path latin1 = folder / "caf\xE9";
  std::filesystem::create_directory(latin1);
  // std::filesystem hands the path's bytes on unchanged. QImage::save takes a QString, and
  // fromStdString reads UTF-8, in which this lone 0xE9 is invalid and would be replaced.
  std::filesystem::copy_file(folder / "p.png", latin1 / "p.png");
  EXPECT_EQ(kestra::window::loadPicture(Varnu::Str(platform::bytesToUtf16((latin1 / "p.png").string()))).size(),
            QSize(30, 20));
  // The first 20 bytes are the start marker and the JFIF header, so a cut at 50 falls inside the
  // first quantisation table: the file starts as a JPEG but has no image.
  testsupport::TempFolder::write(folder / "p.jpg", gradientJpeg(8, 8).substr(0, 50));
  EXPECT_THROW(kestra::window::loadPicture(windowtest::str((folder / "p.jpg").string())), Varnu::DataError);
  EXPECT_THROW(kestra::window::loadPicture(windowtest::str((folder / "none.png").string())), Varnu::DataError);
}

}  // namespace
