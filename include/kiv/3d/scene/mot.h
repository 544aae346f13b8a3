/// The model / observer / traversal framework that the scene is built on.
///
/// A model (`IModel`) is one scene object; a traversal (`ITrav`) is one pass over the scene; for every model and
/// every traversal one observer (`IObs`) holds the model's links in that traversal's graph and its behaviour in that
/// pass. The container `CMOT` owns the models and creates each with all its observers from two registries that every
/// model class fills once at start-up. It does not own the traversals.
///
/// An observer is inherited from the nearest registered ancestor class of its model; a class whose whole chain
/// registers nothing in a traversal gets that traversal's default observer.
#pragma once

#include "kiv/3d/scene/class_id.h"
#include "kiv/misc/bit_set.h"
#include "kiv/misc/smart_ptr.h"

#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace KV3D
{

class CMOT;
class IObs;
class ITrav;

/// One scene object. Created only through `CMOT::createModel`; the container owns it, and it owns its observers.
class IModel : public CRefCount
{
public:
	IModel();
	/// Leaves the update list and deletes every observer, which unlink themselves from their graphs.
	virtual ~IModel();

	/// Called once the model and all its observers exist.
	virtual void initModel() {}
	/// The per-frame step of a listed model.
	virtual void update() {}
	virtual void cleanTouch() { TouchObs.clearAll(); }

	/// The model's observer in a traversal, or null. A one-entry cache sits in front of the map, since observers look
	/// up their siblings in the same traversal again and again.
	[[nodiscard]] IObs *getObs(const CClassId &idTrav);

	/// The update list holds the models that need a per-frame step; the others leave it.
	void linkToUpdateList();
	void unlinkFromUpdateList();

	[[nodiscard]] CMOT *getOwner() const { return _Owner; }

	/// Orders models of one container by their creation, so that walks over a set of models never follow addresses.
	struct CByCreation
	{
		bool operator()(const IModel *a, const IModel *b) const { return a->_CreationRank < b->_CreationRank; }
	};

	/// Dirty flags; 1 bit at construction, resized by derived classes.
	CBitSet TouchObs;

private:
	friend class CMOT;

	std::map<CClassId, IObs *> _Observers;
	CClassId _LastTravId;
	IObs *_LastObs = nullptr;
	CMOT *_Owner = nullptr;
	IModel *_PrevModelInList = nullptr;
	IModel *_NextModelInList = nullptr;
	/// Creation order inside the owner: the container's walks follow it, never an address.
	uint64 _CreationRank = 0;
};

/// The view of one model in one traversal: its fathers and sons there, and its behaviour in that pass.
class IObs : public CRefCount
{
public:
	IObs() = default;
	IObs(const IObs &) = delete;
	IObs &operator=(const IObs &) = delete;
	/// Takes itself out of every father's and son's lists, so no graph keeps a dangling observer.
	virtual ~IObs();

	/// Called when all observers of the model exist, so that an observer can look up its siblings.
	virtual void init() {}
	/// A tree node has at most one father: linking it under another moves it.
	[[nodiscard]] virtual bool isTreeNode() const { return true; }
	virtual void addSon(IObs *son);
	virtual void removeSon(IObs *son);
	virtual void addFather(IObs *father);
	virtual void removeFather(IObs *father);
	/// One visit of the pass; caller is the observer that leads here, or null.
	virtual void traverse(IObs *caller) = 0;
	virtual void update() {}

	/// The same lookup on the observer's model.
	[[nodiscard]] IObs *getObs(const CClassId &idTrav) const { return Model->getObs(idTrav); }

	/// Cursor walks over the sons and fathers; null at the end. The cursors are members, so a walk must not nest on
	/// the same observer.
	IObs *getFirstSon();
	IObs *getNextSon();
	IObs *getFirstFather();
	IObs *getNextFather();
	void traverseSons();

	[[nodiscard]] sint32 getNumFathers() const { return FatherCount; }
	[[nodiscard]] sint32 getNumSons() const { return SonCount; }
	[[nodiscard]] bool hasSon(IObs *son) const { return _SonIndex.contains(son); }
	[[nodiscard]] bool hasFather(IObs *father) const { return _FatherIndex.contains(father); }

	IModel *Model = nullptr;
	ITrav *Trav = nullptr;
	std::list<IObs *> SonList;
	std::list<IObs *> FatherList;
	sint32 FatherCount = 0;
	sint32 SonCount = 0;
	std::list<IObs *>::iterator CurSonIt;
	std::list<IObs *>::iterator CurFatherIt;

private:
	void detachAll();

	// Membership tests and removal go through the indexes, not through the lists.
	std::unordered_map<IObs *, std::list<IObs *>::iterator> _SonIndex;
	std::unordered_map<IObs *, std::list<IObs *>::iterator> _FatherIndex;
};

/// One pass over the scene, with its own graph of observers walked from a root.
class ITrav : public CRefCount
{
public:
	ITrav() = default;
	ITrav(const ITrav &) = delete;
	ITrav &operator=(const ITrav &) = delete;
	virtual ~ITrav() = default;

	/// The observer of models that have no registered one in this traversal.
	[[nodiscard]] virtual IObs *createDefaultObs() const = 0;
	[[nodiscard]] virtual CClassId getClassId() const = 0;
	virtual void addedToMot(CMOT *mot) { (void)mot; }

	/// The root is m's observer in this traversal, or none when m is null.
	void setRoot(IModel *m);
	[[nodiscard]] IModel *getRoot() const;

	/// Makes (removes) m1 a father of m2 here; m1 null means the root, and without a root nothing happens.
	void link(IModel *m1, IModel *m2) const;
	void unlink(IModel *m1, IModel *m2) const;

	[[nodiscard]] sint32 getNumFathers(IModel *m) const;
	[[nodiscard]] IModel *getFirstFather(IModel *m) const;
	[[nodiscard]] IModel *getNextFather(IModel *m) const;
	[[nodiscard]] IModel *getFirstSon(IModel *m) const;
	[[nodiscard]] static IObs *getModelObs(IModel *m, const CClassId &idTrav);

protected:
	/// Refreshes the raw root pointer from the weak reference; passes call it at their start.
	IObs *refreshRoot()
	{
		_RootObs = Root;
		return _RootObs;
	}

	CWeakRefPtr<IObs> Root;
	IObs *_RootObs = nullptr;

private:
	IObs *fatherObs(IModel *m1, bool &found) const;
};

/// Owns the models it creates and walks the update list; the traversals are the caller's.
class CMOT
{
public:
	using TModelCreator = IModel *(*)();
	using TObsCreator = IObs *(*)();

	struct CTravEntry
	{
		CClassId ClassId;
		ITrav *Trav = nullptr;
	};

	CMOT() = default;
	CMOT(const CMOT &) = delete;
	CMOT &operator=(const CMOT &) = delete;
	virtual ~CMOT();

	/// Deletes every model, first created first, and forgets the traversals. May run several times.
	virtual void release();

	/// A second registration of an id replaces the first.
	static void registerModel(const CClassId &idModel, const CClassId &idModelBase, TModelCreator creator);
	static void registerObs(const CClassId &idTrav, const CClassId &idModel, TObsCreator creator);

	virtual void addTrav(ITrav *v);
	[[nodiscard]] uint getNumTrav() const { return uint(Traversals.size()); }
	[[nodiscard]] ITrav *getTravByIndex(uint index) const;
	/// The traversal of that class, or null.
	[[nodiscard]] ITrav *getTrav(const CClassId &idTrav) const;

	/// A model with one observer in each traversal, each a son of its traversal's root when there is one; null for an
	/// unregistered id.
	IModel *createModel(const CClassId &idModel);
	[[nodiscard]] IObs *createObs(const ITrav *trav, const CClassId &idModel) const;
	/// Null, or a model of another container, does nothing.
	void deleteModel(IModel *model);

	/// Runs `update` of every listed model; a model whose touch bit 0 is set then updates its observers, in
	/// traversal id order, and is cleaned.
	void updateModelList();

	[[nodiscard]] size_t getNumModels() const { return _Models.size(); }

protected:
	std::vector<CTravEntry> Traversals;

private:
	friend class IModel;

	std::set<IModel *, IModel::CByCreation> _Models;
	IModel *_UpdateListHead = nullptr;
	uint64 _NextCreationRank = 1;
};

} // namespace KV3D
