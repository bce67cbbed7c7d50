#pragma once
// Product pictures: JPEG through libjpeg, PNG and BMP through Qt, chosen by the extension.
#include <QImage>

#include "framework/Str.h"

namespace kestra::window {

// Throws a Varnu::DataError when the file cannot be decoded; a corrupt or truncated JPEG raises
// and never ends the process.
QImage loadPicture(const Varnu::Str& path);

// The JPEG bytes as a picture, with the same failures.
QImage decodeJpeg(const std::string& bytes);

}  // namespace kestra::window
