// Joining a JPEG whose data another file's clusters cut apart. When the
// decode of a picture read from consecutive clusters breaks, the cut lies in
// the cluster where it broke or a cluster or two before it (the decoder
// notices foreign data a little after it begins). The picture's data goes on
// in one of the next clusters that no picture found before holds and that
// may be JPEG data at all: each such continuation is decoded a little way
// past the cut, the ones that decode furthest are followed (decoded to where
// they break, and cut again there), and a join is kept only when the whole
// picture then decodes to its end-of-image marker. A picture cut into many
// pieces (two files written cluster by cluster in turn) is joined piece by
// piece the same way. Every search is bounded: in clusters looked at past a
// cut, continuations tried at a cut, pieces, decodes and decoded bytes.
#pragma once

#include <cstdint>

#include "base/volume_extents.h"
#include "picture/picture_bytes.h"
#include "picture/volume_clusters.h"

struct JpegJoinLimits {
  uint32_t backClusters = 2;   // how many clusters before the one where the decode broke a cut may lie
  uint32_t gapClusters = 256;  // how far past a cut a continuation is looked for
  uint32_t candidates = 4;     // continuations decoded at each cut
  uint32_t branches = 3;       // of those, how many are followed (best first) before giving up on the cut
  uint32_t pieces = 512;       // pieces a joined picture may have
  uint32_t tries = 400;        // decodes of one picture
  uint64_t decodeBytes = uint64_t{64} << 20;  // bytes handed to the decoder for one picture
};

struct JpegJoin {
  bool found = false;
  VolumeExtents extents;  // found: the picture's clusters, in order, the last one holding its end
  uint64_t length = 0;    // found: the picture's length, just after its end-of-image marker
  uint32_t tries = 0;     // decodes made
  uint64_t decodedBytes = 0;
};

// Looks for the pieces of the JPEG that starts at cluster `firstCluster` of
// `clusters` and, read from consecutive clusters, broke at byte `brokenAt`.
// `bytes` is the window the decodes read through (it is started anew for
// each and left without a source).
JpegJoin FindJpegJoin(VolumeClusters& clusters, PictureBytes& bytes, int64_t firstCluster, uint64_t brokenAt,
                      const JpegJoinLimits& limits = {});

// Whether a cluster's bytes may be JPEG entropy-coded data: every 0xFF is
// followed by a stuffed 0x00, a restart marker, the end-of-image marker or
// another 0xFF, and the bytes are not all the same.
bool MayBeJpegData(ByteSpan cluster);
