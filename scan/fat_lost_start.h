// The first cluster of a deleted entry that lost the high word of it.
//
// On a FAT32 volume of more than 65536 clusters, some systems clear the high
// word of a deleted entry's first cluster; only the low word is left. The
// cluster is then looked for among the candidates with that low word, one in
// each band of 65536 clusters, by what the volume bitmap says of them and,
// where the name promises a kind of content, by what they hold.
//
// A search asks for one candidate's content at a time (Pending, Take), so the
// searches of many entries can be run side by side: RunLostStartSearches
// reads the pending candidates of all of them in one ordered plan per round
// (volume/read_plan.h), where entries written one after the other have their
// candidates next to each other, instead of a read for each as it comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "base/content_kind.h"
#include "base/le_reader.h"
#include "volume/read_outcome.h"

class ReadPlan;
class VolumeSession;
struct VCB;

class LostStartSearch {
 public:
  // A deleted file named `name` whose entry kept the low word `low`, in a
  // directory whose entries carry the high word `directoryHigh`: a free
  // cluster next to its directory, else the first free candidate of the
  // bands, unless a free candidate holds the content its extension promises.
  static LostStartSearch ForFile(const VolumeSession& session, uint16_t low, uint16_t directoryHigh,
                                 const std::string& name);
  // A deleted directory: the first free candidate that holds a directory
  // cluster ("." and ".." entries); the low word when none does.
  static LostStartSearch ForDirectory(const VolumeSession& session, uint16_t low);

  // The candidate whose content the search needs next; -1 once it is decided.
  int64_t Pending() const { return pending_; }
  // The pending candidate holds `kind`: the search goes on from there.
  void Take(ContentKind kind);
  // The pending candidate's read failed with `error`: the search stops, and
  // Result throws it.
  void Fail(std::exception_ptr error);

  // The first cluster found (Pending() is -1). Throws what ended the search.
  uint32_t Result() const;

 private:
  enum class Mode { File, Directory };
  LostStartSearch(const VolumeSession& session, Mode mode, uint16_t low);
  bool InBitmap(uint64_t cluster) const;
  bool IsFree(uint64_t cluster) const;
  // Goes on from band `band_` until a candidate's content is needed or the answer is known.
  void Advance();

  const VolumeSession* session_;
  Mode mode_;
  uint16_t low_;
  ContentKind expected_ = ContentOther;
  bool isDoc_ = false;
  uint64_t band_ = 0;
  uint64_t bands_ = 0;
  uint32_t first_ = 0;
  bool found_ = false;
  int64_t pending_ = -1;
  std::exception_ptr error_;
};

// Runs `searches` to their end side by side: in each round the pending
// candidate of every search not yet decided is read through one ReadPlan of
// `vcb` (`plan`, emptied first and kept for the next searches), and each outcome is reported as a single cluster read would be (an
// unreadable candidate holds nothing to recognise). What a report throws
// ends that search alone, to be thrown by its Result when it is asked for.
// Returns the read requests made.
size_t RunLostStartSearches(VCB& vcb, ReadPlan& plan, std::vector<LostStartSearch>& searches);

// What the searches run together may read in one round.
constexpr uint64_t kLostStartRoundBytes = 2u << 20;

// What a candidate cluster read with `outcome` into `bytes` holds, the
// outcome reported as a single cluster read's (ReadSite::Cluster); an
// unreadable candidate is told of and holds nothing to recognise.
ContentKind CandidateContent(VCB& vcb, const ReadOutcome& outcome, ByteSpan bytes);
