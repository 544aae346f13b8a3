/*
 * Registers the dummy with the class directory through a static descriptor, and gives it cloning
 * and a file form of one chunk with the two box corners.
 */
#include "platform/max/helper.h"

#include "platform/max/chunk_io.h"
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

namespace
{

constexpr USHORT BoxChunk = 0x0100;

} // namespace

IOResult DummyObject::Save(ISave *save)
{
	save->BeginChunk(BoxChunk);
	writeValue(save, _Box.pmin);
	writeValue(save, _Box.pmax);
	save->EndChunk();
	return IO_OK;
}

IOResult DummyObject::Load(ILoad *load)
{
	IOResult result;
	while ((result = load->OpenChunk()) == IO_OK)
	{
		// A chunk with another id counts as read and is skipped; the corners are read in the order
		// Save writes them, minimum first.
		const bool ok = load->CurChunkID() != BoxChunk || (readValue(load, _Box.pmin) && readValue(load, _Box.pmax));
		load->CloseChunk();
		if (!ok)
			return IO_ERROR;
	}
	return result == IO_ERROR ? IO_ERROR : IO_OK;
}
