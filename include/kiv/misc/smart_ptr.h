/// Intrusive reference counting of shared engine objects, with a strong and a weak pointer over it.
///
/// An object that several owners share derives from `CRefCount`. `CCountedPtr` owns: the object dies when the last
/// counted pointer lets go. `CWeakRefPtr` does not own: it reads null once the object is gone. Weak pointers meet the
/// object through a small `CRefInfo` record that is made when the first weak pointer attaches and outlives the object
/// until the last weak pointer lets go. Counts are plain integers: objects are shared on one thread.
#pragma once

#include "kiv/misc/types.h"

#include <cstddef>
#include <limits>

namespace KVMISC
{

class CRefCount;

/// The weak-reference record of one object: what weak pointers read to learn whether the object still lives.
struct CRefInfo
{
	/// Null once the object is destroyed.
	CRefCount *Object = nullptr;
	/// Weak pointers attached to the record.
	sint32 WeakCount = 0;
	/// True only for the shared null record, which is never freed.
	bool IsNullRecord = false;
};

/// The base of every reference-counted object. It has no virtual operations of its own: the counted pointer destroys
/// its pointee through the pointee's own (virtual) destructor.
class CRefCount
{
public:
	/// The record every object starts on and every null weak pointer points at. Its count starts at the largest sint32
	/// and is put back there when it ever runs down to 0.
	static inline CRefInfo NullInfo{nullptr, std::numeric_limits<sint32>::max(), true};

	CRefCount() = default;

	/// A copy is a new object: no counted pointer and no weak pointer knows it yet, whatever the original had.
	CRefCount(const CRefCount &) {}

	/// Assigning one object's value to another changes neither object's count nor its weak-reference record.
	CRefCount &operator=(const CRefCount &) { return *this; }

	/// Weak pointers to the object read null from now on; their record lives on until the last of them lets go.
	~CRefCount()
	{
		if (!_Info->IsNullRecord)
			_Info->Object = nullptr;
	}

	/// Number of counted pointers holding the object.
	[[nodiscard]] sint32 getRefCount() const { return _RefCount; }

	/// The object's weak-reference record (the null record until a weak pointer first refers to it).
	[[nodiscard]] const CRefInfo *getRefInfo() const { return _Info; }

private:
	template <class T>
	friend class CCountedPtr;
	template <class T>
	friend class CWeakRefPtr;

	// Mutable so that counted pointers to const objects can share them.
	mutable sint32 _RefCount = 0;
	mutable CRefInfo *_Info = &NullInfo;
};

/// The owning pointer: deletes the object when the last counted pointer to it lets go.
template <class T>
class CCountedPtr
{
public:
	CCountedPtr() = default;
	CCountedPtr(T *p) : _Ptr(p) { acquire(p); }
	CCountedPtr(const CCountedPtr &other) : _Ptr(other._Ptr) { acquire(_Ptr); }
	CCountedPtr(CCountedPtr &&other) noexcept : _Ptr(other._Ptr) { other._Ptr = nullptr; }
	~CCountedPtr() { release(); }

	/// The new pointee is counted before the old one is let go, so assigning a pointer to itself keeps it alive.
	CCountedPtr &operator=(T *p)
	{
		acquire(p);
		release();
		_Ptr = p;
		return *this;
	}
	CCountedPtr &operator=(const CCountedPtr &other) { return *this = other._Ptr; }
	CCountedPtr &operator=(CCountedPtr &&other) noexcept
	{
		if (this != &other)
		{
			release();
			_Ptr = other._Ptr;
			other._Ptr = nullptr;
		}
		return *this;
	}

	/// Lets go of the pointee, deleting it when this was its last counted pointer; the pointer becomes null.
	void release()
	{
		T *p = _Ptr;
		_Ptr = nullptr;
		if (p && --p->_RefCount == 0)
			destroy(p);
	}

	[[nodiscard]] T *getPtr() const { return _Ptr; }
	operator T *() const { return _Ptr; }
	T *operator->() const { return _Ptr; }
	T &operator*() const { return *_Ptr; }

private:
	static void acquire(T *p)
	{
		if (p)
			++p->_RefCount;
	}

	// Out of line, so that the compiler's use-after-free analysis does not follow a deletion that the count rules out
	// into the code around a release.
	[[gnu::noinline]] static void destroy(T *p) { delete p; }

	T *_Ptr = nullptr;
};

/// The pointer that does not keep its object alive and reads null once the object is destroyed.
template <class T>
class CWeakRefPtr
{
public:
	CWeakRefPtr() = default;
	CWeakRefPtr(T *p) { *this = p; }

	/// The copy shares the other pointer's record and counts itself on it.
	CWeakRefPtr(const CWeakRefPtr &other) : _Info(other._Info), _Ptr(other.get()) { addRecord(_Info); }

	~CWeakRefPtr() { release(); }

	/// Attaches to p's record, making one when p has none yet; null attaches to the shared null record.
	CWeakRefPtr &operator=(T *p)
	{
		CRefInfo *info = &CRefCount::NullInfo;
		if (p)
		{
			if (p->_Info->IsNullRecord)
				p->_Info = new CRefInfo{p, 0, false};
			info = p->_Info;
			++info->WeakCount;
		}
		dropRecord(_Info);
		_Info = info;
		_Ptr = p;
		return *this;
	}

	/// Counts on the new record before dropping the old one, so assigning a pointer to itself changes nothing.
	CWeakRefPtr &operator=(const CWeakRefPtr &other)
	{
		CRefInfo *info = other._Info;
		T *p = other.get();
		addRecord(info);
		dropRecord(_Info);
		_Info = info;
		_Ptr = p;
		return *this;
	}

	/// Detaches from the record (freeing it when this was its last weak pointer) and becomes null.
	void release()
	{
		dropRecord(_Info);
		_Info = &CRefCount::NullInfo;
		_Ptr = nullptr;
	}

	/// Deletes the object if it still lives, and becomes null. The only way a weak pointer destroys anything.
	void deletePointee()
	{
		T *p = get();
		release();
		if (p)
			destroy(p);
	}

	/// Null once the object is destroyed.
	[[nodiscard]] T *get() const { return _Info->Object ? _Ptr : nullptr; }
	operator T *() const { return get(); }
	T *operator->() const { return get(); }
	T &operator*() const { return *get(); }

private:
	/// The null record starts at the largest count, which a copy of a null pointer must not run past.
	static void addRecord(CRefInfo *info)
	{
		if (info->WeakCount != std::numeric_limits<sint32>::max())
			++info->WeakCount;
	}
	static void dropRecord(CRefInfo *info)
	{
		if (--info->WeakCount != 0)
			return;
		if (info == &CRefCount::NullInfo || info->IsNullRecord)
		{
			info->WeakCount = std::numeric_limits<sint32>::max();
			return;
		}
		if (info->Object)
			info->Object->_Info = &CRefCount::NullInfo;
		freeRecord(info);
	}

	[[gnu::noinline]] static void destroy(T *p) { delete p; }
	[[gnu::noinline]] static void freeRecord(CRefInfo *info) { delete info; }

	CRefInfo *_Info = &CRefCount::NullInfo;
	T *_Ptr = nullptr;
};

} // namespace KVMISC
