// The version of ZReplace.exe and zreplace-cli, shared by the version
// resource and the code.
#pragma once

#define ZR_FILE_VERSION 1, 1, 0, 1
#define ZR_FILE_VERSION_TEXT "1.1.0.1"
#define ZR_PRODUCT_VERSION 1, 1, 0, 0
#define ZR_PRODUCT_VERSION_TEXT "1.1.0.0"
