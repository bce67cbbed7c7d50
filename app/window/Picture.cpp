#include "app/window/Picture.h"

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <jpeglib.h>


#include "framework/Excpt.h"
#include "platform/Paths.h"
#include "platform/ShownName.h"

namespace kestra::window {
namespace {

// libjpeg's own error handler ends the process; ours jumps back to the decoder instead, and
// treats a warning (corrupt data, a premature end of file) as the failure it is for a picture.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jumpBack(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  info->err->format_message(info, errors->message);
  std::longjmp(errors->back, 1);
}

void onMessage(j_common_ptr info, int level) {
  if (level < 0) jumpBack(info);
}

[[noreturn]] void raise(const Varnu::Str& message) {
  throw Varnu::DataError(__FILE_NAME__, "loadPicture", __LINE__, message);
}

// Kept apart from the C++ objects of its caller: nothing here needs unwinding when libjpeg
// jumps back.
bool decodeInto(jpeg_decompress_struct& info, JpegErrors& errors, const std::string& bytes, QImage& image) {
  if (setjmp(errors.back)) return false;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  image = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB888);
  if (image.isNull()) return false;
  while (info.output_scanline < info.output_height) {
    JSAMPROW line = image.scanLine(int(info.output_scanline));
    jpeg_read_scanlines(&info, &line, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

QImage decodeJpeg(const std::string& bytes) {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jumpBack;
  errors.manager.emit_message = onMessage;
  jpeg_create_decompress(&info);
  QImage image;
  const bool decoded = decodeInto(info, errors, bytes, image);
  jpeg_destroy_decompress(&info);
  if (!decoded) raise(Varnu::Str("JPEG error: ") + Varnu::Str(errors.message));
  return image;
}

// Read through the path's own bytes: Qt would open the file by a name decoded as UTF-8, and a
// folder named in Latin-1 would be lost on the way.
QImage loadPicture(const Varnu::Str& path) {
  const std::string native = platform::toNativePath(path);
  const Varnu::Str shown(platform::shownPath(path));
  std::ifstream in(native, std::ios::binary);
  if (!in) raise(Varnu::Str("Cannot open picture ") + shown);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  const QString suffix = QString::fromStdString(std::filesystem::path(native).extension().string()).toLower();
  if (suffix == QStringLiteral(".jpg") || suffix == QStringLiteral(".jpeg")) return decodeJpeg(bytes);
  QImage image = QImage::fromData(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  if (image.isNull()) raise(Varnu::Str("Cannot read picture ") + shown);
  return image;
}

}  // namespace kestra::window
