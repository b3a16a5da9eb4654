// All pieces of one attribute, in cluster-in-file order.
//
// A non-resident attribute whose run list does not fit its record (a large or
// very fragmented file) is split into pieces: attribute headers of the same
// type and name, each with the runs of clusters-in-file FirstVcn to LastVcn.
// The base record's attribute list names the record that holds each piece;
// every piece but the first may lie in an extension record. The sizes, flags
// and compression unit are those of the first piece (FirstVcn 0).
//
// The pieces are gathered from the list in order as long as each one begins
// right after the one before, lies in an extension record that belongs to
// this file (its base reference names this record), and the attribute's
// allocation is not yet covered. A deleted file keeps its extension records
// until they are reused; a reused one ends the pieces there.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ntfs/mft_record.h"
#include "base/le_reader.h"

class VolumeSession;

class AttributePieces {
 public:
  AttributePieces() = default;
  // One attribute that is all there is (resident, or whose runs are all in it).
  explicit AttributePieces(ByteSpan only);

  bool empty() const { return pieces_.empty(); }
  // The first piece: sizes, flags, the first runs. Empty when there is none.
  ByteSpan first() const { return pieces_.empty() ? ByteSpan() : pieces_.front(); }
  // Every piece, the first first; the spans stay valid while this object lives.
  std::span<const ByteSpan> all() const { return pieces_; }

 private:
  friend AttributePieces FindAttributePieces(VolumeSession& session, ByteSpan record, uint32_t type,
                                             const char16_t* name, int64_t recordNumber);
  std::vector<ByteSpan> pieces_;
  std::vector<MftRecordPtr> holders_;  // the extension records the pieces lie in
};

// The pieces of the first attribute of type `type` and name `name` (nullptr:
// any name; u"": unnamed) of `record`, a whole base record after its fixups
// (FindAttribute finds the first piece). `recordNumber` is the record's number
// (-1 when it is not known: then the number its header states, if any),
// which an extension record must name as its base.
AttributePieces FindAttributePieces(VolumeSession& session, ByteSpan record, uint32_t type, const char16_t* name,
                                    int64_t recordNumber);
