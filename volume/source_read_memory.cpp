/*
 * Carries one volume's unreadable sectors and its told flag from load to load; both methods hold
 * the mutex while they compare identities and merge.
 */
#include "volume/source_read_memory.h"

void SourceReadMemory::Recall(const VolumeIdentity& identity, VolumeReadState& state) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!kept_ || identity_ != identity) return;
  state.unreadable.AddUnknown(unreadable_);
  state.toldOfUnreadable = state.toldOfUnreadable || told_;
}

void SourceReadMemory::Remember(const VolumeIdentity& identity, const VolumeReadState& state) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!kept_ || identity_ != identity) {
    identity_ = identity;
    unreadable_ = UnreadableSectors();
    told_ = false;
    kept_ = true;
  }
  unreadable_.AddUnknown(state.unreadable);
  // Or-ed, so a load that gave no advice does not erase that an earlier one did.
  told_ = told_ || state.toldOfUnreadable;
}
