// Resource ids of the message dialog, the same in both programs. Included by the .rc files and
// by the C++ code, so plain #defines only (the resource compiler reads no C++).
#ifndef VARDEL_RESOURCES_COMMON_MESSAGE_DIALOG_IDS_H
#define VARDEL_RESOURCES_COMMON_MESSAGE_DIALOG_IDS_H

#define VARDEL_IDD_MESSAGE 175
#define VARDEL_IDC_MESSAGE_TEXT 1110

#endif
