// The callbacks that the kernel passes in load and save requests.
#pragma once

#include "KrnPlatform.h"

struct BitmapRecord;

// Receives one row of a load; 1 asks for the next row, anything else ends the load.
typedef int32_t(KRN_CALL* RowCallback)(int32_t userData, BitmapRecord* bitmap, uint8_t* row,
                                       int32_t flags, int32_t rowIndex, int32_t rowCount,
                                       int32_t callbackValue);

// Starts the kernel's row conversion of a save; 1 or more is success.
typedef int32_t(KRN_CALL* SaveBegin)(BitmapRecord* bitmap, int32_t* conversion,
                                     int32_t bitsPerPixel, int32_t* flags, uint8_t** rowBuffer,
                                     int32_t one, int32_t value1, int32_t value2, int32_t* extra);

// Delivers one converted row into rowBuffer; exactly 1 is success.
typedef int32_t(KRN_CALL* SaveGetRow)(BitmapRecord* bitmap, int32_t conversion, uint8_t* rowBuffer,
                                      int32_t rowIndex, int32_t one, int32_t flags, int32_t value1,
                                      int32_t value2, int32_t extra);

// Ends the conversion; accepts being called after a failed SaveBegin. Result not used.
typedef int32_t(KRN_CALL* SaveEnd)(BitmapRecord* bitmap, int32_t* conversion, int32_t* flags,
                                   uint8_t** rowBuffer, int32_t* extra);
