#include "scan/scan_methods.h"

#include "scan/scan_driver.h"

bool ScanMethodAvailable(ScanMethod method) {
  switch (method) {
    case ScanMethod::DeletedFiles: return true;
    case ScanMethod::ClusterScan: return true;
    case ScanMethod::PictureRescue: return ClusterScanAvailable();  // the picture rescue's routine
  }
  return false;
}
