#include "platform/max/helper.h"

#include "platform/max/host_class_desc.h"

namespace
{

HostClassDesc dummyDesc("Dummy", "Dummy", HELPER_CLASS_ID, Class_ID(DUMMY_CLASS_ID, 0),
                        []() -> void * { return new DummyObject; });

} // namespace

RefTargetHandle DummyObject::Clone(RemapDir &remap)
{
	auto *copy = new DummyObject;
	copy->_Box = _Box;
	remap.AddEntry(this, copy);
	return copy;
}
