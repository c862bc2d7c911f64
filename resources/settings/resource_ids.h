// Brenmoor's resource ids. Included by its .rc files and by the C++ code, so plain #defines only
// (the resource compiler reads no C++). Each program's numbers differ and the shared message
// dialog's profiles see both programs' tables, hence the program's name in every name.
// The bitmap numbers are also those of resources/bitmaps.table, which draws them.
#ifndef VARDEL_RESOURCES_SETTINGS_RESOURCE_IDS_H
#define VARDEL_RESOURCES_SETTINGS_RESOURCE_IDS_H

// Strings: the fallbacks of the language-file keys.
#define BRENMOOR_IDS_OK 1116
#define BRENMOOR_IDS_CANCEL 1117

// The message dialog's bitmaps, per theme colour blue, orange, green, red.
#define BRENMOOR_IDB_MESSAGE_BLUE 172
#define BRENMOOR_IDB_MESSAGE_ORANGE 174
#define BRENMOOR_IDB_MESSAGE_GREEN 173
#define BRENMOOR_IDB_MESSAGE_RED 194
#define BRENMOOR_IDB_HOVER_BLUE 170
#define BRENMOOR_IDB_HOVER_ORANGE 163
#define BRENMOOR_IDB_HOVER_GREEN 171
#define BRENMOOR_IDB_HOVER_RED 193
#define BRENMOOR_IDB_FACE_LIGHT 199

#endif
