
#include "kiv/misc/smart_ptr.h"

#include <gtest/gtest.h>

#include <limits>

using namespace KVMISC;

namespace
{

/// Counts its own destructions, so that a test sees exactly when an object dies.
struct CTracked : CRefCount
{
	explicit CTracked(int *deaths) : Deaths(deaths) {}
	virtual ~CTracked() { ++*Deaths; }
	int *Deaths;
};

constexpr sint32 NullCount = std::numeric_limits<sint32>::max();

} // namespace

TEST(CountedPtr, DeletesWithTheLastOwnerOnly)
{
	int deaths = 0;
	auto *obj = new CTracked(&deaths);
	{
		CCountedPtr<CTracked> a(obj);
		CCountedPtr<CTracked> b(a);
		EXPECT_EQ(obj->getRefCount(), 2);
		a = nullptr;
		EXPECT_EQ(deaths, 0);
		EXPECT_EQ(obj->getRefCount(), 1);
		b = b; // counted before released: still alive
		b = b.getPtr();
		EXPECT_EQ(deaths, 0);
		EXPECT_EQ(obj->getRefCount(), 1);
	}
	EXPECT_EQ(deaths, 1);
}

TEST(CountedPtr, ReassignmentReleasesThePreviousPointee)
{
	int deaths = 0;
	CCountedPtr<CTracked> p(new CTracked(&deaths));
	p = new CTracked(&deaths);
	EXPECT_EQ(deaths, 1);
	CCountedPtr<CTracked> q(std::move(p));
	EXPECT_EQ(p.getPtr(), nullptr);
	EXPECT_EQ(q->getRefCount(), 1);
	q.release();
	EXPECT_EQ(deaths, 2);
	EXPECT_EQ(q.getPtr(), nullptr);
}

TEST(WeakRefPtr, ReadsNullOnceTheObjectDiesAndFreesItsRecordLast)
{
	int deaths = 0;
	CWeakRefPtr<CTracked> weak;
	const CRefInfo *record = nullptr;
	{
		CCountedPtr<CTracked> strong(new CTracked(&deaths));
		EXPECT_TRUE(strong->getRefInfo()->IsNullRecord);
		weak = strong.getPtr();
		record = strong->getRefInfo();
		EXPECT_FALSE(record->IsNullRecord);
		EXPECT_EQ(record->Object, strong.getPtr());
		EXPECT_EQ(record->WeakCount, 1);
		CWeakRefPtr<CTracked> copy(weak);
		EXPECT_EQ(record->WeakCount, 2);
		EXPECT_EQ(copy.get(), strong.getPtr());
		EXPECT_EQ(weak.get(), strong.getPtr());
	}
	EXPECT_EQ(deaths, 1);
	EXPECT_EQ(weak.get(), nullptr);
	// The record outlives the object while a weak pointer holds it.
	EXPECT_EQ(record->Object, nullptr);
	EXPECT_EQ(record->WeakCount, 1);
}

TEST(WeakRefPtr, LastWeakPointerPutsTheObjectBackOnTheNullRecord)
{
	int deaths = 0;
	CCountedPtr<CTracked> strong(new CTracked(&deaths));
	CWeakRefPtr<CTracked> a(strong.getPtr());
	CWeakRefPtr<CTracked> b;
	b = a;
	EXPECT_EQ(strong->getRefInfo()->WeakCount, 2);
	b = b;
	EXPECT_EQ(strong->getRefInfo()->WeakCount, 2);
	a = nullptr;
	EXPECT_EQ(strong->getRefInfo()->WeakCount, 1);
	b.release();
	EXPECT_TRUE(strong->getRefInfo()->IsNullRecord);
	EXPECT_EQ(b.get(), nullptr);
	// A new weak pointer gets a fresh record.
	CWeakRefPtr<CTracked> c(strong.getPtr());
	EXPECT_FALSE(strong->getRefInfo()->IsNullRecord);
	EXPECT_EQ(strong->getRefInfo()->WeakCount, 1);
	EXPECT_EQ(deaths, 0);
}

TEST(WeakRefPtr, DeletePointeeDestroysOnlyALiveObject)
{
	int deaths = 0;
	auto *obj = new CTracked(&deaths);
	CWeakRefPtr<CTracked> a(obj);
	CWeakRefPtr<CTracked> b(obj);
	a.deletePointee();
	EXPECT_EQ(deaths, 1);
	EXPECT_EQ(a.get(), nullptr);
	EXPECT_EQ(b.get(), nullptr);
	b.deletePointee(); // the object is already gone: nothing is deleted twice
	EXPECT_EQ(deaths, 1);
}

TEST(WeakRefPtr, NullRecordCountIsRestoredAndNeverFreed)
{
	// Every release of a null weak pointer takes one from the shared count, so it drifts down over a run.
	const sint32 before = CRefCount::NullInfo.WeakCount;
	CWeakRefPtr<CTracked> nullWeak; // attaching does not count
	EXPECT_EQ(CRefCount::NullInfo.WeakCount, before);
	nullWeak.release(); // releasing does
	EXPECT_EQ(CRefCount::NullInfo.WeakCount, before - 1);
	CWeakRefPtr<CTracked> copy(nullWeak); // a copy counts itself, even on the null record
	EXPECT_EQ(CRefCount::NullInfo.WeakCount, before);
	CRefCount::NullInfo.WeakCount = 1;
	copy.release();
	EXPECT_EQ(CRefCount::NullInfo.WeakCount, NullCount);
	EXPECT_TRUE(CRefCount::NullInfo.IsNullRecord);
	EXPECT_EQ(copy.get(), nullptr);
}

TEST(WeakRefPtr, CopiesOfNullPointersNeverRunTheNullCountPastItsLargestValue)
{
	// In a fresh process the null record stands at its largest count when the first null weak pointer is copied.
	CRefCount::NullInfo.WeakCount = NullCount;
	CWeakRefPtr<CTracked> nullWeak;
	CWeakRefPtr<CTracked> copy(nullWeak);
	EXPECT_EQ(CRefCount::NullInfo.WeakCount, NullCount);
	CWeakRefPtr<CTracked> assigned;
	assigned = nullWeak; // counts itself (not past the largest value), then lets go of the null record it held
	EXPECT_EQ(CRefCount::NullInfo.WeakCount, NullCount - 1);
	copy.release();
	assigned.release();
	EXPECT_EQ(CRefCount::NullInfo.WeakCount, NullCount - 3);
	EXPECT_EQ(copy.get(), nullptr);
	CRefCount::NullInfo.WeakCount = NullCount;
}

TEST(RefCount, CopiesStartUnsharedAndAssignmentKeepsBothRecords)
{
	int deaths = 0;
	CCountedPtr<CTracked> original(new CTracked(&deaths));
	CWeakRefPtr<CTracked> weak(original.getPtr());
	const CRefInfo *record = original->getRefInfo();

	CTracked copy(*original);
	EXPECT_EQ(copy.getRefCount(), 0);
	EXPECT_TRUE(copy.getRefInfo()->IsNullRecord);

	CCountedPtr<CTracked> other(new CTracked(&deaths));
	*other = *original;
	EXPECT_EQ(other->getRefCount(), 1);
	EXPECT_TRUE(other->getRefInfo()->IsNullRecord);
	EXPECT_EQ(original->getRefCount(), 1);
	EXPECT_EQ(original->getRefInfo(), record);
	EXPECT_EQ(weak.get(), original.getPtr());
}
