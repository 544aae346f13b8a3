/// The shape bank of a scene: loaded shapes shared by file name, so that every model showing one file shows one
/// shape, and named caches that keep the shapes nobody uses any more until they are taken back or pushed out.
///
/// Ownership: the store holds one counted reference on every stored shape; a model that shows a shape holds
/// another. When the last user lets a shape go (`release`) it moves to its cache's list; a full cache deletes the
/// shape it took last. Shapes that an asynchronous loader brings in wait in the waiting map until their textures
/// are on the driver, within a per-frame byte budget; nothing in this system starts such a load, so that map stays
/// empty unless a caller fills it.
///
/// Costs: lookups are by name in ordered maps; `release` and `addRef` of a cached shape walk that cache's list.
#pragma once

#include "kiv/misc/smart_ptr.h"
#include "kiv/misc/types.h"

#include <list>
#include <map>
#include <string>
#include <unordered_map>

namespace KV3D
{
using namespace KVMISC;

class IDriver;
class IShape;
class ITexture;

/// The unused shapes of one cache, in the order they were put there, and how many it keeps.
struct CShapeStoreCache
{
	std::list<IShape *> Elements;
	sint32 MaxSize = 0;
};

/// A shape being loaded by the asynchronous loader, with its texture upload cursor.
struct CPendingShape
{
	enum TState : uint32
	{
		Failed = 2,
		ReadingFile = 3,
		UploadingTextures = 4,
		Ready = 5,
		Added = 6,
	};

	/// The value the loader writes in place of a shape when the file could not be read.
	static IShape *failedShape() { return reinterpret_cast<IShape *>(~uintptr_t(0)); }

	/// Null while the file is read, the shape when done, failedShape() on failure.
	IShape *Shape = nullptr;
	uint32 RefCount = 1;
	uint32 State = ReadingFile;
	/// Set to true once every shape that shares it is done; may be null.
	bool *Signal = nullptr;
	uint32 UpTextProgress = 0;
	uint8 UpTextMipMap = 0;
	uint32 UpTextLine = 0;
};

class CShapeStore
{
public:
	/// Present states answered by getPresentState.
	enum TPresentState : sint32
	{
		NotPresent = 0,
		Present = 1,
	};

	/// Bytes sent to the driver per frame until the owner sets another budget.
	static constexpr uint32 DefaultUploadBudget = 16384;

	/// Empty, with the cache "default".
	CShapeStore();
	~CShapeStore();
	CShapeStore(const CShapeStore &) = delete;
	CShapeStore &operator=(const CShapeStore &) = delete;

	/// Present when stored, the loading state of a waiting name, else not present.
	[[nodiscard]] sint32 getPresentState(const std::string &name) const;
	/// The name a shape is stored under, or null for a shape the store does not know.
	[[nodiscard]] const std::string *getShapeName(IShape *shape) const;

	/// Adds a cache of that name, empty and keeping nothing, unless one exists.
	void addCache(const std::string &cacheName);
	/// How many unused shapes the cache keeps; the surplus is deleted at once.
	void setShapeCacheSize(const std::string &cacheName, sint32 maxSize);
	[[nodiscard]] CShapeStoreCache *getCache(const std::string &cacheName);
	/// The cache a shape name is linked to, or null.
	[[nodiscard]] CShapeStoreCache *getShapeCache(const std::string &shapeName);
	[[nodiscard]] CShapeStoreCache *getCacheOfShape(IShape *shape);
	void setCacheOfShape(IShape *shape, CShapeStoreCache *cache);
	/// Shapes of that name go to that cache once unused; nothing for an unknown cache, or while a shape of the name
	/// sits in that cache.
	void linkShapeToCache(const std::string &shapeName, const std::string &cacheName);

	/// Stores the shape under the name; nothing when the name is stored already (the shape is then not taken).
	void add(const std::string &name, IShape *shape);
	/// The stored shape, out of its cache, or null. The caller takes its own counted reference.
	IShape *addRef(const std::string &name);
	/// Called when a user lets the shape go; the last user sends it to its cache.
	void release(IShape *shape);
	/// Deletes the shapes put last into the cache until it holds no more than its maximum.
	void trimCache(CShapeStoreCache *cache);
	/// Reads the shape file found on the search paths and stores it under the name as given. A name that no search
	/// path holds loads nothing; a damaged file throws the stream's exception.
	void load(const std::string &name);

	/// The bytes that may go to the driver in one frame.
	void setUploadBudget(uint32 bytes) { _MaxUploadPerFrame = bytes; }
	[[nodiscard]] uint32 getUploadBudget() const { return _MaxUploadPerFrame; }
	/// The driver that the textures of waiting shapes are sent to; none by default.
	void setDriver(IDriver *driver) { _Driver = driver; }

	/// One frame of the waiting shapes: files read, textures sent within the budget, ready shapes stored.
	void advancePendingShapes();
	/// Sends the next part of texture within the budget; true when the texture is wholly on the driver.
	bool uploadTexturePart(CPendingShape &ws, uint32 &bytesUploaded, ITexture *texture);

	/// The asynchronous loader registers a name here; the loader writes the shape pointer, the frame step does the
	/// rest. A second request for a name only counts one more request.
	CPendingShape &addWaitingShape(const std::string &name, bool *signal);
	[[nodiscard]] size_t getNumWaitingShapes() const { return _WaitingShapes.size(); }

private:
	struct CShapeInfo
	{
		CShapeStoreCache *Cache = nullptr;
		std::string Name;
		bool IsInCache = false;
	};

	/// True when the walk over the shape's textures got through; false when it stopped for this frame.
	bool uploadShapeTextures(CPendingShape &ws, uint32 &bytesUploaded);
	void signalDone(const std::string &name, const CPendingShape &ws) const;

	std::map<std::string, CCountedPtr<IShape>> _ShapeMap;
	std::map<std::string, CPendingShape> _WaitingShapes;
	uint32 _MaxUploadPerFrame = DefaultUploadBudget;
	IDriver *_Driver = nullptr;
	// Looked up by address only; never walked, so no order depends on an address.
	std::unordered_map<IShape *, CShapeInfo> _ShapeInfoMap;
	std::map<std::string, std::string> _ShapeNameToCacheName;
	std::map<std::string, CShapeStoreCache> _CacheNameToCache;
};

} // namespace KV3D
