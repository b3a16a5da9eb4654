// The picture step of the cluster walk: a cluster whose first bytes begin a
// picture (JPEG, TIFF, PNG, GIF, PSD, BMP, HEIC, MP4, a camera's raw file ...)
// becomes an entry "?.jpg", "?.heic" ... in
// the lost folder, unless an entry found through an MFT record or a directory
// already names that picture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/content_kind.h"

class ClusterBatchReader;
class COrvaneDoc;
class ListObserver;

// The name a picture start of `kind` gets: "?." and the kind's extension in
// lower case ("?.jpg", "?.tif", "?.png", "?.heic", "?.mp4", "?.nef" ...);
// empty for a kind that is not a picture.
std::string PictureStartName(ContentKind kind);

// True when `name` ends, ignoring case, in an extension of picture `kind`
// (JPEG .JPG or .JPEG, TIFF .TIF, .TIFF or the extension of a raw file that
// begins as a TIFF, PNG .PNG, GIF .GIF, PSD .PSD, BMP .BMP, MP4 .MP4 or .M4V ...).
// True as well when it is a picture start's name.
bool NameFitsPictureKind(std::string_view name, ContentKind kind);

// True for the names PictureStartName gives, which a name found inside the
// picture (a Photoshop document's own) or the kind the analysis found
// (a TIFF start that is a NEF) replaces.
bool IsPictureStartName(std::string_view name);

// Lists the picture of `kind` starting at `cluster` with AddFoundFile (and
// so the picture steps), in `lostPath`, unless the pattern refuses its name or
// an entry with that first cluster already carries a name of that kind.
// Returns true when an entry was added. `walkBatch`: the cluster walk's batch
// holding the cluster, if any (the picture is then analysed from memory).
bool AddPictureStart(COrvaneDoc& doc, ListObserver* view, ContentKind kind, int64_t cluster,
                     const std::string& lostPath, const ClusterBatchReader* walkBatch = nullptr);
