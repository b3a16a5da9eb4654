// The program's icon (resources/icon.png, compiled in): the main window's
// icon and the picture of the About box.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>

wxBitmap ProgramIconBitmap();
wxIcon ProgramIcon();
