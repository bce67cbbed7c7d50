#pragma once
// A web site as a web-area job sends it: each file's name in the controller's web area and its
// bytes, read whole before the job started, in the order they go.
#include <vector>

#include "framework/Str.h"
#include "framework/bVect.h"

namespace Varnu::CTRLJET {

struct WebFile {
  Str name;
  bVect bytes;
  bool operator==(const WebFile&) const = default;
};

using WebFiles = std::vector<WebFile>;

}  // namespace Varnu::CTRLJET
