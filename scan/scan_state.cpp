/*
 * Holds the values shared during a scan, with a one-cluster buffer that is allocated on first
 * request.
 */
#include "scan/scan_state.h"

#include "ui/user_interface.h"
#include "volume/raw_io.h"

std::string currentRootPath = "C:\\";
HANDLE currentVolumeHandle = 0;
bool scanCancelled = false;
std::string statusText;
int64_t mftRecordCount = 0;
uint8_t* clusterBuffer = nullptr;

void SetStatusText(const std::string& text) {
  statusText = text;
  UI().StatusTextChanged(statusText);
}

uint8_t* EnsureClusterBuffer() {
  // An existing buffer is kept whatever its size, so free it before a volume with larger clusters
  // is used.
  if (!clusterBuffer && Vcb && Vcb->BytesPerCluster > 0) clusterBuffer = AllocBuffer(Vcb->BytesPerCluster);
  return clusterBuffer;
}

void FreeClusterBuffer() {
  FreeBuffer(clusterBuffer);
  clusterBuffer = nullptr;
}

void ResetScanState() {
  currentRootPath = "C:\\";
  currentVolumeHandle = 0;
  scanCancelled = false;
  statusText.clear();
  mftRecordCount = 0;
  FreeClusterBuffer();
}
