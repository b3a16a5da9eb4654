/*
 * Classifies a picture by its first bytes and hands it to the measuring routine for that kind, all
 * of them reading through one shared window and filling one shared result. A JPEG whose data
 * breaks may be searched for pieces and measured again over them. A measuring failure leaves as an
 * exception, with what was learned so far kept in the result. The accessors then cut picture and
 * thumbnail out by the lengths found, so they mean something only after analyze.
 */
#include "picture/picture_analyzer.h"

#include <algorithm>
#include <exception>

#include "picture/extent_picture_source.h"
#include "picture/jpeg_join.h"
#include "picture/malformed_picture.h"
#include "picture/picture_measure.h"
#include "base/content_kind.h"

PictureAnalyzer::PictureAnalyzer(size_t windowBytes) : bytes_(windowBytes) {}

void PictureAnalyzer::Begin(int64_t firstCluster, int32_t mftNumber, int32_t mftCluster) {
  // The window is detached first, since it holds a plain pointer to the source destroyed next.
  bytes_.Start(nullptr);
  source_.reset();
  joinClusters_.reset();
  info_ = PictureInfo();
  info_.startCluster = static_cast<uint64_t>(firstCluster);
  info_.mftNumber = mftNumber;
  info_.mftCluster = mftCluster;
}

void PictureAnalyzer::analyze(std::unique_ptr<PictureSource> source, int64_t firstCluster,
                              std::unique_ptr<VolumeClusters> joinClusters) {
  Begin(firstCluster, -1, -1);
  // Set after Begin, which clears it.
  joinClusters_ = std::move(joinClusters);
  Measure(std::move(source));
}

void PictureAnalyzer::MeasureJpegOrPieces() {
  // Joining needs clusters to search and a source of unknown length; otherwise one pass decides.
  if (!joinClusters_ || source_->KnowsLength()) {
    MeasureJpeg(bytes_, info_);
    return;
  }
  std::exception_ptr broken;
  try {
    MeasureJpeg(bytes_, info_);
    return;
  } catch (const MalformedPictureException&) {
    // MeasureJpeg puts at least 1 here when the decoder finds the data damaged, so 0 means the
    // fault came earlier.
    if (info_.damagedAt == 0) throw;  // broken before its data: nothing to join
    broken = std::current_exception();
  }
  const JpegJoin join = FindJpegJoin(*joinClusters_, bytes_, static_cast<int64_t>(info_.startCluster), info_.damagedAt);
  if (!join.found) {
    // The search leaves the window without a source, so it is attached again for the accessors.
    bytes_.Start(source_.get());
    std::rethrow_exception(broken);
  }
  // Measured again from its pieces, as if it had been found that way.
  const PictureInfo consecutive = info_;
  // Kept alive so that a failed second measurement can put it back.
  std::unique_ptr<PictureSource> consecutiveSource = std::move(source_);
  source_ = std::make_unique<ExtentPictureSource>(*joinClusters_, join.extents, -1);
  // Starts from a blank result so that damagedAt and other leftovers of the broken pass do not
  // survive; the kind is carried over because classification is not repeated.
  info_ = PictureInfo();
  info_.kind = consecutive.kind;
  info_.startCluster = consecutive.startCluster;
  info_.mftNumber = consecutive.mftNumber;
  info_.mftCluster = consecutive.mftCluster;
  bytes_.Start(source_.get());
  try {
    MeasureJpeg(bytes_, info_);
  } catch (const MalformedPictureException&) {
    // The caller sees the first failure and its result, as if no join had been tried.
    info_ = consecutive;
    source_ = std::move(consecutiveSource);
    bytes_.Start(source_.get());
    std::rethrow_exception(broken);
  }
  info_.extents = join.extents;
}

void PictureAnalyzer::Measure(std::unique_ptr<PictureSource> source) {
  source_ = std::move(source);
  if (!source_) return;
  bytes_.Start(source_.get());
  // Set before measuring, so a known length remains even if the measuring throws before replacing
  // it.
  if (source_->KnowsLength()) info_.pictureLength = source_->Size();
  info_.kind = ClassifyContent(bytes_.At(0, static_cast<size_t>(std::min<uint64_t>(source_->ClusterBytes(), source_->Size()))));
  switch (info_.kind) {
    case ContentJpeg: MeasureJpegOrPieces(); break;
    case ContentTiff:
    case ContentCr2:
    case ContentOrf:
    case ContentRw2: MeasureTiffFamily(bytes_, info_, loadWhole_); break;
    case ContentPng: MeasurePng(bytes_, info_); break;
    case ContentGif: MeasureGif(bytes_, info_); break;
    case ContentPsd: MeasurePsd(bytes_, info_, loadWhole_); break;
    case ContentBmp: MeasureBmp(bytes_, info_, loadWhole_); break;
    case ContentHeic:
    case ContentHeif:
    case ContentAvif:
    case ContentCr3:
    case ContentMp4:
    case ContentMov:
    case Content3gp: MeasureIsoMedia(bytes_, info_, source_->KnowsLength()); break;
    case ContentAvi: MeasureAvi(bytes_, info_); break;
    case ContentRaf: MeasureRaf(bytes_, info_, loadWhole_); break;
    case ContentOleDocument: info_.bigEndian = false; break;
    default: break;
  }
  // Not reached when measuring throws.
  bytes_.Seek(0);
}

ByteSpan PictureAnalyzer::PictureData() const {
  const ByteSpan loaded = bytes_.Loaded();
  // A length of 0 means unknown and gives everything loaded; a length of 5000 with 4096 bytes
  // loaded gives those 4096.
  if (info_.pictureLength == 0 || info_.pictureLength >= loaded.size()) return loaded;
  return loaded.first(static_cast<size_t>(info_.pictureLength));
}

ByteSpan PictureAnalyzer::ThumbnailData() const {
  const ByteSpan picture = PictureData();
  if (!HasEmbeddedThumbnail()) return picture;
  // HasEmbeddedThumbnail checks against the whole picture's length, this against the loaded bytes:
  // a thumbnail beyond them gives an empty span.
  if (!Fits(picture, info_.thumbnailOffset, info_.thumbnailLength)) return {};
  return picture.subspan(static_cast<size_t>(info_.thumbnailOffset), static_cast<size_t>(info_.thumbnailLength));
}

bool PictureAnalyzer::HasEmbeddedThumbnail() const {
  return info_.thumbnailLength != 0 && info_.pictureLength != 0 &&
         Fits(info_.pictureLength, info_.thumbnailOffset, info_.thumbnailLength);
}

ContentKind PictureAnalyzer::ThumbnailKind() const { return HasEmbeddedThumbnail() ? ContentJpeg : info_.kind; }

uint64_t PictureAnalyzer::ThumbnailLength() const {
  if (HasEmbeddedThumbnail()) return info_.thumbnailLength;
  return info_.pictureLength != 0 ? info_.pictureLength : bytes_.loaded();
}

bool PictureAnalyzer::ReadThumbnail(uint64_t offset, MutableByteSpan out) const {
  const uint64_t length = ThumbnailLength();
  // Subtracting only after the offset check keeps the unsigned difference from wrapping: with
  // length 100 and offset 90, 20 bytes are refused because 10 remain.
  if (offset > length || out.size() > length - offset) return false;
  return bytes_.CopyOut((HasEmbeddedThumbnail() ? info_.thumbnailOffset : 0) + offset, out);
}

bool PictureAnalyzer::ReadPicture(uint64_t offset, MutableByteSpan out) const {
  const uint64_t length = info_.pictureLength != 0 ? info_.pictureLength : bytes_.loaded();
  if (offset > length || out.size() > length - offset) return false;
  return bytes_.CopyOut(offset, out);
}
