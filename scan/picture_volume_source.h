// The pictures of a loaded volume: the only place where the picture analysis
// reads the volume (clusters, MFT records, attribute data).
#pragma once

#include <cstdint>
#include <memory>

#include "picture/picture_source.h"
#include "picture/volume_clusters.h"

class ClusterBatchReader;
class PictureClaims;
class VolumeSession;

// The source of one analysis on the loaded volume `session`:
//   - `mftCluster` above 0 (NTFS): the data of the file whose MFT record lies at
//     the start of that cluster (after its update-sequence fixups), or, where
//     records are smaller than clusters, of the cluster's record that states
//     the number `mftNumber`;
//   - else `mftNumber` above 0 (NTFS): the data of MFT record `mftNumber`;
//   - else the volume's clusters from `firstCluster` to the volume's end.
// A file's data is its unnamed $DATA attribute (nothing when it has none).
// Null when there is nothing to analyze: no volume open (handle 0 or -1), no
// cluster size, or a first cluster outside the volume (on FAT clusters run
// from 2 to TotalClusters + 1). Throws std::runtime_error "Could not read MFT
// in PictureAnalyzer::analyze" for a record that cannot be read.
//
// A stretch of clusters is read quietly in one request; when that fails the
// picture's bytes (PictureBytes) ask again one cluster at a time, and a single
// cluster that cannot be read is reported as for any cluster read of the
// volume (ReadSite::Cluster); the picture's data ends before it.
std::unique_ptr<PictureSource> OpenVolumePictureSource(VolumeSession& session, int64_t firstCluster,
                                                       int32_t mftNumber, int32_t mftCluster);

// The consecutive clusters from `firstCluster` (which lies in the cluster
// walk's batch of `walk`) to the volume's end, for a picture the walk found:
// served from the walk's batch and the batches after it, which are read whole
// and kept for the walk (ClusterBatchReader::CopyAhead); what lies beyond them
// is read as OpenVolumePictureSource reads it. Null as OpenVolumePictureSource.
std::unique_ptr<PictureSource> OpenWalkPictureSource(VolumeSession& session, const ClusterBatchReader& walk,
                                                     int64_t firstCluster);

// The clusters of the loaded volume `session` for the search of a picture's
// pieces (picture/jpeg_join.h): read from the cluster walk's batches where
// they lie there or just ahead (`walk`, may be null), else from the volume
// (quietly: a cluster that cannot be read is no piece); those of `claims`
// are held by pictures found before. Null as OpenVolumePictureSource.
std::unique_ptr<VolumeClusters> OpenJoinClusters(VolumeSession& session, const ClusterBatchReader* walk,
                                                 const PictureClaims& claims);
