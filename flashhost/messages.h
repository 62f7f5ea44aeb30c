// The control window's private messages (FHM_), the notifications it sends its parent
// (FHN_) and the parameter blocks they carry. Every FHM_ message takes the address of its
// block in lParam; the block's last field is an HRESULT.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <oaidl.h>
#include <objidl.h>

#include <cstddef>

#include "base/window_messages.h"

namespace kelvorn::flash {

// Container and loading.
inline constexpr UINT FHM_QUERY_INTERFACE = 0x1401;
// lParam points at a MovieFromMemoryBlock; loadMovieFromMemory with layer false plays its size
// bytes as the main movie and returns 1, or 0 when nothing was started.
inline constexpr UINT FHM_LOAD_MOVIE_FROM_MEMORY = 0x1402;
// Takes a MovieFromMemoryIntoLayerBlock, whose level comes first, and plays the bytes in that
// level instead of as the main movie.
inline constexpr UINT FHM_LOAD_MOVIE_FROM_MEMORY_INTO_LAYER = 0x1403;
inline constexpr UINT FHM_GET_FRAME_BITMAP = 0x1404;
inline constexpr UINT FHM_SET_CONTEXT_MENU = 0x1405;
inline constexpr UINT FHM_GET_CONTEXT_MENU = 0x1406;
inline constexpr UINT FHM_SET_ALPHA = 0x1408;
inline constexpr UINT FHM_GET_LAYERED_SUPPORT = 0x1409;
// Hands out the writer of a fresh stream pair in MovieStreamBlock::stream with one reference; the
// movie's bytes are written there, and the writer's last Release ends the data.
inline constexpr UINT FHM_OPEN_MOVIE_STREAM = 0x140A;
// As FHM_OPEN_MOVIE_STREAM, but with a MovieStreamIntoLayerBlock, level first, so the streamed
// movie goes into that level.
inline constexpr UINT FHM_OPEN_MOVIE_STREAM_INTO_LAYER = 0x140B;
inline constexpr UINT FHM_CALL_FUNCTION = 0x140C;
// ReturnValueBlock::value is ANSI text for this code and wide text for FHM_SET_RETURN_VALUE_W; as
// in the operation range, the ANSI code is the lower of the pair.
inline constexpr UINT FHM_SET_RETURN_VALUE_A = 0x140E;
inline constexpr UINT FHM_SET_RETURN_VALUE_W = 0x140F;

// Player operations: one IShockwaveFlash member each. Odd/even pairs of string
// operations are ANSI/wide.
inline constexpr UINT FHM_SET_ZOOM_RECT = 0x1500;
inline constexpr UINT FHM_ZOOM = 0x1501;
inline constexpr UINT FHM_PAN = 0x1502;
inline constexpr UINT FHM_PLAY = 0x1503;
inline constexpr UINT FHM_STOP = 0x1504;
inline constexpr UINT FHM_BACK = 0x1505;
inline constexpr UINT FHM_FORWARD = 0x1506;
inline constexpr UINT FHM_REWIND = 0x1507;
inline constexpr UINT FHM_STOP_PLAY = 0x1508;
inline constexpr UINT FHM_GOTO_FRAME = 0x1509;
inline constexpr UINT FHM_CURRENT_FRAME = 0x150A;
inline constexpr UINT FHM_IS_PLAYING = 0x150B;
inline constexpr UINT FHM_PERCENT_LOADED = 0x150C;
inline constexpr UINT FHM_FRAME_LOADED = 0x150D;
inline constexpr UINT FHM_FLASH_VERSION = 0x150E;
// String operations come in A/W pairs with the ANSI code odd and the wide code one above it:
// FHM_LOAD_MOVIE_A is 0x150F, FHM_LOAD_MOVIE_W is 0x1510.
inline constexpr UINT FHM_LOAD_MOVIE_A = 0x150F;
inline constexpr UINT FHM_LOAD_MOVIE_W = 0x1510;
inline constexpr UINT FHM_TGOTO_FRAME_A = 0x1511;
inline constexpr UINT FHM_TGOTO_FRAME_W = 0x1512;
inline constexpr UINT FHM_TGOTO_LABEL_A = 0x1513;
inline constexpr UINT FHM_TGOTO_LABEL_W = 0x1514;
inline constexpr UINT FHM_TCURRENT_FRAME_A = 0x1515;
inline constexpr UINT FHM_TCURRENT_FRAME_W = 0x1516;
inline constexpr UINT FHM_TCURRENT_LABEL_A = 0x1517;
inline constexpr UINT FHM_TCURRENT_LABEL_W = 0x1518;
inline constexpr UINT FHM_TPLAY_A = 0x1519;
inline constexpr UINT FHM_TPLAY_W = 0x151A;
inline constexpr UINT FHM_TSTOP_PLAY_A = 0x151B;
inline constexpr UINT FHM_TSTOP_PLAY_W = 0x151C;
inline constexpr UINT FHM_SET_VARIABLE_A = 0x151D;
inline constexpr UINT FHM_SET_VARIABLE_W = 0x151E;
inline constexpr UINT FHM_GET_VARIABLE_A = 0x151F;
inline constexpr UINT FHM_GET_VARIABLE_W = 0x1520;
inline constexpr UINT FHM_TSET_PROPERTY_A = 0x1521;
inline constexpr UINT FHM_TSET_PROPERTY_W = 0x1522;
inline constexpr UINT FHM_TGET_PROPERTY_A = 0x1523;
inline constexpr UINT FHM_TGET_PROPERTY_W = 0x1524;
inline constexpr UINT FHM_TCALL_FRAME_A = 0x1525;
inline constexpr UINT FHM_TCALL_FRAME_W = 0x1526;
inline constexpr UINT FHM_TCALL_LABEL_A = 0x1527;
inline constexpr UINT FHM_TCALL_LABEL_W = 0x1528;
inline constexpr UINT FHM_TSET_PROPERTY_NUM_A = 0x1529;
inline constexpr UINT FHM_TSET_PROPERTY_NUM_W = 0x152A;
inline constexpr UINT FHM_TGET_PROPERTY_NUM_A = 0x152B;
inline constexpr UINT FHM_TGET_PROPERTY_NUM_W = 0x152C;
inline constexpr UINT FHM_TGET_PROPERTY_AS_NUMBER_A = 0x152D;
inline constexpr UINT FHM_TGET_PROPERTY_AS_NUMBER_W = 0x152E;
inline constexpr UINT FHM_READY_STATE_GET = 0x152F;
inline constexpr UINT FHM_TOTAL_FRAMES_GET = 0x1530;
// From here, properties pair put before get, one apart (FHM_PLAYING_PUT 0x1531, FHM_PLAYING_GET
// 0x1532); string properties take four codes in the order put A, put W, get A, get W, e.g.
// FHM_MOVIE_PUT_A 0x153D through FHM_MOVIE_GET_W 0x1540.
inline constexpr UINT FHM_PLAYING_PUT = 0x1531;
inline constexpr UINT FHM_PLAYING_GET = 0x1532;
inline constexpr UINT FHM_QUALITY_PUT = 0x1533;
inline constexpr UINT FHM_QUALITY_GET = 0x1534;
inline constexpr UINT FHM_SCALE_MODE_PUT = 0x1535;
inline constexpr UINT FHM_SCALE_MODE_GET = 0x1536;
inline constexpr UINT FHM_ALIGN_MODE_PUT = 0x1537;
inline constexpr UINT FHM_ALIGN_MODE_GET = 0x1538;
inline constexpr UINT FHM_BACKGROUND_COLOR_PUT = 0x1539;
inline constexpr UINT FHM_BACKGROUND_COLOR_GET = 0x153A;
inline constexpr UINT FHM_LOOP_PUT = 0x153B;
inline constexpr UINT FHM_LOOP_GET = 0x153C;
inline constexpr UINT FHM_MOVIE_PUT_A = 0x153D;
inline constexpr UINT FHM_MOVIE_PUT_W = 0x153E;
inline constexpr UINT FHM_MOVIE_GET_A = 0x153F;
inline constexpr UINT FHM_MOVIE_GET_W = 0x1540;
inline constexpr UINT FHM_FRAME_NUM_PUT = 0x1541;
inline constexpr UINT FHM_FRAME_NUM_GET = 0x1542;
inline constexpr UINT FHM_WMODE_PUT_A = 0x1543;
inline constexpr UINT FHM_WMODE_PUT_W = 0x1544;
inline constexpr UINT FHM_WMODE_GET_A = 0x1545;
inline constexpr UINT FHM_WMODE_GET_W = 0x1546;
inline constexpr UINT FHM_SALIGN_PUT_A = 0x1547;
inline constexpr UINT FHM_SALIGN_PUT_W = 0x1548;
inline constexpr UINT FHM_SALIGN_GET_A = 0x1549;
inline constexpr UINT FHM_SALIGN_GET_W = 0x154A;
inline constexpr UINT FHM_MENU_PUT = 0x154B;
inline constexpr UINT FHM_MENU_GET = 0x154C;
inline constexpr UINT FHM_BASE_PUT_A = 0x154D;
inline constexpr UINT FHM_BASE_PUT_W = 0x154E;
inline constexpr UINT FHM_BASE_GET_A = 0x154F;
inline constexpr UINT FHM_BASE_GET_W = 0x1550;
inline constexpr UINT FHM_SCALE_PUT_A = 0x1551;
inline constexpr UINT FHM_SCALE_PUT_W = 0x1552;
inline constexpr UINT FHM_SCALE_GET_A = 0x1553;
inline constexpr UINT FHM_SCALE_GET_W = 0x1554;
inline constexpr UINT FHM_DEVICE_FONT_PUT = 0x1555;
inline constexpr UINT FHM_DEVICE_FONT_GET = 0x1556;
inline constexpr UINT FHM_EMBED_MOVIE_PUT = 0x1557;
inline constexpr UINT FHM_EMBED_MOVIE_GET = 0x1558;
inline constexpr UINT FHM_BGCOLOR_PUT_A = 0x1559;
inline constexpr UINT FHM_BGCOLOR_PUT_W = 0x155A;
inline constexpr UINT FHM_BGCOLOR_GET_A = 0x155B;
inline constexpr UINT FHM_BGCOLOR_GET_W = 0x155C;
inline constexpr UINT FHM_QUALITY2_PUT_A = 0x155D;
inline constexpr UINT FHM_QUALITY2_PUT_W = 0x155E;
inline constexpr UINT FHM_QUALITY2_GET_A = 0x155F;
inline constexpr UINT FHM_QUALITY2_GET_W = 0x1560;
inline constexpr UINT FHM_SWREMOTE_PUT_A = 0x1561;
inline constexpr UINT FHM_SWREMOTE_PUT_W = 0x1562;
inline constexpr UINT FHM_SWREMOTE_GET_A = 0x1563;
inline constexpr UINT FHM_SWREMOTE_GET_W = 0x1564;
inline constexpr UINT FHM_GENERATION5_PUT_A = 0x1565;
inline constexpr UINT FHM_GENERATION5_PUT_W = 0x1566;
inline constexpr UINT FHM_GENERATION5_GET_A = 0x1567;
inline constexpr UINT FHM_GENERATION5_GET_W = 0x1568;
inline constexpr UINT FHM_FLASH_VARS_PUT_A = 0x1569;
inline constexpr UINT FHM_FLASH_VARS_PUT_W = 0x156A;
inline constexpr UINT FHM_FLASH_VARS_GET_A = 0x156B;
inline constexpr UINT FHM_FLASH_VARS_GET_W = 0x156C;
inline constexpr UINT FHM_ALLOW_SCRIPT_ACCESS_PUT_A = 0x156D;
inline constexpr UINT FHM_ALLOW_SCRIPT_ACCESS_PUT_W = 0x156E;
inline constexpr UINT FHM_ALLOW_SCRIPT_ACCESS_GET_A = 0x156F;
inline constexpr UINT FHM_ALLOW_SCRIPT_ACCESS_GET_W = 0x1570;
inline constexpr UINT FHM_MOVIE_DATA_PUT_A = 0x1571;
inline constexpr UINT FHM_MOVIE_DATA_PUT_W = 0x1572;
inline constexpr UINT FHM_MOVIE_DATA_GET_A = 0x1573;
inline constexpr UINT FHM_MOVIE_DATA_GET_W = 0x1574;
// Bounds of the player operations, both inclusive: 0x1500 through 0x1574 is 117 codes; a new
// operation must move FHM_LAST_OPERATION and stay within the range the static_assert checks.
inline constexpr UINT FHM_FIRST_OPERATION = 0x1500;
inline constexpr UINT FHM_LAST_OPERATION = 0x1574;
static_assert(FHM_QUERY_INTERFACE >= win::kControlMessagesFirst && FHM_LAST_OPERATION <= win::kControlMessagesLast,
              "the control's messages keep to their range");

// Control window style bits with a meaning of their own.
inline constexpr DWORD kControlStyleTransparent = 0x1;
// Bits of the control window's own style; the two are distinct, so both together are 0x3.
inline constexpr DWORD kControlStyleWantAllKeys = 0x2;

// Registered messages (their names are with the runtime's other private messages).
using win::kListenerMessageName;
using win::kLoadExternalResourceMessageName;
using win::kObjectPointerMessageName;

// Notification codes (WM_NOTIFY to the control window's parent).
inline constexpr UINT FHN_FSCOMMAND_W = 4861;
// Notification codes go in NMHDR::code; here the wide code of a pair is the lower one
// (FHN_FSCOMMAND_W 4861, FHN_FSCOMMAND_A 4862), whereas among FHM_ pairs the ANSI code is, so one
// numbering cannot be derived from the other.
inline constexpr UINT FHN_FSCOMMAND_A = 4862;
inline constexpr UINT FHN_PROGRESS = 4863;
inline constexpr UINT FHN_READY_STATE_CHANGE = 4864;
// A second group of codes starts at 5109; its pairs also put wide before ANSI, e.g.
// FHN_LOAD_RESOURCE_W 5112, FHN_LOAD_RESOURCE_A 5113.
inline constexpr UINT FHN_PAINT_STAGE = 5109;
inline constexpr UINT FHN_UPDATE_RECT = 5110;
inline constexpr UINT FHN_FRAME_BITS = 5111;
inline constexpr UINT FHN_LOAD_RESOURCE_W = 5112;
inline constexpr UINT FHN_LOAD_RESOURCE_A = 5113;
inline constexpr UINT FHN_FLASH_CALL_W = 5114;
inline constexpr UINT FHN_FLASH_CALL_A = 5115;
inline constexpr UINT FHN_RESOURCE_REQUESTED_W = 5116;
inline constexpr UINT FHN_RESOURCE_REQUESTED_A = 5117;

// ---- Parameter blocks (fields of 4 bytes, a double of 8; no padding) -------------------

#pragma pack(push, 4)
struct QueryInterfaceBlock { IID iid; void* object; HRESULT hr; };
struct FrameBitmapBlock { HBITMAP bitmap; };
struct ContextMenuBlock { WORD allowed; };
struct AlphaBlock { BYTE alpha; };
struct LayeredSupportBlock { LONG supported; };
struct ListenerBlock { void* callback; void* user; };
struct ObjectPointerBlock { void* site; };
struct LoadExternalResourceBlock { BSTR url; char* ansiUrl; IStream* stream; LONG handled; };
// size is a LONG, the same type loadMovieFromMemory takes, so one block carries at most LONG's
// maximum of bytes.
struct MovieFromMemoryBlock { const void* data; LONG size; };
struct MovieFromMemoryIntoLayerBlock { LONG level; const void* data; LONG size; };
// Filled by FHM_OPEN_MOVIE_STREAM with the writer, holding the one reference whose release ends
// the movie's data.
struct MovieStreamBlock { IStream* stream; };
struct MovieStreamIntoLayerBlock { LONG level; IStream* stream; };
// The request goes in and the response comes back through the same block, with hr last as in the
// operation blocks.
struct CallFunctionBlock { BSTR request; BSTR response; HRESULT hr; };
struct ReturnValueBlock { const void* value; HRESULT hr; };

// These blocks keep hr as the last field, so its offset is four times the number of 4-byte fields
// before it: in FrameLoadedBlock, 8.
struct N0Block { HRESULT hr; };
struct N1Block { LONG value; HRESULT hr; };
struct S1InBlock { const void* text; HRESULT hr; };
struct S1OutBlock { void* buffer; LONG length; HRESULT hr; };
// Four edges, then hr: 20 bytes, with hr at offset 16.
struct ZoomRectBlock { LONG left, top, right, bottom; HRESULT hr; };
struct PanBlock { LONG x, y, mode; HRESULT hr; };
struct FrameLoadedBlock { LONG frame; LONG loaded; HRESULT hr; };
// Each pointer in the operation blocks is followed by an unused LONG; with 4-byte pointers a
// pointer and its pad take 8 bytes, so here url is at 4, unused at 8 and hr at 12.
struct LoadMovieBlock { LONG level; const void* url; LONG unused; HRESULT hr; };
struct TargetIntBlock { const void* target; LONG unused; LONG value; HRESULT hr; };
struct TargetOnlyBlock { const void* target; LONG unused; HRESULT hr; };
// Offsets: first 0, unused1 4, second 8, unused2 12, hr 16; 20 bytes in all, as asserted below.
struct TargetStringInBlock { const void* first; LONG unused1; const void* second; LONG unused2; HRESULT hr; };
struct TargetStringOutBlock { const void* target; LONG unused; void* buffer; LONG length; HRESULT hr; };
struct TargetPropStringInBlock { const void* target; LONG unused; LONG property; const void* value; LONG unused2; HRESULT hr; };
struct TargetPropStringOutBlock { const void* target; LONG unused; LONG property; void* buffer; LONG length; HRESULT hr; };
// pack(4) puts the double at offset 12, right after three 4-byte fields; with natural 8-byte
// alignment it would sit at 16 and the block would be 32 bytes.
struct TargetPropNumberBlock { const void* target; LONG unused; LONG property; double value; HRESULT hr; };
#pragma pack(pop)

// These pin the blocks to 4-byte pointers: with 8-byte pointers, TargetStringInBlock would be
// 8+4+8+4+4 = 28 bytes, so the header builds only for a 32-bit target.
static_assert(sizeof(TargetStringInBlock) == 20);
static_assert(sizeof(TargetPropNumberBlock) == 24);
static_assert(offsetof(TargetPropNumberBlock, value) == 12);
// target 0, unused 4, property 8, value 12, unused2 16, hr 20.
static_assert(offsetof(TargetPropStringInBlock, hr) == 20);

// The notification blocks: NMHDR, then 4-byte fields.
struct NotifyBlock {
    // NMHDR comes first, so the block's address serves as the WM_NOTIFY lParam the parent reads as
    // an NMHDR pointer, and a listener gets the same pointer.
    NMHDR header;
    // UINT_PTR is pointer-sized, 4 bytes in the 32-bit build the asserts require; a notification
    // carries at most four values.
    UINT_PTR fields[4];
};

// A listener set with the listener message: called after every notification, on the
// control window's thread, with the same block the parent saw.
using NotificationListener = void(CALLBACK*)(HWND controlWindow, void* user, NotifyBlock* block);

}  // namespace kelvorn::flash
