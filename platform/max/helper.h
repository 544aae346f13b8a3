/// Helpers: objects that mark a place and render nothing. The dummy is a box drawn in the viewports.
#pragma once

#include "platform/max/object.h"

constexpr ulong DUMMY_CLASS_ID = 0x876234;

class HelperObject : public Object
{
public:
	SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
};

class DummyObject : public HelperObject
{
public:
	Class_ID ClassID() override { return Class_ID(DUMMY_CLASS_ID, 0); }
	void GetClassName(MSTR &s) override { s = "Dummy"; }
	const TCHAR *GetObjectName() override { return "Dummy"; }
	Interval ObjectValidity(TimeValue) override { return FOREVER; }

	void SetBox(const Box3 &box) { _Box = box; }
	Box3 GetBox() const { return _Box; }
	RefTargetHandle Clone(RemapDir &remap) override;
	IOResult Save(ISave *save) override;
	IOResult Load(ILoad *load) override;

private:
	Box3 _Box = Box3(Point3(-5.0f, -5.0f, -5.0f), Point3(5.0f, 5.0f, 5.0f));
};
