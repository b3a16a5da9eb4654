// The three scan methods the user chooses between (the scan-method dialog,
// quorvel-cli's --method); their numbers are the dialog's choices.
#pragma once

enum class ScanMethod : int {
  DeletedFiles = 0,   // the file system's deleted entries
  ClusterScan = 1,    // every cluster, for MFT records and directory clusters
  PictureRescue = 2,  // every cluster, for pictures
};
