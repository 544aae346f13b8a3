/*
 * Builds models from two start-up registries and gives each one an observer per traversal; links
 * between observers, not between models, form a traversal's graph. CMOT::createModel() finds the
 * class creator, makes the observers, hangs them under the traversal roots, initialises them and
 * only then calls initModel(). The ITrav methods take models, translate them to observers with
 * IModel::getObs() and edit both ends of a link. Traversals have to be added before the models are
 * created, since a model gets observers only for the traversals known at that moment. Touched
 * models pass their changes on to their observers in updateModelList().
 */
#include "kiv/3d/scene/mot.h"

#include "kiv/misc/debug.h"

namespace KV3D
{

namespace
{

struct CModelEntry
{
	// Null marks a class without a base and ends the climb in createObs().
	CClassId BaseId;
	CMOT::TModelCreator Creator = nullptr;
};

struct CObsKey
{
	CClassId TravId;
	CClassId ModelId;
	// std::map needs an ordering; the defaulted one compares TravId first, then ModelId.
	auto operator<=>(const CObsKey &) const = default;
};

// The registries of the program, filled at start-up by the model classes' registration functions, which run
// after the libraries are initialised.
std::map<CClassId, CModelEntry> RegModels;
std::map<CObsKey, CMOT::TObsCreator> RegObservers;

// Appends to a list that an index keeps membership of; false when already present.
bool addIndexed(std::list<IObs *> &list, std::unordered_map<IObs *, std::list<IObs *>::iterator> &index, IObs *obs)
{
	if (index.contains(obs))
		return false;
	// List iterators survive insertions and the removal of other elements, so the index can keep
	// them and a removal needs no search through the list.
	index.emplace(obs, list.insert(list.end(), obs));
	return true;
}

bool removeIndexed(std::list<IObs *> &list, std::unordered_map<IObs *, std::list<IObs *>::iterator> &index, IObs *obs)
{
	auto it = index.find(obs);
	if (it == index.end())
		return false;
	// The list goes first, because the iterator it needs lives in the index entry.
	list.erase(it->second);
	index.erase(it);
	return true;
}

} // namespace

// IModel ---------------------------------------------------------------------------------------------------------

IModel::IModel()
{
	TouchObs.resize(1, false);
}

IModel::~IModel()
{
	// Needs the owner still alive, as this model may be the head of its list.
	unlinkFromUpdateList();
	// Take the map out first: an observer's destructor may still ask its model for siblings.
	auto observers = std::move(_Observers);
	_Observers.clear();
	// The cache goes with the map, or getObs() could still hand out an observer that the loop
	// below has deleted.
	_LastObs = nullptr;
	_LastTravId = CClassId::Null;
	for (auto &[id, obs] : observers)
		delete obs;
	TouchObs.clear();
}

IObs *IModel::getObs(const CClassId &idTrav)
{
	// A one-entry cache. A miss is remembered as null too, so an observer must be in the map
	// before its id is asked for.
	if (idTrav == _LastTravId)
		return _LastObs;
	_LastTravId = idTrav;
	auto it = _Observers.find(idTrav);
	_LastObs = it == _Observers.end() ? nullptr : it->second;
	return _LastObs;
}

// Pushes the model at the head. A model counts as listed when it has a predecessor or is the head
// itself, so a second call changes nothing.
void IModel::linkToUpdateList()
{
	if (!_Owner || _PrevModelInList || _Owner->_UpdateListHead == this)
		return;
	_NextModelInList = _Owner->_UpdateListHead;
	_PrevModelInList = nullptr;
	if (_NextModelInList)
		_NextModelInList->_PrevModelInList = this;
	_Owner->_UpdateListHead = this;
}

void IModel::unlinkFromUpdateList()
{
	if (!_Owner || (!_PrevModelInList && _Owner->_UpdateListHead != this))
		return;
	if (_PrevModelInList)
		_PrevModelInList->_NextModelInList = _NextModelInList;
	else
		_Owner->_UpdateListHead = _NextModelInList;
	if (_NextModelInList)
		_NextModelInList->_PrevModelInList = _PrevModelInList;
	_PrevModelInList = nullptr;
	_NextModelInList = nullptr;
}

// IObs -----------------------------------------------------------------------------------------------------------

IObs::~IObs()
{
	detachAll();
}

// Neighbours drop their pointers to this observer before its own lists are cleared, so none keeps
// a link to a destroyed one.
void IObs::detachAll()
{
	// Copies: each call below edits the lists being walked.
	for (IObs *father : std::vector<IObs *>(FatherList.begin(), FatherList.end()))
		father->removeSon(this);
	for (IObs *son : std::vector<IObs *>(SonList.begin(), SonList.end()))
		son->removeFather(this);
	SonList.clear();
	FatherList.clear();
	_SonIndex.clear();
	_FatherIndex.clear();
	SonCount = 0;
	FatherCount = 0;
}

// Changes this side only; ITrav::link() pairs it with addFather(). A duplicate leaves the list and
// the count alone.
void IObs::addSon(IObs *son)
{
	kvassert(son);
	if (son && addIndexed(SonList, _SonIndex, son))
		++SonCount;
}

void IObs::removeSon(IObs *son)
{
	kvassert(son);
	if (son && removeIndexed(SonList, _SonIndex, son))
		--SonCount;
}

void IObs::addFather(IObs *father)
{
	kvassert(father);
	if (!father)
		return;
	// A tree node has one father at most. With father A, adding B takes this node out of A's sons,
	// and FatherCount goes 1, 0, 1.
	if (isTreeNode())
	{
		// Leaving early for the current father keeps this node's place among that father's sons.
		if (_FatherIndex.contains(father))
			return;
		for (IObs *old : std::vector<IObs *>(FatherList.begin(), FatherList.end()))
			old->removeSon(this);
		FatherList.clear();
		_FatherIndex.clear();
		FatherCount = 0;
	}
	if (addIndexed(FatherList, _FatherIndex, father))
		++FatherCount;
}

void IObs::removeFather(IObs *father)
{
	kvassert(father);
	if (father && removeIndexed(FatherList, _FatherIndex, father))
		--FatherCount;
}

// clang-format off
IObs *IObs::getFirstSon()
{
	if (SonCount == 0)
		return nullptr;
	// The cursor is kept in the observer, so two walks over the same sons cannot be nested.
	// Unlinking the son under the cursor invalidates it, and the walk then has to start again
	// here.
	CurSonIt = SonList.begin();
	kvassertAs(CurSonIt!=SonList.end(), "CurSonIt!=SonList.end()");
	return *CurSonIt;
}

// Valid only after a getFirstSon() that returned a son; with no sons that call leaves the cursor
// as it was.
IObs *IObs::getNextSon()
{
	kvassertAs(CurSonIt!=SonList.end(), "CurSonIt!=SonList.end()");
	if (CurSonIt == SonList.end() || ++CurSonIt == SonList.end())
		return nullptr;
	return *CurSonIt;
}

IObs *IObs::getFirstFather()
{
	if (FatherCount == 0)
		return nullptr;
	CurFatherIt = FatherList.begin();
	kvassertAs(CurFatherIt!=FatherList.end(), "CurFatherIt!=FatherList.end()");
	return *CurFatherIt;
}

IObs *IObs::getNextFather()
{
	kvassertAs(CurFatherIt!=FatherList.end(), "CurFatherIt!=FatherList.end()");
	if (CurFatherIt == FatherList.end() || ++CurFatherIt == FatherList.end())
		return nullptr;
	return *CurFatherIt;
}
// clang-format on

void IObs::traverseSons()
{
	// The list is walked directly, so a son must not be unlinked from this node during its own
	// traverse().
	for (IObs *son : SonList)
		son->traverse(this);
}

// ITrav ----------------------------------------------------------------------------------------------------------

void ITrav::setRoot(IModel *m)
{
	// The root is held as this traversal's observer of the model; a model without one leaves the
	// traversal rootless.
	Root = m ? m->getObs(getClassId()) : nullptr;
	_RootObs = Root;
}

IModel *ITrav::getRoot() const
{
	IObs *root = Root;
	return root ? root->Model : nullptr;
}

// A null m1 stands for the root. found is false when m1 has no observer in this traversal, or when
// no root is set.
IObs *ITrav::fatherObs(IModel *m1, bool &found) const
{
	if (m1)
	{
		IObs *o1 = m1->getObs(getClassId());
		kvassert(o1);
		found = o1 != nullptr;
		return o1;
	}
	IObs *root = Root;
	found = root != nullptr;
	return root;
}

// Both observers are looked up before either is changed, so a failed lookup leaves no one-sided
// link.
void ITrav::link(IModel *m1, IModel *m2) const
{
	kvassert(m2);
	if (!m2)
		return;
	bool found = false;
	IObs *o1 = fatherObs(m1, found);
	if (!found)
		return;
	IObs *o2 = m2->getObs(getClassId());
	kvassert(o2);
	if (!o2)
		return;
	o2->addFather(o1);
	o1->addSon(o2);
}

void ITrav::unlink(IModel *m1, IModel *m2) const
{
	kvassert(m2);
	if (!m2)
		return;
	bool found = false;
	IObs *o1 = fatherObs(m1, found);
	if (!found)
		return;
	IObs *o2 = m2->getObs(getClassId());
	kvassert(o2);
	if (!o2)
		return;
	o2->removeFather(o1);
	o1->removeSon(o2);
}

sint32 ITrav::getNumFathers(IModel *m) const
{
	IObs *obs = getModelObs(m, getClassId());
	return obs ? obs->FatherCount : 0;
}

IModel *ITrav::getFirstFather(IModel *m) const
{
	IObs *obs = getModelObs(m, getClassId());
	IObs *father = obs ? obs->getFirstFather() : nullptr;
	return father ? father->Model : nullptr;
}

// Continues the walk stored in the observer of m, so getFirstFather() on the same model has to
// come first.
IModel *ITrav::getNextFather(IModel *m) const
{
	IObs *obs = getModelObs(m, getClassId());
	IObs *father = obs ? obs->getNextFather() : nullptr;
	return father ? father->Model : nullptr;
}

IModel *ITrav::getFirstSon(IModel *m) const
{
	IObs *obs = getModelObs(m, getClassId());
	IObs *son = obs ? obs->getFirstSon() : nullptr;
	return son ? son->Model : nullptr;
}

IObs *ITrav::getModelObs(IModel *m, const CClassId &idTrav)
{
	return m ? m->getObs(idTrav) : nullptr;
}

// CMOT -----------------------------------------------------------------------------------------------------------

CMOT::~CMOT()
{
	CMOT::release();
}

void CMOT::release()
{
	// deleteModel() takes the model out of the set, so the front is a new one each time round. The
	// traversals are merely forgotten below, not deleted.
	while (!_Models.empty())
		deleteModel(*_Models.begin());
	_UpdateListHead = nullptr;
	Traversals.clear();
}

// clang-format off
void CMOT::registerModel(const CClassId &idModel, const CClassId &idModelBase, TModelCreator creator)
{
	kvassertAs(idModel!=CClassId::Null, "idModel!=CClassId::Null");
	kvassert(creator);
	// Registering an id again replaces its earlier entry.
	RegModels[idModel] = CModelEntry{idModelBase, creator};
}

void CMOT::registerObs(const CClassId &idTrav, const CClassId &idModel, TObsCreator creator)
{
	kvassertAs(idTrav!=CClassId::Null, "idTrav!=CClassId::Null");
	kvassertAs(idModel!=CClassId::Null, "idModel!=CClassId::Null");
	kvassert(creator);
	RegObservers[CObsKey{idTrav, idModel}] = creator;
}
// clang-format on

void CMOT::addTrav(ITrav *v)
{
	kvassert(v);
	if (!v)
		return;
	const CClassId idTrav = v->getClassId();
	kvassertAs(idTrav != CClassId::Null, "idTrav!=CClassId::Null");
	Traversals.push_back(CTravEntry{idTrav, v});
	v->addedToMot(this);
}

ITrav *CMOT::getTravByIndex(uint index) const
{
	kvassertAs(index < Traversals.size(), "index < Traversals.size()");
	return index < Traversals.size() ? Traversals[index].Trav : nullptr;
}

ITrav *CMOT::getTrav(const CClassId &idTrav) const
{
	for (const CTravEntry &entry : Traversals)
		if (entry.ClassId == idTrav)
			return entry.Trav;
	return nullptr;
}

// A class with no observer of its own gets the one registered for its nearest base. When the chain
// ends at Null the traversal's default is made, while a class missing from RegModels gives null.
IObs *CMOT::createObs(const ITrav *trav, const CClassId &idModel) const
{
	kvassert(trav);
	if (!trav)
		return nullptr;
	const CClassId idTrav = trav->getClassId();
	kvassertAs(idTrav != CClassId::Null, "idTrav!=CClassId::Null");

	// Climb the base chain to the nearest class that registers an observer in this traversal.
	CClassId id = idModel;
	while (id != CClassId::Null)
	{
		auto registered = RegObservers.find(CObsKey{idTrav, id});
		if (registered != RegObservers.end())
			return registered->second();
		auto it = RegModels.find(id);
		kvassertAs(it != RegModels.end(), "it!=RegModels.end()");
		if (it == RegModels.end())
			return nullptr;
		id = it->second.BaseId;
	}
	return trav->createDefaultObs();
}

IModel *CMOT::createModel(const CClassId &idModel)
{
	kvassertAs(idModel != CClassId::Null, "idModel!=CClassId::Null");
	auto entry = RegModels.find(idModel);
	if (entry == RegModels.end())
	{
		kvstop;
		return nullptr;
	}
	IModel *model = entry->second.Creator();
	if (!model)
		return nullptr;
	model->_Owner = this;
	model->_CreationRank = _NextCreationRank++;

	for (const CTravEntry &trav : Traversals)
	{
		IObs *obs = createObs(trav.Trav, idModel);
		kvassert(obs);
		if (!obs)
			continue;
		obs->Model = model;
		obs->Trav = trav.Trav;
		// Stored before link(), which finds the observer again through getObs().
		model->_Observers[trav.ClassId] = obs;
		// With a root set, a new model starts as a son of that root; a caller wanting another
		// father relinks it afterwards.
		if (trav.Trav->getRoot())
			trav.Trav->link(nullptr, model);
	}
	// A loop of its own, because init() may look up sibling observers, which must all exist by
	// then.
	for (auto &[id, obs] : model->_Observers)
		obs->init();

	_Models.insert(model);
	model->linkToUpdateList();
	model->initModel();
	return model;
}

void CMOT::deleteModel(IModel *model)
{
	if (!model || model->_Owner != this)
		return;
	auto it = _Models.find(model);
	if (it == _Models.end() || *it != model)
		return;
	// Erased before the delete, so that a nested call for the same pointer finds nothing to delete
	// twice.
	_Models.erase(it);
	delete model;
}

void CMOT::updateModelList()
{
	// Linking puts a model at the head, so one created during this walk is not reached in the same
	// pass.
	for (IModel *model = _UpdateListHead; model;)
	{
		// Read before update(): a model that leaves the list there has its links nulled, which
		// would end the walk early.
		IModel *next = model->_NextModelInList;
		model->update();
		if (model->TouchObs.get(0))
		{
			for (auto &[id, obs] : model->_Observers)
				obs->update();
			model->cleanTouch();
		}
		model = next;
	}
}

} // namespace KV3D
