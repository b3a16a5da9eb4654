// The one place where a read's outcome becomes what the user is told.
//
// A read names its site: the kind of read it is, which decides the texts and
// the moment. Callers that expect and handle a failure (a batch read that is
// tried again in smaller pieces, a probe past the end of a volume) do not
// report it at all.
#pragma once

#include <cstdint>
#include <string>

#include "volume/read_outcome.h"
#include "volume/vcb.h"

class ReadSite {
 public:
  enum class Kind { Bytes, Sectors, Cluster, AttributeClusters };

  // At every site, unreadable sectors (a failing device) show no system text
  // and no internal check: the first ones of the volume `vcb` show, once, the
  // advice to stop using the device and scan an image of it
  // (TellOfUnreadableSectors); what they cost is the caller's to say.

  // A read whose caller judges the byte count itself: a refused read (or no
  // such position) shows the system's text; a short read shows nothing.
  static ReadSite Bytes(const VCB& vcb) { return ReadSite(Kind::Bytes, vcb, nullptr); }

  // A read of whole sectors: a refused read shows the system's text, then a
  // read that brought fewer bytes than asked raises the internal check of the
  // sector count.
  static ReadSite Sectors(const VCB& vcb) { return ReadSite(Kind::Sectors, vcb, nullptr); }
  // A read of clusters by the NTFS attribute reader: as for sectors, with the
  // check of the cluster count.
  static ReadSite AttributeClusters(const VCB& vcb) { return ReadSite(Kind::AttributeClusters, vcb, nullptr); }
  // A read of clusters with the bad-cluster rule, keeping `vcb`'s
  // ReadClusterRepeatFlag: an unreadable cluster is silent the first time
  // and shows message 187 with that cluster's number when the read before it
  // failed the same way; either way it throws std::invalid_argument
  // "Read_Cluster:  Could not read cluster N, error_invalid_parameter".
  // Another failure shows the system's text and returns; a short read raises
  // the check of the cluster count. Any outcome but the unreadable cluster
  // clears the flag.
  static ReadSite Cluster(VCB& vcb) { return ReadSite(Kind::Cluster, vcb, &vcb); }

  Kind kind() const { return kind_; }
  const VCB& vcb() const { return vcb_; }

 private:
  ReadSite(Kind kind, const VCB& vcb, VCB* clusterVcb) : kind_(kind), vcb_(vcb), clusterVcb_(clusterVcb) {}
  friend void Report(const ReadOutcome& outcome, const ReadSite& site);

  Kind kind_;
  const VCB& vcb_;
  VCB* clusterVcb_;  // Cluster: the volume whose repeat flag the rule keeps
};

// As Report at ReadSite::Cluster(vcb), for a reader that keeps what came in
// (a directory's clusters): unreadable sectors are told as there, but throw
// nothing: their bytes are zeros, so only what they held is lost.
void ReportKeepingWhatCameIn(const ReadOutcome& outcome, VCB& vcb);

// A cluster read from a batch that came in: as a good cluster read, it ends
// the run of failures of the bad-cluster rule.
void ClearBadClusterRun(VCB& vcb);

// The cluster holding the first unreadable byte of a read made in clusters
// (its first cluster when none is unreadable).
int64_t FirstUnreadableCluster(const ReadOutcome& outcome, uint32_t bytesPerCluster);

// The text of the bad-cluster exception for cluster `cluster`.
std::string BadClusterExceptionText(int64_t cluster);

// The advice given once per volume at its first unreadable sector: the
// device is failing, stop using it, image it with ddrescue and scan the image.
void TellOfUnreadableSectors(const VCB& vcb, int64_t firstSector);
// Tells it if `outcome` holds unreadable sectors (and it was not told yet).
void TellOfUnreadableSectors(const VCB& vcb, const ReadOutcome& outcome);

// The advice's text (also in the help and the README).
std::string UnreadableSectorsAdvice(int64_t firstSector);

// Shows what `outcome` means at `site` (nothing for a read that brought every
// byte). The internal check's Abort throws AssertExitException.
void Report(const ReadOutcome& outcome, const ReadSite& site);
