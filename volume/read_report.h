// The one place where a read's outcome becomes what the user is told.
//
// A read names its site: the kind of read it is, which decides the texts and
// the moment. Callers that expect and handle a failure (a batch read that is
// tried again in smaller pieces, a probe past the end of a volume) do not
// report it at all.
#pragma once

#include "volume/read_outcome.h"
#include "volume/vcb.h"

class ReadSite {
 public:
  enum class Kind { Bytes, Sectors, Cluster, AttributeClusters };

  // A read whose caller judges the byte count itself: a refused read (or no
  // such position) shows the system's text; a short read shows nothing.
  static ReadSite Bytes() { return ReadSite(Kind::Bytes, nullptr); }

  // A read of whole sectors: a failure shows the system's text, then any read
  // that brought fewer bytes than asked raises the internal check of the
  // sector count.
  static ReadSite Sectors() { return ReadSite(Kind::Sectors, nullptr); }
  // A read of clusters by the NTFS attribute reader: as for sectors, with the
  // check of the cluster count.
  static ReadSite AttributeClusters() { return ReadSite(Kind::AttributeClusters, nullptr); }
  // A read of clusters with the bad-cluster rule, keeping `vcb`'s
  // ReadClusterRepeatFlag: an unreadable cluster (EIO) is silent the first
  // time and shows message 187 when the read before it failed the same way;
  // either way it throws std::invalid_argument "Read_Cluster:  Could not read
  // cluster , error_invalid_parameter". Another failure shows the system's
  // text and returns; a short read raises the check of the cluster count. Any
  // outcome but the unreadable cluster clears the flag.
  static ReadSite Cluster(VCB& vcb) { return ReadSite(Kind::Cluster, &vcb.ReadClusterRepeatFlag); }

  Kind kind() const { return kind_; }

 private:
  ReadSite(Kind kind, bool* repeatFlag) : kind_(kind), repeatFlag_(repeatFlag) {}
  friend void Report(const ReadOutcome& outcome, const ReadSite& site);

  Kind kind_;
  bool* repeatFlag_;
};

// Shows what `outcome` means at `site` (nothing for a read that brought every
// byte). The internal check's Abort throws AssertExitException.
void Report(const ReadOutcome& outcome, const ReadSite& site);
