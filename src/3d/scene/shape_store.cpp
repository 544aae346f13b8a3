/*
 * Keeps loaded shapes by name, holds unused ones in size-limited caches and feeds asynchronously
 * read shapes to the driver in slices. The shape map owns one counted reference per shape, and a
 * second map from shape to info records its name, its cache and whether it lies there unused.
 * addRef takes a shape out of its cache, release puts it back once only the store refers to it,
 * and trimCache destroys what exceeds the limit. Pending shapes pass through a state machine that
 * advancePendingShapes moves on, with a byte budget shared by all uploads of one call.
 */
#include "kiv/3d/scene/shape_store.h"

#include "kiv/3d/driver/driver.h"
#include "kiv/3d/material/material.h"
#include "kiv/3d/material/texture.h"
#include "kiv/3d/material/texture_cube.h"
#include "kiv/3d/mesh/mesh.h"
#include "kiv/3d/scene/shape.h"
#include "kiv/misc/debug.h"
#include "kiv/misc/file_stream.h"
#include "kiv/misc/path.h"

#include <algorithm>

namespace KV3D
{

CShapeStore::CShapeStore()
{
	// add() falls back on this cache for shapes linked to no other, so it has to exist from the
	// start.
	addCache("default");
}

CShapeStore::~CShapeStore()
{
	// A shape whose load finished but that never reached the shape map belongs to nobody else.
	for (auto &[name, ws] : _WaitingShapes)
		if (ws.Shape && ws.Shape != CPendingShape::failedShape() && ws.State != CPendingShape::Added)
			delete ws.Shape;
}

// The map is asked first, so a shape that was added but is still in the waiting list already
// counts as Present. Otherwise the answer is the pending state, or NotPresent for an unknown name.
sint32 CShapeStore::getPresentState(const std::string &name) const
{
	if (_ShapeMap.contains(name))
		return Present;
	const auto waiting = _WaitingShapes.find(name);
	return waiting != _WaitingShapes.end() ? sint32(waiting->second.State) : NotPresent;
}

const std::string *CShapeStore::getShapeName(IShape *shape) const
{
	const auto info = _ShapeInfoMap.find(shape);
	return info != _ShapeInfoMap.end() ? &info->second.Name : nullptr;
}

void CShapeStore::addCache(const std::string &cacheName)
{
	// Adding a name twice leaves the existing cache with its elements and size. Infos point
	// straight at these entries, so an entry must not move or go while shapes use it.
	_CacheNameToCache.try_emplace(cacheName);
}

void CShapeStore::setShapeCacheSize(const std::string &cacheName, sint32 maxSize)
{
	CShapeStoreCache *cache = getCache(cacheName);
	if (!cache)
		return;
	cache->MaxSize = maxSize;
	trimCache(cache);
}

CShapeStoreCache *CShapeStore::getCache(const std::string &cacheName)
{
	const auto found = _CacheNameToCache.find(cacheName);
	return found != _CacheNameToCache.end() ? &found->second : nullptr;
}

// Goes by name rather than by shape, so it also works for a shape that was linked to a cache
// before being loaded.
CShapeStoreCache *CShapeStore::getShapeCache(const std::string &shapeName)
{
	const auto link = _ShapeNameToCacheName.find(shapeName);
	return link != _ShapeNameToCacheName.end() ? getCache(link->second) : nullptr;
}

CShapeStoreCache *CShapeStore::getCacheOfShape(IShape *shape)
{
	const auto info = _ShapeInfoMap.find(shape);
	return info != _ShapeInfoMap.end() ? info->second.Cache : nullptr;
}

void CShapeStore::setCacheOfShape(IShape *shape, CShapeStoreCache *cache)
{
	if (!shape || !cache)
		return;
	const auto info = _ShapeInfoMap.find(shape);
	if (info != _ShapeInfoMap.end())
		info->second.Cache = cache;
}

// The link is stored under the name even if the shape is not there yet; add() looks it up later.
// An unknown cache, or one where the shape already lies unused, changes nothing.
void CShapeStore::linkShapeToCache(const std::string &shapeName, const std::string &cacheName)
{
	CShapeStoreCache *cache = getCache(cacheName);
	if (!cache)
		return;
	const bool nameInCache = std::any_of(cache->Elements.begin(), cache->Elements.end(),
	                                     [&](IShape *shape)
	                                     {
		                                     const std::string *name = getShapeName(shape);
		                                     return name && *name == shapeName;
	                                     });
	if (nameInCache)
		return;
	const auto stored = _ShapeMap.find(shapeName);
	if (stored != _ShapeMap.end())
		setCacheOfShape(stored->second.getPtr(), cache);
	_ShapeNameToCacheName[shapeName] = cacheName;
}

void CShapeStore::add(const std::string &name, IShape *shape)
{
	if (_ShapeMap.contains(name))
		return;
	_ShapeMap.emplace(name, CCountedPtr<IShape>(shape));

	CShapeInfo &info = _ShapeInfoMap[shape];
	info.Name = name;
	info.IsInCache = false;
	info.Cache = getShapeCache(name);
	if (!info.Cache)
	{
		info.Cache = getCache("default");
		linkShapeToCache(name, "default");
	}
}

// Returns the stored shape and takes it off the unused list, so that trimming cannot destroy it.
// No reference is counted here: that happens when the caller puts the shape into a counted
// pointer, as an instance does.
IShape *CShapeStore::addRef(const std::string &name)
{
	const auto stored = _ShapeMap.find(name);
	if (stored == _ShapeMap.end())
		return nullptr;
	IShape *shape = stored->second.getPtr();
	CShapeInfo &info = _ShapeInfoMap[shape];
	if (info.IsInCache)
	{
		info.IsInCache = false;
		CShapeStoreCache *pShpCache = info.Cache;
		kvassertAs(pShpCache != NULL, "pShpCache != NULL");
		if (pShpCache)
		{
			const auto entry = std::find(pShpCache->Elements.begin(), pShpCache->Elements.end(), shape);
			if (entry != pShpCache->Elements.end())
				pShpCache->Elements.erase(entry);
			else
				kvassert(false);
		}
	}
	return shape;
}

// Call this after the user's reference is gone. The store's own reference counts as 1, so any
// higher count means another user remains and the shape is left alone; the IsInCache test keeps it
// from being listed twice.
void CShapeStore::release(IShape *shape)
{
	const auto info = _ShapeInfoMap.find(shape);
	if (info == _ShapeInfoMap.end())
	{
		kvwarning("Trying to release a mesh that have not be added to the shape bank");
		return;
	}
	const auto stored = _ShapeMap.find(info->second.Name);
	if (stored == _ShapeMap.end())
	{
		kvassert(false);
		return;
	}
	if (shape->getRefCount() != 1 || info->second.IsInCache)
		return;
	CShapeStoreCache *cache = info->second.Cache;
	if (!cache)
		return; // linked to no cache: the store keeps it
	cache->Elements.push_back(shape);
	info->second.IsInCache = true;
	// With the list already at its limit, the shape just released is destroyed here, so the caller
	// must not use it afterwards.
	trimCache(cache);
}

void CShapeStore::trimCache(CShapeStoreCache *cache)
{
	if (!cache)
		return;
	while (sint64(cache->Elements.size()) > sint64(cache->MaxSize))
	{
		// Taken from the back, so the shape released last goes first. With a limit of 2 and A, B,
		// C released in that order, C is dropped.
		IShape *shape = cache->Elements.back();
		cache->Elements.pop_back();
		const auto info = _ShapeInfoMap.find(shape);
		if (info == _ShapeInfoMap.end())
			continue;
		// Copied, because erasing the info destroys the string that the shape map is searched with
		// next.
		const std::string name = info->second.Name;
		_ShapeInfoMap.erase(info);
		_ShapeMap.erase(name); // the store's reference was the last: the shape goes
	}
}

// Reads the file at once on the calling thread. A name that is stored or waiting is left alone,
// and a path that is not found ends quietly, so callers learn the result from getPresentState.
void CShapeStore::load(const std::string &name)
{
	if (_ShapeMap.contains(name) || _WaitingShapes.contains(name))
		return;
	std::string path;
	try
	{
		path = CPath::lookup(name, true, true, true);
	}
	catch (const EPathNotFound &)
	{
		return;
	}
	CIFile file(path);
	CShapeStream stream;
	stream.serialize(file);
	if (IShape *shape = stream.getShape())
		add(name, shape);
}

// ---------------------------------------------------------------------------------------------------------------------
// Shapes loaded asynchronously

CPendingShape &CShapeStore::addWaitingShape(const std::string &name, bool *signal)
{
	auto [entry, inserted] = _WaitingShapes.try_emplace(name);
	if (inserted)
		entry->second.Signal = signal;
	else
		++entry->second.RefCount;
	return entry->second;
}

// One flag may be shared by several shapes, and is set only when no other waiting entry uses it.
// The entry itself is still in the list at this point and is skipped by name.
void CShapeStore::signalDone(const std::string &name, const CPendingShape &ws) const
{
	if (!ws.Signal)
		return;
	for (const auto &[otherName, other] : _WaitingShapes)
		if (otherName != name && other.Signal == ws.Signal)
			return;
	*ws.Signal = true;
}

// Moves each waiting shape at most one state on per call: reading, uploading, ready, added. The
// exception is a shape that turns Failed or Added, which stays under the iterator and is visited
// once more in the same call.
void CShapeStore::advancePendingShapes()
{
	uint32 bytesUploaded = 0;
	auto it = _WaitingShapes.begin();
	while (it != _WaitingShapes.end())
	{
		CPendingShape &ws = it->second;
		const uint32 stateBefore = ws.State;
		switch (ws.State)
		{
		case CPendingShape::ReadingFile:
			// Null means that reading has not finished. The failed marker is not a real shape and
			// must be recognised before anything uses the pointer.
			if (ws.Shape)
				ws.State =
				    ws.Shape == CPendingShape::failedShape() ? CPendingShape::Failed : CPendingShape::UploadingTextures;
			break;
		case CPendingShape::UploadingTextures:
			// Earlier shapes have used up the budget; this one keeps its state and its upload
			// position for the next call.
			if (bytesUploaded > _MaxUploadPerFrame)
				break;
			if (uploadShapeTextures(ws, bytesUploaded) && bytesUploaded <= _MaxUploadPerFrame)
				ws.State = CPendingShape::Ready;
			break;
		case CPendingShape::Ready:
			add(it->first, ws.Shape);
			ws.State = CPendingShape::Added;
			break;
		case CPendingShape::Failed:
		case CPendingShape::Added:
			// One reference goes per call, so a name requested more than once stays listed for
			// further calls. The signal is given when the last one is gone.
			if (--ws.RefCount == 0)
			{
				signalDone(it->first, ws);
				it = _WaitingShapes.erase(it);
				continue;
			}
			break;
		default: kvstop; break;
		}
		// A shape that has just failed or been added is served in this same call.
		const bool served = ws.State == CPendingShape::Failed || ws.State == CPendingShape::Added;
		if (!(served && ws.State != stateBefore))
			++it;
	}
}

// Walks the textures in a fixed order and returns true when all are done. UpTextProgress counts
// the finished ones: with 3 done, the next call passes over indices 0 to 2 and resumes at 3, so
// the materials must not change between calls.
bool CShapeStore::uploadShapeTextures(CPendingShape &ws, uint32 &bytesUploaded)
{
	auto *mesh = dynamic_cast<CMesh *>(ws.Shape);
	// With no driver or no plain mesh there is nothing to send, and the shape may go on.
	if (!mesh || !_Driver)
		return true;
	uint32 index = 0;
	// One texture of the walk: skipped when done in an earlier frame, counted when already on the driver, sent
	// otherwise. False stops the walk for this frame.
	auto visit = [&](ITexture *texture)
	{
		if (index++ < ws.UpTextProgress)
			return true;
		// A saved level or line means that the texture is only partly sent, so it is continued
		// even if the driver already knows it.
		const bool inProgress = ws.UpTextMipMap != 0 || ws.UpTextLine != 0;
		if (!(_Driver->hasTexture(*texture) && !inProgress) && !uploadTexturePart(ws, bytesUploaded, texture))
			return false;
		++ws.UpTextProgress;
		return bytesUploaded <= _MaxUploadPerFrame;
	};
	for (uint32 m = 0; m < mesh->getNbMaterial(); ++m)
	{
		const CMaterial &material = mesh->getMaterial(m);
		for (uint8 stage = 0; stage < IDRV_MAT_MAXTEXTURES; ++stage)
			if (ITexture *texture = material.getStageTexture(stage))
				if (!visit(texture))
					return false;
		// The lightmap list ends at the first null.
		if (material.getShaderType() == CMaterial::LightMap)
			for (uint l = 0; ITexture *texture = material.getLightMap(l); ++l)
				if (!visit(texture))
					return false;
	}
	return true;
}

namespace
{

/// Bits per pixel of the formats that go to the driver; the bump format takes 16.
uint32 uploadBitsPerPixel(CBitmap::TPixelFormat format)
{
	static constexpr uint32 Bits[] = {32, 8, 8, 16, 4, 4, 8, 8, 16};
	// A format outside the table gives 0, which makes the byte counts below 0 as well.
	return format >= 0 && size_t(format) < std::size(Bits) ? Bits[format] : 0;
}

/// What holds the levels that go up: a cube keeps no picture of its own, and its faces, filled to the size of the
/// first one, carry them. Null for a cube without faces.
const ITexture *levelsOf(const ITexture &texture)
{
	if (const auto *cube = dynamic_cast<const CTextureCube *>(&texture))
		return cube->getFace(0);
	return &texture;
}

CIntRect rectFromCorners(sint32 x0, sint32 y0, sint32 x1, sint32 y1)
{
	// Turns two corners into origin and size: (0, 16) and (256, 32) become position (0, 16), width
	// 256, height 16.
	return CIntRect(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
}

} // namespace

// Sends as much of one texture as the budget allows, and returns true once it is complete. The
// level and line to resume at are kept in the pending shape between calls.
bool CShapeStore::uploadTexturePart(CPendingShape &ws, uint32 &bytesUploaded, ITexture *texture)
{
	if (ws.UpTextMipMap == 0 && ws.UpTextLine == 0)
	{
		texture->ensurePicture();
		const bool mayRelease = texture->getReleasable();
		// The picture has to survive the preparation, as its lines are sent below and perhaps over
		// several frames; the caller's setting is put back afterwards.
		texture->setReleasable(false);
		bool complete = false;
		_Driver->prepareTexture(*texture, true, complete);
		texture->setReleasable(mayRelease);
		if (complete)
			return true;
	}

	const ITexture *picture = levelsOf(*texture);
	if (!picture)
	{
		ws.UpTextMipMap = 0;
		ws.UpTextLine = 0;
		return true;
	}
	const sint32 minFilter = texture->getMinFilter();
	// With mipmapping off, only level 0 is sent.
	const bool mipMapped = minFilter != ITexture::NearestMipMapOff && minFilter != ITexture::LinearMipMapOff;
	const uint32 numMipMaps = mipMapped ? picture->getMipMapCount() : 1;

	const bool cube = texture->isCubeMap();
	const uint32 faces = cube ? 6 : 1;
	const uint32 bpp = uploadBitsPerPixel(picture->getPixelFormat());
	while (ws.UpTextMipMap < numMipMaps)
	{
		const uint32 mip = ws.UpTextMipMap;
		const uint32 width = picture->getWidth(mip);
		const uint32 height = picture->getHeight(mip);
		const uint32 levelBytes = bpp * (width * height - ws.UpTextLine * width) / 8 * faces;

		uint32 newLine = height;
		if (bytesUploaded + levelBytes > _MaxUploadPerFrame)
		{
			const uint32 lineBytes = width * bpp / 8 * faces;
			const uint32 room = _MaxUploadPerFrame > bytesUploaded ? _MaxUploadPerFrame - bytesUploaded : 0;
			const uint32 lines = lineBytes ? room / lineBytes : 0;
			// Whole groups of 4 lines, so that compressed 4 by 4 blocks are never split.
			newLine = std::min(height, ws.UpTextLine + 4 * std::max(1u, lines / 4));
		}
		const CIntRect rect = rectFromCorners(0, sint32(ws.UpTextLine), sint32(width), sint32(newLine));
		if (cube)
			for (uint face = 0; face < 6; ++face)
				_Driver->uploadCubeTextureRect(*texture, rect, mip, face);
		else
			_Driver->uploadTextureRect(*texture, rect, mip);

		ws.UpTextLine = newLine;
		if (ws.UpTextLine >= height)
		{
			ws.UpTextLine = 0;
			++ws.UpTextMipMap;
		}
		// A slice counts as the whole rest of its level, which ends the frame's uploads.
		bytesUploaded += levelBytes;
		// The position stays saved. If the last level was just finished, the next call skips the
		// loop, resets the position and reports the texture as done.
		if (bytesUploaded > _MaxUploadPerFrame)
			return false;
	}
	ws.UpTextMipMap = 0;
	ws.UpTextLine = 0;
	return true;
}

} // namespace KV3D
