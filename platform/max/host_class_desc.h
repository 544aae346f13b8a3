/// The descriptor of a class that the host itself provides: names, ids and a factory, registered with the class
/// directory when the library loads.
#pragma once

#include "platform/max/class_desc.h"

class HostClassDesc : public ClassDesc2
{
public:
	using Factory = void *(*)();

	HostClassDesc(const char *className, const char *internalName, SClass_ID superClass, Class_ID classId,
	              Factory factory)
	    : _ClassName(className), _InternalName(internalName), _SuperClass(superClass), _ClassId(classId),
	      _Factory(factory)
	{
		ClassDirectory::instance().AddClass(this);
	}

	int IsPublic() override { return TRUE; }
	void *Create(BOOL) override { return _Factory(); }
	const TCHAR *ClassName() override { return _ClassName; }
	const TCHAR *InternalName() override { return _InternalName; }
	SClass_ID SuperClassID() override { return _SuperClass; }
	Class_ID ClassID() override { return _ClassId; }
	const TCHAR *Category() override { return "Standard"; }

private:
	const char *_ClassName;
	const char *_InternalName;
	SClass_ID _SuperClass;
	Class_ID _ClassId;
	Factory _Factory;
};
