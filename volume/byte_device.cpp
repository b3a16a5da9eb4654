#include "volume/byte_device.h"

#include <map>
#include <mutex>

namespace {

// The handles that read something other than their whole descriptor. Like
// the system's own table of descriptors it belongs to the process: a handle
// is a number any layer may hold, and every copy of it reads the same bytes.
class HandleTargets {
 public:
  void Set(HANDLE handle, HandleTarget target) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!target.device && !target.IsWindow()) targets_.erase(handle);
    else targets_[handle] = std::move(target);
  }
  void Erase(HANDLE handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    targets_.erase(handle);
  }
  HandleTarget Get(HANDLE handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = targets_.find(handle);
    return found == targets_.end() ? HandleTarget{} : found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<HANDLE, HandleTarget> targets_;
};

HandleTargets& Targets() {
  static HandleTargets targets;
  return targets;
}

}  // namespace

void AttachHandleTarget(HANDLE handle, HandleTarget target) { Targets().Set(handle, std::move(target)); }

void DetachHandleTarget(HANDLE handle) { Targets().Erase(handle); }

HandleTarget TargetOfHandle(HANDLE handle) { return Targets().Get(handle); }
