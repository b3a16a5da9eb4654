// The file a save dialog was showing when the user pressed Save.
//
// A toolkit's file chooser may read a name field that starts with '~' as a
// home folder ("~hart.png" as the home of a user "hart.png"), and so hand
// back a path in another folder than the one it showed. Every deleted FAT
// short name and every rescued picture starts with '~' once its lost first
// letter is replaced, so the answer is checked against the folder shown.
#pragma once

#include <string>

// `returned` is the full path the dialog handed back, `shownFolder` the folder
// it was showing. When the returned name starts with '~' and the path lies
// outside the folder shown, the file meant is that name inside the folder
// shown; otherwise the returned path is the answer (the user may have typed a
// path of their own: "sub/x.txt", "/tmp/x.txt", "~/x.txt").
std::string PathTheDialogShowed(const std::string& returned, const std::string& shownFolder);
