#pragma once
// The web site as the job will send it, read and checked before the controller is touched: the
// job then sends exactly these bytes under these names, and opens no file of its own.
//
// A site folder sends the plain files directly in it (links to files too), each under its own
// name, in the order the folder lists them. What the controller's flat web area cannot take stays
// on the PC and counts toward nothing: sub-folders (links to folders too) and hidden files (names
// beginning with '.'), each named on stderr and in the program log. Anything else refuses the
// start as a web-site check, naming the file and why: a name the web area cannot store or one
// longer than its 24 characters, a file that is gone, one that is no regular file (a pipe, a
// device, a link that leads nowhere), one that cannot be read; so does a site larger than the
// product's web area, counting the bytes that would be sent and saying how many against how many
// the area holds, and a folder of which nothing would be sent (the download formats the web area
// before its first file).
#include <cstdint>

#include "app/SentFiles.h"
#include "ctrlJet/local/WebFiles.h"

Varnu::CTRLJET::WebFiles readWebSiteFolder(const Varnu::Str& folder, std::int32_t limit, const FileReader& read);
// One file, under the last part of its path, without the folder's left-out rules; one too large for
// the web area is refused as a file, naming its size and the limit.
Varnu::CTRLJET::WebFiles readWebSiteFile(const Varnu::Str& path, std::int32_t limit, const FileReader& read);
