// Which scan methods this build can run. The scan-method dialog offers only
// these, and a method that cannot run is never kept for "Scan again".
#pragma once

// Scan methods: 0 deleted-file scan, 1 cluster scan, 2 picture rescue.
bool ScanMethodAvailable(int method);
