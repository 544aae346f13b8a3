/// The clipboard and the movable global memory blocks that carry its contents.
/// A block handed to SetClipboardData belongs to the clipboard from then on; EmptyClipboard frees it.
#pragma once

#include "platform/windows/types.h"

constexpr UINT CF_TEXT = 1;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalFree(HGLOBAL memory);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);

/// Opens the clipboard for the calling thread; FALSE while another thread has it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
/// Frees what the clipboard holds. Only between OpenClipboard and CloseClipboard.
BOOL EmptyClipboard();
/// The clipboard takes the block as its contents of that format. Null when the clipboard is not open.
HANDLE SetClipboardData(UINT format, HANDLE memory);
/// The block held for that format, still owned by the clipboard; null when none. Only while the clipboard is open.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
