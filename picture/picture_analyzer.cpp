#include "picture/picture_analyzer.h"

#include <algorithm>

#include "picture/picture_measure.h"
#include "base/content_kind.h"

PictureAnalyzer::PictureAnalyzer(size_t windowBytes) : bytes_(windowBytes) {}

void PictureAnalyzer::Begin(int64_t firstCluster, int32_t mftNumber, int32_t mftCluster) {
  bytes_.Start(nullptr);
  source_.reset();
  info_ = PictureInfo();
  info_.startCluster = static_cast<uint64_t>(firstCluster);
  info_.mftNumber = mftNumber;
  info_.mftCluster = mftCluster;
}

void PictureAnalyzer::analyze(std::unique_ptr<PictureSource> source, int64_t firstCluster) {
  Begin(firstCluster, -1, -1);
  Measure(std::move(source));
}

void PictureAnalyzer::Measure(std::unique_ptr<PictureSource> source) {
  source_ = std::move(source);
  if (!source_) return;
  bytes_.Start(source_.get());
  if (source_->KnowsLength()) info_.pictureLength = source_->Size();
  info_.kind = ClassifyContent(bytes_.At(0, static_cast<size_t>(std::min<uint64_t>(source_->ClusterBytes(), source_->Size()))));
  switch (info_.kind) {
    case ContentJpeg: MeasureJpeg(bytes_, info_); break;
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
  bytes_.Seek(0);
}

ByteSpan PictureAnalyzer::PictureData() const {
  const ByteSpan loaded = bytes_.Loaded();
  if (info_.pictureLength == 0 || info_.pictureLength >= loaded.size()) return loaded;
  return loaded.first(static_cast<size_t>(info_.pictureLength));
}

ByteSpan PictureAnalyzer::ThumbnailData() const {
  const ByteSpan picture = PictureData();
  if (!HasEmbeddedThumbnail()) return picture;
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
  if (offset > length || out.size() > length - offset) return false;
  return bytes_.CopyOut((HasEmbeddedThumbnail() ? info_.thumbnailOffset : 0) + offset, out);
}

bool PictureAnalyzer::ReadPicture(uint64_t offset, MutableByteSpan out) const {
  const uint64_t length = info_.pictureLength != 0 ? info_.pictureLength : bytes_.loaded();
  if (offset > length || out.size() > length - offset) return false;
  return bytes_.CopyOut(offset, out);
}
