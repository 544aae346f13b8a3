/// The plain types of the Windows interface that the system is written against. Handles are opaque pointers to
/// objects that the stand-in owns; a handle of one kind is never taken for another.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using COLORREF = DWORD;
using LPSTR = char *;
using LPCSTR = const char *;
using LPVOID = void *;
using LPCVOID = const void *;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using ULONG_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using HGLOBAL = void *;

/// A 64-bit value that older interfaces also read as two 32-bit halves.
union LARGE_INTEGER
{
	struct
	{
		DWORD LowPart;
		LONG HighPart;
	};
	LONGLONG QuadPart = 0;
};

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct HWND__;
struct HINSTANCE__;
struct HKEY__;
struct HMENU__;
struct HDC__;
struct HBITMAP__;
struct HBRUSH__;
struct HFONT__;
struct HICON__;
struct HCURSOR__;
using HWND = HWND__ *;
using HINSTANCE = HINSTANCE__ *;
using HMODULE = HINSTANCE;
using HKEY = HKEY__ *;
using HMENU = HMENU__ *;
using HDC = HDC__ *;
using HBITMAP = HBITMAP__ *;
using HBRUSH = HBRUSH__ *;
using HFONT = HFONT__ *;
using HICON = HICON__ *;
using HCURSOR = HCURSOR__ *;
using HANDLE = void *;

struct POINT
{
	LONG x = 0;
	LONG y = 0;
};

struct RECT
{
	LONG left = 0;
	LONG top = 0;
	LONG right = 0;
	LONG bottom = 0;
};

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define MAKELONG(a, b)                                                                                                 \
	((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))

using LPRECT = RECT *;
using LPPOINT = POINT *;
using ATOM = WORD;
using LPWORD = WORD *;
using LPDWORD = DWORD *;
using LPBYTE = BYTE *;
using LPINT = int *;
using LPLONG = LONG *;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using UCHAR = unsigned char;
using CHAR = char;
using TCHAR = char;
using LPTSTR = char *;
using LPCTSTR = const char *;
#ifndef _T
#define _T(x) x
#endif

/// A window or dialog procedure. What a dialog procedure returns is TRUE for a message it handled (the value of a
/// message that answers is then left with SetWindowLongPtr(DWLP_MSGRESULT)), FALSE to let the default handling run.
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

/// Resource names: a small number stands for itself, as MAKEINTRESOURCE makes it.
#define MAKEINTRESOURCE(i) ((LPSTR)((std::uintptr_t)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((std::uintptr_t)(r)) >> 16) == 0)
